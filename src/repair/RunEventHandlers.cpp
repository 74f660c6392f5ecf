/*
 * Turns the events of the readers and writers of a repair run into log lines, per-PID error and
 * warning counts, error records and ring repairs. The constructor attaches the handlers that last
 * for the object's life, and WireReaderEvents, called for each run, clears the run's state and
 * attaches the packet reader, the AC-3 readers and the writers. Handlers that place an error in
 * time first bring its PTS onto the continued clock, then derive from it the distance from the
 * start and the position in the output. Records go to the error areas, while counts and the failed
 * or aborted state go to the loop.
 */
#include "repair/RunEventHandlers.h"

#include "analysis/AnalysisReaderEvents.h"
#include "analysis/RecordingState.h"
#include "analysis/ScanErrorRule.h"
#include "platform/FailureText.h"
#include "platform/SystemHelpers.h"
#include "repair/ErrorAreas.h"
#include "repair/RemuxLoop.h"
#include "shell/DecisionPolicy.h"
#include "shell/EngineHost.h"
#include "shell/LogPrefixes.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/TSPacketWriter.h"
#include "toolkit/TSPmtReader.h"
#include "toolkit/TimeHelpers.h"

#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// It serves as the Duration of a record, which shares its unit with the positions that are
// multiplied by 300.
constexpr int64_t Ac3FrameTicks = 864'000;      // 32 ms at 27 MHz

QString HexNonNegative(int64_t Value, int Digits)
{
    return QString::fromStdString(HexText(Value, {.Width = Digits, .Negative = THexNegative::Zero}));
}

QString T(int64_t Pts)
{
    return QString::fromStdString(PtsToTimeText(Pts));
}

// The remainder in C++ keeps the sign of the value, so one modulus is added before the second
// remainder: -90000 becomes PtsModulus - 90000, and a value already in range comes out unchanged.
int64_t Wrap33(int64_t Value)
{
    return ((Value % PtsModulus) + PtsModulus) % PtsModulus;
}

// A distance from the start of the recording or of the output for an error area: an error before the start
// (a sound frame ahead of the first picture, a damaged time stamp) lies at the start, not a wrap period later
// (26:30:43 and beyond, past the end of the recording).
int64_t AreaTime(int64_t Value)
{
    const int64_t wrapped = Wrap33(Value);
    return wrapped > PtsModulus / 2 ? 0 : wrapped;
}


} // namespace

