#pragma once

#include "toolkit/Failure.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>

enum TMuxFileFormat { ffMKV, ffMP4 };

// One input of MuxElementaryStreams.
struct TESStream {
    QString FileName;
    QString Name;       // not read by the muxer
    QString Language;   // ISO 639 code as the host gives it
    int DelayMs = 0;    // start of the stream against the video
};

struct TMKVStream {
    bool isVideo = false;
    int PID = 0;
    QString Name;       // "PID <n>", with " Video" for video
};

struct TMKVPinList {
    QString CodecLabel;
    QString PinId;
    QString PinName;
    QString Language;
};

inline constexpr int MuxerListSize = 32;

// Writes Matroska or MP4 files with GStreamer's matroskamux or mp4mux: a whole transport stream through
// tsdemux and the parser of each stream's kind, or demultiplexed elementary files through the program's own
// push sources (H.264, AC-3) and filesrc with the MPEG audio parser. Both runs block their caller, who is
// called back through OnIdle while they wait. The output is written under a name of its own and renamed
// only when the muxer reached its end; a pipeline error, a stall or an abort leaves no file and says why in
// Failure.
class TQvMkvMuxer {
public:
    TMuxFileFormat FileFormat = ffMKV;
    std::function<void(TQvMkvMuxer& Sender, int Percent)> OnMuxProgressEvent;
    // Lets the host name and flag each track of a transport stream (before muxing starts).
    std::function<void(TQvMkvMuxer& Sender, bool isVideo, int PID, QString& Title, bool& isDefault, bool& isEnabled)>
        OnSetTitleEvent;
    // Called every poll while a run waits: process pending messages; true asks to stop ("User aborted muxing.").
    std::function<bool(TQvMkvMuxer& Sender)> OnIdle;
    // Lines for the program's log: the pipeline's warnings and what could not be set.
    std::function<void(TQvMkvMuxer& Sender, const QString& Line)> OnLog;

    std::array<TESStream, MuxerListSize> ElementaryFiles;
    int ElementaryFileCount = 0;
    std::array<TMKVStream, MuxerListSize> StreamList;
    int StreamCount = 0;
    std::array<TMKVPinList, MuxerListSize> PinList;
    int PinCount = 0;
    const TFailure& Failure() const { return failure_; }
    // Tracks a run left out because the container cannot hold them, one line each; cleared by each run.
    QStringList Notices;

    // mkvpropedit, which sets the default and enabled flags of Matroska tracks afterwards (matroskamux marks
    // every track default); empty: the flags stay as matroskamux wrote them and the log says so.
    QString MkvPropEditPath;
    // A run whose input and output have not moved for this long fails as stalled.
    int StallTimeoutMs = 60'000;

    bool MuxTransportStream(const QString& Source, const QString& Destination);
    bool MuxElementaryStreams(const QString& Destination);

    // The number formed by all decimal digits of Name; 0 when there are none.
    static int PidFromName(const QString& Name);
    // The position in StreamList of the VideoIndex-th video or AudioIndex-th audio stream; -1 when none.
    int FindStream(bool isVideo, int VideoIndex, int AudioIndex) const;
    // mkvpropedit beside mkvmerge (MkvMergePath may be empty), else on PATH; empty when there is none.
    static QString FindMkvPropEdit(const QString& MkvMergePath);

    struct TTrackFlags {
        bool isDefault = false;
        bool isEnabled = true;
    };

private:
    struct TRun;
    bool LoadTransportStream(const QString& Source, QStringList& PadNames, QStringList& PadCaps);
    bool RunPipeline(TRun& Run, const QString& Destination);
    void ApplyTrackFlags(const QString& FileName, const std::vector<TTrackFlags>& Flags);
    void Notice(const QString& Line);
    void Log(const QString& Line);

    TFailure failure_;
};
