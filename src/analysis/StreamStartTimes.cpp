/*
 * Walks the packets of a recording to find the time stamps of its output streams, and derives from
 * them each stream's delay to the video and the correction for delays that are too large. Results
 * go into the shared PidStatistics records: ScanStreamPtsRanges fills the first and last values,
 * MeasureStreamOffsets the start values. ComputeTimeBaseCorrections works on those start values,
 * so it has to run after MeasureStreamOffsets, and DelayText after both. The searches share one
 * reader and leave it wherever they stopped, so a caller that needs its old position must set it
 * again. A TScanErrorRule made for each pass decides whether the pass may go on.
 */
#include "analysis/StreamStartTimes.h"

#include "analysis/RecordingState.h"
#include "analysis/ScanErrorRule.h"
#include "analysis/ScanHelpers.h"
#include "shell/DecisionPolicy.h"
#include "shell/EngineHost.h"
#include "shell/LogPrefixes.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>

namespace {

// A step of 2^31 or more between two time stamps is a wrap, not the stream's own progress.
constexpr int64_t WrapStep = int64_t(1) << 31;
// Counts PES starts in a row without a PTS. In the forward pass of ScanStreamPtsRanges reaching it
// reports a bad packet to the error rule and counting begins anew; in the backward window it ends
// the pass.
constexpr int MaxStartsWithoutPts = 20;

// The first value after a reset has no predecessor (-1) and is never a wrap. PTS and DTS have 33
// bits, so a step from 8589934000 to 500 differs by 8589933500 and counts as a wrap, while the
// small backward steps of reordered frames, such as 10800 to 3600, do not.
bool IsWrapStep(int64_t Previous, int64_t Value)
{
    return Previous >= 0 && TStreamStartTimes::AbsInt64(Value - Previous) >= WrapStep;
}

} // namespace

// A policy passed in is only borrowed and must outlive this object; the fallback is owned through
// ownPolicy_. Either way policy_ is set afterwards, which is why ComputeTimeBaseCorrections uses
// it without a test.
TStreamStartTimes::TStreamStartTimes(TRecordingState& State, TTSPacketReader& Reader, TDecisionPolicy* Policy)
    : state_(State), reader_(Reader), policy_(Policy)
{
    if (!policy_) {
        ownPolicy_ = std::make_unique<TDecisionPolicy>(State.Host(), State.Settings());
        policy_ = ownPolicy_.get();
    }
}

// Defined here because the header only forward-declares TDecisionPolicy, and unique_ptr needs the
// complete type to delete it.
TStreamStartTimes::~TStreamStartTimes() = default;

// ---- First and last PTS ------------------------------------------------------------------------------------

