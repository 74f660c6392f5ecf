#include "repair/RemuxLoop.h"

#include "analysis/MultiFileList.h"
#include "analysis/PatPmtAnalysis.h"
#include "analysis/RecordingState.h"
#include "editing/CutPointAlignment.h"
#include "platform/FailureText.h"
#include "platform/NativeFileName.h"
#include "shell/ClockTexts.h"
#include "shell/EngineHost.h"
#include "shell/LogPrefixes.h"
#include "toolkit/ClockFields.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"
#include "toolkit/TimeHelpers.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <algorithm>

namespace {

constexpr int64_t TableInterval = 10'000;       // written packets between two PAT/PMT groups
constexpr int64_t MessageInterval = 10'003;     // source packets between two looks at the window
constexpr int64_t JumpLeadIn = 100'000;         // packets read before the first kept one in cut mode
constexpr int DefaultWriterRing = 30'000;

QString Hex(int64_t Value, int Digits)
{
    return QString::fromStdString(HexText(Value, {.Width = Digits}));
}

// n x 100 / d with one decimal; 0.0 for an empty base.
QString Percent(double N, double D)
{
    return QString::number(D > 0 ? N * 100.0 / D : 0.0, 'f', 1);
}

} // namespace

TRemuxLoop::TRemuxLoop(TRecordingState& State, TTSPatReader& RebuildPat, TTSPmtReader& RebuildPmt)
    : Patcher(State, Run, RemuxPacketReader),
      CutRules(State, Run, RemuxPacketReader),
      Output(State, Run, CutRules, RebuildPat, RebuildPmt),
      FrameScan(State),
      Progress(State.Host()),
      state_(State),
      pat_(RebuildPat),
      pmt_(RebuildPmt)
{
    Output.SetPacketBufferSize(DefaultWriterRing);
    TSPesReader_Video.SetTSPacketReader(&RemuxPacketReader);
    for (TTSPesReader& r : TSPesReader_Audio)
        r.SetTSPacketReader(&RemuxPacketReader);
    for (TTSPesReader& r : TSPesReader_Text)
        r.SetTSPacketReader(&RemuxPacketReader);
    auto payloadStart = [this](TTSPesReader& Sender, int64_t PTS, int64_t, int, int64_t) {
        Patcher.TSPesReader_PayloadStart(Sender, PTS);
    };
    TSPesReader_Video.OnPayloadStart = payloadStart;
    TSPesReader_Video.OnPESPacketCompleted = [this](TTSPesReader& Sender, int64_t PTS, int, int, int PESSize, int, bool) {
        PesErrorSets[0] = PesErrorSets[0] | Sender.PESHeader().PaketErrors();
        Progress.PesCompleted(TWriteProgress::VideoLine, PESSize, true, PTS);
    };
    // The run counts the units and watches the parameter sets: the bytes of the pictures are not its to read.
    TSH264Reader1.SetKeepUnitHeadsOnly(true);
    TSH264Reader1.SetTSPesReader(&TSPesReader_Video);
    TSMPEG2Reader1.SetTSPesReader(&TSPesReader_Video);
    TSH264Reader1.OnSliceReceived = [this](TTSH264Reader&, int64_t, int64_t, int SliceSize, TH264NALUnitType SliceType) {
        if (Run.Started && !Run.Ended)
            NalStatistic.CountUnit(SliceType, SliceSize);
    };
    for (size_t i = 0; i < TSPesReader_Audio.size(); ++i) {
        TSPesReader_Audio[i].OnPayloadStart = payloadStart;
        TSPesReader_Audio[i].OnPESPacketCompleted = [this, i](TTSPesReader& Sender, int64_t, int, int, int PESSize, int, bool) {
            PesErrorSets[i + 1] = PesErrorSets[i + 1] | Sender.PESHeader().PaketErrors();
            Progress.PesCompleted(static_cast<int>(i) + 1, PESSize, false, 0);
        };
    }
    RemuxPacketReader.OnDisconinuity = [this](TTSPacketReader&, int64_t, int, int, int) { ++Run.Discontinuities; };
}

TRemuxLoop::~TRemuxLoop()
{
    SwitchOff();
}

bool TRemuxLoop::Setting(const char* Name) const
{
    return state_.Settings().Flag(Name);
}

// ---- Counters -----------------------------------------------------------------------------------------------

void TRemuxLoop::CountPacketForPid(int PID, int64_t PTS)
{
    const int i = PID >= 0 && PID < PidCount ? statisticsIndex_[static_cast<size_t>(PID)] : -1;
    if (i < 0)
        return;
    TPidStatistics& s = state_.PidStatistics[i];
    ++s.Packets;
    s.LastPts = PTS;
}

void TRemuxLoop::IncPidErrorCount(int PID)
{
    for (TPidStatistics& s : state_.PidStatistics)
        if (s.Pid == PID) {
            ++s.Errors;
            Progress.IncErrorCount();
            return;
        }
}

void TRemuxLoop::IncPidWarningCount(int PID)
{
    for (TPidStatistics& s : state_.PidStatistics)
        if (s.Pid == PID) {
            ++s.Warnings;
            Progress.IncWarningCount();
            return;
        }
}

int64_t TRemuxLoop::TotalErrorCount() const
{
    int64_t sum = Run.OtherErrors;
    for (const TPidStatistics& s : state_.PidStatistics)
        sum += s.Errors;
    return sum;
}

int64_t TRemuxLoop::TotalWarningCount() const
{
    int64_t sum = 0;
    for (const TPidStatistics& s : state_.PidStatistics)
        sum += s.Warnings;
    return sum;
}

