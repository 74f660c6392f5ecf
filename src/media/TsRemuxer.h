#pragma once

#include "media/ContainerWriter.h"
#include "toolkit/Failure.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Copies the video and audio streams of a transport stream's programme into a container, each frame as it
// is with its time: the PES are gathered per stream, cut into access units and audio frames, and timed on
// one time line that goes on across wraps and the jumps of the clock (TUnwrappedTimes on the recording's
// clock stretches). A video stream begins at its first key picture whose parameter sets are known, an audio
// stream at its first whole frame; the file's times begin at the earliest frame of any stream.
class TTsRemuxer {
public:
    struct TStream {
        int Pid = 0;
        int StreamType = 0;
        bool Video = false;
        QString Language;   // the ISO 639 code of the PMT; empty when it names none
        // "AC3", "EAC3", "DTS", "AAC", "LATM AAC", "MPEG1" for audio; empty for video and what is not known.
        QString Label;
        bool Muxable = false;
        TContainerTrack::TCodec Codec = TContainerTrack::TCodec::H264;
        QString Kind;       // what it is, for a log line of a stream that is not copied
    };

    TTsRemuxer();
    ~TTsRemuxer();
    TTsRemuxer(const TTsRemuxer&) = delete;
    TTsRemuxer& operator=(const TTsRemuxer&) = delete;

    // Opens the file and reads its programme's streams from the first PMT of a programme of the PAT, in
    // the order of their PIDs; false with Failure.
    bool Open(const QString& FileName);
    const std::vector<TStream>& Streams() const { return streams_; }

    // Percent of the file read.
    std::function<void(int Percent)> OnProgress;
    // Asked now and then while the run reads: true stops it.
    std::function<bool()> OnIdle;
    std::function<void(const QString& Line)> OnLog;
    // A stream the container cannot hold: the track is left out, the rest written.
    std::function<void(const QString& Line)> OnLeftOut;

    enum class TResult { Done, Failed, Aborted };
    // Copies the streams Chosen (their places in Streams, each with the title, language and flags of its
    // track) into Writer, in that order; a chosen stream without any frame is left out. Failed with Failure
    // also when no frame was found at all.
    TResult Run(TContainerWriter& Writer, const std::vector<std::pair<int, TContainerTrack>>& Chosen);
    const TFailure& Failure() const { return failure_; }

private:
    QString fileName_;
    std::vector<TStream> streams_;
    int pcrPid_ = -1;
    TFailure failure_;
};
