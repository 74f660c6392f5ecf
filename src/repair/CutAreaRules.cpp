/*
 * Decides, packet by packet, what a remux run keeps and with which clock offset, either from a
 * table of cut areas or from one trim start and end. In cut mode the stream time bases and cut
 * positions are worked out first, and each packet is then matched to an area through its packet
 * index, its last PTS or the running clock. In trim mode PrepareTrim comes first, then
 * UpdateTrimStart sets the end target that the end test waits for. Both modes share the run state,
 * whose Started and Ended flags let the start and the end happen once. CurrentPcr is compared here
 * in 90 kHz units, like the PTS values.
 */
#include "repair/CutAreaRules.h"

#include "analysis/RecordingState.h"
#include "editing/CutPointAlignment.h"
#include "editing/FrameScan.h"
#include "repair/RemuxRunState.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>

namespace {

constexpr int64_t ScanReach = 54'000'000;   // 2 s of the 27 MHz clock
// Brings a clock that was continued past the wrap back into 33 bits; this works as a mask because
// the modulus is a power of two.
constexpr int64_t PtsMask = PtsModulus - 1;

QString Hex8(int64_t Value)
{
    return QString::fromStdString(HexText(static_cast<uint64_t>(Value), 8));
}

bool Inside(int64_t Index, const TCutPositions& Pair)
{
    return Index >= Pair.In && Index <= Pair.Out;
}

// A negative end marks a pair that was not filled in, and packet 0 is a valid position.
bool Set(const TCutPositions& Pair)
{
    return Pair.In >= 0 && Pair.Out >= 0;
}

} // namespace

TCutAreaRules::TCutAreaRules(TRecordingState& State, TRemuxRunState& Run, TTSPacketReader& Reader)
    : state_(State), run_(Run), reader_(Reader)
{
}

QString TCutAreaRules::TimeText(int64_t Pts) const
{
    return QString::fromStdString(PtsToTimeText(Pts));
}

// ---- The cut-area table ---------------------------------------------------------------------------------

void TCutAreaRules::ClearCutAreas()
{
    state_.ClearCutAreas();
}

// The out point is excluded, so of two adjoining areas only the later one holds the shared clock.
// No wrap is handled here, unlike in FindCutAreaOfTime.
bool TCutAreaRules::IsInCutArea(int64_t Clock) const
{
    return std::any_of(state_.CutAreas.begin(), state_.CutAreas.end(),
                       [Clock](const TCutArea& a) { return a.InPts <= Clock && Clock < a.OutPts; });
}

int TCutAreaRules::FindCutAreaOfTime(int64_t Clock) const
{
    for (int i = 0; i < state_.CutAreas.Count(); ++i) {
        const TCutArea& a = state_.CutAreas[i];
        // A wrapped area is tested as two pieces, up to 2^33 and from 0. With InPts 8589930000 and
        // OutPts 5000, clock 3000 is held by the second piece. Both ends are included, so a clock
        // shared by two areas goes to the earlier one.
        const bool holds = a.InPts >= a.OutPts ? (Clock >= a.InPts && Clock < PtsModulus) || (Clock >= 0 && Clock <= a.OutPts)
                                               : Clock >= a.InPts && Clock <= a.OutPts;
        if (holds)
            return i;
    }
    return -1;
}

int64_t TCutAreaRules::CutAreasTotalDuration() const
{
    return TCutPointAlignment::CutAreasTotalDuration(state_);
}

void TCutAreaRules::LogCutAreas(QString& Text) const
{
    const QString crlf = QStringLiteral("\r\n");
    for (int i = 0; i < state_.CutAreas.Count(); ++i) {
        const TCutArea& a = state_.CutAreas[i];
        const QString n = QString::number(i + 1);
        Text += QStringLiteral("Cut %1 In : %2 (%3)").arg(n, TimeText(a.InPts), a.InFrameType.Text()) + crlf;
        Text += QStringLiteral("Cut %1 Out: %2 (%3)").arg(n, TimeText(a.OutPts), a.OutFrameType.Text()) + crlf;
        Text += QStringLiteral("Cut %1 PCR/PTS/DTS offset: %2").arg(n, TimeText(a.Offset)) + crlf;
        Text += crlf;
    }
}