void TRemuxLoop::ReportPesFormatErrors()
{
    const std::array<const TTSPesReader*, 1 + RemuxAudioReaders> readers{
        &TSPesReader_Video, &TSPesReader_Audio[0], &TSPesReader_Audio[1], &TSPesReader_Audio[2], &TSPesReader_Audio[3]};
    for (size_t i = 0; i < readers.size(); ++i) {
        if (PesErrorSets[i].Empty() || readers[i]->PID() <= 0)
            continue;
        const std::string text = TTSPesReader::ErrorsToText(PesErrorSets[i]);
        if (text == "SizeMismatch")
            continue;
        IncPidWarningCount(readers[i]->PID());
        state_.Log(PesWarning(QStringLiteral("For PID %1 DVB/ATSC unconform PES formating detected: %2")
                       .arg(Hex(readers[i]->PID(), 4), QString::fromStdString(text))));
    }
}

void TRemuxLoop::LogOutputFileChange(int64_t WriteIndex, int64_t ReadIndex)
{
    (void)WriteIndex;
    const int64_t index = RemuxPacketReader.PacketIndex();
    for (const TMultiFile& f : state_.MultiFiles) {
        if (f.FirstPacket != index)
            continue;
        state_.Log(QString());
        state_.Log(QStringLiteral("File changed to %1  / Read index: %2  / Write index: %3 at %4")
                       .arg(f.FileName, Hex(ReadIndex, 8), Hex(Output.TSPacketWriter1.PacketIndex(), 8),
                            PtsText(Run.CurrentOutputTime)));
        return;
    }
}

// ---- The run ------------------------------------------------------------------------------------------------

void TRemuxLoop::BuildLookups()
{
    streamIndex_.fill(-1);
    statisticsIndex_.fill(-1);
    for (int i = state_.StreamTimings.Count() - 1; i >= 0; --i) {
        const int pid = state_.StreamTimings[i].Pid;
        if (pid >= 0 && pid < PidCount)
            streamIndex_[static_cast<size_t>(pid)] = static_cast<int16_t>(i);
    }
    videoPid_ = -1;
    for (int i = state_.PidStatistics.Count() - 1; i >= 0; --i) {
        const TPidStatistics& s = state_.PidStatistics[i];
        if (s.Pid >= 0 && s.Pid < PidCount)
            statisticsIndex_[static_cast<size_t>(s.Pid)] = static_cast<int16_t>(i);
        if (s.Video)
            videoPid_ = s.Pid;
    }
}

void TRemuxLoop::ResetRun(int RunMode)
{
    Run = TRemuxRunState{};
    Run.RunMode = RunMode;
    // Copies: what the check run changes below stays with this run.
    Run.TrimByPcr = trimByPcr_;
    Run.TrimStartPts = state_.TrimStartPts;
    Run.TrimEndPts = state_.TrimEndPts;
    Run.TimerPatchMode = state_.TimerPatchMode;
    PesErrorSets.fill(TPESPaketErrors());
    Continuity.Reset();
    // What a run counts per stream and marks on the streams is its own: a second run over the same
    // analysis starts from nothing, as the first did.
    for (TPidStatistics& s : state_.PidStatistics) {
        s.Errors = s.Warnings = s.Packets = 0;
        s.LastPacket = 0;
    }
    for (int i = 0; i < state_.StreamTimings.Count(); ++i)
        state_.StreamTimings[i].Started = false;
}

void TRemuxLoop::RunRemuxLoop(int RunMode)
{
    startMs_ = QDateTime::currentMSecsSinceEpoch();
    ResetRun(RunMode);
    writing_ = loopEntered_ = false;
    BuildLookups();
    Prepare();
    if (!RemuxPacketReader.Active() && !loopEntered_) {
        // The recording never opened: nothing else of the run happens.
        SwitchOff();
        return;
    }
    if (loopEntered_) {
        while (!RemuxPacketReader.Eof() && !Run.Ended && !Run.RunFailed && !Run.RunAborted) {
            ProcessPacket();
            if (Run.Ended || Run.RunFailed || Run.RunAborted)
                break;
            RemuxPacketReader.NextPacket();
            if (Run.Started && !Run.Ended)
                Run.BytesRead += RemuxPacketReader.PacketSize();
            if (idleMode_ && RemuxPacketReader.PacketIndex() % 1000 == 0)
                QThread::msleep(10);
        }
    }
    AfterLoop();
}

void TRemuxLoop::Prepare()
{
    state_.Host().ProcessMessages();
    LogCutStatistics();
    PlanCutAreas();
    LogClockStretchPatches();
    if (Run.CheckMode())
        SetCheckRunValues();
    TakeReadSettings();
    if (!OpenRecording())
        return;
    Patcher.PrepareRemap();
    TakeFirstVideoPts();
    PlanProgressRange();
    if (!OpenOutput())
        return;
    if (!PrepareOutputTables())
        return;
    StartStreamReaders();
    StartAtFirstPacket();
    WriteFirstTables();
    if (Setting(Setting::InsertAC3Frames) && Hooks.InsertAC3LeadIn)
        Hooks.InsertAC3LeadIn(*this);
    loopEntered_ = true;
}

void TRemuxLoop::LogCutStatistics()
{
    if (!timeLine_)
        return;
    int total = 0, gaps = 0, gapMinutes = 0;
    TCutPointAlignment::GetCutStatistics(*timeLine_, total, gaps, gapMinutes);
    state_.FilmMinutes = total;
    state_.CommercialMinutes = gapMinutes;
    if (gaps > 0)
        state_.Log(QStringLiteral("Removing %1 commercials with duration of %2 minutes [%3%]")
                       .arg(gaps)
                       .arg(gapMinutes)
                       .arg(Percent(gapMinutes, total + gapMinutes)));
}

