/*
 * Measures a recording's clocks through one packet reader: it finds a usable first and last PCR,
 * samples PCRs and video PTS at spread places and works out the duration. The scans position the
 * shared reader themselves, so a caller's position does not survive them. Results travel through
 * the shared recording state, but the first and last PCR are only returned: FirstPcr and LastPcr
 * must be stored there before ComputeVideoDuration or the jump log uses them. HasSinglePcrWrap
 * judges the sampled values, so it belongs before UnwrapPcrList and ContinuePcrList, which rewrite
 * them; ContinuePcrList also needs FindClockStretches to have run.
 */
#include "analysis/ClockLists.h"

#include "analysis/RecordingState.h"
#include "analysis/ScanErrorRule.h"
#include "analysis/ScanHelpers.h"
#include "shell/EngineHost.h"
#include "toolkit/ClockStretches.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPmtReader.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <array>

namespace {

constexpr int FirstPcrRun = 5;
// A PCR more than 1.002 s ahead of the previous one, or behind it, does not continue a run.
constexpr int64_t FirstPcrMaxStep = 27'054'000;
// Counted over packets of any PID since the last hit, this bounds how long a sampling reads on
// after its PCR or its video has vanished.
constexpr int64_t MaxMissedPackets = 1'000'000;
constexpr int MaxPtsTries = 20;
constexpr int LastPcrsCompared = 3;
constexpr int64_t MessagePumpInterval = 10'000;



} // namespace

TClockLists::TClockLists(TRecordingState& State, TTSPacketReader& Reader) : state_(State), reader_(Reader) {}

// ---- First and last PCR ------------------------------------------------------------------------------------

int64_t TClockLists::FindFirstPcr(int32_t Pid, int64_t& RunStart, int64_t& FirstPcrPacket, int64_t Limit,
                                  int64_t Start)
{
    // The outputs are set before the reader is tested, so an inactive reader still leaves them
    // defined.
    RunStart = 0;
    FirstPcrPacket = -1;
    state_.RejectedPcrCount = 0;
    int64_t result = -1;
    if (!reader_.Active())
        return result;
    TScanErrorRule rule(state_, Limit, TScanErrorRule::NoAbort);
    reader_.GotoFirstValidPacket();
    // Start can only move the scan forward; a Start before the first valid packet has no effect.
    if (Start > 0 && reader_.PacketIndex() < Start)
        reader_.SetPacketIndex(Start);
    const int64_t from = reader_.PacketIndex();
    // The window is counted from where the scan begins, not from the start of the file: from
    // packet 1000 with a Limit of 5000 it ends before packet 6000, or at the end of the file if
    // that comes first.
    const int64_t end = std::min(from + Limit, reader_.PacketCount());
    // A PCR off the run that the next one does not follow is a damaged packet, not a wrong start.
    TPcrRun run(FirstPcrMaxStep);
    int64_t runFirst = 0;
    int runLength = 0;
    for (; !reader_.Eof() && reader_.PacketIndex() < end; reader_.NextPacket()) {
        const int64_t index = reader_.PacketIndex();
        if (!rule.Progress(index - from))
            break;
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        if (!header.Valid() || header.PID() != Pid || !CarriesPcr(header))
            continue;
        const int64_t pcr = header.AdaptationField().PCR().PCR();
        // Noted for any PCR of the PID, also one that is skipped later. A result of -1 with a
        // packet here means that PCRs exist but no long enough run was found.
        if (FirstPcrPacket < 0)
            FirstPcrPacket = index;
        const TPcrRun::TStep step = run.Add(index, pcr);
        if (step.Jump) {
            state_.Log(QStringLiteral("Stream is not starting with a correct PCR timer, timer skipped :") +
                       ToolkitText(PcrToTimeText(step.FromPcr)) + QStringLiteral(" > ") +
                       ToolkitText(PcrToTimeText(step.JumpPcr)));
            RunStart = step.JumpPacket;
            ++state_.RejectedPcrCount;
            runFirst = step.JumpPcr;
            // The jump is confirmed by the PCR after it, so the new run already holds two: the one
            // at the jump and the current one. Three more complete the five, and the result is the
            // PCR at the jump, not the one that confirmed it.
            runLength = 2;
        } else if (run.LastPacket() == index) {
            // A PCR that the run did not take up is not counted, but it does not set the count
            // back either, so one damaged packet costs no progress.
            if (runLength == 0)
                runFirst = pcr;
            ++runLength;
        }
        if (runLength >= FirstPcrRun) {
            result = runFirst;
            break;
        }
    }
    return result;
}

