#pragma once

#include "toolkit/Failure.h"
#include "toolkit/TSAC3Reader.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class TOutputFile;

// What a container is told of one of its tracks.
struct TContainerTrack {
    enum class TCodec { H264, Mpeg2Video, AC3, EAC3, MpegAudio, AAC };

    TCodec Codec = TCodec::H264;
    QString Title;
    QString Language = QStringLiteral("und");   // ISO 639-2 as the source names it
    bool Default = false;
    bool Enabled = true;

    // Video.
    int Width = 0;
    int Height = 0;
    int DisplayWidth = 0;                 // the picture's shape: 0 takes the coded size
    int DisplayHeight = 0;
    int64_t FrameTicks = 3'600;           // one picture (90 kHz)
    bool Interlaced = false;

    // Audio.
    int SampleRate = 0;
    int Channels = 0;
    int MpegAudioLayer = 0;               // 1, 2 or 3
    TTSAC3Reader::FrameHeader AC3{};      // AC-3: the first frame's header
    bool AC3Dependents = false;           // E-AC-3: its frames carry dependent substreams

    // H.264: the avcC record; MPEG-2: the sequence header and its extension; AAC: the AudioSpecificConfig.
    std::vector<uint8_t> CodecPrivate;

    bool IsVideo() const { return Codec == TCodec::H264 || Codec == TCodec::Mpeg2Video; }
};

// One frame of a track: an access unit of video (H.264 with 4-byte lengths in front of its NAL units), an
// audio frame. Times in 90 kHz from the start of the file.
struct TContainerFrame {
    int64_t Pts = 0;
    int64_t Dts = 0;
    int64_t Duration = 0;
    bool Key = false;
    const uint8_t* Data = nullptr;
    size_t Size = 0;
};

// Writes the tracks of one file into a container, frame by frame as they come (each track's frames in
// decoding order); the first failure ends the writing and stays in Failure.
class TContainerWriter {
public:
    explicit TContainerWriter(TOutputFile& File) : file_(File) {}
    virtual ~TContainerWriter() = default;
    TContainerWriter(const TContainerWriter&) = delete;
    TContainerWriter& operator=(const TContainerWriter&) = delete;

    // Why the container cannot hold the track; empty when it can.
    virtual QString Refusal(const TContainerTrack&) const { return {}; }
    virtual bool Begin(const std::vector<TContainerTrack>& Tracks) = 0;
    virtual bool Add(int Track, const TContainerFrame& Frame) = 0;
    virtual bool Finish() = 0;
    const TFailure& Failure() const { return failure_; }

protected:
    bool Fail(const std::string& Text)
    {
        failure_.Keep({{}, Text});
        return false;
    }
    TOutputFile& file_;
    TFailure failure_;
};