void TRemuxLoop::PlanCutAreas()
{
    FrameScan.SetRecordingFileName(recordingFileName_);
    FrameScan.SetFirstValidPacket(state_.FirstValidPacketIndex);
    FrameScan.SetVideoPid(videoPid_);
    FrameScan.SetH264Active(state_.VideoFormat.Kind == vk_H264);
    pcrPid_ = pmt_.PcrPid();
    if (!state_.StreamTimings.HasStreamTiming() || Run.CheckMode()) {
        CutRules.ComputeStreamTimeBases();
    } else {
        Run.CutMode = true;
        CutRules.ComputeStreamTimeBases();
        CutRules.LocateStreamCutPositions(FrameScan, pcrPid_);
        Run.FirstStreamPacket = state_.StreamTimings.EarliestStreamStart();
        Run.LastStreamPacket = state_.StreamTimings.LatestStreamEnd();
        state_.Log(QString());
        state_.Log(Setting(Setting::IPFrameCutting) && FrameScan.H264Active()
                       ? QStringLiteral("Cutting areas (I/P-Frame aligned)")
                       : QStringLiteral("Cutting areas (PES aligned)"));
        QString text;
        CutRules.LogCutAreas(text);
        state_.Log(text);
    }
    CutRules.LogCutAreaIntersections();
}

void TRemuxLoop::LogClockStretchPatches()
{
    joinStretches_ = !Run.CheckMode() && state_.JoinClockStretches && state_.ClockStretches.HasJumps();
    if (!joinStretches_)
        return;
    const auto& stretches = state_.ClockStretches.Stretches();
    for (size_t k = 1; k < stretches.size(); ++k)
        state_.Log(QStringLiteral("Patching timer PCR/PTS/DTS/ESCR of clock stretch %1 from paket %2 with offset %3")
                       .arg(k + 1)
                       .arg(Hex(stretches[k].FirstPacket, 8),
                            PtsText(stretches[k].Shift > PtsModulus / 2 ? stretches[k].Shift - PtsModulus : stretches[k].Shift)));
}

void TRemuxLoop::SetCheckRunValues()
{
    Run.TrimByPcr = false;
    Run.CutMode = false;
    Run.TrimEndPts = state_.VideoDuration;
    Run.TimerPatchMode = 0;
}

void TRemuxLoop::TakeReadSettings()
{
    if (const std::optional<int> size = state_.Settings().Integer(Setting::MaxReadBufferSize); size && *size > 0)
        RemuxPacketReader.SetPacketBufferSize(*size);
    Run.InstantSubStreamWriting = Setting(Setting::InstantSubStreamWriting);
}

bool TRemuxLoop::OpenRecording()
{
    // The recording is opened before any output exists, so a failed open leaves nothing behind.
    // A multi-file recording (joined parts, a virtual cut) is read as the analysis read it, range by range.
    if (state_.MultiFileMode && !state_.MultiFiles.IsEmpty()) {
        TMultiFileList(state_).LoadMultiFileIntoReader(RemuxPacketReader);
    } else {
        RemuxPacketReader.ClearFileList();
        RemuxPacketReader.SetFileName(recordingFileName_);
    }
    if (Hooks.WireReaderEvents)
        Hooks.WireReaderEvents(*this);
    RemuxPacketReader.SetActive(true);
    if (!RemuxPacketReader.Active()) {
        Run.RunFailed = true;
        Run.Report(QtFailure(QString::fromStdString(RemuxPacketReader.Failure().Why)));
        return false;
    }
    // A recording that lost bytes since it was analysed cannot give what the analysis promised: every
    // packet behind its new end would count as an error of a result that is no repair.
    if (state_.RecordingSize > 0 && RemuxPacketReader.FileSize() < state_.RecordingSize) {
        Run.RunFailed = true;
        const QString reason = QStringLiteral("The recording has %1 bytes, %2 fewer than when it was analysed")
                                   .arg(RemuxPacketReader.FileSize())
                                   .arg(state_.RecordingSize - RemuxPacketReader.FileSize());
        state_.Log(QString());
        state_.Log(TsError(reason));
        Run.Report(QtFailure(reason));
        return false;
    }
    return true;
}

void TRemuxLoop::TakeFirstVideoPts()
{
    if (state_.VideoEntryIndex >= 0 && state_.VideoEntryIndex < state_.PidStatistics.Count())
        Run.FirstVideoPts = std::max<int64_t>(0, state_.PidStatistics[state_.VideoEntryIndex].FirstPts);
    else if (videoPid_ >= 0)
        Run.FirstVideoPts = std::max<int64_t>(0, state_.PidStatistics[statisticsIndex_[static_cast<size_t>(videoPid_)]].FirstPts);
}

void TRemuxLoop::PlanProgressRange()
{
    Run.ProgressOrigin = 0;
    Run.ProgressMaximum = RemuxPacketReader.PacketCount();
    if (Run.CutMode) {
        if (Run.LastStreamPacket > 0 && Run.LastStreamPacket > Run.FirstStreamPacket)
            Run.ProgressMaximum = Run.LastStreamPacket;
        if (Run.FirstStreamPacket > 0 && Run.FirstStreamPacket < Run.LastStreamPacket)
            Run.ProgressOrigin = std::max<int64_t>(0, Run.FirstStreamPacket - JumpLeadIn);
    }
    state_.Host().BeginProgress(QString());
    state_.Host().SetProgress(0, RemuxPacketReader.PacketCount());
}