int64_t TClockLists::FindLastPcr(int32_t Pid, int64_t Limit, int64_t* Packet)
{
    if (Packet)
        *Packet = -1;
    if (!reader_.Active() || reader_.PacketCount() <= 0)
        return -1;
    const int64_t packetCount = reader_.PacketCount();
    TScanErrorRule rule(state_, Limit, TScanErrorRule::NoAbort);
    // The start never lies outside the file, also when the garbage at the end exceeds it.
    const int64_t start = std::clamp<int64_t>(
        state_.GarbageAtEnd == 0 ? packetCount - 1 : packetCount - state_.GarbageAtEnd - 1, 0, packetCount - 1);
    // The window is measured from the end of the file, so garbage at the end uses up part of it:
    // with 10000 packets, a Limit of 1000 and 200 garbage packets, 9799 down to 9001 are read.
    // When Limit covers the whole file, the search goes back to the middle of the start position
    // instead, for 1000 clean packets from 999 down to 500.
    int64_t lower = packetCount - Limit;
    if (lower <= 0)
        lower = start / 2;
    // The last three PCRs, the latest first: a last PCR off the run that the two before it keep is a damaged
    // packet, which nothing behind it can show to be a jump, and no end of the clock (nor a wrap).
    std::array<int64_t, LastPcrsCompared> pcrs{}, packets{};
    int found = 0;
    reader_.SetPacketIndex(start);
    while (reader_.PacketIndex() > lower && found < LastPcrsCompared) {
        const int64_t index = reader_.PacketIndex();
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        if (!header.Valid()) {
            rule.BadPacket();
        } else if (header.PID() == Pid && CarriesPcr(header)) {
            pcrs[size_t(found)] = header.AdaptationField().PCR().PCR();
            packets[size_t(found)] = index;
            ++found;
        }
        if (!rule.Progress(start - index))
            break;
        reader_.SetPacketIndex(index - 1);
        // Ends the search if the reader did not land on the packet asked for; otherwise the same
        // packet could be read again without end.
        if (reader_.PacketIndex() != index - 1)
            break;
    }
    if (found == 0)
        return -1;
    // Index 0 is the latest PCR, so the pairs are compared from the back of the array to the
    // front. With 10.00 s, 10.04 s and 95.00 s in file order, 95.00 does not follow but 10.04
    // follows 10.00, and 10.04 is returned. With fewer than three PCRs, or when the earlier pair
    // is irregular too, the latest one stands.
    const bool damagedLast = found == LastPcrsCompared && !TPcrRun::Follows(pcrs[1], pcrs[0], TClockStretches::MaxPcrStep) &&
                             TPcrRun::Follows(pcrs[2], pcrs[1], TClockStretches::MaxPcrStep);
    const size_t last = damagedLast ? 1 : 0;
    if (Packet)
        *Packet = packets[last];
    return pcrs[last];
}

int64_t TClockLists::PcrToPts90k(int64_t Pcr)
{
    // The PCR counts at 27 MHz and the PTS at 90 kHz, hence 300. A tie goes to the even neighbour:
    // 450 gives 2, and 750 gives 2 as well.
    return RoundDivHalfEven(Pcr, 300);
}

// ---- Stretches of the clock ---------------------------------------------------------------------------------

bool TClockLists::FindClockStretches(int32_t Pid, int64_t Start)
{
    TClockStretches& stretches = state_.ClockStretches;
    // Cleared before the first exit, so an inactive reader does not leave the stretches of an
    // earlier scan behind.
    stretches.Clear();
    if (!reader_.Active())
        return false;
    TQuietScan quiet(state_);
    const int64_t packetCount = reader_.PacketCount();
    const int64_t end = std::max<int64_t>(0, packetCount - state_.GarbageAtEnd);
    TEngineHost& host = state_.Host();
    // Called during the read-through to show progress and keep the host responsive; returning true
    // passes on the user's request to stop.
    const auto idle = [&](int64_t Index) {
        host.SetProgress(Index, packetCount);
        host.ProcessMessages();
        return host.StopRequested();
    };
    if (!stretches.Scan(TClockStretches::ReadThrough(reader_, MessagePumpInterval, idle), std::max<int64_t>(0, Start), end, Pid))
        return false;
    // Begins at the second stretch, because the first has no jump in front of it. FirstPcr must
    // already be set, as the logged place is worked out from it.
    for (size_t k = 1; k < stretches.Stretches().size(); ++k)
        state_.Log(ToolkitText(stretches.JumpLine(k, state_.FirstPcr)));
    return true;
}