void TStreamStartTimes::ScanStreamPtsRanges(int64_t Depth)
{
    // Without an active reader the records keep their former values; they are not reset to -1.
    if (!reader_.Active())
        return;
    const int64_t packetCount = reader_.PacketCount();
    if (Depth > packetCount)
        Depth = packetCount;
    // On the continued clock: the last time stamps of a recording of joined parts are those of its last part.
    const auto currentTimestamps = [this] {
        TPesTimestamps t = ReadCurrentPesTimestamps(reader_);
        const TClockStretches& stretches = state_.ClockStretches;
        // The mapping depends on the packet index, so it must happen while the reader still stands
        // on the packet the stamps came from.
        if (stretches.HasJumps()) {
            if (t.PtsValid)
                t.Pts = stretches.ContinuedPts(reader_.PacketIndex(), t.Pts);
            if (t.DtsValid)
                t.Dts = stretches.ContinuedPts(reader_.PacketIndex(), t.Dts);
        }
        return t;
    };
    for (TPidStatistics& record : state_.PidStatistics) {
        // -1 means not found. The reset keeps values of an earlier scan from surviving, and the
        // comparisons below rely on it to accept the first stamp they meet.
        record.FirstPts = record.FirstDts = record.LastPts = record.LastDts = -1;

        {
            TScanErrorRule rule(state_, Depth);
            int64_t previousPts = -1, previousDts = -1;
            int withoutPts = 0;
            for (reader_.GotoFirstValidPacket(); !reader_.Eof() && reader_.PacketIndex() < Depth; reader_.NextPacket()) {
                if (!rule.Progress(reader_.PacketIndex()))
                    break;
                const TTSPacketHeader& header = reader_.TSPacketHeader();
                // Judged before the PID filter, so the packets of other streams also count towards
                // the error rule's verdict.
                const TScanErrorRule::TStep step = rule.Judge(header);
                if (step == TScanErrorRule::TStep::Stop)
                    break;
                if (step == TScanErrorRule::TStep::Skip)
                    continue;
                if (header.PID() != record.Pid)
                    continue;
                // Tested on the next packet of this PID, whether or not it starts a PES. The error
                // rule then decides if the pass ends or gets another 20 starts.
                if (withoutPts >= MaxStartsWithoutPts) {
                    withoutPts = 0;
                    if (!rule.BadPacket())
                        break;
                }
                if (!header.PayloadStart())
                    continue;
                const TPesTimestamps t = currentTimestamps();
                // An unreadable PES start is passed over without counting as one that lacks a PTS.
                if (!t.Readable)
                    continue;
                if (!t.PtsValid) {
                    ++withoutPts;
                    continue;
                }
                withoutPts = 0;
                // Past a wrap the stamps are small again and would wrongly win the search for the
                // lowest value, so the pass ends with what it has.
                if (record.FirstPts >= 0 &&
                    (IsWrapStep(previousPts, t.Pts) || (t.DtsValid && IsWrapStep(previousDts, t.Dts))))
                    break;
                // The lowest value is kept, not the first one met, because frames are stored in
                // decoding order: starts with PTS 10800, 3600 and 7200 give FirstPts 3600.
                if (record.FirstPts < 0 || t.Pts < record.FirstPts)
                    record.FirstPts = t.Pts;
                if (t.DtsValid && (record.FirstDts < 0 || t.Dts < record.FirstDts))
                    record.FirstDts = t.Dts;
                previousPts = t.Pts;
                if (t.DtsValid)
                    previousDts = t.Dts;
            }
        }

        {
            // Clamped to the file, so that a recording shorter than the window is read from its start.
            const int64_t start = std::max<int64_t>(packetCount - Depth - state_.GarbageAtEnd, 0);
            // With 1000 packets, a Depth of 300 and 10 garbage packets, start is 690 and end is
            // 989; the loop stops before end.
            const int64_t end = packetCount - state_.GarbageAtEnd - 1;
            TScanErrorRule rule(state_, end - start);
            int64_t previousPts = -1;
            int withoutPts = 0;
            for (reader_.SetPacketIndex(start);
                 !reader_.Eof() && reader_.PacketIndex() < end && withoutPts < MaxStartsWithoutPts;
                 reader_.NextPacket()) {
                // The rule was built with the length of the window, so it gets the distance from
                // start and not the absolute packet index.
                if (!rule.Progress(reader_.PacketIndex() - start))
                    break;
                const TTSPacketHeader& header = reader_.TSPacketHeader();
                const TScanErrorRule::TStep step = rule.Judge(header);
                if (step == TScanErrorRule::TStep::Stop)
                    break;
                if (step == TScanErrorRule::TStep::Skip)
                    continue;
                if (header.PID() != record.Pid || !header.PayloadStart())
                    continue;
                const TPesTimestamps t = currentTimestamps();
                if (!t.PtsValid) {
                    ++withoutPts;
                    continue;
                }
                withoutPts = 0;
                // The highest value is wanted here, but after a wrap the smaller stamp is the
                // later one. Going from 8589930000 to 2000 therefore replaces LastPts with 2000,
                // and the search for the maximum continues from there. The DTS follows the wrap
                // seen in the PTS.
                const bool wrapped = IsWrapStep(previousPts, t.Pts);
                if (t.Pts > record.LastPts || wrapped)
                    record.LastPts = t.Pts;
                if (t.DtsValid && (t.Dts > record.LastDts || wrapped))
                    record.LastDts = t.Dts;
                previousPts = t.Pts;
            }
        }
    }
    state_.LogLimitReached = false;
}