bool TRemuxLoop::OpenOutput()
{
    // The output exists only once the recording is open; a check run writes none.
    if (Run.CheckMode())
        return true;
    // Packets of one file of 188-byte units stand at their own positions in it; those of a list of files
    // or behind a unit's prefix do not.
    copyableSource_ = RemuxPacketReader.FileNamesCount() == 0 && RemuxPacketReader.FilePacketSize() == TSPacketSize;
    const std::string source = copyableSource_ ? RemuxPacketReader.FileName() : std::string();
    Output.TSPacketWriter1.SetSourceFileName(source);
    Output.TSPacketWriter2.SetSourceFileName(source);
    if (!Output.Open()) {
        Run.RunFailed = true;
        RemuxPacketReader.SetActive(false);
        return false;
    }
    writing_ = true;
    return true;
}

bool TRemuxLoop::PrepareOutputTables()
{
    bool changed = false;
    if (Hooks.PrepareOutputTables && !Hooks.PrepareOutputTables(*this, changed)) {
        Run.RunFailed = true;
        return false;
    }
    // The tables may have taken more streams (the preserved ones): their packets are looked up as well.
    BuildLookups();
    if (!Run.CheckMode() && Hooks.PrepareSideOutputs)
        Hooks.PrepareSideOutputs(*this, Output.OutputFileName());
    if (changed && !Run.CheckMode()) {
        state_.Log(QString());
        state_.Log(QStringLiteral("Recreated PMT:"));
        state_.Log(TPatPmtAnalysis::PmtLogText(pmt_, 0));
        state_.Log(QString());
    }
    return true;
}

void TRemuxLoop::StartStreamReaders()
{
    TSPesReader_Video.SetPID(videoPid_);
    TPESPaketErrorsIgnore ignore = ControlBitErrors();
    // The run writes a length of 0 into every video PES, so the length it had is no error.
    if (state_.VideoPesLengthPatch)
        ignore.Include(pseSizeMismatch);
    TSPesReader_Video.PESHeader().SetIgnorePaketErrors(ignore);
    TSPesReader_Video.SetActive(videoPid_ >= 0);
    for (int i = 0; i < RemuxAudioReaders; ++i) {
        const TAudioInfo& a = state_.StreamSlots.AudioStreams[static_cast<size_t>(i)];
        const bool on = i < state_.StreamSlots.AudioStreamCount && a.Enabled && a.Pid > 0;
        TSPesReader_Audio[static_cast<size_t>(i)].SetPID(on ? a.Pid : 0);
        TSPesReader_Audio[static_cast<size_t>(i)].SetActive(on);
    }
    for (int i = 0; i < RemuxTextReaders; ++i) {
        const TTextInfo& t = state_.StreamSlots.TextStreams[static_cast<size_t>(i)];
        const bool on = i < state_.StreamSlots.TextStreamCount && t.Enabled && t.Pid > 0;
        TSPesReader_Text[static_cast<size_t>(i)].SetPID(on ? t.Pid : 0);
        TSPesReader_Text[static_cast<size_t>(i)].SetActive(on);
    }
    std::array<bool, RemuxAudioReaders> audioOn{};
    for (int i = 0; i < RemuxAudioReaders; ++i)
        audioOn[static_cast<size_t>(i)] = TSPesReader_Audio[static_cast<size_t>(i)].Active();
    Progress.Prepare(audioOn);
    state_.Host().BeginProgress(Run.CheckMode() ? state_.Text("CheckingStreamText", "Checking transport stream")
                                                : state_.Text("CleaningStreamText", "Cleaning transport stream"));
    NalStatistic.ClearNalStatistic();
    TSH264Reader1.SetActive(FrameScan.H264Active() && videoPid_ >= 0);
    TSMPEG2Reader1.SetActive(state_.VideoFormat.Kind == vk_MPEG2 && videoPid_ >= 0);
    Run.FillerRemoval = Setting(Setting::RemoveH264FillerData) && FrameScan.H264Active();
}

void TRemuxLoop::StartAtFirstPacket()
{
    RemuxPacketReader.DetectPacketStart();
    if (RemuxPacketReader.GarbageOffset() > 0) {
        state_.Log(QString());
        state_.Log(QStringLiteral("Starting at source file position: %1").arg(RemuxPacketReader.GarbageOffset()));
    }
    if (Run.CutMode && Run.ProgressOrigin > RemuxPacketReader.PacketIndex()) {
        state_.Log(QStringLiteral("Jump to first packet: %1").arg(Run.ProgressOrigin));
        RemuxPacketReader.SetPacketIndex(Run.ProgressOrigin);
    } else {
        // Read again so that the PES readers, switched on only now, see the first packet as well.
        RemuxPacketReader.SetPacketIndex(RemuxPacketReader.PacketIndex());
    }
}

void TRemuxLoop::WriteFirstTables()
{
    CutRules.PrepareTrim();
    WriteTables();
    state_.Log(QString());
    CutRules.LogTrimLines();
    if (Run.CutMode) {
        state_.Log(QStringLiteral("First packet  : ") + Hex(Run.FirstStreamPacket, 8));
        state_.Log(QStringLiteral("Last packet   : ") + Hex(Run.LastStreamPacket, 8));
    }
}

void TRemuxLoop::WriteTables()
{
    Run.PacketsWritten += Output.WritePatPmtPackets();
}