// The handlers capture this object, so it has to stay at its address for as long as the loop's
// readers can raise events.
TRunEventHandlers::TRunEventHandlers(TRemuxLoop& Loop, TErrorAreas& Areas) : Repairs(Loop), loop_(Loop), areas_(Areas)
{
    // The loop's H.264 reader (which also keeps the NAL statistic) carries the video events of the run.
    TTSH264Reader& h264 = loop_.TSH264Reader1;
    h264.OnSequenceParameterSet = [this](TTSH264Reader& s, int64_t) { Repairs.TSH264Reader1SequenceParameterSet(s); };
    h264.OnH264Error = [this](TTSH264Reader& s, int64_t Pts, TH264ErrorType e, int64_t p1, int64_t p2, int64_t) {
        TSH264Reader1H264Error(s, Pts, e, p1, p2);
    };
    h264.OnVideoInfoChange = [this](TTSH264Reader& s, int64_t Pts, const TTSH264VideoInfo& o, const TTSH264VideoInfo& n) {
        TSH264Reader1VideoInfoChange(s, Pts, o, n);
    };
    TTSMPEG2Reader& mpeg2 = loop_.TSMPEG2Reader1;
    mpeg2.OnMpeg2BufferError = [this](TTSMPEG2Reader& s, int64_t Index, int Size, int Position) {
        TSMPEG2Reader1Mpeg2BufferError(s, Index, Size, Position);
    };
    mpeg2.OnMpeg2BufferOverflowError = [this](TTSMPEG2Reader& s, int64_t Index, int Size, int Max) {
        TSMPEG2Reader1Mpeg2BufferOverflowError(s, Index, Size, Max);
    };
    // The slot number is captured by value, since the frame event does not carry it and the repair
    // needs it to find the audio stream and its gathered frames.
    for (size_t i = 0; i < TSAC3Readers.size(); ++i) {
        TTSAC3Reader& r = TSAC3Readers[i];
        r.OnFrameReceived = [this, i](TTSAC3Reader& s, int64_t, int64_t) {
            Repairs.TSAC3Reader1FrameReceived(s, static_cast<int>(i));
        };
        r.OnCRCError = [this](TTSAC3Reader& s, int Pid, int64_t Index, int64_t Pts) { TSAC3Reader1CRCError(s, Pid, Index, Pts); };
        r.OnAC3PropertyChange = [this](TTSAC3Reader& s, int Pid, int64_t Pts, const std::string& o, const std::string& n) {
            TSAC3Reader1AC3PropertyChange(s, Pid, Pts, o, n);
        };
        r.OnAC3BufferOverflow = [this](TTSAC3Reader& s, int Pid, int64_t Pts, int64_t Index) {
            TSAC3Reader1AC3BufferOverflow(s, Pid, Pts, Index);
        };
    }

    // The PES readers keep the loop's own completion handler (the error sets) and get this one after it.
    // Chained here, once: a chain made per run would raise every handler once more with each run.
    auto chain = [this](TTSPesReader& Reader, const char* Kind) {
        // The earlier handler is copied into the new one before it is replaced; a reference would
        // end up pointing at the new handler and call itself.
        auto previous = Reader.OnPESPacketCompleted;
        Reader.OnPESPacketCompleted = [this, previous](TTSPesReader& s, int64_t Pts, int Pid, int h, int size, int n, bool valid) {
            if (previous)
                previous(s, Pts, Pid, h, size, n, valid);
            TSPesReader_VideoPESPacketCompleted(s, Pts, Pid, valid);
        };
        // The wrap and discontinuity handlers are set outright, not chained: whatever was attached
        // to these two events before is replaced.
        Reader.OnPTSWrapArround = [this](TTSPesReader& s, int64_t Index, int64_t Old, int64_t New, int Pid, int Bits) {
            TSPesReader_VideoPTSWrapArround(s, Index, Old, New, Pid, Bits);
        };
        // Kind is kept as a bare pointer, which holds because the callers pass string literals.
        Reader.OnDisconinuity = [this, Kind](TTSPesReader& s, int64_t Pts, int Pid, int Current, int Last) {
            TSPesReader_VideoDisconinuity(s, Pts, Pid, Current, Last, Kind);
        };
    };
    chain(loop_.TSPesReader_Video, "video");
    for (TTSPesReader& r : loop_.TSPesReader_Audio)
        chain(r, "audio");
    // Text streams get a completion handler of their own that logs and counts but makes no error
    // record and starts no repair.
    for (TTSPesReader& r : loop_.TSPesReader_Text) {
        r.OnPESPacketCompleted = [this](TTSPesReader& s, int64_t Pts, int Pid, int, int, int, bool valid) {
            TSPesReader_Text1PESPacketCompleted(s, Pts, Pid, valid);
        };
        r.OnDisconinuity = [this](TTSPesReader& s, int64_t Pts, int Pid, int Current, int Last) {
            TSPesReader_VideoDisconinuity(s, Pts, Pid, Current, Last, "text");
        };
    }
}

// True from the start of the stream range until its end. Handlers that ask it stay silent about
// what the readers meet before or after that range.
bool TRunEventHandlers::InsideStreamRange() const
{
    return loop_.Run.Started && !loop_.Run.Ended;
}

// The distance from the recording's first PTS, for log lines. It holds across a wrap: with a first
// PTS of PtsModulus - 90000, a PTS of 90000 gives 180000, two seconds.
int64_t TRunEventHandlers::Rel(int64_t Pts) const
{
    return Wrap33(Pts - loop_.State().FirstPts);
}

// A first video PTS of 0 or below counts as not set.
int64_t TRunEventHandlers::StartPts() const
{
    // Without video the recording's first PTS is the start.
    return loop_.Run.FirstVideoPts > 0 ? loop_.Run.FirstVideoPts : loop_.State().FirstPts;
}

// The factor 300 goes from the 90 kHz of a PTS to the 27 MHz of the records: one second after the
// start, 90000 becomes 27,000,000. Pts must already be on the continued clock.
int64_t TRunEventHandlers::TimeFromStart(int64_t Pts) const
{
    return AreaTime(Pts - StartPts()) * 300;
}

// The place of an error in the output file, at 27 MHz. If the start maps to 63000 and the error to
// 153000, the difference of 90000 gives 27,000,000, one second. With cut areas the start is 0 and
// the mapped time is used as it stands.
int64_t TRunEventHandlers::OutputPosition(int64_t Pts) const
{
    const TCutAreaRules& rules = loop_.CutRules;
    // The output clock starts at the first PCR, which comes before the first picture (0.7 s in some
    // recordings): measured from it, the areas of a fix stood that much later than those of a check.
    // With cut areas the source's start is not in the file.
    const int64_t start = loop_.Run.CutMode ? 0 : Wrap33(rules.ClockToOutputTime(StartPts()));
    return AreaTime(Wrap33(rules.ClockToOutputTime(Pts)) - start) * 300;
}