// On equal values the earlier record wins, since only a greater one replaces the result. If no
// record has the value set, the result is -1 but Pid names the first record, so Pid 0 means an
// empty table and not a missing time stamp.
int64_t TStreamStartTimes::LatestOf(int64_t TPidStatistics::*Field, bool SkipUnset, int32_t* Pid) const
{
    if (Pid)
        *Pid = 0;
    if (state_.PidStatistics.IsEmpty())
        return -1;
    int64_t result = state_.PidStatistics[0].*Field;
    if (Pid)
        *Pid = state_.PidStatistics[0].Pid;
    for (const TPidStatistics& record : state_.PidStatistics)
        if ((!SkipUnset || record.*Field != -1) && record.*Field > result) {
            result = record.*Field;
            if (Pid)
                *Pid = record.Pid;
        }
    return result;
}

// Pid is purely an output here; its incoming value is not used to select a record.
int64_t TStreamStartTimes::FirstPtsOfPid(int32_t& Pid) const
{
    return LatestOf(&TPidStatistics::FirstPts, true, &Pid);
}

int64_t TStreamStartTimes::LatestLastPts(int32_t& Pid) const
{
    return LatestOf(&TPidStatistics::LastPts, false, &Pid);
}

int64_t TStreamStartTimes::LatestFirstDts() const
{
    return LatestOf(&TPidStatistics::FirstDts, true, nullptr);
}

// A result of 0 means there is no video record, -1 that there is one but the scan found no PTS for
// it. LastVideoPts follows the same rule.
int64_t TStreamStartTimes::FirstVideoPts() const
{
    const TPidStatistics* video = state_.VideoStatistics();
    return video ? video->FirstPts : 0;
}

int64_t TStreamStartTimes::LastVideoPts() const
{
    const TPidStatistics* video = state_.VideoStatistics();
    return video ? video->LastPts : 0;
}

// Reads the start value stored by MeasureStreamOffsets, not the lowest PTS that
// ScanStreamPtsRanges found.
int64_t TStreamStartTimes::VideoStartPts() const
{
    const TPidStatistics* video = state_.VideoStatistics();
    return video ? video->StartPts : 0;
}

int32_t TStreamStartTimes::VideoPid() const
{
    const TPidStatistics* video = state_.VideoStatistics();
    return video ? video->Pid : 0;
}

// ---- Searches ----------------------------------------------------------------------------------------------

int64_t TStreamStartTimes::FindFirstPtsOfPid(int32_t Pid, int64_t Limit)
{
    if (!reader_.Active())
        return -1;
    // Returns the first PTS in packet order on the recording's own clock. It can differ from
    // FirstPts, which is the lowest value and is mapped to the continued clock.
    const int64_t end = std::min(Limit, reader_.PacketCount());
    TScanErrorRule rule(state_, end);
    for (reader_.GotoFirstValidPacket(); !reader_.Eof() && reader_.PacketIndex() < end; reader_.NextPacket()) {
        if (!rule.Progress(reader_.PacketIndex()))
            break;
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        const TScanErrorRule::TStep step = rule.Judge(header);
        if (step == TScanErrorRule::TStep::Stop)
            break;
        if (step == TScanErrorRule::TStep::Skip)
            continue;
        if (header.PID() != Pid || !header.PayloadStart())
            continue;
        const TPesTimestamps t = ReadCurrentPesTimestamps(reader_);
        if (t.PtsValid)
            return t.Pts;
    }
    return -1;
}

// Position and RefPts are both read-write for the caller: on failure Position keeps its value, but
// RefPts may already hold a newer reference PTS.
int64_t TStreamStartTimes::FindPtsPair(int32_t Pid, int32_t RefPid, int64_t& RefPts, int64_t& Position, int64_t Limit)
{
    if (!reader_.Active())
        return -1;
    const int64_t packetCount = reader_.PacketCount();
    // Clamping before the addition below keeps start + Limit from overflowing when a caller passes
    // a huge Limit.
    Limit = std::min(Limit, packetCount);
    if (Position > 0)
        reader_.SetPacketIndex(Position);
    else
        reader_.GotoFirstValidPacket();
    // Read back from the reader, because the first valid packet need not be packet 0; the window
    // is counted from here.
    const int64_t start = reader_.PacketIndex();
    const int64_t end = std::min(start + Limit, packetCount);
    TScanErrorRule rule(state_, end - start);
    for (; !reader_.Eof() && reader_.PacketIndex() < end; reader_.NextPacket()) {
        const int64_t index = reader_.PacketIndex();
        if (!rule.Progress(index - start))
            break;
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        const TScanErrorRule::TStep step = rule.Judge(header);
        if (step == TScanErrorRule::TStep::Stop)
            break;
        if (step == TScanErrorRule::TStep::Skip)
            continue;
        if (!header.PayloadStart() || (header.PID() != Pid && header.PID() != RefPid))
            continue;
        const TPesTimestamps t = ReadCurrentPesTimestamps(reader_);
        if (!t.PtsValid)
            continue;
        // Tested before the reference case, so a call with Pid equal to RefPid returns the PTS at
        // once and leaves RefPts untouched.
        if (header.PID() == Pid) {
            Position = index;
            return t.Pts;
        }
        RefPts = t.Pts;
    }
    return -1;
}