void TRemuxLoop::Poll()
{
    TEngineHost& host = state_.Host();
    if (writing_) {
        Output.TSPacketWriter1.ProcessReports();
        Output.TSPacketWriter2.ProcessReports();
        if (Output.WriteFailed() && !Run.RunFailed && !Run.RunAborted) {
            Run.RunFailed = true;
            state_.Log(TsError(QStringLiteral("Writing the output failed at paket ") +
                       Hex(RemuxPacketReader.PacketIndex(), 8)));
        }
    }
    ShowWriteProgress();
    host.ProcessMessages();
}

bool TRemuxLoop::KeepsFlaggedAudioPacket(const TTSPacketHeader& Header) const
{
    // Left out, such a packet spoils the frames on both sides of the gap, so the repaired stream would decode
    // worse than its source; kept, the decoder mends or skips the one frame whose bytes were hit.
    TTSPaketErrors only;
    only.Include(peErrorIndicator);
    if (!Header.Synch() || Header.PayloadStart() || !(Header.PaketErrors() == only))
        return false;
    const TStreamSlots& streams = state_.StreamSlots;
    for (int i = 0; i < streams.AudioStreamCount && i < StreamSlotCount; ++i)
        if (streams.AudioStreams[static_cast<size_t>(i)].Pid == Header.PID() && streams.AudioStreams[static_cast<size_t>(i)].Kind == ak_MPEG)
            return true;
    return false;
}

void TRemuxLoop::ShowWriteProgress()
{
    state_.Host().SetProgress(std::max<int64_t>(0, RemuxPacketReader.PacketIndex() - Run.ProgressOrigin),
                              std::max<int64_t>(0, Run.ProgressMaximum - Run.ProgressOrigin));
}

inline void TRemuxLoop::ProcessPacket()
{
    TEngineHost& host = state_.Host();
    const int64_t index = RemuxPacketReader.PacketIndex();
    // B.2: the progress window's cancel asks; the program's own abort does not.
    const bool cancel = host.CancelRequested();
    if (host.AbortRequested() ||
        (cancel && host.StyledMessageDlg(state_.Text("AbortQuestionText", "Do you want to abort the process?"), false) ==
                       TModalResult::mrYes)) {
        state_.Log(QStringLiteral("Aborted at paket %1 %2").arg(Hex(index, 8), PtsText(TSPesReader_Video.PESHeader().PTS())));
        Run.RunAborted = true;
        return;
    }
    // Cleared only once asked: an atomic store for every packet would fence the whole loop.
    if (cancel)
        host.SetCancelRequested(false);
    Progress.UpdatePtsPanel(Run.RelativeOutputTime, TSPesReader_Video.PESHeader().PTS_Fixed());
    // B.3
    if (state_.MultiFileMode)
        LogOutputFileChange(Output.TSPacketWriter1.PacketIndex(), index);

    const TTSPacketHeader& header = RemuxPacketReader.TSPacketHeader();
    // A flagged packet never passes the checks: a valid one needs no look at the audio streams.
    const bool flaggedAudio = !header.Valid() && KeepsFlaggedAudioPacket(header);
    if ((!header.Valid() && !flaggedAudio) || RemuxPacketReader.CurrentPacket.Length != TSPacketSize) {
        // B.4
        ++Run.InvalidPackets;
        const int pid = header.Synch() ? header.PID() : -1;
        if (pid >= 0 && streamIndex_[static_cast<size_t>(pid)] >= 0) {
            IncPidErrorCount(pid);
        } else {
            ++Run.OtherErrors;
            if (pid >= 0)
                ++Run.OtherPidErrors[pid];
        }
        host.ProcessMessages();
    } else {
        const int pid = header.PID();
        const int streamIndex = streamIndex_[static_cast<size_t>(pid)];
        if (flaggedAudio && streamIndex >= 0)
            IncPidErrorCount(pid);
        if (pid == pcrPid_ && header.AdaptationField().PCRFlag() && header.AdaptationFieldControl() >= afc_adaptation_field_only)
            Run.CurrentPcr = state_.ClockStretches.ContinuedPcr(index, header.AdaptationField().PCR().PCR()) / 300;
        if (streamIndex < 0) {
            // B.5
            ++Run.NotNeededDiscarded;
        } else {
            // B.6
            const bool filler = Run.FillerRemoval && pid == videoPid_ && RemuxPacketReader.IsByteRun(4, TSPacketSize);
            if (Run.CutMode)
                ProcessCutModePacket(pid, streamIndex, filler);
            else
                ProcessTrimModePacket(pid, streamIndex, filler);
        }
        if (Run.PacketsWritten % TableInterval == 0)
            WriteTables();
    }
    if (index % MessageInterval == 0)
        Poll();
    // B.7
    if (!Run.Ended && state_.GarbageAtEnd > 0 && index >= RemuxPacketReader.PacketCount() - state_.GarbageAtEnd) {
        Run.Ended = true;
        CutRules.LogGarbageEnd(index);
    }
}

inline void TRemuxLoop::ShiftClocks(int64_t PcrOffset, int64_t StreamOffset, int StreamIndex)
{
    const TTSPacketHeader& header = RemuxPacketReader.TSPacketHeader();
    const bool fix = !Run.CheckMode();
    // The 90 kHz offset moves the 27 MHz PCR by 300 ticks per tick.
    if (fix && (PcrOffset != 0 || joinStretches_) && header.AdaptationFieldControl() >= afc_adaptation_field_only &&
        header.AdaptationField().PCRFlag()) {
        const int64_t offset = joinStretches_ ? PcrOffset + state_.ClockStretches.ShiftOfPacket(RemuxPacketReader.PacketIndex()) : PcrOffset;
        if (offset != 0)
            ShiftPacketPcr(offset);
    }
    TrackOutputPcr();
    // The rest is for the first packet of a PES only, and a run that writes.
    if (fix && header.PayloadStart())
        ShiftPacketTimestamps(StreamOffset, StreamIndex);
}

