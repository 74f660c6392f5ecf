#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

// The pages of the demuxer dialog; the index is the page's tag (stored in Last_RemuxerFormat).
enum TDemuxerPage : int { dpDemux = 0, dpTS = 1, dpM2TS = 2, dpMKV = 3, dpMP4 = 4 };
inline constexpr int DemuxerPageCount = 5;

// One stream panel of a remux page: title (the track name), PID, language and an on/off switch whose image
// index is even while the stream is on (pairs 0/1 video, 2/3 audio, 4/5 teletext pages, 6/7 SRT files).
struct TDemuxerPanel {
    bool Visible = false;
    int Tag = -1;                  // the stream's entry index; -1 while unused, so it matches no entry
    int Pid = 0;
    int Page = 0;                  // teletext subtitle page, 0 otherwise
    QString Title;
    QString Language;
    int ImageIndex = 0;
    QString SrtFileName;           // an added SRT file, which has no PID

    bool On() const { return ImageIndex % 2 == 0; }
    bool IsVideo() const { return ImageIndex < 2; }
    // Swaps within its pair.
    void Switch() { ImageIndex += On() ? 1 : -1; }
    // "PID: " and the PID as four upper-case hexadecimal digits, " / Page: " and the page for teletext pages;
    // "SRT: " and the file's name for an added SRT file.
    QString PidText() const;
};

struct TDemuxerRemuxPage {
    bool Visible = false;
    QString FileName;
    TDemuxerPanel Video;
    std::array<TDemuxerPanel, 4> Audio;
    std::array<TDemuxerPanel, 6> Text;
};

struct TDemuxerCheckItem {
    QString Text;
    bool Checked = true;
    int Tag = -1;
};

// What the OK button of the dialog finds.
enum class TDemuxerOkCheck { Accept, AskOverwrite, RefuseSource, RefuseNoFile, RefuseNoFolder, RefuseNotAvailable };

// The state of the demuxer dialog "Transport Stream Demuxer" / "Transport Stream Remuxer": its pages, the
// stream check list of the Demux page, the stream panels of the remux pages, the default-track lists of the
// MKV page and the SRT files added there. The run fills it and reads the choice back; the window only
// shows and edits it.
class TDemuxerDialogModel {
public:
    static constexpr int MaxSrtFiles = 14;

    explicit TDemuxerDialogModel(bool Remux);

    bool Remux;
    QString SourceFileName;
    int ActivePage = dpDemux;
    QString DestinationFolder;                 // Demux page
    std::vector<TDemuxerCheckItem> CheckList;  // Demux page
    std::array<TDemuxerRemuxPage, DemuxerPageCount> Pages;  // index 0 only for its Visible flag
    QStringList DefaultAudioList{QString()};
    int DefaultAudioIndex = 0;
    QStringList DefaultTextList{QString()};
    int DefaultTextIndex = 0;
    // The MP4 muxer is not part of this build: its page says so and cannot be chosen.
    bool Mp4Available = false;

    struct TSrtFile {
        QString FileName;
        int Tag;
    };
    std::vector<TSrtFile> SrtFiles;
    // The tag the next added SRT file gets (the run sets it behind its entries).
    int NextSrtTag = 0;

    // Shows the video panel on the TS, M2TS and MKV pages, and on the MP4 page for H.264 only.
    void AddVideoStream(int Tag, int Pid, const QString& Name, const QString& Language, const QString& Description);
    // Shows the next of the four audio panels on every remux page and lists the stream as a default audio.
    void AddAudioStream(int Tag, int Pid, const QString& Name, const QString& Language, const QString& Description);
    // Teletext pages and SRT files only: listed as a default text and shown in the next text panel of the MKV
    // page (whole teletext and DVB subtitle streams cannot go into these containers).
    void AddTextStream(int Tag, int Pid, int Page, const QString& Name, const QString& Language,
                       const QString& Description);
    // Adds an SRT file as a text stream; false when the table or the MKV page's text panels are full.
    bool AddSrtFile(const QString& FileName);

    bool IsPageVisible(int Page) const { return Page >= 0 && Page < DemuxerPageCount && Pages[Page].Visible; }
    void SetPageVisible(int Page, bool Visible);
    // The active page's panel with the tag; nullptr when there is none.
    const TDemuxerPanel* FindPanel(int Tag) const;
    TDemuxerPanel* FindPanel(int Page, int Tag);
    bool IsStreamEnabled(int Tag) const;
    // The language edit of the active page's audio or text panel: three ASCII letters, or empty when the
    // edit holds anything else; "und" for the video and for no panel.
    QString StreamLanguage(int Tag) const;
    // The panel title on the MKV page, empty elsewhere.
    QString TrackName(int Tag) const;
    // The destination file of the active remux page; empty on the Demux page.
    QString ActiveFileName() const;
    // What OK does: the Demux page needs an existing folder; a remux page's file must not be the source and
    // is asked about when it exists.
    TDemuxerOkCheck CheckOk() const;

private:
    int textPanelsUsed_ = 0;
    int audioPanelsUsed_ = 0;
};
