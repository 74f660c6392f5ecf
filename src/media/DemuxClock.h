#pragma once

#include <cstdint>
#include <vector>

// One continuous 90 kHz time line for the streams of a demux. A PTS wraps at 2^33, and a clock reset (two
// recordings joined end to end, an encoder restarted) makes every stream jump at once: compared as they
// stand, the PTS values after either look like the past, and everything after them would be dropped.
//
// Each stream follows its own PTS by their differences modulo 2^33. A reset is a jump of a stream's PTS with
// the programme clock (the PCR); the video then goes on right after the last picture it had, and every
// other stream that jumped with it is placed by the same shift, so that they stay together as in the
// source. A dropout of the signal is such a jump forward: what it took is left out of every stream alike.
// A PES is handed on only when the next one begins, so a stream may jump before the first PCR behind the
// jump has come: a step forward that the clock has not made (yet) counts as well. A stream that jumps before
// the video has done so keeps its own pace until the video shows where the new part begins; without a video
// each stream keeps its own pace. A backward jump of a stream without any jump of the clock is taken as a
// reset too; when the video never follows it, that stream cannot be placed (Unfollowed).
class TDemuxClock {
public:
    // A step of a stream's PTS outside these bounds (90 kHz) is a jump.
    static constexpr int64_t MaxBackStep = 90'000;
    static constexpr int64_t MaxForwardStep = 5 * 90'000;
    // A PCR step beyond this (27 MHz, 1 s) or backward is a jump of the programme clock.
    static constexpr int64_t MaxPcrJump = 27'000'000;
    // How far (90 kHz) a PTS may lie from the PCR it is sent with.
    static constexpr int64_t MaxPcrLead = 10 * 90'000;

    // A - B modulo 2^33, in -2^32 .. 2^32 - 1.
    static int64_t Difference(int64_t A, int64_t B);

    // Where the time line starts: the first usable video picture; -1 when there is none, and each stream's
    // first PTS is then its own time.
    void SetOrigin(int64_t Pts) { origin_ = Pts; }
    // The stream the others are placed by, and the length of one of its pictures.
    void SetVideoStream(int Stream, int64_t FrameTicks);
    // A PCR of the programme.
    void AddPcr(int64_t Pcr);

    // The time of a PTS of a stream (0, 1, ...); Reset says that it begins a new part of the recording.
    struct TTime {
        int64_t Time = 0;
        bool Reset = false;
    };
    TTime Follow(int Stream, int64_t Pts);
    // The time of the stream's last PTS; false when it has none yet.
    bool LastTime(int Stream, int64_t& Time) const;
    // The stream went through a reset.
    bool WasReset(int Stream) const;
    // The stream jumped into a part that the video never reached: the PTS of that jump.
    bool Unfollowed(int Stream, int64_t& Pts) const;

private:
    struct TStream {
        int64_t LastPts = -1;
        int64_t LastTime = 0;
        int64_t LastStep = 0;      // its last step forward
        int Part = 0;              // parts of the recording it has reached
        int PcrPart = 0;           // the clock's part it was in at its first PTS or its last jump
        bool Placed = true;        // its time is placed by the video's part
        int64_t Applied = 0;       // the part's shift its time was based on
        int64_t JumpPts = -1;      // the PTS of its first jump that the video has not placed yet
        int64_t Lead = 0;          // its last PTS ahead of the last PCR (90 kHz)
        bool LeadKnown = false;
        bool Reset = false;
    };
    // A part after a reset: the video's first PTS in it, the time given to that PTS, and how far the whole
    // part was moved on since (pictures shown before that first one, as an open group of pictures has them).
    struct TPart {
        int64_t Pts = 0;
        int64_t Time = 0;
        int64_t Begin = 0;         // the end of the video before the part
        int64_t Shift = 0;
    };
    TStream& StreamAt(int Stream);
    // The part a stream was placed into, when the video has reached it; nullptr otherwise.
    TPart* PartOf(const TStream& St);
    // A step D (90 kHz) forward to Pts is a jump: the clock began a new part near Pts since the stream's
    // last jump, or the stream ran that far ahead of a clock that has not jumped yet.
    bool JumpsForward(TStream& St, int64_t Pts, int64_t D);

    int64_t origin_ = -1;
    int video_ = -1;
    int64_t frameTicks_ = 3'600;
    int64_t videoEnd_ = -1;        // the end of the video's latest picture
    std::vector<TPart> parts_;     // parts 1, 2, ... as the video reached them
    std::vector<TStream> streams_;
    int64_t lastPcr_ = -1;
    int pcrParts_ = 0;             // jumps of the programme clock so far
    int64_t pcrPartPts_ = 0;       // the clock's time (90 kHz) after its last jump
};
