#pragma once

#include "media/ContainerWriter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One frame of an elementary stream with its times (90 kHz) on the time line its PES gave.
struct TElementaryFrame {
    int64_t Pts = 0;
    int64_t Dts = 0;
    int64_t Duration = 0;
    bool Key = false;
    // False for a frame before the stream's first time stamp: its times count from 0 at the stream's first
    // frame.
    bool Timed = true;
    // The frame as a container holds it: an H.264 access unit with 4-byte lengths in front of its NAL
    // units, an MPEG-2 picture with its headers, an audio frame (ADTS without its header, E-AC-3 with its
    // dependent substreams). Empty with TimesOnly.
    std::vector<uint8_t> Data;
};

// Cuts an elementary stream into the frames a container holds, one block each: an H.264 or MPEG-2 picture
// (a field picture is one of its own, as the stream has it), an audio frame. The bytes come as PES give
// them, each piece with its PES's times. Those belong to the first frame that begins in the piece
// (ISO 13818-1 2.4.3.7; a picture begins with its access unit, at the delimiter or the headers before its
// first slice; a start code split between two PES begins in the first); a later frame of the same piece, or
// one that begins in a piece without times, follows the frame before it by that one's length (a field lasts
// half a picture).
//
// An audio frame counts when the next one follows where it ends. Where a recording was cut or joined, a
// frame cut short (another one begins inside it) is passed over, and the bytes of a broken frame after a
// whole one are passed over up to the next frame; the last frame counts when it is whole.
class TElementaryFramer {
public:
    static std::unique_ptr<TElementaryFramer> Make(TContainerTrack::TCodec Codec);
    virtual ~TElementaryFramer() = default;
    TElementaryFramer(const TElementaryFramer&) = delete;
    TElementaryFramer& operator=(const TElementaryFramer&) = delete;

    // Video: a picture lasts Ticks (90 kHz) whatever the stream's headers say; 0 takes their rate.
    void SetFrameTicks(int64_t Ticks);
    // Video: every picture counts; otherwise the stream begins at its first key picture whose parameter sets
    // are known.
    bool EveryPicture = false;
    // Only the times are wanted: the frames' bytes are not gathered.
    bool TimesOnly = false;

    // Bytes of a PES; HasTime false for a PES without time stamps (Pts and Dts are not read then).
    void Add(const uint8_t* Data, size_t Length, bool HasTime, int64_t Pts, int64_t Dts);
    // The stream ends: what is left becomes its last frame when it is whole.
    void End();

    // What the stream is, known once it has begun.
    const TContainerTrack& Track() const { return track_; }
    bool Begun() const { return begun_; }
    std::function<void(TElementaryFrame&& Frame)> OnFrame;

protected:
    TElementaryFramer() = default;

    // The times a PES gave its bytes from At on.
    struct TPiece {
        size_t At = 0;
        bool HasTime = false;
        int Id = 0;   // counts the pieces with times
        int64_t Pts = 0;
        int64_t Dts = 0;
    };

    virtual void Scan(bool Final) = 0;
    TPiece PieceAt(size_t At) const;
    // The bytes before Count are done with.
    void Drop(size_t Count);
    // Times and hands on a frame that begins in Piece and lasts Ticks.
    void Emit(const TPiece& Piece, double Ticks, bool Key, std::vector<uint8_t>&& Data);

    TContainerTrack track_;
    bool begun_ = false;
    bool fixedTicks_ = false;
    std::vector<uint8_t> buf_;
    std::vector<TPiece> pieces_;

private:
    int pieceId_ = 0;
    int takenId_ = 0;         // the last piece whose times a frame took
    bool started_ = false;    // a frame came
    bool anchored_ = false;   // a frame had times of its own
    int64_t basePts_ = 0, baseDts_ = 0;   // the times of the last frame that had them
    double offset_ = 0;       // how far the last frame lies after it
    double lastTicks_ = 0;    // the length of the last frame
};
