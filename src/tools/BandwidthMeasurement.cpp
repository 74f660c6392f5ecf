/*
 * Measures how many video bits a recording carries per second of its own clock, in two steps.
 * Prepare has the shared state's PID table filled, lets SelectStreams pick from it and keeps the
 * chosen PIDs, the first valid packet and the first and last PCR in members. Measure relies on
 * these, so it belongs after a Prepare that returned Ready. It opens a reader of its own, collects
 * PES sizes in a local sum and moves that sum into TBandwidthBuckets packet by packet.
 */
#include "tools/BandwidthMeasurement.h"

#include "analysis/ClockLists.h"
#include "analysis/PidScanner.h"
#include "analysis/RecordingState.h"
#include "analysis/ScanHelpers.h"
#include "platform/NativeFileName.h"
#include "shell/EngineHost.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"
#include "toolkit/TimeHelpers.h"

namespace {

constexpr int64_t RedrawEveryMs = 30'001;
constexpr int64_t BreatheEveryPackets = 10'000;

} // namespace

TBandwidthMeasurement::TBandwidthMeasurement(TRecordingState& State) : state_(State) {}

bool TBandwidthMeasurement::SelectStreams(const TRecordingState& State, TBandwidthStreams& Streams)
{
    Streams = TBandwidthStreams();
    bool single = true;
    // Meeting the same PID again is fine. A second, different one replaces the first and clears
    // single, so Streams may hold values even when the result is false.
    auto take = [&single](int32_t& Slot, int32_t Pid) {
        if (Slot >= 0 && Slot != Pid)
            single = false;
        Slot = Pid;
    };
    for (const TFoundPid& f : State.FoundPids) {
        const QString type = f.TypeName.Text();
        if (f.PcrSeen)
            take(Streams.PcrPid, f.Pid);
        // The type name is where the identification says what a stream is.
        if (type.contains(QStringLiteral("Video"))) {
            take(Streams.VideoPid, f.Pid);
            Streams.VideoKind = type.contains(QStringLiteral("H264"))    ? QStringLiteral("H264")
                                : type.contains(QStringLiteral("MPEG2")) ? QStringLiteral("MPEG2")
                                                                         : QStringLiteral("MPEG");
        }
        if (type == QStringLiteral("PMT"))
            take(Streams.PmtPid, f.Pid);
        // Audio is optional and may occur several times: the first one found is kept, and it has
        // no part in the result.
        if (type.contains(QStringLiteral("Audio")) && Streams.AudioPid < 0)
            Streams.AudioPid = f.Pid;
    }
    return single && Streams.PcrPid >= 0 && Streams.VideoPid >= 0 && Streams.PmtPid >= 0;
}

bool TBandwidthMeasurement::OpenReader(TTSPacketReader& Reader) const
{
    Reader.SetFileName(FileNameBytes(fileName_).toStdString());
    Reader.SetActive(true);
    return Reader.Active();
}