void TCutAreaRules::LogCutAreaIntersections() const
{
    if (state_.CutAreas.Count() <= 1)
        return;
    state_.Log(QStringLiteral("Intersections"));
    const int64_t first = state_.CutAreas[0].InPts;
    for (int n = 1; n < state_.CutAreas.Count(); ++n) {
        const TCutArea& a = state_.CutAreas[n];
        // Adding the area's offset moves its start to the joined output, and the first area's
        // start is then taken as zero. With a first InPts of 90000 and a second area at 270000
        // with offset -90000, the join is logged at 90000, which is 1 s.
        state_.Log(QStringLiteral("Intersection %1 at %2").arg(n).arg(TimeText(a.InPts + a.Offset - first)));
    }
    state_.Log(QString());
}

// ---- Streams ------------------------------------------------------------------------------------------------

int64_t TCutAreaRules::OutputStreamFirstPts(int Pid) const
{
    for (const TPidStatistics& s : state_.PidStatistics)
        if (s.Pid == Pid)
            return s.FirstPts;
    return -1;
}

// ComputeStreamTimeBases reads -1 as "no statistics for this PID".
int64_t TCutAreaRules::OutputStreamTimeBaseDelta(int Pid) const
{
    for (const TPidStatistics& s : state_.PidStatistics)
        if (s.Pid == Pid)
            return s.DelayToVideo;
    return -1;
}

int64_t TCutAreaRules::OutputStreamPtsOffset(int Pid) const
{
    for (const TPidStatistics& s : state_.PidStatistics)
        if (s.Pid == Pid)
            return s.TimeBaseCorrection;
    // Zero is neutral, because callers add the result to a PTS.
    return 0;
}

int64_t TCutAreaRules::VideoTimeBaseReference() const
{
    const int v = state_.VideoEntryIndex;
    // Without a valid video entry the reference is 0, so sums that use it still work.
    if (v < 0 || v >= state_.PidStatistics.Count())
        return 0;
    return state_.PidStatistics[v].ReferenceVideoPts;
}

void TCutAreaRules::ComputeStreamTimeBases()
{
    for (int i = 0; i < state_.StreamTimings.Count(); ++i) {
        TStreamTiming& t = state_.StreamTimings[i];
        const int64_t delta = OutputStreamTimeBaseDelta(t.Pid);
        // A stream without statistics keeps the time base and offset it already had.
        if (delta == -1)
            continue;
        t.TimeBaseDelta = VideoTimeBaseReference() - delta;
        t.PtsOffset = OutputStreamPtsOffset(t.Pid);
    }
}

