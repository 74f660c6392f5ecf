#pragma once

#include "analysis/RecordingRecords.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

class TRecordingState;
class TScanReaders;

// The video and audio details passes: sample the video stream and an AC-3 stream at evenly spread places
// to find the prevailing format (VideoFormat, VideoFormatChanges, the audio record's mode fields), and
// find the first I picture of the video (FirstIFramePts, LowestVideoPts, IFrameOffset).
class TFormatScans {
public:
    TFormatScans(TRecordingState& State, TScanReaders& Readers);

    static constexpr int DefaultPlaceCount = 18;
    static constexpr int MaxPlaceCount = 99;
    static constexpr int MaxSamples = 100;
    // An I picture further than this behind the lowest PTS (10 s, 90 kHz) is not trusted.
    static constexpr int64_t MaxIFrameOffset = 900'000;

    // End and Start bound the packets read (End = PacketCount - GarbageAtEnd, Start = GarbageAtStart);
    // Window is the packet budget of each place. True when a format was found.
    bool ScanH264VideoFormat(int Pid, int64_t End, int64_t Start, int64_t Window);
    bool ScanMpeg2VideoFormat(int Pid, int64_t End, int64_t Start, int64_t Window);
    // Audio's PID selects the stream; its mode fields take the prevailing mode. True when any AC-3 frame
    // was found.
    bool PrescanAc3Mode(TAudioInfo& Audio, int64_t End, int64_t Start, int64_t Window);
    // True when an I picture was found within Limit packets of the first valid packet.
    bool FindFirstIFramePts(int Pid, bool IsH264, double FramesPerSecond, int64_t Limit);

    // How many places a scan samples: the setting's value (else 18, at most 99), fewer when they would
    // not fit into the span End - Start.
    static int PlaceCount(std::optional<int> Setting, int64_t Span, int64_t Window);
    // Where place l (1 .. Count - 1) begins; never before packet 0.
    static int64_t PlaceStart(int l, int Count, int64_t Start, int64_t Span, int64_t Window);

    // The channel count an AC-3 stream is to keep, from the number of samples per count (index = count):
    // rule 1 ("Count") the most frequent, the higher on a tie; rule 0 ("Prefer 5.1") the highest seen.
    // 0 when there are no samples.
    static int ChooseChannelCount(const std::array<int, 100>& Samples, int Rule);

private:
    struct TAc3Sample {
        bool Found = false;
        TAudioKind Kind = ak_None;
        QString Mode;
        int BitRate = 0;
        int SampleRate = 0;
        int StreamId = 0;
    };

    // Reads from Place until Done says so, Window packets have been read or End is reached.
    template <typename Done>
    bool ReadPlace(int64_t Place, int64_t End, int64_t Window, Done&& IsDone);
    void ResetVideoFormat();
    int64_t FirstVideoPts() const;

    TRecordingState& state_;
    TScanReaders& readers_;
};