// Has to run before each run's packets are read. It assigns its handlers instead of chaining them,
// so repeated calls do not make an event arrive twice.
void TRunEventHandlers::WireReaderEvents()
{
    TRecordingState& state = loop_.State();
    // The records and areas of an earlier run on the recording are not this run's.
    areas_.ClearErrorList();
    areas_.ClearErrorAreas();
    Repairs.Reset();
    // -1 means that no PCR has been seen, so the first one of the run is not measured against the
    // clock of an earlier run.
    lastPcr_ = lastPcrIndex_ = -1;
    pcrStep_ = pcrOtherPids_ = 0;
    writeErrorShown_ = false;
    invalidPacketLines_.fill(0);

    TTSPacketReader& reader = loop_.RemuxPacketReader;
    reader.OnDisconinuity = [this](TTSPacketReader& s, int64_t No, int Pid, int Cur, int Last) {
        RemuxPacketReaderDisconinuity(s, No, Pid, Cur, Last);
    };
    reader.OnInvalidPacketEvent = [this](TTSPacketReader& s, int64_t No, const std::string& e) {
        RemuxPacketReaderInvalidPacketEvent(s, No, e);
    };
    reader.OnScrambledPacketEvent = [this](TTSPacketReader& s, int64_t No, int Pid, int& c, bool& Ignore) {
        RemuxPacketReaderScrambledPacketEvent(s, No, Pid, c, Ignore);
    };
    reader.OnPacketResynchEvent = [this](TTSPacketReader& s, int64_t No, int Offset) {
        TSPacketReader1PacketResynchEvent(s, No, Offset);
    };
    reader.OnNewPacket = [this](TTSPacketReader& s) { RemuxPacketReaderNewPacket(s); };

    // The elementary-stream readers of the streams that the run carries.
    for (size_t i = 0; i < TSAC3Readers.size(); ++i) {
        const TAudioInfo& a = state.StreamSlots.AudioStreams[i];
        // A stream counts as AC-3 if the analysis says so or, failing that, if the rebuilt PMT
        // lists its PID as AC-3 or E-AC-3. The search ends at the first match.
        bool ac3 = IsAc3Kind(a.Kind);
        for (int e = 0; e < loop_.RebuildPmt().PMTEntryCount() && !ac3; ++e) {
            const TTSPmtEntry& entry = loop_.RebuildPmt().PMTEntries(e);
            ac3 = static_cast<int>(entry.PID) == a.Pid && (entry.IsAC3 || entry.IsEAC3);
        }
        // The slot must also be enabled, have a real PID and lie within the number of streams
        // found; slots beyond it may hold nothing of this recording.
        ac3 = ac3 && a.Enabled && a.Pid > 0 && static_cast<int>(i) < state.StreamSlots.AudioStreamCount;
        // The reader is switched off while its source changes and is switched on again only for an
        // AC-3 stream. Other slots lose their source, so none stays attached from an earlier run.
        TSAC3Readers[i].SetActive(false);
        TSAC3Readers[i].SetTSPesReader(ac3 ? &loop_.TSPesReader_Audio[i] : nullptr);
        TSAC3Readers[i].SetActive(ac3);
    }

    for (TTSPacketWriter* w : {&loop_.Output.TSPacketWriter1, &loop_.Output.TSPacketWriter2}) {
        w->OnBufferWriteError = [this](TTSPacketWriter& s, const std::string& f, int64_t p, int64_t done, int64_t should) {
            TSPacketWriter1BufferWriteError(s, f, p, done, should);
        };
        // A pipe whose reader has stalled holds the run in the writer: an abort (a termination signal) must
        // still end it.
        TEngineHost& host = state.Host();
        // The host is captured by reference and asked anew at each wait, so an abort requested
        // during the stall is seen.
        w->OnWaitingForWrite = [&host](TTSPacketWriter&, bool& Abandon) { Abandon = host.AbortRequested(); };
    }
}

void TRunEventHandlers::H264VideoInfoText(const TTSH264VideoInfo& Info, QString& Text)
{
    const double fps = Info.FramesPerSecond();
    // A whole rate is written without decimals, 25 as 25, and any other with three, 29.97 as
    // 29.970. The small tolerance absorbs rounding in the division that gave the rate.
    const QString rate = std::fabs(fps - std::round(fps)) < 1e-9 ? QString::number(static_cast<int64_t>(std::round(fps)))
                                                                  : QString::number(fps, 'f', 3);
    Text = QStringLiteral("%1x%2%3 / %4 fps / %5@%6 / %7")
               .arg(Info.Resolution_H())
               .arg(Info.Resolution_V())
               .arg(Info.Interlaced() ? QStringLiteral(", Interlaced") : QStringLiteral(", Progressiv"))
               .arg(rate, QString::fromStdString(Info.Profile()), QString::number(Info.Level(), 'f', 1),
                    QString::fromStdString(Info.Colorimetry()));
}