// Streams that already have a start packet are left alone. The others are looked up by frame scans
// around the first in point and the last out point. Where a scan finds no frame, the stream is
// judged by the clock instead.
void TCutAreaRules::LocateStreamCutPositions(TFrameScan& Scan, int PcrPid)
{
    if (state_.CutAreas.IsEmpty())
        return;
    const TCutArea& first = state_.CutAreas[0];
    const TCutArea& last = state_.CutAreas[state_.CutAreas.Count() - 1];
    for (int i = 0; i < state_.StreamTimings.Count(); ++i) {
        TStreamTiming& t = state_.StreamTimings[i];
        if (t.StartPacket < 0 && !t.JudgedByClock) {
            // The scan works in 27 MHz ticks, so the 90 kHz in point is multiplied by 300. An
            // InPts of 900000 gives 270000000 and a window from 216000000 to 324000000.
            const int64_t in = first.InPts * 300;
            int64_t from = in - ScanReach;
            // When the clock wraps and the in point lies less than 2 s after the first PCR, the
            // window begins at that PCR rather than before the start of the recording.
            if (state_.PcrWrapDetected && in > state_.FirstPcr && in - state_.FirstPcr < ScanReach)
                from = state_.FirstPcr;
            Scan.ScanFramesInPcrRange(t.Pid, PcrPid, from, in + ScanReach, state_.FirstPcr);
            if (Scan.FrameScanCount == 0) {
                t.StartPacket = -1;
                t.StartPts = first.InPts;
                t.JudgedByClock = true;
            } else {
                const int k = Scan.FindNearestFrame(in);
                // The start and next values must be copied now, because the scan for the out point
                // below reuses the same frame list.
                t.StartPacket = Scan.FrameScanList[static_cast<size_t>(k)].FirstPacket;
                t.StartPts = Scan.FrameScanList[static_cast<size_t>(k)].Pts;
                // Keeps k + 1 within the capacity of the frame list.
                if (k < MaxFrameScanEntries - 1) {
                    t.NextPacket = Scan.FrameScanList[static_cast<size_t>(k + 1)].FirstPacket;
                    t.NextPts = Scan.FrameScanList[static_cast<size_t>(k + 1)].Pts;
                }
                const int64_t out = last.OutPts * 300;
                Scan.ScanFramesInPcrRange(t.Pid, PcrPid, out - ScanReach, out + ScanReach, state_.FirstPcr);
                if (Scan.FrameScanCount == 0) {
                    // Losing the end also gives up the start already found, so that both ends of
                    // the stream are judged the same way. The block below then handles it in this
                    // same pass.
                    t.StartPacket = -1;
                    t.StartPts = first.InPts;
                    t.JudgedByClock = true;
                } else {
                    t.EndPacket = Scan.FrameScanList[static_cast<size_t>(Scan.FindNearestFrame(out))].LastPacket;
                }
            }
        }
        // Fallback for streams without usable frames: the stream's packets after the PCRs of the
        // in and out points are taken. A search that finds nothing leaves its field unchanged.
        if (t.StartPacket < 0 && t.JudgedByClock) {
            const int64_t start = Scan.FindPidPacketAfterPcr(t.Pid, PcrPid, first.InPcr);
            if (start >= 0)
                t.StartPacket = start;
            const int64_t end = Scan.FindPidPacketAfterPcr(t.Pid, PcrPid, last.OutPcr);
            if (end >= 0)
                t.EndPacket = end;
        }
    }
}

// The reader must hold the packet that PacketIndex names, and packets must come in stream order,
// because a packet without its own PTS is judged by the last one stored for its stream.
int TCutAreaRules::FindCutAreaOfPacket(int StreamIndex, int64_t& AreaOffset, int64_t PacketIndex)
{
    AreaOffset = 0;
    TStreamTiming& t = state_.StreamTimings[StreamIndex];
    const int count = state_.CutAreas.Count();
    if (t.JudgedByClock) {
        int64_t clock = run_.CurrentPcr;
        // After a wrap the clock restarts below the first clock, so one period is added to compare
        // it with areas that run on past 2^33. With a start of 8589000000, clock 1000 becomes
        // 8589935592.
        if (state_.PcrWrapDetected && clock < StartClock())
            clock += PtsModulus;
        for (int i = 0; i < count; ++i) {
            const TCutArea& a = state_.CutAreas[i];
            if (a.InPts <= clock && clock < a.OutPts) {
                AreaOffset = a.Offset;
                return i;
            }
        }
        return -1;
    }
    bool scrambled = false, escrValid = false, dtsValid = false, ptsValid = false;
    int64_t escr = 0, dts = 0, pts = 0;
    if (TTSPacketReader::ReadPESTimestamps(reader_.CurrentPacket, reader_.TSPacketHeader(), scrambled, escrValid,
                                           dtsValid, ptsValid, escr, dts, pts) &&
        ptsValid) {
        // The PTS gets the same treatment as the areas' values: continued across clock stretches,
        // corrected by the stream's offset, then lifted by one period if it lies before the first
        // PTS of a wrapped recording.
        int64_t current = state_.ClockStretches.ContinuedPts(PacketIndex, pts) + t.PtsOffset;
        if (state_.PcrWrapDetected && current < state_.FirstPts)
            current += PtsModulus;
        t.CurrentPts = current;
    }
    // The second limit protects the fixed-size arrays of packet ranges held for each stream.
    for (int i = 0; i < count && i < MaxCutAreas; ++i) {
        const TCutArea& a = state_.CutAreas[i];
        const TCutPositions& cut = t.CutPackets[static_cast<size_t>(i)];
        bool belongs = false;
        // Known packet positions take precedence over the PTS, which is consulted only for an area
        // without them.
        if (Set(cut)) {
            if (Inside(PacketIndex, cut)) {
                const TCutPositions& dropped = t.DroppedPackets[static_cast<size_t>(i)];
                // A dropped packet ends the search at once with offset 0; later areas are not
                // tried.
                if (Set(dropped) && Inside(PacketIndex, dropped))
                    return -1;
                belongs = true;
            } else {
                // Packets outside the main range can still belong to the area through its extra
                // range.
                belongs = Inside(PacketIndex, t.ExtraPackets[static_cast<size_t>(i)]);
            }
        } else {
            belongs = a.InPts <= t.CurrentPts && t.CurrentPts <= a.OutPts;
        }
        if (belongs) {
            AreaOffset = a.Offset;
            return i;
        }
    }
    return -1;
}