// The video is located first, and the other streams are searched from its packet on. With video
// PTS 90000 at packet 50 and 93600 at packet 80, and audio PTS 95400 at packet 90, the audio
// record gets StartPts 95400, ReferenceVideoPts 93600 and StartPosition 90.
void TStreamStartTimes::MeasureStreamOffsets(int32_t VideoPid, int64_t Limit)
{
    int64_t videoPts = -1, videoPosition = 0;
    if (VideoPid > 0) {
        int64_t ref = -1;
        videoPts = FindPtsPair(VideoPid, VideoPid, ref, videoPosition, Limit);
        if (videoPts < 0)
            videoPosition = 0;
    }
    for (TPidStatistics& record : state_.PidStatistics) {
        if (VideoPid > 0 && record.Pid == VideoPid) {
            record.StartPts = videoPts;
            record.ReferenceVideoPts = videoPts;
            record.StartPosition = videoPosition;
            continue;
        }
        // Fresh copies for each record, since FindPtsPair overwrites both and the next stream must
        // start from the video's values again.
        int64_t ref = videoPts, position = videoPosition;
        const int64_t pts = FindPtsPair(record.Pid, VideoPid, ref, position, Limit);
        if (pts >= 0) {
            record.StartPts = pts;
            record.ReferenceVideoPts = ref;
            record.StartPosition = position;
        } else {
            // ComputeTimeBaseCorrections recognises a stream without a start by this -1 and then
            // looks for its delay elsewhere.
            record.StartPts = -1;
            record.ReferenceVideoPts = -1;
            record.StartPosition = 0;
        }
    }
}

// The first search moves position to the video's packet, and the second continues from there.
// Video PTS 900000 and stream PTS 945000 give Offset 45000, which is 500 ms. Offset stays
// unchanged when false is returned.
bool TStreamStartTimes::FindDelayElsewhere(int32_t Pid, int32_t VideoPid, int64_t& Offset, int64_t Limit, int64_t Start)
{
    int64_t position = Start, ref = -1;
    const int64_t videoPts = FindPtsPair(VideoPid, VideoPid, ref, position, Limit);
    bool found = false;
    if (videoPts >= 0) {
        ref = videoPts;
        const int64_t pts = FindPtsPair(Pid, VideoPid, ref, position, Limit);
        if (pts >= 0) {
            Offset = pts - videoPts;
            found = true;
        }
    }
    state_.LogLimitReached = false;
    return found;
}

// A negative Start means the first valid packet, while 0 means packet 0, unlike Position in
// FindPtsPair.
int64_t TStreamStartTimes::MeasureVideoPcrOffset(int32_t VideoPid, int64_t Start, int64_t EndIndex)
{
    state_.FirstPcrPacketIndex = -1;
    if (!reader_.Active())
        return -1;
    const int64_t end = std::min(EndIndex, reader_.PacketCount());
    if (Start >= 0)
        reader_.SetPacketIndex(Start);
    else
        reader_.GotoFirstValidPacket();
    const int64_t start = reader_.PacketIndex();
    TScanErrorRule rule(state_, end - start);
    int64_t lastPcr = -1;
    for (; !reader_.Eof() && reader_.PacketIndex() < end; reader_.NextPacket()) {
        if (!rule.Progress(reader_.PacketIndex() - start))
            break;
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        // No error rule judges the packets here, so validity is checked first, before the
        // adaptation field of a damaged header could be read.
        const bool pcrHere = header.Valid() && CarriesPcr(header);
        if (pcrHere)
            lastPcr = header.AdaptationField().PCR().PCR();
        if (!pcrHere || header.PID() != VideoPid || !header.PayloadStart())
            continue;
        const TPesTimestamps t = ReadCurrentPesTimestamps(reader_);
        // The PCR runs at 27 MHz and the PTS at 90 kHz, hence the division by 300. PCR 27000000
        // and PTS 126000 give 90000 - 126000 = -36000. A PTS normally lies after its PCR, so a
        // negative result alone is no sign of failure.
        if (t.PtsValid && lastPcr >= 0)
            return lastPcr / 300 - t.Pts;
    }
    return -1;
}