// ---- Packet reader ------------------------------------------------------------------------------------------

void TRunEventHandlers::RemuxPacketReaderDisconinuity(TTSPacketReader&, int64_t PacketNo, int PID, int CurrentDiscontID,
                                                      int LastDiscontID)
{
    // PID 0 carries the program association table, not a stream, and gaps on PIDs that are not
    // part of the recording's streams do not concern the output.
    if (!InsideStreamRange() || PID == 0 || !loop_.State().StreamTimings.IsStreamPid(PID))
        return;
    TRemuxRunState& run = loop_.Run;
    // Below the limit each gap has its line, at the limit a single notice follows, and after that
    // there is silence. The counter runs on in all cases, which is what makes the notice appear
    // once.
    if (run.Discontinuities < DiscontinuityLogLimit)
        loop_.State().Log(TsWarning(QStringLiteral("For PID %1 %2 TS packet %3: Packet discontinuity  last=%4 , current=%5")
                              .arg(HexNonNegative(PID, 4), T(run.CurrentOutputTime), HexNonNegative(PacketNo, 8))
                              .arg(LastDiscontID)
                              .arg(CurrentDiscontID)));
    else if (run.Discontinuities == DiscontinuityLogLimit)
        loop_.State().Log(TsWarning(QStringLiteral("Packet discontinuity warnings skipped, too many errors")));
    ++run.Discontinuities;
    loop_.IncPidWarningCount(PID);
}

void TRunEventHandlers::RemuxPacketReaderInvalidPacketEvent(TTSPacketReader& Sender, int64_t PacketNo, const std::string& Errors)
{
    const TTSPacketHeader& h = Sender.TSPacketHeader();
    // Without the sync byte the PID bits mean nothing, so the packet is booked under -1.
    const int pid = h.Synch() ? h.PID() : -1;
    if (pid == NullPID && Sender.NotPassReservedPIDForward())
        return;
    // Counted here and once more by the loop, which drops the packet: an invalid packet of a stream is two
    // errors of its PID, whether its line is written or not.
    loop_.IncPidErrorCount(pid);
    // Mode 3 skips scrambled packets by decision, so a line for each would only repeat it. The
    // text must match exactly: a packet with a further error is still logged.
    if (loop_.State().ScrambledPacketMode == 3 && Errors == "transport_scrambling_control")
        return;
    // A damaged stretch (a zeroed tail, a dying tuner) gives one invalid packet after the other: past the
    // scans' limit per PID the lines of that PID stop with one notice, so that the log does not grow with the
    // damage.
    const size_t slot = static_cast<size_t>(std::max(0, pid));
    if (invalidPacketLines_[slot] > TScanErrorRule::LogLimit)
        return;
    // With a limit of 3, packets 1 to 3 get a line, the fourth raises the counter to 4 and writes
    // the notice, and from the fifth on the test above returns with the counter left at 4.
    if (++invalidPacketLines_[slot] > TScanErrorRule::LogLimit) {
        TScanErrorRule::LogSkippingEntries(loop_.State());
        return;
    }
    loop_.State().Log(TsError(QStringLiteral("For PID %1, invalid paket %2, skipped! Error: %3")
                          .arg(HexNonNegative(std::max(0, pid), 4), HexNonNegative(PacketNo, 8), QString::fromStdString(Errors))));
}

void TRunEventHandlers::RemuxPacketReaderScrambledPacketEvent(TTSPacketReader&, int64_t, int PID,
                                                              int& transport_scrambling_control, bool& Ignore)
{
    TRecordingState& state = loop_.State();
    if (state.StreamTimings.IsStreamPid(PID))
        ++loop_.Run.ScrambledPackets;
    // Mode 0 means not decided yet. The answer is stored in the recording state, so the question
    // comes once and not for each packet.
    if (state.ScrambledPacketMode == 0) {
        state.Log(QStringLiteral("Scrambled pakets detected!"));
        TDecisionPolicy policy(state.Host(), state.Settings());
        const bool skip = policy.Decide(TQuestion::SkipScrambledPackets,
                                        state.Text("ScrambledPacketsText", "Scrambled transport pakets detected!") +
                                            QStringLiteral("\r") +
                                            state.Text("SkipScrambledText", "Skip scrambled pakets?\r(Skipping is recommended)"));
        state.ScrambledPacketMode = skip ? 3 : 1;
        state.Log(skip ? QStringLiteral("Ignore scrambled pakets!") : QStringLiteral("Ignore transport_scrambling_control!"));
    }
    // This follows the decision in the same call, so the packet that raised the question is
    // already treated by the answer. Both results go back through the reference parameters; in
    // mode 3 they stay as they came.
    if (state.ScrambledPacketMode == 1) {
        Ignore = true;
        transport_scrambling_control = 0;
    }
}

