#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class TRecordingState;
struct TPidStatistics;
class TTSPacketReader;
class TDecisionPolicy;

// Start times of the output streams (PidStatistics): the first and last PTS and DTS of each stream near the
// start and the end, the first PTS each shows after the video's first PES, its delay to the video, the
// PCR-to-video-PTS offset, and the time-base corrections the write pass applies to streams that lie more
// than 10 s away from the video.
class TStreamStartTimes {
public:
    // A delay beyond this many milliseconds gets a time-base correction.
    static constexpr int64_t MaxDelayMs = 10'000;

    // Questions go through Policy when given, else through a policy over the state's host and settings.
    TStreamStartTimes(TRecordingState& State, TTSPacketReader& Reader, TDecisionPolicy* Policy = nullptr);
    ~TStreamStartTimes();
    TStreamStartTimes(const TStreamStartTimes&) = delete;
    TStreamStartTimes& operator=(const TStreamStartTimes&) = delete;

    // First PTS/DTS within the first Depth packets and last PTS/DTS within the last Depth packets before
    // GarbageAtEnd, for every output record.
    void ScanStreamPtsRanges(int64_t Depth);

    // The latest first PTS over the output records (records without one skipped) and its PID: the moment
    // from which all streams have started. -1 (PID 0) for an empty table.
    int64_t FirstPtsOfPid(int32_t& Pid) const;
    int64_t LatestLastPts(int32_t& Pid) const;
    int64_t LatestFirstDts() const;
    // Of the first video record; 0 when there is none.
    int64_t FirstVideoPts() const;
    int64_t LastVideoPts() const;
    int64_t VideoStartPts() const;
    int32_t VideoPid() const;

    // First PTS of the PID from the first valid packet up to packet Limit; -1 when none.
    int64_t FindFirstPtsOfPid(int32_t Pid, int64_t Limit);
    // First PTS of the PID from Position (from the first valid packet when Position is 0) within Limit
    // packets; Position becomes its packet, RefPts the last PTS of RefPid met before it. -1 when none.
    int64_t FindPtsPair(int32_t Pid, int32_t RefPid, int64_t& RefPts, int64_t& Position, int64_t Limit);
    // Start PTS, reference video PTS and start position of every output record.
    void MeasureStreamOffsets(int32_t VideoPid, int64_t Limit);
    // The PID's first PTS minus the video's first PTS, both searched from Start; false when either is missing.
    bool FindDelayElsewhere(int32_t Pid, int32_t VideoPid, int64_t& Offset, int64_t Limit, int64_t Start);
    // PCR / 300 - PTS at the first video PES start that carries a PCR in its own packet, between Start and
    // EndIndex; -1 when none. FirstPcrPacketIndex is set to -1.
    int64_t MeasureVideoPcrOffset(int32_t VideoPid, int64_t Start, int64_t EndIndex);
    // Delay to the video and time-base correction of every output record; always true.
    bool ComputeTimeBaseCorrections(int32_t VideoPid);
    // One line per record other than the video's, each ended by CR LF.
    QString DelayText(int32_t VideoPid) const;
    static int64_t AbsInt64(int64_t Value) { return Value < 0 ? -Value : Value; }

private:
    // The largest value of a field over the output stream records, starting from the first record's; with
    // SkipUnset records holding -1 never count. Pid, when given, gets the record's PID.
    int64_t LatestOf(int64_t TPidStatistics::*Field, bool SkipUnset, int32_t* Pid) const;
    TRecordingState& state_;
    TTSPacketReader& reader_;
    TDecisionPolicy* policy_;
    std::unique_ptr<TDecisionPolicy> ownPolicy_;
};