// ---- Delays ------------------------------------------------------------------------------------------------

bool TStreamStartTimes::ComputeTimeBaseCorrections(int32_t VideoPid)
{
    const TPidStatistics* video = nullptr;
    for (const TPidStatistics& record : state_.PidStatistics)
        if (record.Pid == VideoPid)
            video = &record;
    const int64_t videoStart = video ? video->StartPts : 0;
    // Without a video start time no delay can be measured: a correction would move the streams against
    // a clock value that does not exist.
    if (state_.RadioMode || videoStart < 0) {
        // Both fields are cleared so that nothing from an earlier run is applied, and no question
        // is asked.
        for (TPidStatistics& record : state_.PidStatistics) {
            record.DelayToVideo = 0;
            record.TimeBaseCorrection = 0;
        }
        return true;
    }
    for (TPidStatistics& record : state_.PidStatistics) {
        record.TimeBaseCorrection = 0;
        if (record.StartPts != -1) {
            record.DelayToVideo = record.StartPts - videoStart;
        } else {
            // The fallback measures the delay from the middle of the recording and uses it in
            // place of the delay at the start; the range check below treats both alike. If that
            // fails too, the delay is taken as 0 and no correction follows.
            int64_t offset = 0;
            const QString warning = GeneralWarning(QStringLiteral("No first PTS found for PID ") + PidHex4(record.Pid));
            if (FindDelayElsewhere(record.Pid, VideoPid, offset, TRecordingState::PtsSearchLimit,
                                   reader_.PacketCount() / 2)) {
                state_.Log(warning + QStringLiteral(" found delay to video at another place"));
                record.DelayToVideo = offset;
            } else {
                state_.Log(warning);
                record.DelayToVideo = 0;
            }
        }
        // The limit itself is still accepted, in either direction: 900000 ticks are 10000 ms and
        // pass, 1080000 ticks are 12000 ms and go on to the correction.
        if (PtsToMs(AbsInt64(record.DelayToVideo)) <= MaxDelayMs)
            continue;
        // Text streams are corrected without asking. For other streams the policy decides, and a
        // refusal leaves the correction at 0.
        bool correct = record.Text;
        if (!correct)
            correct = policy_->Decide(TQuestion::CorrectPcrTimebase,
                                      QStringLiteral("PID ") + PidHex4(record.Pid) +
                                          QStringLiteral(": PTS time base out of range!\r"
                                                         "Do you want the value to be corrected?"));
        if (correct) {
            // Cancels the whole delay, not just the part above the limit: a delay of 1080000 gives
            // -1080000, logged as -12000 ms. DelayToVideo keeps the measured value.
            record.TimeBaseCorrection = -record.DelayToVideo;
            state_.Log(QStringLiteral("Patch time base for PID ") + PidHex4(record.Pid) + QStringLiteral(" = ") +
                       QString::number(PtsToMs(record.TimeBaseCorrection)) + QStringLiteral(" ms"));
        }
    }
    return true;
}

// Shows the measured delays, so a stream with a time-base correction still appears with its full
// original delay. A delay of 3600 ticks reads as 40ms. The text is empty when there is no record
// besides the video's.
QString TStreamStartTimes::DelayText(int32_t VideoPid) const
{
    QString text;
    for (const TPidStatistics& record : state_.PidStatistics)
        if (record.Pid != VideoPid)
            text += QStringLiteral("$") + PidHex4(record.Pid) + QStringLiteral(": Delay to video stream = ") +
                    QString::number(PtsToMs(record.DelayToVideo)) + QStringLiteral("ms\r\n");
    return text;
}