void TRunEventHandlers::TSPacketReader1PacketResynchEvent(TTSPacketReader&, int64_t PacketNo, int Offset)
{
    TAnalysisReaderEvents::PacketResynch(loop_.State(), PacketNo, Offset);
}

void TRunEventHandlers::RemuxPacketReaderNewPacket(TTSPacketReader& Sender)
{
    const TTSPacketHeader& h = Sender.TSPacketHeader();
    // Only the values from adaptation field alone upwards have such a field, so this test must
    // stand before its PCR flag is read.
    if (h.AdaptationFieldControl() < afc_adaptation_field_only || !h.AdaptationField().PCRFlag())
        return;
    // The output's clock follows the PCR PID of the rebuilt PMT; mixing in another PID's PCR would
    // look like jumps in time.
    if (h.PID() != loop_.RebuildPmt().PcrPid()) {
        ++pcrOtherPids_;
        return;
    }
    const int64_t pcr = h.AdaptationField().PCR().PCR();
    const int64_t index = Sender.PacketIndex();
    // The output time runs on the recording's continued clock; the step test below sees the clock as recorded.
    const int64_t continued = loop_.State().ClockStretches.ContinuedPcr(index, pcr);
    int64_t step = 0;
    if (lastPcr_ >= 0) {
        // A wrap is assumed when the last PCR lay within about 30 s of the modulus and the new one
        // is below about 78 ms. The step then counts from zero, so a PCR of 1,000,000 gives
        // 1,000,000 instead of a huge negative difference that would raise the timing warning
        // below.
        if (lastPcr_ > PcrModulus - 805'306'368 && pcr < 2'097'152) {
            loop_.State().Log(QStringLiteral("PCR wrap between paket %1 and paket %2 on PID %3 detected!")
                                  .arg(HexNonNegative(lastPcrIndex_, 8), HexNonNegative(index, 8), HexNonNegative(h.PID(), 4)));
            step = pcr;
        } else {
            step = pcr - lastPcr_;
        }
    }
    const int64_t d = lastPcrIndex_ >= 0 ? index - lastPcrIndex_ : 0;
    // The test looks at the mean number of ticks per packet, in both directions, so that PCRs far
    // apart are not taken for a jump. 1,080,000 ticks over 40 packets give 27,000 and pass; a jump
    // of 27,000,000 over the same 40 gives 675,000 and is reported. The test for d > 0 also guards
    // the division.
    if (lastPcrIndex_ >= 0 && d > 0 && std::llabs(step / d) > 290'000) {
        loop_.State().Log(TsClockWarning(QStringLiteral("PCR timing for PID %1 last PCR:%2 current PCR:%3 at paket %4 TimeBase:%5 PCRExtension:%6")
                              .arg(HexNonNegative(h.PID(), 4), QString::fromStdString(PcrToTimeText(lastPcr_)),
                                   QString::fromStdString(PcrToTimeText(pcr)), HexNonNegative(index, 8))
                              .arg(pcr / 300)
                              .arg(pcr % 300)));
        loop_.IncPidWarningCount(h.PID());
    }
    if (loop_.Run.Started) {
        // Measured from the run's time base, not from the first written PCR: the cut lines name the
        // positions of the source's clock.
        loop_.Run.RelativeOutputTime = Wrap33(std::llround(static_cast<double>(continued) / 300.0) - loop_.Run.TimeBase);
        lastPcr_ = pcr;
        lastPcrIndex_ = index;
        if (d > 0)
            pcrStep_ = step / d;
    } else if (lastPcr_ < 0) {
        lastPcr_ = pcr;
        lastPcrIndex_ = index;
    }
}

// ---- PES readers --------------------------------------------------------------------------------------------

void TRunEventHandlers::TSPesReader_VideoDisconinuity(TTSPesReader&, int64_t PTS, int PID, int CurrentDiscontID,
                                                      int LastDiscontID, const char* Kind)
{
    PTS = loop_.ContinuedPts(PTS);
    if (!InsideStreamRange())
        return;
    const QString kind = QString::fromLatin1(Kind);
    // The same counter twice is a repeated PES and only a warning; any other break, such as 5
    // followed by 9, means that data is missing and is an error.
    if (CurrentDiscontID == LastDiscontID) {
        loop_.State().Log(PesWarning(QStringLiteral("For %1 PID %2 %3: Double PES frame (%1) %4")
                              .arg(kind, HexNonNegative(PID, 4), T(Rel(PTS)))
                              .arg(LastDiscontID)));
        loop_.IncPidWarningCount(PID);
    } else {
        loop_.State().Log(PesError(QStringLiteral("For %1 PID %2 %3: PES discontinuity (%1) %4,%5")
                              .arg(kind, HexNonNegative(PID, 4), T(Rel(PTS)))
                              .arg(LastDiscontID)
                              .arg(CurrentDiscontID)));
        loop_.IncPidErrorCount(PID);
    }
}