void TRemuxLoop::ShiftPacketPcr(int64_t PcrOffset)
{
    if (!Patcher.PatchPacketPcr(PcrOffset * 300))
        state_.Log(TsError(QStringLiteral("Patching PCR for paket %1 failed!").arg(Hex(RemuxPacketReader.PacketIndex(), 8))));
}

void TRemuxLoop::ShiftPacketTimestamps(int64_t StreamOffset, int StreamIndex)
{
    const int64_t index = RemuxPacketReader.PacketIndex();
    const int64_t streamPtsOffset = state_.StreamTimings[StreamIndex].PtsOffset;
    // Joined stretches: each PES by the stretch whose clock its PTS is on.
    TRawPesTimes times;
    const int64_t stretchShift =
        joinStretches_ && RawPesTimes(RemuxPacketReader.CurrentPacket.Data, times)
            ? state_.ClockStretches.ShiftOfTime(index, PesTimestamp(RemuxPacketReader.CurrentPacket.Data + times.Pts))
            : 0;
    if (streamPtsOffset == 0 && StreamOffset == 0 && stretchShift == 0)
        return;
    const int64_t offset = StreamOffset + streamPtsOffset + stretchShift;
    if (!Patcher.PatchPacketTimestamps(offset))
        state_.Log(TsError(QStringLiteral("Patching PTS/DTS/ESCR for paket %1 failed!").arg(Hex(index, 8))));
}

void TRemuxLoop::TrackOutputPcr()
{
    const TTSPacketHeader& header = RemuxPacketReader.TSPacketHeader();
    if (header.PID() != pcrPid_ || header.AdaptationFieldControl() < afc_adaptation_field_only ||
        !header.AdaptationField().PCRFlag())
        return;
    const int64_t pcr = header.AdaptationField().PCR().PCR() / 300;
    if (Run.FirstOutputPcr == 0 && Run.CurrentOutputTime == 0)
        Run.FirstOutputPcr = pcr;
    Run.CurrentOutputTime = pcr - Run.FirstOutputPcr;
}

inline void TRemuxLoop::ProcessCutModePacket(int Pid, int StreamIndex, bool Filler)
{
    const int64_t index = RemuxPacketReader.PacketIndex();
    CutRules.UpdateStreamRange(index);
    int64_t areaOffset = 0;
    int area = CutRules.FindCutAreaOfPacket(StreamIndex, areaOffset, index);
    TStreamTiming& timing = state_.StreamTimings[StreamIndex];
    if (area >= 0)
        timing.Started = true;
    if (Run.InstantSubStreamWriting) {
        if (Pid == videoPid_) {
            Run.VideoArea = area;
        } else if (area == 0) {
            Run.SubStreamExceptionOver = true;
        } else if (area < 0 && Run.VideoArea == 0 && !Run.SubStreamExceptionOver) {
            area = 0;
            areaOffset = state_.CutAreas.IsEmpty() ? 0 : state_.CutAreas[0].Offset;
        }
    }
    Run.CurrentCutArea = area;
    Run.CurrentAreaOffset = areaOffset;
    int64_t* dropCount = nullptr;
    if (!Run.Started)
        dropCount = &Run.CutAtBeginning;
    else if (Run.Ended)
        dropCount = &Run.CutAtEnd;
    else if (Filler)
        dropCount = &Run.FillerDiscarded;
    else if (area < 0)
        dropCount = &Run.SyncDiscarded;
    if (dropCount || index < state_.FirstValidPacketIndex) {
        DropPacket(Pid, dropCount);
        return;
    }
    Patcher.ApplyPidRemap(RemuxPacketReader.CurrentPacket);
    ShiftClocks(Run.TimerPatchOffset + areaOffset, Run.TimerPatchOffset + areaOffset, StreamIndex);
    KeepPacket(Pid, index, true);
}

inline void TRemuxLoop::ProcessTrimModePacket(int Pid, int StreamIndex, bool Filler)
{
    const int64_t index = RemuxPacketReader.PacketIndex();
    if (!Run.Started) {
        CutRules.UpdateTrimStart(index, RemuxPacketReader.FirstValidPacket());
        if (Run.Started)
            TSPesReader_Video.PESHeader().SetPTS_Fix_Offset(Run.PtsStart);
    }
    const TTSPesHeader& video = TSPesReader_Video.PESHeader();
    // The reader's own fixed PTS steps with the clock where it jumps; the run's clock runs on.
    const int64_t videoPts = state_.ClockStretches.HasJumps() && video.HasPTS()
                                 ? WrapClock(ContinuedPts(video.PTS()) - video.PTS_Fix_Offset(), PtsModulus)
                                 : video.PTS_Fixed();
    CutRules.UpdateTrimEnd(index, video.Valid(), videoPts);
    int64_t* dropCount = nullptr;
    if (!Run.Started)
        dropCount = &Run.CutAtBeginning;
    else if (Filler)
        dropCount = &Run.FillerDiscarded;
    else if (Run.Ended)
        dropCount = &Run.CutAtEnd;
    if (dropCount || index < state_.FirstValidPacketIndex) {
        DropPacket(Pid, dropCount);
        return;
    }
    TStreamTiming& timing = state_.StreamTimings[StreamIndex];
    if (!timing.Started && Hooks.HoldBackStreamStart && Setting(Setting::InsertAC3Frames) &&
        Hooks.HoldBackStreamStart(*this, Pid, RemuxPacketReader.TSPacketHeader().PayloadStart())) {
        DropPacket(Pid, &Run.CutAtBeginning);
        return;
    }
    timing.Started = true;
    Patcher.ApplyPidRemap(RemuxPacketReader.CurrentPacket);
    ShiftClocks(Run.TimerPatchOffset, Run.TimerPatchOffset, StreamIndex);
    if (state_.VideoPesLengthPatch && Pid == videoPid_ && RemuxPacketReader.TSPacketHeader().PayloadStart() &&
        !Run.CheckMode())
        RemuxPacketReader.PatchPESLength(0);
    KeepPacket(Pid, index, false);
}