// ---- Output parts -------------------------------------------------------------------------------------------

int64_t TCutAreaRules::OutputPartStartPts(int Part) const
{
    // An unknown part gives 0. MaxAreaFiles is checked as well because Files has a fixed size.
    if (Part < 0 || Part >= state_.OutputFiles.FileCount || Part >= MaxAreaFiles)
        return 0;
    const int area = state_.OutputFiles.Files[static_cast<size_t>(Part)].FirstCutArea;
    return area >= 0 && area < state_.CutAreas.Count() ? state_.CutAreas[area].InPts & PtsMask : 0;
}

int64_t TCutAreaRules::OutputPartEndPts(int Part) const
{
    if (Part < 0 || Part >= state_.OutputFiles.FileCount || Part >= MaxAreaFiles)
        return 0;
    const int area = state_.OutputFiles.Files[static_cast<size_t>(Part)].FirstCutArea;
    return area >= 0 && area < state_.CutAreas.Count() ? state_.CutAreas[area].OutPts & PtsMask : 0;
}

int64_t TCutAreaRules::OutputPartTimeOffset(int Part) const
{
    int64_t sum = 0;
    for (int i = 0; i < Part; ++i) {
        const int64_t start = OutputPartStartPts(i), end = OutputPartEndPts(i);
        // An end below its start means the part crosses the wrap, so one period is added. Start
        // 8589934000 and end 408 give 1000 ticks.
        sum += end - start + (end < start ? PtsModulus : 0);
    }
    return sum;
}

int TCutAreaRules::CurrentOutputPart() const
{
    const TFileSeparateEntry& plan = state_.OutputFiles;
    for (int i = 0; i < plan.FileCount && i < MaxAreaFiles; ++i) {
        const TAreaFile& f = plan.Files[static_cast<size_t>(i)];
        if (f.FirstCutArea <= run_.CurrentCutArea && run_.CurrentCutArea <= f.LastCutArea)
            return i;
    }
    // Part 0 is also the answer when no part's range holds the current area.
    return 0;
}

int64_t TCutAreaRules::ClockToOutputTime(int64_t Clock) const
{
    // Maps by distance from the current packet: with CurrentPcr 900000 at output time 90000, clock
    // 903600 becomes 93600.
    return Clock - run_.CurrentPcr + run_.CurrentOutputTime;
}

// ---- Trimming -----------------------------------------------------------------------------------------------

int64_t TCutAreaRules::StartClock() const
{
    return state_.FirstPcr / 300;
}

bool TCutAreaRules::TrimStartReached() const
{
    // A negative clock means that none has been read yet.
    if (run_.CurrentPcr < 0)
        return false;
    return ClockReached(StartClock() + run_.TrimStartPts);
}

bool TCutAreaRules::ClockReached(int64_t Target) const
{
    // A target past 2^33 is reached only after the wrap, and the bound by the start clock keeps
    // out the high values before it. With start 8589000000 and target 8590000000, clock 8589500000
    // does not count, but 70000 does, being above 65408.
    if (Target >= PtsModulus)
        return run_.CurrentPcr <= StartClock() && run_.CurrentPcr >= Target - PtsModulus;
    return run_.CurrentPcr >= Target;
}