// Writes and counts the error of one invalid PES for the video, audio and text handlers. It
// returns the index of the packet the PES starts with, so that the caller's record names the same
// packet as the line.
int64_t TRunEventHandlers::LogInvalidPes(TTSPesReader& Sender, int PID, TPESPaketErrors Errors, int64_t OutputTime)
{
    // A PES without packet rows has no first row to ask, so the reader's payload start stands in.
    const int64_t first = Sender.TSPacketCount() > 0 ? Sender.Rows(0).PacketIndex : Sender.PayloadStartIndex();
    QString line = QStringLiteral("For PID %1 %2 PES paket %3 is invalid (%4), starting with TS paket %5")
                       .arg(HexNonNegative(PID, 4), T(OutputTime), HexNonNegative(Sender.PESPacketCount(), 8),
                            QString::fromStdString(TTSPesReader::ErrorsToText(Errors)), HexNonNegative(first, 8));
    // The length field of a PES counts what follows it, and it ends with the sixth byte. A header
    // of 14 bytes and 2000 bytes of data therefore give 2008 to compare with it.
    if (Errors.Contains(pseSizeMismatch))
        line += QStringLiteral(" Size: %1 should be %2")
                    .arg(Sender.PESDataLength() + Sender.PESHeader().HeaderLength() - 6)
                    .arg(Sender.PESHeader().PacketLength());
    loop_.State().Log(PesError(line));
    loop_.IncPidErrorCount(PID);
    return first;
}

void TRunEventHandlers::TSPesReader_Text1PESPacketCompleted(TTSPesReader& Sender, int64_t PTS, int PID, bool isValid)
{
    // A PES can be reported invalid with an empty error set; it has nothing to name and is passed
    // over.
    const TPESPaketErrors errors = Sender.PESHeader().PaketErrors();
    if (isValid || errors.Empty())
        return;
    PTS = loop_.ContinuedPts(PTS);
    LogInvalidPes(Sender, PID, errors, Wrap33(loop_.CutRules.ClockToOutputTime(PTS)));
}

void TRunEventHandlers::TSPesReader_VideoPESPacketCompleted(TTSPesReader& Sender, int64_t PTS, int PID, bool isValid)
{
    if (isValid || !InsideStreamRange())
        return;
    PTS = loop_.ContinuedPts(PTS);
    TRecordingState& state = loop_.State();
    const TPESPaketErrors errors = Sender.PESHeader().PaketErrors();
    // The repair comes before the tests for an empty error set and for the cut areas, so it also
    // runs for a PES that gets neither a line nor a record.
    if (state.PESDuplicatePacketHandling)
        Repairs.DeleteDuplicatePesPackets(Sender);
    if (errors.Empty())
        return;
    // In a run with cuts, an error whose time does not go into the output must not appear among
    // the output's errors.
    if (loop_.Run.CutMode && !loop_.CutRules.IsInCutArea(PTS))
        return;
    const int64_t outputTime = Wrap33(loop_.CutRules.ClockToOutputTime(PTS));
    const int64_t first = LogInvalidPes(Sender, PID, errors, outputTime);
    const std::string list = TTSPesReader::ErrorsToText(errors);
    TErrorRecord r;
    r.Kind = erk_InvalidPes;
    r.Pid = PID;
    r.PacketIndex = first;
    r.Pts = PTS;
    // Pcr holds the position in the output and TimeFromStart the one in the recording, both at 27
    // MHz; Pts and Dts stay at 90 kHz.
    r.Pcr = OutputPosition(PTS);
    r.Dts = Sender.PESHeader().DTS();
    r.TimeFromStart = TimeFromStart(PTS);
    r.Duration = 0;
    r.Text.Set(QString::fromStdString(list), 255);
    areas_.AddErrorRecord(r);
}

void TRunEventHandlers::TSPesReader_VideoPTSWrapArround(TTSPesReader&, int64_t PacketIndex, int64_t OldPts, int64_t NewPTS,
                                                        int PID, int BitsWrapped)
{
    const QString width = BitsWrapped >= 33 || BitsWrapped == 2 ? QStringLiteral("(33 bit)") : QStringLiteral("(32 bit)");
    // The sign shows the direction: > when the value fell, as in a normal wrap forwards, and <
    // when it rose, as when the time goes back across zero.
    loop_.State().Log(QStringLiteral("PTS wrap %1 %2 at paket %3 on PID %4 detected!")
                          .arg(NewPTS < OldPts ? QStringLiteral(">") : QStringLiteral("<"), width, HexNonNegative(PacketIndex, 8), HexNonNegative(PID, 4)));
}

