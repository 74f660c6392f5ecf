#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class TRecordingState;
class TScanReaders;
class TsTimeLine;

// Turns properties of a recording into the wanted areas (slices) of a time line: the stretches where the
// video can be read, where the picture has the prevailing aspect ratio, and where an AC-3 stream has the
// wanted channel count. Each detection replaces every slice of the time line. Positions are 27 MHz ticks
// from the lowest video PTS (LowestVideoPts).
class TCutAreaDetection {
public:
    TCutAreaDetection(TRecordingState& State, TScanReaders& Readers);

    static constexpr int MaxChanges = 100;
    static constexpr int MaxAc3Changes = 1'000;
    static constexpr int64_t DefaultAudioChangeFilter = 900'000;   // 10 s in 90 kHz ticks

    // True when a slice was added. Log prefix "Scramble area cut: ".
    bool SearchScrambledAreas(TsTimeLine& TimeLine, int VideoPid);
    // The scrambled stretches of the video that the last search met.
    int ScrambledAreaCount() const { return scrambledAreas_; }
    // Kind 1 MPEG-2, 2 H.264 (other kinds do nothing); Aspect is the prevailing aspect ratio.
    bool DetectVideoChangeCuts(TsTimeLine& TimeLine, int VideoPid, int Kind, double Aspect);
    // Keeps the stretches in which the stream has WantedChannels channels.
    bool DetectAC3ModeCuts(TsTimeLine& TimeLine, int AudioPid, int WantedChannels);

    // One noted change of the channel count.
    struct TAc3Change {
        int64_t Pts = 0;
        int64_t PacketIndex = 0;
        int Channels = 0;
    };
    // Folds changes that follow the kept change before them within Filter ticks into it (the earlier
    // takes the later's count), then drops changes that repeat the count before them. True when it
    // folded anything.
    static bool MergeAc3Changes(std::vector<TAc3Change>& Changes, int64_t Filter);

    // The time-line position of a PTS on the recording's continued clock.
    int64_t PtsToPosition(int64_t Pts) const;

private:
    bool AddSlice(TsTimeLine& TimeLine, const QString& Prefix, int64_t In, int64_t Out);
    void Begin(TsTimeLine& TimeLine);
    bool AtEnd() const;
    void Step();
    void FixShortAc3Slices(TsTimeLine& TimeLine);

    TRecordingState& state_;
    TScanReaders& readers_;
    int scrambledAreas_ = 0;
};