int64_t TRemuxLoop::ContinuedPts(int64_t Pts) const
{
    return state_.ClockStretches.ContinuedPts(RemuxPacketReader.PacketIndex(), Pts);
}

void TRemuxLoop::DropPacket(int Pid, int64_t* Counter)
{
    if (Counter)
        ++*Counter;
    Continuity.Dropped(Pid, RemuxPacketReader.TSPacketHeader());
}

inline void TRemuxLoop::KeepPacket(int Pid, int64_t Index, bool ByArea)
{
    Continuity.Kept(Pid, RemuxPacketReader.CurrentPacket);
    if (writing_) {
        // Cut mode writes into the output file of the packet's area; trim mode has one output file.
        const int64_t position = copyableSource_ ? RemuxPacketReader.PacketPosition() : -1;
        if (ByArea)
            Output.WriteOutputPacket(RemuxPacketReader.CurrentPacket, Index, position);
        else
            Output.TSPacketWriter1.WritePacket(RemuxPacketReader.CurrentPacket, Index, position);
    }
    CountPacketForPid(Pid, Run.LastPesPts);
    if (Run.FirstKeptPacket < 0)
        Run.FirstKeptPacket = Index;
    Run.LastKeptPacket = Index;
    ++Run.PacketsWritten;
    ++Run.StreamPacketsKept;
}

void TRemuxLoop::AfterLoop()
{
    TEngineHost& host = state_.Host();
    // The source ended before its analysed size while it was read (or could not be read): what was written
    // is not the recording, and no part of it may look like a result.
    if (!Run.RunFailed && !RemuxPacketReader.ReadFailure().Why.empty()) {
        Run.RunFailed = true;
        const QString reason = FileNameFromBytes(QByteArray::fromStdString(RemuxPacketReader.ReadFailure().Why));
        state_.Log(QString());
        state_.Log(TsError(QStringLiteral("The recording could not be read to its end at paket %1: ")
                       .arg(Hex(RemuxPacketReader.PacketIndex(), 8)) +
                   reason));
        Run.Report(QtFailure(reason));
    }
    // A run that kept no packet of any stream has written PAT and PMT alone: that is a failure, never a
    // result (and the output goes with it).
    if (!Run.RunFailed && !Run.RunAborted && Run.StreamPacketsKept == 0) {
        Run.RunFailed = true;
        const QString reason = NothingKeptReason();
        state_.Log(QString());
        state_.Log(TsError(reason));
        Run.Report(QtFailure(reason));
    }
    ReportPesFormatErrors();
    if (Run.Ended)
        Run.CutAtEnd += std::max<int64_t>(0, RemuxPacketReader.PacketCount() - RemuxPacketReader.PacketIndex());
    if (writing_) {
        const bool keep = !Run.RunFailed && !Run.RunAborted;
        if (!Output.Finish(keep) && keep) {
            Run.RunFailed = true;
            state_.Log(TsError(QStringLiteral("Writing the output failed")));
        }
        // Output that could not be written is an error of the run, whoever reported it first (a full disk
        // left a log that ended "ERRORS : 0").
        if (Output.WriteFailed())
            ++Run.OtherErrors;
        Run.OutputSize = state_.OutputFiles.FileCount <= 1 ? state_.OutputFiles.Files[0].FileSize : Output.LogFileSizes();
        state_.OutputSize = Run.OutputSize;
        writing_ = false;
    }
    if (Run.RunFailed || Run.RunAborted) {
        state_.Log(QString());
        state_.Log(QStringLiteral("---------- ABORTED ----------"));
        state_.Log(QString());
    }
    if (TSH264Reader1.Active()) {
        state_.Log(QString());
        QString text;
        NalStatistic.NalStatisticText(text);
        state_.Log(text);
        if (NalStatistic.FillerBytes() > 0)
            state_.Log(QStringLiteral("H264 filler data: %1% [Netto]")
                           .arg(Percent(static_cast<double>(NalStatistic.FillerBytes()),
                                        static_cast<double>(Run.PacketsWritten + Run.FillerDiscarded) * TSPacketSize)));
        state_.Log(QString());
    }
    state_.Log(QStringLiteral("Cutted pakets at the beginning: %1").arg(Run.CutAtBeginning));
    state_.Log(QStringLiteral("Cutted pakets at the end: %1").arg(Run.CutAtEnd));
    ReportMostCutAway();
    if (Run.FillerDiscarded > 0)
        state_.Log(QStringLiteral("Discarded pakets (Filler data): %1 = %2% [Brutto]")
                       .arg(Run.FillerDiscarded)
                       .arg(Percent(static_cast<double>(Run.FillerDiscarded),
                                    static_cast<double>(Run.PacketsWritten + Run.FillerDiscarded))));
    if (Run.SyncDiscarded > 0)
        state_.Log(QStringLiteral("Discarded pakets (to synch audio/video): %1").arg(Run.SyncDiscarded));
    if (Run.NotNeededDiscarded > 0)
        state_.Log(QStringLiteral("Discarded pakets (not needed): %1").arg(Run.NotNeededDiscarded));
    if (Run.InvalidPackets > 0)
        state_.Log(QStringLiteral("Discarded invalid pakets : %1").arg(Run.InvalidPackets));
    if (Run.ScrambledPackets > 0)
        state_.Log(QStringLiteral("Scrambled pakets : %1").arg(Run.ScrambledPackets));
    if (Run.ChangedSequenceParameterSets > 0)
        state_.Log(QStringLiteral("Changed Sequence Parameter Sets: %1 of %2")
                       .arg(Run.ChangedSequenceParameterSets)
                       .arg(Run.SequenceParameterSets));
    if (Run.DeletedAC3Packets > 0)
        state_.Log(QStringLiteral("Deleted AC3 pakets : %1").arg(Run.DeletedAC3Packets));
    if (Run.FailedAC3Deletions > 0)
        state_.Log(QStringLiteral("Failed to delete AC3 pakets : %1").arg(Run.FailedAC3Deletions));
    state_.Log(QString());
    if (Hooks.LogPidStreamSizes)
        Hooks.LogPidStreamSizes(*this);
    state_.Log(QString());
    state_.Log(QStringLiteral("ERRORS : %1").arg(TotalErrorCount()));
    state_.Log(QStringLiteral("WARNINGS : %1").arg(TotalWarningCount()));
    state_.Log(QString());

    SwitchOff();
    if (!Run.CheckMode() && Hooks.FinishSideOutputs)
        Hooks.FinishSideOutputs(*this);
    if (!Run.CheckMode() && !Run.RunFailed && state_.SourceHasNtfsStreams && Setting(Setting::ADS_SupportForNTFS) &&
        Hooks.CopySourceStreams) {
        const QStringList names = Output.OutputFileNames();
        if (!names.isEmpty())
            Hooks.CopySourceStreams(*this, FileNameFromBytes(QByteArray::fromStdString(recordingFileName_)), names.first());
    }
    host.EndProgress();

    const int64_t ms = std::max<int64_t>(0, QDateTime::currentMSecsSinceEpoch() - startMs_);
    const double seconds = static_cast<double>(ms) / 1000.0;
    const double speed = seconds > 0 ? static_cast<double>(Run.BytesRead) / 1024.0 / 1024.0 / seconds : 0.0;
    if (!state_.PatPmtFileName.isEmpty() && NativeExists(state_.PatPmtFileName))
        NativeRemove(state_.PatPmtFileName);
    state_.Log(QStringLiteral("Speed: %1 MBytes/sec%2")
                   .arg(QString::number(speed, 'f', 1), idleMode_ ? QStringLiteral(" [in slow idle mode]") : QString()));
    const int64_t s = ms / 1000;
    state_.Log(QStringLiteral("Duration: %1:%2:%3")
                   .arg(s / 3600, 2, 10, QLatin1Char('0'))
                   .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
                   .arg(s % 60, 2, 10, QLatin1Char('0')));
    if (Hooks.SaveRunFiles)
        Hooks.SaveRunFiles(*this, logFileName_, infoFileName_);
    else if (!logFileName_.isEmpty())
        host.Log().SaveToFile(logFileName_);
    host.ProcessMessages();
}

