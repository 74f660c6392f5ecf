#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class TEngineHost;

enum TTrackType { trtAudio, trtVideo, trtSubtitle, trtButton, trtAttachment };

// One input file of an mkvmerge run; each file gives its track 0.
struct TTrackItem {
    QString Trackname;
    QString Filename;
    QString Language;
    int Delay = 0;                 // ms
    bool isDefault = false;
    bool isForced = false;
    QString DisplayDimensions;     // "<width>x<height>"
    TTrackType TrackType = trtAudio;
    double FramesPerSecond = 0;
    // Video and audio: the time of each frame of the file (90 kHz, on the demultiplexer's time line, in
    // presentation order); empty: mkvmerge times the file itself, from its start on at the stream's rate.
    std::vector<int64_t> FrameTimes;

    QString DisplayName() const { return QStringLiteral("TrackItem"); }
};

using TTrackCollection = std::vector<TTrackItem>;

// Muxes elementary files and SRT files into a Matroska file with mkvmerge: the track list becomes an option
// file, mkvmerge is started with it and its output lines and progress are reported. mkvmerge reads its option
// file as a JSON array of strings, one argument each.
class TMkvToolNix {
public:
    QString MkvmergeApplication = QStringLiteral("mkvmerge");
    QString MkvOptionFile = QStringLiteral("mkvmerge.opt");
    QString OutputFileName = QStringLiteral("output.mkv");
    // The language of mkvmerge's messages: "de_DE" or "en_US".
    QString UiLanguage = QStringLiteral("de_DE");
    TTrackCollection Tracks;
    // Where the subtitle files' times begin on the frames' time line (90 kHz; -1: unknown, they begin with
    // the file).
    int64_t SubtitleStart = -1;
    // Pumps messages and polls the abort flags while mkvmerge runs; none: nothing is pumped.
    TEngineHost* Host = nullptr;

    std::function<void(TMkvToolNix& Sender, int Progress)> OnProgress;
    std::function<void(TMkvToolNix& Sender, const QString& Text)> OnMessage;

    // The option file's arguments, in order.
    QStringList OptionArguments() const;
    // Writes the option file (UTF-8 with its byte-order mark) in place of an existing one when both
    // OutputFileName and MkvOptionFile are set, and beside it the timestamp files. False, with nothing
    // written, otherwise or when a write fails.
    bool WriteOptionFile();
    // When every video and audio track has its frame times, each of them goes to mkvmerge in a timestamp
    // file of its own (format v2, milliseconds from the earliest frame of all), so that every frame keeps its
    // place across the gaps and clock breaks of the source; the subtitles are moved to match. Otherwise the
    // streams are placed by their delays.
    bool UsesFrameTimes() const;
    // The timestamp file of track N: beside the option file.
    QString TimestampFileName(size_t N) const;
    // Writes the option file, runs mkvmerge on it and waits for its end. True when mkvmerge ended normally
    // with status 0 or 1 (warnings); false when the file could not be written, mkvmerge could not be started,
    // failed (status 2 and above) or was stopped.
    bool Run();
    int ExitCode() const { return exitCode_; }
    bool Stopped() const { return stopped_; }

    // "24000/1001", "30000/1001", "60000/1001" for 23.976, 29.97 and 59.94; otherwise the rounded rate.
    static QString FpsText(double Fps);
    // The percentage of a line that ends in "%": the number after its last ":" (0 when there is none).
    static int ParseProgressLine(const QString& Line);
    // Takes an output line: reports it and, when its progress is higher than any so far, the progress.
    void HandleOutputLine(const QString& Line);

private:
    // The earliest frame time of the video and audio tracks.
    int64_t FrameTimesOrigin() const;

    int highestProgress_ = 0;
    int exitCode_ = -1;
    bool stopped_ = false;
};