int64_t TCutAreaRules::EarliestStartClock() const
{
    int64_t result = std::min(state_.FirstPts, StartClock());
    // A DTS of 0 or below is taken as absent and must not pull the minimum down.
    if (state_.LatestFirstDts > 0)
        result = std::min(result, state_.LatestFirstDts);
    return result;
}

void TCutAreaRules::UpdateStreamRange(int64_t PacketIndex)
{
    if (!run_.Started && PacketIndex >= run_.FirstStreamPacket) {
        run_.Started = true;
        // The time base must be set before the patch offset, which is its negative and so moves
        // the first kept clock to 0. Mode 1 patches only a run that wraps, mode 2 every run.
        run_.TimeBase = run_.CurrentPcr;
        if ((run_.Wrap && run_.TimerPatchMode == 1) || run_.TimerPatchMode == 2) {
            run_.TimerPatchOffset = -run_.TimeBase;
            state_.Log(QStringLiteral("Patching timer PCR/PTS/DTS/ESCR with offset ") + TimeText(run_.TimerPatchOffset));
        }
        state_.Log(QString());
        state_.Log(QStringLiteral("Starting at paket %1 PCR: %2 (%3)")
                       .arg(Hex8(PacketIndex), TimeText(run_.TimeBase - StartClock()), TimeText(run_.CurrentPcr)));
    } else if (run_.Started && !run_.Ended && PacketIndex > run_.LastStreamPacket) {
        run_.Ended = true;
        state_.Log(QStringLiteral("Cutting the end at paket %1 PCR: %2 (%3)")
                       .arg(Hex8(PacketIndex), TimeText(run_.RelativeOutputTime), TimeText(run_.CurrentPcr)));
    }
}

// Must run before LogTrimLines and UpdateTrimStart, which read Wrap. Only a trim by PCR can set
// it.
void TCutAreaRules::PrepareTrim()
{
    run_.Wrap = run_.TrimByPcr && StartClock() + run_.TrimEndPts >= PtsModulus;
}

void TCutAreaRules::LogTrimLines() const
{
    const int64_t start = StartClock();
    if (run_.TrimByPcr) {
        state_.Log(QStringLiteral("Cut in  at PCR: %1 (%2)").arg(TimeText(run_.TrimStartPts), TimeText(start + run_.TrimStartPts)));
        if (run_.Wrap)
            state_.Log(QStringLiteral("Cut out at PCR: %1 (%2) [with PCR wrap]")
                           .arg(TimeText(run_.TrimEndPts), TimeText((start + run_.TrimEndPts) % PtsModulus)));
        else
            state_.Log(QStringLiteral("Cut out at PCR: %1 (%2)").arg(TimeText(run_.TrimEndPts), TimeText(start + run_.TrimEndPts)));
    } else {
        state_.Log(QStringLiteral("Cut  in at PCR: %1 (%2)")
                       .arg(TimeText(run_.TrimStartPts), TimeText(run_.TrimStartPts + run_.FirstVideoPts)));
        state_.Log(QStringLiteral("Cut out at PCR: %1 (%2)")
                       .arg(TimeText(run_.TrimEndPts), TimeText(run_.TrimEndPts + run_.FirstVideoPts)));
    }
}