void TClockLists::ContinuePcrList()
{
    const TClockStretches& stretches = state_.ClockStretches;
    if (!stretches.HasJumps())
        return;
    TPCRIndexList& list = state_.PcrList;
    // Entries is sized for the samples asked for, while Count tells how many were found. The
    // smaller of the two keeps the loop off unfilled entries and inside the array.
    const int count = std::min<int>(list.Count, static_cast<int>(list.Entries.size()));
    for (int i = 0; i < count; ++i) {
        TPCRListEntry& e = list.Entries[static_cast<size_t>(i)];
        e.Pcr = stretches.ContinuedPcr(e.PacketIndex, e.Pcr);
    }
}

// ---- PCR list ----------------------------------------------------------------------------------------------

void TClockLists::SamplePlaces(int Count, int64_t& FirstPlace, int64_t& Step) const
{
    // The places are spread over the packets between the garbage at both ends. With 1000000
    // packets, 100000 of them garbage at the start, and Count 100, the first place is 100001 and
    // the step 9000.
    int64_t span = reader_.PacketCount();
    FirstPlace = reader_.FirstValidPacket();
    if (state_.GarbageAtStart > 0 && state_.GarbageAtStart > reader_.FirstValidPacket()) {
        FirstPlace = state_.GarbageAtStart + 1;
        span -= state_.GarbageAtStart;
    }
    if (state_.GarbageAtEnd > 0)
        span -= state_.GarbageAtEnd;
    // A file shorter than the list still moves on by one packet per sample.
    Step = Count > 0 ? std::max<int64_t>(RoundDivHalfEven(std::max<int64_t>(span, 0), Count), 1) : 1;
}

// Takes the first PCR at or behind a planned place, then jumps to the next place instead of
// reading through. If the file ends, the user stops or the PCR vanishes, the result is false but
// the samples found so far stay in the list.
bool TClockLists::BuildPcrList(int Count, int32_t Pid)
{
    TPCRIndexList& list = state_.PcrList;
    if (static_cast<int>(list.Entries.size()) != Count)
        list.SetLength(Count);
    // Reset before the early exit, so entries of an earlier sampling no longer count as filled.
    list.Count = 0;
    if (!reader_.Active() || Count <= 0)
        return false;
    TScanErrorRule rule(state_, Count, TScanErrorRule::NoAbort);
    int64_t planned = 0, step = 1;
    SamplePlaces(Count, planned, step);
    int64_t missed = 0;
    reader_.SetPacketIndex(planned);
    for (; !reader_.Eof() && list.Count < Count; reader_.NextPacket()) {
        const int64_t index = reader_.PacketIndex();
        if (index % MessagePumpInterval == 0) {
            state_.Host().ProcessMessages();
            if (state_.Host().StopRequested())
                break;
        }
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        if (!TScanErrorRule::IsGoodPacket(header))
            rule.BadPacket();
        if (TScanErrorRule::IsGoodPacket(header) && header.PID() == Pid && CarriesPcr(header)) {
            list.Add({header.AdaptationField().PCR().PCR(), index, false});
            state_.LogLimitReached = false;
            // The next place follows from the plan and not from where the PCR was found, so delays
            // do not add up: with places 10000 apart, a PCR found at 10040 is still followed by
            // place 20000. Where PCRs are sparser than the step, the plan falls behind and
            // successive PCRs are taken until it is ahead again.
            planned += step;
            // Never back over packets already read: a sparse PCR would be sampled twice.
            if (planned > index)
                reader_.SetPacketIndex(planned);
            rule.ProgressOf(list.Count, Count);
            missed = 0;
            continue;
        }
        if (++missed > MaxMissedPackets) {
            state_.Log(QString());
            state_.Log(QStringLiteral("PCR search aborted, missing PCR packets"));
            state_.Log(QString());
            break;
        }
    }
    return list.Count == Count;
}