void TRemuxLoop::ReportMostCutAway()
{
    // The rules that trim a recording at its ends (fill and garbage packets, a PCR problem at the end, the
    // clock range found) may together leave little of it; a run that kept less than half of its recording is
    // no clean result, whichever rule cut. Cut areas are the person's choice and are logged as such.
    const int64_t total = RemuxPacketReader.PacketCount();
    if (Run.CutMode || Run.RunFailed || Run.RunAborted || Run.FirstKeptPacket < 0 || total <= 0)
        return;
    const int64_t span = Run.LastKeptPacket - Run.FirstKeptPacket + 1;
    if (span * 2 >= total)
        return;
    ++Run.OtherErrors;
    state_.Log(TsError(QStringLiteral("Most of the recording was cut away: pakets %1 to %2 of %3 kept (%4%)")
                   .arg(Hex(Run.FirstKeptPacket, 8), Hex(Run.LastKeptPacket, 8), Hex(total, 8),
                        Percent(static_cast<double>(span), static_cast<double>(total)))));
}

QString TRemuxLoop::NothingKeptReason() const
{
    const QString text = QStringLiteral("No packet of the streams lies in the range to keep");
    if (state_.FirstPcr < state_.LastPcr && state_.VideoDuration > 0)
        return text + QLatin1Char('!');
    return text + QStringLiteral(": the clock range found (first PCR %1, last PCR %2) is empty or runs backwards!")
                      .arg(QString::fromStdString(PcrToTimeText(state_.FirstPcr)),
                           QString::fromStdString(PcrToTimeText(state_.LastPcr)));
}

void TRemuxLoop::SwitchOff()
{
    if (writing_) {
        Output.Finish(false);
        writing_ = false;
    }
    TSPesReader_Video.SetActive(false);
    TSPesReader_Video.PESHeader().SetPTS_Fix_Offset(0);
    TSH264Reader1.SetActive(false);
    TSMPEG2Reader1.SetActive(false);
    for (TTSPesReader& r : TSPesReader_Audio)
        r.SetActive(false);
    for (TTSPesReader& r : TSPesReader_Text)
        r.SetActive(false);
    RemuxPacketReader.SetActive(false);
}
