#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TMainWindowTexts;
class TRecordingState;
class TStreamSelection;
class TTSPatReader;
class TTSPmtReader;

// What the "Stream Patch" dialog shows and gives back: the programme number, one "$<PID>=$<new PID>"
// row per found PID and one "<page>=<new page>" row per teletext descriptor item.
struct TPatchFormValues {
    QString CurrentProgramNumber;
    QString NewProgramNumber;
    QStringList PidRows;
    QStringList PageRows;
};

// The interface texts of the "Stream Patch" dialog.
struct TPatchFormTexts {
    QString Cancel;
    QString WarningLabel;   // the warning on the first page, set off by a blank on each side
    QString Expert;
    QString Notice;
    QString WarningTab;
    QString SidTab;
    QString CurrentSid;
    QString NewSid;
    QString CurrentPid;
    QString NewPid;
};

// The patches a fix run applies to the recording's programme tables: PES stream_id values, the
// programme number and PID remaps, teletext page numbers in the PMT's teletext descriptors, streams
// moved off the PIDs the DVB/ATSC rules reserve, the audio order of the rebuilt PMT and streams kept from
// outside the PMT. The tables live in the recording state; the dialogs only show and give back text.
//
// A new PID is taken only within 0x0010-0x1FFE and only when no other stream of the output has it.
class TPatchTables {
public:
    static constexpr int32_t FirstFreePid = 0x0010;
    static constexpr int32_t LastFreePid = 0x1FFE;

    TPatchTables(TRecordingState& State, TTSPatReader& RebuildPat, TTSPmtReader& RebuildPmt);

    // The audio stream whose start lies closest to the video start (in packets, from the stream timing
    // table), and the one with the earliest start position (-1 when none); the analysis' look-ups.
    std::function<int32_t(TPatchTables& Sender)> OnAudioPidNearestVideoStart;
    std::function<int32_t(TPatchTables& Sender)> OnEarliestAudioPid;
    // What the two events answer when they are not set.
    int32_t AudioPidNearestVideoStart() const;
    int32_t EarliestAudioPid() const;

    // ---- StreamID patches ----
    bool AddStreamIdPatch(int32_t Pid, uint8_t Kind, int64_t NewValue, int64_t ExpectedValue);
    int FindStreamIdPatch(int32_t Pid, uint8_t Kind) const;
    bool HasStreamIdPatch(int32_t Pid, uint8_t Kind) const;

    // ---- Teletext descriptors ----
    void ClearTeletextDescriptorList();
    void CollectTeletextDescriptors();
    void ApplyTeletextDescriptorChanges();

    // ---- Reserved PIDs ----
    bool HasStreamsOnReservedPids() const;
    void MoveStreamsOffReservedPids();

    // ---- Audio order for the media-player fix ----
    bool IsAc3FirstInPmt() const;
    void ReorderPmtAudioForWmp12(bool AtRunStart);
    void ResetAudioOrder();

    // ---- Preserved streams ----
    // "$<PID>: <type name>" for each found PID outside the output; Unknown stands for an empty type name.
    QStringList FillPreserveList(const QString& Unknown = QStringLiteral("Unknown")) const;
    // The ticked lines of the preserve list go to the output; true when a PMT entry was restored.
    bool ApplyPreservedStreams(const QStringList& TickedLines);
    bool RestorePreservedPmtEntry(int32_t Pid);

    // ---- The "Stream Patch" dialog ----
    TPatchFormValues FillPatchForm() const;
    static TPatchFormTexts PatchFormTexts(const TMainWindowTexts& Texts);
    // What a value row of the dialog accepts as new value: 1 to 8,191, decimal or "$" hexadecimal.
    static bool IsValidPatchValue(const QString& Text);
    // Takes back the dialog's values after OK. Rows whose new PID is refused are listed in Refused.
    void ReadPatchForm(const TPatchFormValues& Values, QStringList* Refused = nullptr);

    // "$1F" hexadecimal or decimal; false when it is no number.
    static bool ParseNumber(const QString& Text, int64_t& Value);
    static QString HexPid(int32_t Pid);

private:
    bool PidTakenInOutput(int32_t Pid, int32_t Except) const;

    TRecordingState& state_;
    TTSPatReader& pat_;
    TTSPmtReader& pmt_;
};