void TCutAreaRules::UpdateTrimStart(int64_t PacketIndex, int64_t FirstValidPacket)
{
    if (run_.Started)
        return;
    auto patchOffset = [&] {
        if (run_.Wrap && run_.TimerPatchMode == 1)
            run_.TimerPatchOffset = 10'000 - EarliestStartClock();
        else if (run_.TimerPatchMode == 2)
            run_.TimerPatchOffset = -(run_.TimeBase + VideoTimeBaseReference());
        else
            return;
        state_.Log(QStringLiteral("Patching timer PCR/PTS/DTS/ESCR with offset ") + TimeText(run_.TimerPatchOffset));
        state_.Log(QString());
    };
    const int64_t start = StartClock();
    if (run_.TrimStartPts != 0 && !run_.TrimByPcr) {
        // Waits for a PES whose PTS has reached the wanted distance from the first video PTS;
        // until then nothing is marked as started.
        if (run_.LastPesPts < run_.TrimStartPts + run_.FirstVideoPts)
            return;
        run_.Started = true;
        run_.PtsStart = run_.LastPesPts;
        state_.Log(QString());
        state_.Log(QStringLiteral("Starting at paket %1 PTS: %2 (%3)")
                       .arg(Hex8(PacketIndex), TimeText(run_.LastPesPts - run_.FirstVideoPts), TimeText(run_.LastPesPts)));
    } else if (run_.TrimStartPts != 0) {
        if (!TrimStartReached())
            return;
        run_.Started = true;
        run_.TimeBase = run_.CurrentPcr;
        patchOffset();
        state_.Log(QString());
        state_.Log(QStringLiteral("Starting at paket %1 PCR: %2 (%3)")
                       .arg(Hex8(PacketIndex), TimeText(run_.TimeBase - start), TimeText(run_.CurrentPcr)));
    } else {
        run_.Started = true;
        run_.PtsStart = run_.FirstVideoPts;
        // With no trim at the start, the base is the recording's first clock, not that of the
        // current packet.
        run_.TimeBase = start;
        if (run_.TrimByPcr) {
            patchOffset();
            state_.Log(QStringLiteral("Starting at paket %1(%2) PCR: %3 (%4)")
                           .arg(Hex8(PacketIndex), Hex8(FirstValidPacket), TimeText(run_.TimeBase - start),
                                TimeText(run_.TimeBase)));
        } else {
            state_.Log(QStringLiteral("Starting at paket %1 PTS: %2 (%3)")
                           .arg(Hex8(PacketIndex), TimeText(run_.PtsStart - state_.FirstPts), TimeText(run_.PtsStart)));
        }
    }
    if (run_.TrimEndPts == state_.VideoDuration) {
        state_.Log(QStringLiteral("No cutting at the end needed"));
        // A negative target switches off the end test in UpdateTrimEnd.
        run_.EndTarget = -1;
    } else {
        // By PCR the target is an absolute clock, 3500 ticks (about 39 ms) early, and it is not
        // reduced past 2^33 because ClockReached recognises the wrap by that. By PTS it is only
        // the kept length. With TimeBase 990000 and a trim from 90000 to 990000, the targets are
        // 1886500 and 900000.
        run_.EndTarget = run_.TrimByPcr ? run_.TimeBase + run_.TrimEndPts - run_.TrimStartPts - 3'500
                                        : run_.TrimEndPts - run_.TrimStartPts;
    }
}

// Relies on UpdateTrimEnd having checked that the run has started, has not ended and has a target.
void TCutAreaRules::TryTrimEnd(int64_t PacketIndex, int64_t VideoPtsFixed)
{
    if (run_.TrimByPcr) {
        if (!ClockReached(run_.EndTarget))
            return;
        run_.Ended = true;
        state_.Log(QStringLiteral("Cutting the end at paket %1 PCR: %2 (%3)")
                       .arg(Hex8(PacketIndex), TimeText(run_.RelativeOutputTime), TimeText(run_.CurrentPcr)));
    } else if (VideoPtsFixed >= run_.EndTarget) {
        run_.Ended = true;
        state_.Log(QStringLiteral("Cutting the end at paket %1 PTS: %2 (%3)")
                       .arg(Hex8(PacketIndex), TimeText(run_.LastPesPts - run_.FirstVideoPts), TimeText(run_.LastPesPts)));
    }
}

void TCutAreaRules::LogGarbageEnd(int64_t PacketIndex) const
{
    if (run_.TrimByPcr)
        state_.Log(QStringLiteral("Ending at paket %1 PCR: %2 (%3)")
                       .arg(Hex8(PacketIndex), TimeText(run_.CurrentPcr - StartClock()), TimeText(run_.CurrentPcr)));
    else
        state_.Log(QStringLiteral("Ending at paket %1 PTS: %2 (%3)")
                       .arg(Hex8(PacketIndex), TimeText(run_.LastPesPts - run_.FirstVideoPts), TimeText(run_.LastPesPts)));
}
