#pragma once

#include "toolkit/H264SPSParameters.h"
#include "toolkit/MpegAudioHeaders.h"

#include <cstdint>
#include <vector>

// The presentation time of every frame of one elementary file, on the demultiplexer's time line: what a muxer
// needs to put each picture and each audio frame where the source had it, across the gaps and clock breaks
// that the file itself does not show (its bytes run on without them). A frame is what a Matroska muxer
// makes one block of: an H.264 coded picture (a frame or a single field), an MPEG-2 picture, an MPEG audio
// frame, or an AC-3 frame as the demultiplexer writes it.
//
// The bytes are given as they are appended to the file, each piece with the time of the PES it came from.
// That time belongs to the first frame that begins in the piece (ISO 13818-1 2.4.3.7; a picture begins with
// its access unit, at the delimiter or the headers before its first slice); a later frame of the same piece,
// or one that begins in a piece without a time, follows the frame before it by that one's length (a field
// lasts half a picture).
class TFrameTimes {
public:
    enum class TKind { None, H264, Mpeg2Video, MpegAudio, WholeFrames };

    // FrameTicks: the length of a picture (90 kHz) for the video kinds; 0 takes 25 pictures a second.
    void SetKind(TKind Kind, int64_t FrameTicks = 0);
    TKind Kind() const { return kind_; }

    // Bytes appended to the file; HasTime false for a PES without a time stamp (Time is not read then).
    void AddData(const uint8_t* Data, int Length, int64_t Time, bool HasTime);
    // One whole frame at Time (WholeFrames: the writer knows each frame it writes).
    void AddFrame(int64_t Time);

    // The times in presentation order; none when no frame came with a time.
    std::vector<int64_t> PresentationTimes() const;

private:
    // What a frame takes from the piece it begins in.
    struct TPieceTime {
        bool HasTime = false;
        int Id = 0;               // counts the pieces with a time
        int64_t Time = 0;
    };
    struct TPieceStart {
        size_t At;                // where the piece begins in audio_
        TPieceTime Piece;
    };

    void ScanVideo(const uint8_t* Data, int Length);
    void StartUnit(const TPieceTime& Piece);
    void FeedUnit(const uint8_t* Data, int Length);
    void FinishUnit();
    void NewPicture(double Ticks);
    // A frame header at At of audio_ of the stream's version, layer and sampling rate (once they are known).
    bool LockedHeader(size_t At, TMpegAudioHeader& Header) const;
    // Whether the frame of Header from At to End is whole: a frame like it begins at End, or (once the
    // stream is known) none begins inside it.
    bool WholeAudioFrame(const TMpegAudioHeader& Header, size_t At, size_t End) const;
    void ScanMpegAudio(const uint8_t* Data, int Length);
    void AudioFrame(size_t At, const TMpegAudioHeader& Header);
    void FinishMpegAudio();
    // A frame begins: the first one of a piece with a time takes that time, any other follows the one before.
    void NewFrame(const TPieceTime& Piece, double Ticks);

    TKind kind_ = TKind::None;
    double frameTicks_ = 3'600;
    std::vector<int64_t> times_;
    // Frames before the first time stamp, timed back from it once it comes.
    size_t untimed_ = 0;
    bool haveBase_ = false;
    int64_t base_ = 0;            // the time of the last frame that had one of its own
    double offset_ = 0;           // how far the last frame lies after it
    double lastTicks_ = 0;        // the length of the last frame

    TPieceTime piece_;            // the piece being read
    TPieceTime lastPiece_;        // the one before it
    int takenId_ = 0;             // the last piece whose time a frame took

    // Video: the unit (NAL unit, or MPEG-2 start code and what follows it) being read, and the piece where
    // the access unit of the next picture began.
    std::vector<uint8_t> unit_;
    bool inUnit_ = false;
    bool unitDone_ = false;
    size_t unitLimit_ = 0;
    TPieceTime unitPiece_;
    bool accessUnitOpen_ = false;
    TPieceTime accessUnitPiece_;
    int zeros_ = 0;               // zero bytes at the end of the last piece (at most 2)
    TH264SPSParameters sps_{};
    bool haveSps_ = false;

    // MPEG audio: the bytes from the frame being checked on, and where each piece of them began.
    std::vector<uint8_t> audio_;
    std::vector<TPieceStart> audioPieces_;
    int lockedVersion_ = -1, lockedLayer_ = -1, lockedRate_ = -1;
};