// Compares with a reference that rises with the clock and counts a wrap only at the second value
// in a row below it. 10, 20, 5, 30 has no wrap, as 30 clears the lone 5; 10, 20, 1, 2 has one, and
// 2 becomes the new reference. Lists with fewer than two entries pass.
bool TClockLists::HasSinglePcrWrap() const
{
    const TPCRIndexList& list = state_.PcrList;
    const int count = std::min<int>(list.Count, static_cast<int>(list.Entries.size()));
    if (count < 2)
        return true;
    int64_t reference = list.Entries[0].Pcr;
    int backward = 0, wraps = 0;
    for (int i = 1; i < count; ++i) {
        const int64_t pcr = list.Entries[static_cast<size_t>(i)].Pcr;
        if (pcr >= reference) {
            reference = pcr;
            backward = 0;
        } else if (++backward == 2) {
            ++wraps;
            backward = 0;
            reference = pcr;
        }
    }
    return wraps < 2;
}

bool TClockLists::UnwrapPcrList()
{
    TPCRIndexList& list = state_.PcrList;
    const int count = std::min<int>(list.Count, static_cast<int>(list.Entries.size()));
    if (count < 2)
        return true;
    // The first entry is the floor: whatever lies below it is taken to be behind the wrap. This
    // holds for a single wrap on a recording that does not come round to its first value again.
    // Wrapped marks the changed entries.
    const int64_t first = list.Entries[0].Pcr;
    for (int i = 1; i < count; ++i) {
        TPCRListEntry& entry = list.Entries[static_cast<size_t>(i)];
        if (entry.Pcr < first) {
            entry.Pcr += PcrWrapPeriod;
            entry.Wrapped = true;
        }
    }
    return true;
}

// Expects rising values, so a wrapped list has to be unwrapped or continued first. With PCRs 100,
// 200 and 300 at packets 10, 20 and 30, the value 250 gives 20, 200 also gives 20, and 50 gives
// 10, since the search never goes before the first entry.
int64_t TClockLists::PacketIndexOfPcr(int64_t Pcr) const
{
    const TPCRIndexList& list = state_.PcrList;
    const int count = std::min<int>(list.Count, static_cast<int>(list.Entries.size()));
    if (count <= 0)
        return -1;
    for (int i = 1; i < count; ++i)
        if (list.Entries[static_cast<size_t>(i)].Pcr > Pcr)
            return list.Entries[static_cast<size_t>(i - 1)].PacketIndex;
    return list.Entries[static_cast<size_t>(count - 1)].PacketIndex;
}

// ---- Video PTS list ----------------------------------------------------------------------------------------