// ---- Elementary streams -------------------------------------------------------------------------------------

void TRunEventHandlers::AddEsErrorRecord(const QString& Text, int Pid, int64_t PacketIndex, int64_t Pts, int64_t Duration)
{
    // Pts must already be on the continued clock, since neither position below converts it. Dts is
    // -1 because the events of the elementary streams bring no decoding time.
    TErrorRecord r;
    r.Kind = erk_ElementaryStream;
    r.Pid = Pid;
    r.PacketIndex = PacketIndex;
    r.Pts = Pts;
    r.Pcr = OutputPosition(Pts);
    r.Dts = -1;
    r.TimeFromStart = TimeFromStart(Pts);
    r.Duration = Duration;
    r.Text.Set(Text, 255);
    areas_.AddErrorRecord(r);
}

void TRunEventHandlers::TSAC3Reader1CRCError(TTSAC3Reader& Sender, int PID, int64_t PacketIndex, int64_t FramePTS)
{
    // The conversion comes first because the cut test, the line and the record all work with the
    // continued time.
    FramePTS = loop_.ContinuedPts(FramePTS);
    if (!InsideStreamRange() || (loop_.Run.CutMode && !loop_.CutRules.IsInCutArea(FramePTS)))
        return;
    loop_.State().Log(EsError(QStringLiteral("For PID %1 %2 AC3 paket %3 has AC3 Crc error")
                          .arg(HexNonNegative(PID, 4), T(Rel(FramePTS)), HexNonNegative(Sender.AC3FrameCount(), 8))));
    loop_.IncPidErrorCount(PID);
    // The record lasts one frame, so the area covers the sound that is damaged and not just the
    // instant at which it begins.
    AddEsErrorRecord(QStringLiteral("AC3 CRC error"), PID, PacketIndex, FramePTS, Ac3FrameTicks);
}

void TRunEventHandlers::TSAC3Reader1AC3PropertyChange(TTSAC3Reader&, int PID, int64_t FramePTS, const std::string& Old,
                                                      const std::string& New)
{
    // A change of properties is no damage: it gives a warning and no record, and the cut areas are
    // not consulted.
    FramePTS = loop_.ContinuedPts(FramePTS);
    if (!InsideStreamRange())
        return;
    loop_.State().Log(EsWarning(QStringLiteral("For PID %1 AC3 properties changed at %2 (%3 >>> %4)")
                          .arg(HexNonNegative(PID, 4), T(Rel(FramePTS)), QString::fromStdString(Old), QString::fromStdString(New))));
    loop_.IncPidWarningCount(PID);
}

void TRunEventHandlers::TSAC3Reader1AC3BufferOverflow(TTSAC3Reader&, int PID, int64_t FramePTS, int64_t PacketIndex)
{
    FramePTS = loop_.ContinuedPts(FramePTS);
    if (!InsideStreamRange())
        return;
    // The overflow counts as an error of the PID but makes no record and does not fail the run,
    // unlike the buffer overflows of the video readers.
    loop_.State().Log(EsError(QStringLiteral("For PID %1 %2 AC3 paket %3 generated a buffer overflow")
                          .arg(HexNonNegative(PID, 4), T(Rel(FramePTS)), HexNonNegative(PacketIndex, 8))));
    loop_.IncPidErrorCount(PID);
}

void TRunEventHandlers::TSH264Reader1H264Error(TTSH264Reader&, int64_t PTS, TH264ErrorType ErrorType, int64_t Param1,
                                               int64_t Param2)
{
    PTS = loop_.ContinuedPts(PTS);
    TRecordingState& state = loop_.State();
    QString text = QStringLiteral("H264 error");
    // An overflow of this buffer fails the whole run, whereas a NAL unit error or an unknown one
    // is only logged, counted and recorded. Param1 and Param2 are used for the NAL unit error
    // alone, as size and position.
    if (ErrorType == her_EmuPrevBufferOverflow) {
        state.Log(EsError(QStringLiteral("H264 Emulation prevention buffer overflow ") + T(PTS)));
        text = QStringLiteral("H264 Emulation prevention buffer overflow");
        loop_.Run.RunFailed = true;
    } else if (ErrorType == her_H264NALUnitError) {
        state.Log(EsError(QStringLiteral("H264 NAL unit error %1 Size:%2 Position:%3").arg(T(PTS)).arg(Param1).arg(Param2)));
    } else {
        state.Log(EsError(QStringLiteral("H264 Unknown error ") + T(PTS)));
    }
    // Counted on the video stream, so that the run's error total shows it.
    loop_.IncPidErrorCount(loop_.VideoPid());
    // The event names neither PID nor packet, so both are taken from the video PES reader as it
    // stands at this moment.
    const TTSPesReader& video = loop_.TSPesReader_Video;
    AddEsErrorRecord(text, video.PID(), video.PayloadStartIndex(), PTS, 0);
}

