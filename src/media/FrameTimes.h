#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TElementaryFramer;
struct TElementaryFrame;

// The presentation time of every frame of one elementary file, on the demultiplexer's time line: what a muxer
// needs to put each picture and each audio frame where the source had it, across the gaps and clock breaks
// that the file itself does not show (its bytes run on without them). A frame is what a Matroska muxer
// makes one block of (see TElementaryFramer): a picture (a frame or a single field), an MPEG audio frame,
// or an AC-3 frame as the demultiplexer writes it. Frames before the first time stamp lie just before it.
class TFrameTimes {
public:
    enum class TKind { None, H264, Mpeg2Video, MpegAudio, WholeFrames };

    TFrameTimes();
    ~TFrameTimes();
    TFrameTimes(const TFrameTimes&) = delete;
    TFrameTimes& operator=(const TFrameTimes&) = delete;

    // FrameTicks: the length of a picture (90 kHz) for the video kinds; 0 takes the stream's own rate.
    void SetKind(TKind Kind, int64_t FrameTicks = 0);
    TKind Kind() const { return kind_; }

    // Bytes appended to the file; HasTime false for a PES without a time stamp (Time is not read then).
    void AddData(const uint8_t* Data, int Length, int64_t Time, bool HasTime);
    // One whole frame at Time (WholeFrames: the writer knows each frame it writes).
    void AddFrame(int64_t Time);

    // Ends the file (its last frame counts when it is whole) and gives the times in presentation order; none
    // when no frame came with a time.
    std::vector<int64_t> PresentationTimes();

private:
    void Take(const TElementaryFrame& Frame);

    TKind kind_ = TKind::None;
    std::unique_ptr<TElementaryFramer> framer_;
    bool ended_ = false;
    std::vector<int64_t> times_;
    // Frames before the first time stamp: their times from the first of them, and where the last one ends.
    std::vector<int64_t> untimed_;
    int64_t untimedEnd_ = 0;
};