bool TClockLists::BuildVideoPtsList(int Count, TVideoPtsSearchResult& Result, const TTSPmtReader& RebuildPmt)
{
    Result = TVideoPtsSearchResult{};
    TVideoPTSIndexList& list = state_.VideoPtsList;
    list.SetLength(Count);
    int32_t videoPid = -1;
    for (int i = 0; i < RebuildPmt.PMTEntryCount(); ++i)
        if (RebuildPmt.PMTEntries(i).IsVideo) {
            videoPid = static_cast<int32_t>(RebuildPmt.PMTEntries(i).PID);
            break;
        }
    if (videoPid < 0 || !reader_.Active() || Count <= 0)
        return false;

    TScanErrorRule rule(state_, Count, TScanErrorRule::NoAbort);
    int64_t planned = 0, step = 1;
    SamplePlaces(Count, planned, step);
    int64_t missed = 0;
    int tries = 0;
    bool aborted = false;
    // Moves on to the next place and gives it a fresh set of tries. As in the PCR list, the reader
    // is never set back over packets already read.
    const auto nextPlace = [&](int64_t index) {
        planned += step;
        tries = 0;
        if (planned > index)
            reader_.SetPacketIndex(planned);
    };
    reader_.SetPacketIndex(planned);
    for (; !reader_.Eof() && list.Count < Count; reader_.NextPacket()) {
        const int64_t index = reader_.PacketIndex();
        if (index % MessagePumpInterval == 0) {
            state_.Host().ProcessMessages();
            if (state_.Host().StopRequested())
                break;
        }
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        const bool good = TScanErrorRule::IsGoodPacket(header);
        if (!good)
            rule.BadPacket();
        // A PES header, and with it a PTS, begins only in a packet with the payload start flag.
        // Other packets count as missed, those of other PIDs included.
        if (!good || header.PID() != videoPid || !header.PayloadStart()) {
            if (++missed > MaxMissedPackets) {
                state_.Log(QString());
                state_.Log(QStringLiteral("Video PTS search aborted, missing video packets"));
                state_.Log(QString());
                aborted = true;
                break;
            }
            continue;
        }
        missed = 0;
        const TPesTimestamps t = ReadCurrentPesTimestamps(reader_);
        if (t.Readable) {
            // A readable header without a PTS is no failure: the place stays open and the next PES
            // start is tried.
            if (!t.PtsValid)
                continue;
            list.Entries[static_cast<size_t>(list.Count)] = {t.Pts, index, false, false};
            ++list.Count;
            state_.LogLimitReached = false;
            rule.ProgressOf(list.Count, Count);
            if (list.Count % 10 == 0)
                state_.Host().ProcessMessages();
            nextPlace(index);
            continue;
        }
        // The place's failed entry is held back until the place is given up.
        if (tries == 0)
            list.Entries[static_cast<size_t>(list.Count)] = {-1, index, false, true};
        // After 20 unreadable headers the place is given up and its entry, with PTS -1, becomes
        // part of the list. A PTS read before that overwrites the held entry, because Count has
        // not moved yet.
        if (++tries >= MaxPtsTries) {
            ++list.Count;
            ++Result.FailedPlaces;
            nextPlace(index);
        }
    }

    if (list.Count > 0) {
        const TPTSListEntry& last = list.Entries[static_cast<size_t>(list.Count - 1)];
        Result.LastPts = last.Pts;
        Result.LastPtsPacket = last.PacketIndex;
        // When the video vanished, its true end may lie between the last sample and the next
        // planned place, a span the sampling jumped over. That span is read packet by packet, so
        // that LastPts is the last PTS in it and not merely the last sample.
        if (aborted) {
            for (reader_.SetPacketIndex(last.PacketIndex); !reader_.Eof() && reader_.PacketIndex() < planned;
                 reader_.NextPacket()) {
                const TTSPacketHeader& header = reader_.TSPacketHeader();
                if (!TScanErrorRule::IsGoodPacket(header) || header.PID() != videoPid || !header.PayloadStart())
                    continue;
                const TPesTimestamps t = ReadCurrentPesTimestamps(reader_);
                if (t.PtsValid) {
                    Result.LastPts = t.Pts;
                    Result.LastPtsPacket = reader_.PacketIndex();
                }
            }
        }
    }
    Result.MissedPackets = static_cast<int32_t>(std::min<int64_t>(missed, INT32_MAX));
    // Says nothing about how many places were filled: a list cut short by the end of the file or
    // by a stop also passes if no place failed. Compare the list's Count where that matters.
    Result.Ok = Result.FailedPlaces == 0 && missed < MaxMissedPackets;
    return Result.Ok;
}

// ---- Duration ----------------------------------------------------------------------------------------------

int64_t TClockLists::ComputeVideoDuration()
{
    const int64_t first = state_.FirstPcr;
    const int64_t last = state_.LastPcr;
    if (first < last)
        return RoundDivHalfEven(last - first, 300);
    // Equal clocks, or a small step back, are no wrap of the 33-bit clock: nothing can be measured.
    if (first - last <= PcrModulus / 2)
        return 0;
    // Behind a wrap the duration is the time up to the wrap plus the time since. With the first
    // clock 900000 ticks before the wrap and the last at 1800000, it is 2700000 ticks, or 30 s.
    // Further full rounds of the clock cannot be seen from two values.
    const int64_t firstPts = first / 300;
    const int64_t lastPts = last / 300;
    state_.Log(QStringLiteral("PCR wrap at ") + ToolkitText(PtsToTimeText(PtsModulus - firstPts)) +
               QStringLiteral(" detected!"));
    state_.PcrWrapDetected = true;
    return PtsModulus - firstPts + lastPts;
}