void TRunEventHandlers::TSMPEG2Reader1Mpeg2BufferError(TTSMPEG2Reader&, int64_t PacketIndex, int CurrentBufferSize,
                                                       int CurrentPosition)
{
    // The line puts the position before the size, the reverse of the parameters. As with the
    // overflow below, the run is marked as failed but goes on from here.
    loop_.State().Log(EsError(QStringLiteral("MPEG2 buffer error at paket %1(Pos:%2/Size:%3) !")
                          .arg(HexNonNegative(PacketIndex, 8))
                          .arg(CurrentPosition)
                          .arg(CurrentBufferSize)));
    loop_.IncPidErrorCount(loop_.VideoPid());
    loop_.Run.RunFailed = true;
}

void TRunEventHandlers::TSMPEG2Reader1Mpeg2BufferOverflowError(TTSMPEG2Reader&, int64_t PacketIndex, int Size, int MaxSize)
{
    loop_.State().Log(EsError(QStringLiteral("MPEG2 buffer overflow error at paket %1(%2>%3) !")
                          .arg(HexNonNegative(PacketIndex, 8))
                          .arg(Size)
                          .arg(MaxSize)));
    loop_.IncPidErrorCount(loop_.VideoPid());
    loop_.Run.RunFailed = true;
}

void TRunEventHandlers::TSH264Reader1VideoInfoChange(TTSH264Reader&, int64_t PTS, const TTSH264VideoInfo& Old,
                                                     const TTSH264VideoInfo& New)
{
    PTS = loop_.ContinuedPts(PTS);
    if (!InsideStreamRange())
        return;
    // Both texts are built before anything is logged, and the three lines follow each other
    // directly, so that the old and new formats stand together under their heading.
    QString from, to;
    H264VideoInfoText(Old, from);
    H264VideoInfoText(New, to);
    TRecordingState& state = loop_.State();
    state.Log(EsWarning(QStringLiteral("H264 video resolution info changed at ") + T(Rel(PTS))));
    state.Log(QStringLiteral("             from ") + from);
    state.Log(QStringLiteral("             to   ") + to);
    loop_.IncPidWarningCount(loop_.VideoPid());
}

// ---- Writer -------------------------------------------------------------------------------------------------

void TRunEventHandlers::TSPacketWriter1BufferWriteError(TTSPacketWriter& Sender, const std::string& Filename, int64_t Position,
                                                        int64_t BytesWritten, int64_t BytesShould)
{
    // The flag is shared by both writers and cleared by WireReaderEvents, so a run reports its
    // first write error and not each failed write that follows.
    if (writeErrorShown_)
        return;
    writeErrorShown_ = true;
    // Given up on an abort while the output took nothing (a stalled pipe): the run was aborted, as asked.
    const int error = Sender.WriteErrorCode();
    (error == ECANCELED ? loop_.Run.RunAborted : loop_.Run.RunFailed) = true;
    TRecordingState& state = loop_.State();
    // The writer writes through the output file's descriptor: the user knows the file by its final name.
    QString name = loop_.Output.TargetOf(Sender);
    if (name.isEmpty())
        name = QString::fromStdString(Filename);
    state.Log(GeneralError(QStringLiteral("Could not write all data to disk for file ") + name));
    state.Log(QStringLiteral("       Write error at position %1 , wanted to write %2 bytes, but only %3 are.")
                  .arg(Position)
                  .arg(BytesShould)
                  .arg(BytesWritten));
    state.Log(QStringLiteral("       Free disk space on destination drive: %1").arg(VolumeFreeSpace(QFileInfo(name).absolutePath())));
    // Only a full disk is "out of disk space": a pipe whose reader left, a device or an input/output error
    // is named by the system's reason.
    if (error == 0 || error == ENOSPC || error == EDQUOT) {
        loop_.Run.Report(QtFailure(name, state.Text("OutOfDiskSpaceText", "Out of disk space")));
        return;
    }
    // The text is copied at once, because strerror may reuse its buffer at the next call.
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    state.Log(QStringLiteral("       Reason: ") + reason);
    // A cancelled write leaves its reason in the log but reports no failure.
    if (error != ECANCELED)
        loop_.Run.Report(QtFailure(name, QStringLiteral("Could not write %1: %2").arg(name, reason)));
}