TBandwidthMeasurement::TOutcome TBandwidthMeasurement::Prepare(const QString& FileName)
{
    TEngineHost& host = state_.Host();
    fileName_ = FileName;
    state_.RejectedPcrCount = 0;
    state_.ResetRecordingState();
    TTSPacketReader reader;
    if (!OpenReader(reader))
        return TOutcome::NotOpened;
    host.Pause(100);
    host.ProcessMessages();
    {
        TPidScanner scanner(state_, reader);
        scanner.ScanPids(state_.AnalysisStart, TRecordingState::PidScanDepth);
        scanner.DetectBroadcastStandard();
        scanner.IdentifyStreamTypes(state_.AnalysisStart, TPidScanner::IdentifyLimit);
    }
    host.EndProgress();

    if (!SelectStreams(state_, streams_)) {
        // Of the reasons for a failed selection, only a missing PMT is reported here; for the
        // others the caller has just the outcome.
        if (streams_.PmtPid < 0)
            host.StyledMessageDlg(QStringLiteral("PMT invalid or missing!"), true);
        return TOutcome::SelectionFailed;
    }
    TClockLists clocks(state_, reader);
    int64_t runStart = 0, firstPcrPacket = -1;
    firstPcr_ = clocks.FindFirstPcr(streams_.PcrPid, runStart, firstPcrPacket, TRecordingState::PcrSearchLimit,
                                    state_.AnalysisStart);
    if (runStart > 0 || firstPcr_ < 0) {
        // Without a first PCR there is no clock to cut the file into seconds.
        host.StyledMessageDlg(QStringLiteral("Wrong start PCR detected. Please fix the stream first!"), true);
        return TOutcome::WrongStartPcr;
    }
    // Kept in a member because this reader ends with Prepare, while Measure starts its own at the
    // same packet.
    firstValidPacket_ = reader.FirstValidPacket();
    lastPcr_ = clocks.FindLastPcr(streams_.PcrPid, TRecordingState::PcrSearchLimit);
    // A last PCR below the first means that the clock wrapped in between, so one period is added.
    // Without a last PCR the duration is 0.
    int64_t span = lastPcr_ - firstPcr_;
    if (lastPcr_ < 0)
        span = 0;
    else if (span < 0)
        span += TClockLists::PcrWrapPeriod;
    durationInMinutes_ = static_cast<int32_t>(RoundDivHalfEven(PcrToMs(span), 60'000));
    return TOutcome::Ready;
}

int32_t TBandwidthMeasurement::InitialMaxKBit() const
{
    return streams_.VideoKind.toLower().contains(QStringLiteral("mpeg2")) ? 8'000 : 20'000;
}

TBandwidthMeasurement::TOutcome TBandwidthMeasurement::Measure(const std::function<void(const TBWEntry&)>& OnEntry,
                                                               const std::function<void()>& OnRedraw)
{
    TEngineHost& host = state_.Host();
    TTSPacketReader reader;
    TTSPesReader pes;
    int64_t videoBytes = 0;
    pes.SetPID(streams_.VideoPid);
    // A PES packet counts with its full PESSize in the bucket that is open when it completes; it
    // is not spread over the transport packets that carried it.
    pes.OnPESPacketCompleted = [&videoBytes](TTSPesReader&, int64_t, int, int, int PESSize, int, bool) {
        videoBytes += PESSize;
    };
    reader.RegisterReader(&pes);
    if (!OpenReader(reader))
        return TOutcome::NotOpened;
    pes.SetActive(true);
    reader.SetFirstValidPacket(firstValidPacket_);
    reader.GotoFirstValidPacket();

    TBandwidthBuckets buckets;
    buckets.Start(firstPcr_);
    int64_t currentPcr = firstPcr_;
    int64_t redrawnAtMs = 0;
    host.BeginProgress(QStringLiteral("Bandwidth-Meter"));
    TOutcome outcome = TOutcome::Measured;
    for (; !reader.Eof(); reader.NextPacket()) {
        const TTSPacketHeader& header = reader.TSPacketHeader();
        // Between two PCRs currentPcr keeps its value, so a bucket can close only at a packet that
        // brings a new one.
        if (header.Valid() && header.PID() == streams_.PcrPid && CarriesPcr(header))
            currentPcr = header.AdaptationField().PCR().PCR();
        buckets.AddBytes(videoBytes);
        videoBytes = 0;
        TBWEntry entry;
        if (buckets.Packet(currentPcr, entry)) {
            OnEntry(entry);
            // Buckets close in steps of a second or more: if each took exactly 1,000 ms, the first
            // redraw would come at 31,000 ms, as 30,000 is still below the limit.
            if (buckets.ElapsedMs() - redrawnAtMs >= RedrawEveryMs) {
                redrawnAtMs = buckets.ElapsedMs();
                OnRedraw();
            }
        }
        if (reader.PacketIndex() % BreatheEveryPackets == 0) {
            host.SetProgress(reader.PacketIndex(), reader.PacketCount());
            host.ProcessMessages();
            // Leaves by break, not return, so that a cancelled run also ends the progress display
            // and detaches pes. Entries already given to OnEntry are not taken back.
            if (host.StopRequested()) {
                outcome = TOutcome::Cancelled;
                break;
            }
        }
    }
    host.EndProgress();
    pes.SetActive(false);
    // The reader was given a pointer to pes, which is declared after it and so is destroyed first.
    reader.UnregisterReader(&pes);
    reader.SetActive(false);
    return outcome;
}
