#pragma once

#include "cutting/CuttingImageList.h"
#include "shell/SettingLookup.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TsTimeLine;

// Which marker commands the cut editor offers: "Cut" (also Delete), "Add" (also Insert) and the menu
// items of the time line's marker menu.
struct TMarkerCommands {
    bool Cut = false;
    bool Add = false;
    bool Divide = false;
    bool DeleteBetween = false;
    bool AddBetween = false;
    bool RemoveFirst = false;
    bool RemoveSecond = false;
    // True when "Cut" divides at the one visible marker (its hint is then the divide caption).
    bool CutDivides = false;
};

// The cutting list of the cut editor over the slices of its time line: entry n is slice n - 1. It keeps
// the current entry and the texts of its start and end read-outs, runs the commands that change the list
// (set start and end, add, remove, clear, invert, the two markers and the commands between them) and
// reacts to the time line's events. It asks and tells the person through Ask and Tell and leaves the
// player and the widgets to the window, which it notifies through the On... events.
class TCutListEditor {
public:
    // Settings gets the last cutting list after each change.
    TCutListEditor(TsTimeLine& TimeLine, TSettingLookup Settings);
    ~TCutListEditor();
    TCutListEditor(const TCutListEditor&) = delete;
    TCutListEditor& operator=(const TCutListEditor&) = delete;

    TsTimeLine& TimeLine() const { return timeLine_; }

    // ---- State ----
    int CurrentEntry() const { return currentEntry_; }
    bool WindowReady = false;
    bool SuppressSliceEvents = false;
    bool EnglishTexts = false;
    // The player's frame rate; 0 while it is not known.
    double MovieFramePerSecond = 0;
    const QString& CutInText() const { return cutInText_; }
    const QString& CutOutText() const { return cutOutText_; }
    bool RemoveEnabled() const { return removeEnabled_; }
    const TMarkerCommands& MarkerCommands() const { return markerCommands_; }

    // ---- The person ----
    // A Yes/No question (No the default); true for Yes. Not set: No.
    std::function<bool(const QString& Text)> Ask;
    std::function<void(const QString& Text)> Tell;
    // The German source text of a message in the chosen language (not set: unchanged).
    std::function<QString(const QString& German)> Translate;
    QString Text(const char* English, const char* German) const;

    // ---- Events to the window ----
    // The grid's rows are to be shown again (RowTexts), with Row selected.
    std::function<void(TCutListEditor& Sender, int Row)> OnGridChanged;
    // The current entry or its read-outs changed.
    std::function<void(TCutListEditor& Sender)> OnEntryChanged;
    // An edge of the current entry changed: the player is to show that point (27 MHz).
    std::function<void(TCutListEditor& Sender, int64_t Pcr)> OnShowPoint;

    // ---- Pictures of the entries ----
    // A pair per slice, inserted and deleted with the slices while ScreenshotsEnabled.
    TCuttingImageList& Pictures() { return pictures_; }
    const TCuttingImageList& Pictures() const { return pictures_; }
    bool ScreenshotsEnabled = false;
    // "Auto screenshoot": pictures follow the changes of the list.
    bool AutoScreenshot = true;
    // Both pictures of a slice are to be taken again.
    std::function<void(TCutListEditor& Sender, int Slice)> OnRetakePictures;
    // Picture Index is to be taken from the frame the player shows now.
    std::function<void(TCutListEditor& Sender, int Index)> OnTakeCurrentPicture;

    // ---- Grid and entries ----
    QStringList RowTexts() const;
    void RefreshGrid();
    void SelectEntry(int N);
    void LoadEntry(int N);
    void ApplyPanelsToEntry();
    // The current entry's start or end to a time text (the position read-out or a typed text); false and
    // nothing changed when the edge may not go there.
    bool SetStart(const QString& TimeText);
    bool SetEnd(const QString& TimeText);
    // A click on a slice of the time line.
    void SliceClicked(int Index) { SelectEntry(Index + 1); }

    // Every command that makes a slice refuses the one after the 100th with the message "Additional cutting
    // area not possible!": a run cuts by 100 areas at most.
    void AddEntry();
    void RemoveEntry();
    void ClearList();
    void Invert();
    void RenumberCaptions();

    // ---- Markers ----
    // The frame step F of the player's frame rate; 0 while the rate is not known.
    int64_t FrameStep() const;
    // PCR on the frame grid; unchanged while the frame rate is not known.
    int64_t SnapToFrame(int64_t PCR) const;
    void SetMark();
    void RemoveFirstMarker();
    void RemoveSecondMarker();
    void RemoveMarks();
    void UpdateMarkerCommands();
    // "Cut", Delete and the menus cut, delete between and divide; "Add", Insert and add between. Each
    // returns true when the list changed.
    bool CutBetweenMarks();
    bool AddBetweenMarks();

    // ---- The time line's events (installed by the constructor) ----
    void TimeLineChange(int SliceIndex, bool IsSliceIn, bool IsSliceOut);
    void TimeLineInsertSlice(int64_t In, int64_t Out, bool& CanInsert);
    void TimeLineAfterInsertSlice(int SliceIndex);
    // The mouse button was released after an edge drag: the list the drag made is stored now.
    void TimeLineAfterChange();

    // ---- The last cutting list ----
    // The list into Last_CuttingList; every change the editor reacts to stores it, so that the value
    // follows the list whether the editor ends with OK or with Cancel.
    void SaveLastCuttingList();

private:
    // False, with the no-room message, when the list cannot take Extra slices more.
    bool RoomFor(int Extra);
    bool SetEdge(const QString& TimeText, bool IsIn);
    struct TMarkRange {
        int64_t A = 0, B = 0;
        int a = -1, b = -1;
    };
    TMarkRange MarkRange() const;
    bool Divide();
    void AfterListChange();
    void Notify();
    void InsertPicturePair(int Slice);
    void DeletePicturePairs(int Slice, int N);
    void RetakePictures(int Slice);
    // Deletes the slices wholly within A..B with their picture pairs.
    void DeleteSlicesInRange(int64_t A, int64_t B);

    TsTimeLine& timeLine_;
    TSettingLookup settings_;
    TCuttingImageList pictures_;
    int currentEntry_ = 0;
    QString cutInText_ = QStringLiteral("00:00:00.000");
    QString cutOutText_ = QStringLiteral("00:00:00.000");
    bool removeEnabled_ = false;
    TMarkerCommands markerCommands_;
    bool lastListPending_ = false;
};
