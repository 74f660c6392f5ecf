/*
 * Takes a recording through a chain of scans, from opening the packet reader to handing the result
 * to a demux, EDL, fix or check run. One entry method resets the members of the run and calls
 * three stages in order; a stage that returns false has already noted in outcome_ how the run
 * ended, and nothing after it starts. The passes work on one packet reader and leave their
 * findings in the shared recording state and the two rebuilt tables, so each builds on what
 * earlier ones stored. Questions go through Policy, and what the window shows is written to Window
 * or sent to the host. A virtual cut ends a run, and a loop around the entry method starts the
 * next one on the shortened recording.
 */
#include "repair/AnalysisPipeline.h"

#include "analysis/AnalysisRestarts.h"
#include "analysis/ClockLists.h"
#include "analysis/ComSkipCuts.h"
#include "analysis/FormatTexts.h"
#include "analysis/FoundPidList.h"
#include "analysis/LastSession.h"
#include "analysis/MultiFileList.h"
#include "analysis/PatPmtAnalysis.h"
#include "analysis/PmtWritePass.h"
#include "analysis/RecordingState.h"
#include "analysis/ScanErrorRule.h"
#include "analysis/ScanHelpers.h"
#include "analysis/StartEndChecks.h"
#include "analysis/StreamStartTimes.h"
#include "analysis/SubtitleLanguage.h"
#include "analysis/TeletextProgrammes.h"
#include "analysis/TextStreamDefaults.h"
#include "editing/CutPointAlignment.h"
#include "platform/FailureText.h"
#include "platform/NativeFileName.h"
#include "platform/SettingsCatalogue.h"
#include "platform/SystemFacts.h"
#include "repair/FixCheckRun.h"
#include "shell/EngineHost.h"
#include "shell/LogPrefixes.h"
#include "shell/MainWindowTexts.h"
#include "shell/ProgramVersion.h"
#include "shell/StepStatus.h"
#include "timeline/sTimeLine.h"
#include "toolkit/StandardIds.h"
#include "toolkit/TSAC3Reader.h"
#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"
#include "toolkit/TSTeletextReader.h"
#include "toolkit/TimeHelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <exception>

#ifndef TEVARO_BUILD_ID
// Used when the build defines no id of its own; the two literals join into one, such as "linux-"
// followed by the compile date. A definition from the build must be a string literal as well,
// because LogProgramHead puts it into QStringLiteral.
#define TEVARO_BUILD_ID "linux-" __DATE__
#endif

namespace {

// The output stream table holds this many streams.
constexpr int MaxPmtEntries = 12;

// These names are keys: StepLabelOf looks them up in AnalysisStepRows, and Step hands them to the
// host. A name that matches no row still colours its own label, but the step label beside it stays
// as it was.
constexpr const char* GarbageScanLabel = "GarbageScanLabel";
constexpr const char* PIDScanLabel = "PIDScanLabel";
constexpr const char* PATScanLabel = "PATScanLabel";
constexpr const char* PMTScanLabel = "PMTScanLabel";
constexpr const char* PATRebuildLabel = "PATRebuildLabel";
constexpr const char* PCRCheckLabel = "PCRCheckLabel";
constexpr const char* PMTRebuildLabel = "PMTRebuildLabel";
constexpr const char* StartEndCheckLabel = "StartEndCheckLabel";
constexpr const char* VideoDetailScanLabel = "VideoDetailScanLabel";
constexpr const char* AudioDetailScanLabel = "AudioDetailScanLabel";
constexpr const char* StreamDetailsLabel = "sLabelFX19";
constexpr const char* FormatLabel = "sLabelFX20";

// The step label that belongs to a result label.
QString StepLabelOf(const char* ResultLabel)
{
    // Compared by content and not by pointer, as equal literals from different source files need
    // not share an address.
    for (const TAnalysisStepRow& row : AnalysisStepRows())
        if (QLatin1String(row.ResultLabel) == QLatin1String(ResultLabel))
            return QString::fromLatin1(row.StepLabel);
    // No row found: Step tests for the empty string and then sets the result label alone.
    return QString();
}

QString Dec(int64_t Value)
{
    return QString::number(Value);
}

QString Hex2(int Value)
{
    return QString::fromStdString(HexText(Value, {.Width = 2, .Negative = THexNegative::MinusSign}));
}

} // namespace

// The helper passes are built on the same State, the same TSPacketReader1 and the same two rebuilt
// tables, which is how one pass sees what another found. Members are initialised in the order the
// class declares them, not in the order written here; that matters because FormatScans and
// CutAreaDetection are given ScanReaders.
TAnalysisPipeline::TAnalysisPipeline(TRecordingState& State, TsTimeLine& TimeLine)
    : ReaderEvents(State), ScanReaders(TSPacketReader1), PidScanner(State, TSPacketReader1), FormatScans(State, ScanReaders),
      CutAreaDetection(State, ScanReaders), TeletextScanner(State, TSPacketReader1), Metadata(State), FrameScan(State),
      StreamSelection(State, State.RebuildPmt), PatchTables(State, State.RebuildPat, State.RebuildPmt),
      Policy(State.Host(), State.Settings()), state_(State), pat_(State.RebuildPat), pmt_(State.RebuildPmt), timeLine_(TimeLine)
{
    ComSkip1.SetHost(&State.Host());
    ReaderEvents.Wire(TSPacketReader1);
    // A recording without packet structure ends the open with its own outcome (the Minerva repair).
    TSPacketReader1.OnNoTSStructureDetectedEvent = [this](TTSPacketReader& Sender, bool& Continue) {
        // The lambda keeps this, so the pipeline must stay at one address for as long as the
        // reader can raise the event.
        TSPacketReader1NoTSStructureDetected(Sender, Continue);
    };
}

// Settles whether an open without packet structure goes on. It is reached in two ways, from the
// reader's event while the reader is being activated and directly from ActivateReader, and both
// read the answer from Continue. A refusal leaves the reason in outcome_, where CannotOpen picks
// it up.
void TAnalysisPipeline::TSPacketReader1NoTSStructureDetected(TTSPacketReader& Sender, bool& Continue)
{
    // Tells ActivateReader that the question has been put, so that its own Minerva test does not
    // ask a second time.
    noStructureAsked_ = true;
    // Refusal is the starting value; a yes to the second question is what turns it round.
    Continue = false;
    // 18,800 bytes hold 100 positions that lie 188 bytes apart, so more than 50 hits means that
    // over half of them carry 0x74. The question is put only when this test passes, and a no to it
    // leads on to the general question below.
    if (Sender.CountSpacedBytes(0x74, 188, 18'800) > 50 &&
        Policy.Decide(TQuestion::StartMinervaFix, Text("MinervaFormatText", "Incompatible Minerva transport stream format detected!") +
                                                      QStringLiteral("\r") +
                                                      Text("MinervaFixText", "Do you want to start the Minerva fix previously?"))) {
        // Continue stays false here: the repair needs the recording closed. CannotOpen recognises
        // this end and keeps it instead of noting a failed open.
        outcome_.End = TAnalysisEnd::MinervaFix;
        outcome_.Reason = QStringLiteral("Minerva transport stream format");
    } else if (Policy.Decide(TQuestion::ContinueInvalidStream,
                             Text("InvalidStreamText", "Not a valid transport stream format or stream is encrypted") +
                                 QStringLiteral("\r") + Text("TryToContinueText", "Do you want to try to continue?"))) {
        Log(QStringLiteral("Working with invalid stream format!"));
        // From here the analysis treats the data like a normal recording; if it holds no PIDs,
        // PidScan ends the run.
        Continue = true;
    }
    if (!Continue) {
        Log(QStringLiteral("ABORTED !!!"));
        // Sets the reason alone. The end itself is filled in by CannotOpen, once ActivateReader
        // finds the reader inactive.
        if (outcome_.End != TAnalysisEnd::MinervaFix)
            outcome_.Reason = QStringLiteral("Not a valid transport stream format or stream is encrypted");
    }
}

TAnalysisPipeline::~TAnalysisPipeline() = default;

// Tells from one count of byte values at packet spacing whether the data where the reader stands
// is Minerva. Both halves are needed: with 90 hits of 0x74 and 10 of 0x47 the answer is true,
// while 95 hits of the sync byte 0x47 rule it out, whatever the first count says.
bool TAnalysisPipeline::ReadsAsMinerva(TTSPacketReader& Reader)
{
    const std::array<int, 256> counts = Reader.CountSpacedByteValues(188, 18'800);
    return counts[0x74] > 50 && counts[TSSyncByte] <= 50;
}

// ---- The whole analysis -------------------------------------------------------------------------------------

TAnalysisOutcome TAnalysisPipeline::RunAnalysis(bool MultiFile, const TUnattendedRun& Job)
{
    // The same object runs again for a restart, so whatever an earlier run left in these members
    // has to go before the first pass. cutsSet_ and pmtOk_ in particular steer later loops and
    // tests by being false at the start.
    job_ = Job;
    outcome_ = TAnalysisOutcome{};
    middlePoint_ = 0;
    // -1 stands for no AC3 stream with a changing mode; AudioDetails puts the index of the first
    // such stream here.
    ac3ModeStream_ = -1;
    cutScrambledAreas_ = cutListLoaded_ = cutsSet_ = false;
    patOk_ = pmtOk_ = pcrOk_ = false;
    // The stages are chained so that a false from one keeps the next from running. The last stage
    // returns nothing, because it records its own end in outcome_.
    try {
        if (OpenAndScan(MultiFile) && ProgrammeTablesAndClocks())
            DetailsAndHandOver();
    } catch (const std::exception& e) {
        // A fault of a pass must not leave the host waiting: it ends the analysis as a stop.
        Log(QStringLiteral("Analysis failed: ") + QString::fromLocal8Bit(e.what()));
        // Stop also takes the window out of its busy state and closes the reader, which an
        // exception in the middle of a pass would otherwise leave as they were.
        Stop(QStringLiteral("Analysis failed"), QStringLiteral("Analysis failed"), true);
    }
    // Set on the common way out, so the name is there for the restart loop however the run ended.
    outcome_.FileName = recordingName_;
    if (outcome_.Failed() && (job_.Unattended() || state_.BatchJobRunning || OnDemux))
        Log(QStringLiteral("Processing aborted!"));
    // The job holds for one run only; a later run gets its own through the parameter.
    job_ = {};
    return outcome_;
}

// Repeats the analysis for as long as a run ends with the wish for a virtual cut. The cut bytes
// and the file name travel in the outcome: restarts turns them into a new file list, and the next
// run reads that list, which is why it is always started as a multi-file run. If one of the two
// preparing steps fails, the loop ends and the caller receives the outcome that still says
// RestartVirtualCut.
TAnalysisOutcome TAnalysisPipeline::RunAnalysisWithRestarts(bool MultiFile, const TUnattendedRun& Job)
{
    TAnalysisOutcome outcome = RunAnalysis(MultiFile, Job);
    TAnalysisRestarts restarts(state_);
    while (outcome.End == TAnalysisEnd::RestartVirtualCut &&
           restarts.VirtualCut(outcome.FileName, outcome.CutStartByte, outcome.CutEndByte) &&
           restarts.PrepareMultiFileRestart())
        outcome = RunAnalysis(true, Job);
    return outcome;
}

// ---- Start, garbage, PIDs, scrambled start --------------------------------------------------------------------

bool TAnalysisPipeline::OpenAndScan(bool MultiFile)
{
    // The window is set busy before the recording is touched, so that the cancel button is there
    // from the first scan on. The order below matters: values are cleared, the file names are set,
    // the metadata is read, and the reader is activated last.
    Window.WelcomeTextsHidden = true;
    Window.Busy = true;
    Window.CancelButtonShown = true;
    Changed();

    ClearRecordingValues(MultiFile);
    LogOpening();
    const QString folderSource = LoadRecording(MultiFile);
    TakeOpenedRecording(MultiFile, folderSource);
    ClearScanValues();
    LogProgramHead();
    // CannotOpen has already noted the end and released the window, so nothing is left to do here.
    if (!ActivateReader())
        return false;
    ShowOpenedRecording();

    // Read strictly from left to right. Cancelled() is reached only after a pass that returned
    // true, so it cannot overwrite the end a failed pass has noted; when it returns true, it has
    // noted the cancelled end itself.
    return GarbageScan() && !Cancelled() && PidScan() && !Cancelled() && ScrambledRecording() && !Cancelled();
}

// Clears what belongs to the recording before its file names are set. LoadRecording still needs
// MultiFiles and MultiFileOutputName afterwards, so they are no part of this list.
void TAnalysisPipeline::ClearRecordingValues(bool MultiFile)
{
    state_.ClearPmtCandidates();
    state_.RadioMode = false;
    state_.MultiFileMode = MultiFile;
    state_.PatRecords.Clear();
    state_.StreamIdPatches.Clear();
    state_.PmtPids.Clear();
    state_.IgnoredPmtPids.Clear();
    state_.FoundPids.Clear();
    state_.MissingPmtPidCount = 0;
    state_.MissingPmtPidText.clear();
    state_.FirstValidPacketIndex = 0;
    state_.RecordingSize = 0;
    // The assignment runs from right to left and gives the same 0 to the three values.
    state_.FirstIFramePts = state_.LowestVideoPts = state_.IFrameOffset = 0;
    state_.TimerChangeTime = 0;
    state_.ResetAnalysisValues();
    state_.VideoPesLengthPatch = false;
}

void TAnalysisPipeline::LogOpening()
{
    if (commandLine_.size() > 1)
        Log(QStringLiteral("Command: ") + commandLine_.join(QChar(' ')));
    Log(QString());
    Log(QStringLiteral("Opening file ") + fileName_);
}

// Puts the file names into the closed reader and returns the path whose folder the open dialog
// should remember. For a single recording that is the recording itself. For a multi-file run it is
// the first file of the list, as the output name may point to another folder; an empty list gives
// an empty string, which remembers nothing.
QString TAnalysisPipeline::LoadRecording(bool MultiFile)
{
    // The reader is closed before its file list changes, so that ActivateReader opens the new list
    // and not the old one.
    TSPacketReader1.SetActive(false);
    if (!MultiFile) {
        TSPacketReader1.ClearFileList();
        // The name is handed over in the byte form of the file system; HandOver turns it back with
        // FileNameFromBytes.
        TSPacketReader1.SetFileName(FileNameBytes(fileName_).toStdString());
        recordingName_ = fileName_;
        // The cut list is looked for beside the recording. StreamTableAdjustments loads it if it
        // exists, and DetectAreas imports it.
        edlName_ = TComSkip::SideFileName(recordingName_, QStringLiteral(".edl"));
        return recordingName_;
    }
    TMultiFileList list(state_);
    list.LogMultiFiles();
    list.LoadMultiFileIntoReader(TSPacketReader1);
    if (!state_.MultiFileListName.isEmpty())
        list.SaveMultiFileList(state_.MultiFileListName);
    // A list without an output name takes the name of its first file, so a.ts and b.ts are
    // analysed under the name a.ts. A name that was already set is kept.
    if (state_.MultiFileOutputName.isEmpty() && !state_.MultiFiles.IsEmpty())
        state_.MultiFileOutputName = state_.MultiFiles[0].FileName;
    recordingName_ = state_.MultiFileOutputName;
    // An empty name switches off both places that would look for the file: a side file belongs to
    // one recording and its cuts would not suit a joined one.
    edlName_.clear();
    return state_.MultiFiles.IsEmpty() ? QString() : state_.MultiFiles[0].FileName;
}

// Does what follows from the choice of a recording before the reader opens it: remembered folder,
// metadata, history and the name for the fix and check runs.
void TAnalysisPipeline::TakeOpenedRecording(bool MultiFile, const QString& FolderSource)
{
    // FolderSource is empty for a multi-file run without files; the remembered folder then stays
    // as it was.
    if (Setting(Setting::RememberLastPathInDialogs) && !FolderSource.isEmpty()) {
        const QString folder = QFileInfo(FolderSource).absolutePath();
        state_.Settings().WriteString(LastKey, Last::Last_OpenDialog1, folder);
        if (OnOpenDialogFolder)
            OnOpenDialogFolder(*this, folder);
    }
    // Metadata describes a single recording, so a multi-file run goes without it and the later
    // tests of RecordingInfo decide what can be shown.
    if (!MultiFile)
        Metadata.ReadDvbViewerMetadata(recordingName_);
    // The history gets fileName_, the name the analysis was asked to open, and not the output name
    // of a joined recording.
    if (OnAddOpenedHistory && !fileName_.isEmpty())
        OnAddOpenedHistory(*this, fileName_);
    // The fix and check run is optional; each use in this class tests the pointer first.
    if (fixCheckRun_)
        fixCheckRun_->SetRecordingFileName(recordingName_);
}

// Clears what the scans fill in. It runs after the metadata has been read, so RecordingInfo must
// not be cleared here: ShowOpenedRecording logs it and Teletext falls back on it.
void TAnalysisPipeline::ClearScanValues()
{
    // -1 means that no video entry is known yet; OutputStreamTable gives the place to the first
    // video stream and VideoPid returns -1 until then.
    state_.VideoEntryIndex = -1;
    state_.VideoStreamCount = 0;
    state_.PatPmtCreationMode = state_.PatCreationMode = false;
    state_.ResetFullRangeFlag = state_.IgnoreFullRangeFlag = false;
    state_.LogLimitReached = state_.PcrWrapDetected = state_.QuietScan = state_.VideoFormatChanges = false;
    state_.JoinClockStretches = false;
    state_.ClearAudioStreams();
    state_.ClearTextStreams();
    state_.VideoDuration = 0;
    state_.PidStatistics.Clear();
    state_.FirstPcr = state_.LastPcr = state_.FirstPcr90k = 0;
    state_.ClockStretches.Clear();
    // The PCR garbage counts must be 0 here, because GarbageScan fills them only if the enhanced
    // check is switched on and tests them in either case.
    state_.GarbageAtStart = state_.GarbageAtEnd = state_.PcrGarbageAtStart = state_.PcrGarbageAtEnd = 0;
    // -1 means that no loss of packet sync was noted; PidScan looks for resync garbage only from 0
    // up.
    state_.LastResyncPacket = -1;
    state_.PcrPid = -1;
    state_.ClearCutAreas();
    state_.TeletextDescriptorEntries.Clear();
}

void TAnalysisPipeline::LogProgramHead()
{
    TEngineHost& host = state_.Host();
    Log(QString());
    Log(QStringLiteral("OS: ") + GetWindowsVersionText());
    const QString program = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Tevaro")
                                                                           : QCoreApplication::applicationName();
    Log(QStringLiteral("%1 V %2 (Build %3)").arg(program, ProgramVersionText(), QStringLiteral(TEVARO_BUILD_ID)));
    Log(systemInformation_);
    Log(QStringLiteral("Supported TS source filter found  : Tevaro FileSource (on)"));
    // The names may still be gathered on another thread (the media framework's inventory of a command-line
    // run): the analysis goes on, and the lines take them when the log is first read.
    host.Log().AddLaterLines(5, [names = previewFilterNames_] {
        // Five lines in three places: this table, the array that names() returns and the count
        // given to AddLaterLines have to agree. The function object is captured by value, since
        // the lambda may be called long after this method has returned.
        static const char* const filterLines[] = {"Supported splitter filter found   : ",
                                                  "Supported audio filter found      : ",
                                                  "Supported Mpeg video filter found : ",
                                                  "Supported H264 video filter found : ",
                                                  "Supported video renderer found    : "};
        // Without a source of names the five lines still come, with nothing behind the colon, so
        // the reserved count holds.
        const std::array<QString, 5> filterNames = names ? names() : std::array<QString, 5>{};
        QStringList lines;
        for (size_t i = 0; i < filterNames.size(); ++i)
            lines << QString::fromLatin1(filterLines[i]) + filterNames[i];
        return lines;
    });
    Log(QString());
    host.ProcessMessages();
}

// Opens the recording and returns whether the analysis has a reader to work with. The
// missing-structure question can come from within SetActive or from the test after it, but not
// from both.
bool TAnalysisPipeline::ActivateReader()
{
    // Has to be cleared before the activation, because the event that sets it is raised from
    // inside SetActive(true).
    noStructureAsked_ = false;
    TSPacketReader1.SetActive(true);
    // A Minerva recording can open without the event that offers its repair: the reader takes data shorter
    // than its start search from byte 0, and in a longer one a few payload bytes of 0x47 at packet spacing
    // pass for a start. The analysis would then end in "No PIDs found". What follows where the reader
    // stands tells: 0x74 at packet spacing, and not 0x47.
    if (TSPacketReader1.Active() && !noStructureAsked_ && ReadsAsMinerva(TSPacketReader1)) {
        // The handler is called as if the reader had raised the event, so the person gets the same
        // questions in the same order. A yes to going on keeps the reader open; otherwise it is
        // closed and the test below leads to CannotOpen.
        bool goOn = false;
        TSPacketReader1NoTSStructureDetected(TSPacketReader1, goOn);
        if (!goOn)
            TSPacketReader1.SetActive(false);
    }
    if (TSPacketReader1.Active())
        return true;
    CannotOpen();
    return false;
}

// Releases the window and notes why the recording is not open. Three origins are told apart: an
// error text of the reader, a reason the structure question left in outcome_, and neither of the
// two.
void TAnalysisPipeline::CannotOpen()
{
    const QString error = QString::fromStdString(TSPacketReader1.Failure().Why);
    // A dialog comes only with an error text from the reader. After the structure question there
    // may be none, and then the log line does without the part behind the colon.
    if (!error.isEmpty())
        state_.Host().StyledMessageDlg(error, true);
    Log(QStringLiteral("Could not open file ") + fileName_ + (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
    state_.ResetRecordingState();
    Window.Busy = false;
    Changed();
    // A Minerva recording the person sent to the low-level repair is no failed open.
    if (outcome_.End == TAnalysisEnd::MinervaFix)
        return;
    // Reached for a real failure only, since the Minerva end has returned above with its own End
    // and Reason untouched.
    outcome_.End = TAnalysisEnd::CannotOpen;
    // The reader's own error, else what the open found out (no structure of a transport stream).
    if (!error.isEmpty())
        outcome_.Reason = error;
    else if (outcome_.Reason.isEmpty())
        outcome_.Reason = QStringLiteral("Could not open file");
}

// Takes size and packet count from the opened reader into the state and shows them. These values
// can be read only after ActivateReader, and the scans that follow use them as their limits.
void TAnalysisPipeline::ShowOpenedRecording()
{
    TEngineHost& host = state_.Host();
    // A recording counts as the one of the last session by name and size together. StartEndCheck
    // uses the flag to decide whether the stored cut list may come back.
    state_.SameSessionFlag = TLastSession(state_).CheckLastSession(recordingName_, TSPacketReader1.FileSize());
    Window.ProgressBoxShown = true;
    host.SetProgress(0, 100);
    host.ProcessMessages();

    // The size in bytes is what the virtual cuts reckon their end from, so it must be set before
    // GarbageScan can ask for one.
    state_.RecordingSize = TSPacketReader1.FileSize();
    Step(StreamDetailsLabel, StepDone);
    Window.FormatLabel = TSPacketReader1.M2TSMode() ? QStringLiteral("M2TS") : QStringLiteral("TS");
    Step(FormatLabel, StepDone, Window.FormatLabel);
    Window.RawCutterEnabled = true;
    Window.StatusText = recordingName_;
    Changed();
    // PidScan and VideoDetails find the middle of the recording with this count.
    state_.RecordingPacketCount = TSPacketReader1.PacketCount();

    Log(QStringLiteral("File size: ") + Dec(state_.RecordingSize));
    Log(QStringLiteral("Packets  : ") + Dec(state_.RecordingPacketCount));
    Log(QString());
    if (state_.RecordingInfo.Valid)
        Metadata.LogDvbViewerMetadata();
    Log(QString());
}

// Counts the unusable packets at both ends; later scans begin behind the first count and end
// before the second. It returns false only when it has asked for a restart on a virtually cut
// recording. The counts are in packets, the limits of a cut in bytes.
bool TAnalysisPipeline::GarbageScan()
{
    TEngineHost& host = state_.Host();
    TStartEndChecks checks(state_, TSPacketReader1);
    const int64_t depth = TRecordingState::GarbageSearchDepth;

    Log(QStringLiteral("Scanning for TRP fill packets"));
    Step(GarbageScanLabel, StepRunning, Text("ScanningText", "scanning"));
    host.ProcessMessages();
    Progress(Text("SearchingFillerDataText", "Searching for filler data"), 0, depth);

    state_.GarbageAtStart = checks.CountFillPacketsAtStart(depth);
    if (state_.GarbageAtStart > 0)
        Log(QStringLiteral("Found %1 fill packets at start").arg(state_.GarbageAtStart));
    // Given the number of fill packets so that the search for scrambled ones can start behind
    // them; fill packets have to be counted first.
    state_.ScrambledAtStart = checks.CountScrambledPacketsAtStart(state_.GarbageAtStart, depth);
    if (state_.ScrambledAtStart > 0)
        Log(QStringLiteral("Found %1 scrambled packets at start").arg(state_.ScrambledAtStart));

    host.SetProgress(0, state_.PcrResetSearchDepth);
    // With the setting off the counts keep the 0 from ClearScanValues, and the PCR question
    // further down does not come up.
    if (Setting(Setting::EnhancedPCRResetCheck)) {
        Log(QStringLiteral("Scanning for PCR problem packets (start)"));
        state_.PcrGarbageAtStart = checks.FindPcrGarbageAtStart(state_.PcrResetSearchDepth);
    }
    if (state_.PcrGarbageAtStart > 0)
        Log(QStringLiteral("Found %1 PCR garbage packets at start").arg(state_.PcrGarbageAtStart));

    host.SetProgress(0, depth);
    state_.GarbageAtEnd = checks.CountFillPacketsAtEnd(depth);
    if (state_.GarbageAtEnd > 0)
        Log(QStringLiteral("Found %1 fill packets at end").arg(state_.GarbageAtEnd));

    host.SetProgress(0, state_.PcrResetSearchDepth);
    if (Setting(Setting::EnhancedPCRResetCheck)) {
        Log(QStringLiteral("Scanning for PCR problem packets (end)"));
        state_.PcrGarbageAtEnd = checks.FindPcrGarbageAtEnd(state_.PcrResetSearchDepth);
        if (state_.PcrGarbageAtEnd > 0)
            Log(QStringLiteral("Found %1 PCR garbage packets at the end").arg(state_.PcrGarbageAtEnd));
    }

    // One end with PCR garbage is enough. An unattended job trims, a person is asked whether to
    // restart, and a no leaves both ends as they are.
    if (state_.PcrGarbageAtStart > 0 || state_.PcrGarbageAtEnd > 0) {
        if (job_.Unattended()) {
            // No restart without a person: the packets are simply added to the garbage. With 300
            // fill packets and 1,200 PCR garbage packets the scans start behind packet 1,500.
            state_.GarbageAtStart += state_.PcrGarbageAtStart;
            state_.GarbageAtEnd += state_.PcrGarbageAtEnd;
        } else if (Policy.Decide(TQuestion::CorrectPcrProblemsRestart,
                                 Text("PcrProblemsRestartText", "PCR problems detected.\rVirtually cut and reopen stream?"))) {
            Log(QStringLiteral("Fixing PCR problems and restart!"));
            // The start is the byte where the first good packet begins. The end is counted back
            // from the file size: 1,000 garbage packets of 188 bytes take 188,000 bytes off it.
            RestartVirtualCut(BytePosition(state_.PcrGarbageAtStart),
                              state_.RecordingSize - state_.PcrGarbageAtEnd * PacketSize());
            return false;
        } else {
            // The PCR garbage counts are kept but not added to GarbageAtStart and GarbageAtEnd, so
            // those packets remain part of the recording.
            Log(QStringLiteral("Ignore PCR problems!"));
        }
    }

    // PCR garbage is part of this sum only where the unattended branch above has added it.
    const int64_t garbage = state_.GarbageAtStart + state_.GarbageAtEnd;
    if (garbage > 0) {
        StepResult(GarbageScanLabel, TextArg("PacketsFoundText", "%d packets found", garbage));
    } else {
        host.Pause(200);
        // No garbage packets, yet there may be loose bytes in front of the first packet which the
        // reader skipped. They are shown as bytes, as they make no whole packets.
        if (TSPacketReader1.GarbageOffset() > 0)
            StepResult(GarbageScanLabel, TextArg("BytesFoundText", "%d bytes found", TSPacketReader1.GarbageOffset()));
        else
            StepResult(GarbageScanLabel, Text("CleanText", "Clean"));
    }
    // Changes the colour only; the result text set just before stays.
    Step(GarbageScanLabel, StepDone);
    host.ProcessMessages();
    return true;
}

// Collects the PIDs from two samples, one behind the garbage at the start and one in the middle,
// then names the stream type of each PID in the same way. The second sample catches streams that
// are absent at the start. Only a recording without a single PID ends the analysis here.
bool TAnalysisPipeline::PidScan()
{
    TEngineHost& host = state_.Host();
    Log(QString());
    Log(QStringLiteral("Scanning for PIDs"));
    Step(PIDScanLabel, StepRunning, Text("ScanningText", "scanning"));
    host.ProcessMessages();
    Progress(Text("SearchingPidsText", "Searching for PIDs"), 0, 100);
    PidScanner.ScanPids(state_.GarbageAtStart, TRecordingState::PidScanDepth);

    // Half of the usable packets less half of a window puts the second sample around the middle.
    // With 1,000,000 packets, no garbage and a window of 200,000, it would start at 400,000. A
    // recording shorter than the window gives a negative value.
    middlePoint_ = (state_.RecordingPacketCount - state_.GarbageAtStart - state_.GarbageAtEnd) / 2 -
                   TRecordingState::PidScanDepth / 2;
    // The middle is skipped when it would start at or before the first sample. That also covers
    // the negative value of a short recording, which the first sample has read already.
    if (state_.GarbageAtStart < middlePoint_) {
        Progress(Text("SearchingPidsMiddleText", "Searching for PIDs in the middle"), 0, 100);
        PidScanner.ScanPids(middlePoint_, TRecordingState::PidScanDepth);
    }
    Log(QString());
    Log(QStringLiteral("Found %1 different PIDs").arg(state_.FoundPids.Count()));

    // Without PIDs no table can be found or made up, so the run ends here and not in a later pass.
    if (state_.FoundPids.Count() == 0) {
        Step(PIDScanLabel, StepFailed, TextArg("PidsFoundText", "%d PIDs found", 0));
        Log(QStringLiteral("No PIDs found!"));
        Stop(QStringLiteral("No PIDs found!"),
             Text("NoPidsFoundText", "No PIDs found.\rThis is not a valid transport stream!"), false);
        return false;
    }
    Step(PIDScanLabel, StepDone, TextArg("PidsFoundText", "%d PIDs found", state_.FoundPids.Count()));
    host.ProcessMessages();

    if (Metadata.DetectTechnisatRecording(recordingName_)) {
        Log(QStringLiteral("Technisat recording detected"));
        // Added to the label that ShowOpenedRecording set, giving "TS [Technisat]", for instance.
        Window.FormatLabel += QStringLiteral(" [Technisat]");
        StepResult(FormatLabel, Window.FormatLabel);
        // Packets behind a lost sync can be garbage that is no fill packet, so this kind of
        // recording gets a second look at its end once the scans have noted a resync.
        if (state_.LastResyncPacket >= 0) {
            Progress(Text("SearchingFillerDataText", "Searching for filler data"), 0, TRecordingState::GarbageSearchDepth);
            const int64_t n = TStartEndChecks(state_, TSPacketReader1).FindResyncGarbageAtEnd(TRecordingState::GarbageSearchDepth);
            // The larger count wins and the two are not added: with 40 fill packets known and 300
            // found here, the result is 300.
            if (n > state_.GarbageAtEnd) {
                Log(QStringLiteral("Found %1 garbage packets at end").arg(n));
                state_.GarbageAtEnd = n;
            }
            // Rewrites the result of the garbage step, whose sum may have changed since
            // GarbageScan showed it.
            StepResult(GarbageScanLabel, TextArg("PacketsFoundText", "%d packets found",
                                                 state_.GarbageAtStart + state_.GarbageAtEnd));
        }
    }

    // A null pointer stands for no fix and check run; the detection then has no second reader to
    // pass its result to.
    PidScanner.DetectBroadcastStandard(fixCheckRun_ ? &fixCheckRun_->RemuxLoop.RemuxPacketReader : nullptr);
    Log(QString());
    Log(QStringLiteral("Identifying stream types"));
    Progress(Text("SearchingStreamTypesText", "Searching for stream types"), 0, 100);
    // The types are read at the same two places as the PIDs, because a stream found only in the
    // middle shows its type only there.
    PidScanner.IdentifyStreamTypes(state_.GarbageAtStart, 100'000);
    host.SetProgress(0, 100);
    // Unlike the PID sample, this one is not skipped for a short recording: a negative middle is
    // raised to packet 0.
    PidScanner.IdentifyStreamTypes(std::max<int64_t>(middlePoint_, 0), 100'000);
    Log(QString());
    // One entry, its lines ended by CR LF as the table gives them: the log line's own end makes an empty line.
    Log(PidScanner.FoundPidsText());
    Log(QString());
    host.ProcessMessages();
    return true;
}

// Judges the main PID found by the scan and returns false if the analysis has to end or restart.
// It tells apart a main stream that is private data, one that is scrambled throughout, and one
// that starts scrambled and becomes readable later. PtsSeen makes the difference between the last
// two.
bool TAnalysisPipeline::ScrambledRecording()
{
    const TFoundPidList found(state_);
    const int m = found.MainFoundPidIndex();
    // Without a main PID there is nothing to judge, and the programme tables get their chance.
    if (m < 0)
        return true;
    const TFoundPid& main = state_.FoundPids[m];
    // A main stream without scrambled packets and without PES start codes is private data (such as T2-MI): its
    // scrambled share was read from bytes that are no PES header. It is not encrypted, and saying so would
    // mislead; with no PES stream anywhere there is nothing to repair, otherwise the analysis goes on.
    const bool withoutPes = !main.ScrambledStartSeen && !main.CarriesPes;
    if (main.ScrambledShare >= TPidScanner::EncryptedShare && !main.PtsSeen && withoutPes) {
        // Another PID does carry time stamps, so there is something to repair although the largest
        // stream is of no use.
        if (found.CountPtsPids() > 0)
            return true;
        Step(PIDScanLabel, StepFailed);
        const QString reason = QStringLiteral("No PES stream found: PID ") + PidHex4(main.Pid) +
                               QStringLiteral(" carries no PES packets and is not scrambled. Aborted!");
        Log(reason);
        // Neither invalid nor encrypted: the window says what was found, as the log does.
        Stop(reason, Text("NoPesStreamText", "No PES stream found.\rThe main PID carries no PES packets and is not scrambled."),
             true);
        return false;
    }
    // Reached with start codes or a scrambled start seen on the PID. No time stamp could be read
    // anywhere in the samples, so no later point is known from which the stream would be clear.
    if (main.ScrambledShare >= TPidScanner::EncryptedShare && !main.PtsSeen) {
        Step(PIDScanLabel, StepFailed);
        Log(QStringLiteral("Scrambled stream detected. Aborted!"));
        Stop(QStringLiteral("Scrambled stream detected. Aborted!"),
             Text("FileEncryptedText", "File is encrypted.\rProcess aborted!"), true);
        return false;
    }
    // Here time stamps were seen, so part of the stream is readable. Scrambled packets at the
    // start make it worth looking for the place where the clear part begins.
    if (state_.ScrambledAtStart > 0 && main.ScrambledShare >= TPidScanner::EncryptedShare) {
        Log(QStringLiteral("Scrambled stream detected. PID: ") + PidHex4(main.Pid));
        Progress(Text("SearchingValidPesText", "Searching for valid PES packets"), 0, 100);
        // Searched only up to the middle of the recording; a clear part that begins later is not
        // offered as a new start.
        const int64_t p = TStartEndChecks(state_, TSPacketReader1)
                              .FindValidPesStart(main.Pid, state_.GarbageAtStart, state_.RecordingPacketCount / 2);
        // A result of 0 or less gives no place to cut, and the analysis goes on unchanged.
        if (p > 0) {
            if (job_.Unattended()) {
                // The start is only ever moved forward: with 200 garbage packets and clear data
                // from packet 5,000 it becomes 5,000, while a smaller result would bring fill
                // packets back in.
                if (p > state_.GarbageAtStart)
                    state_.GarbageAtStart = p;
            } else if (Policy.Decide(TQuestion::CorrectScrambledProblemsRestart,
                                     Text("ScrambledStartText",
                                          "Stream starts scrambled.\rVirtually cut scrambled part and reopen stream?"))) {
                Log(QString());
                Log(QStringLiteral("REOPEN FILE TRIMMED WITH OFFSET: %1 BYTES").arg(BytePosition(p)));
                Log(QString());
                // The cut keeps the end of the recording: only the garbage at the end goes.
                RestartVirtualCut(BytePosition(p), state_.RecordingSize - state_.GarbageAtEnd * PacketSize());
                return false;
            } else {
                // The packets before p stay in, and the scans go on from the old start.
                Log(QStringLiteral("Ignore scrambled stream problems!"));
            }
        }
    }
    return true;
}

// ---- Programme tables and clocks ------------------------------------------------------------------------------

bool TAnalysisPipeline::ProgrammeTablesAndClocks()
{
    // The order is fixed by what each pass needs: the tables give the PCR PID, the PCR check
    // settles the end of the usable packets, the stream table names the video entry, and the start
    // and end check measures the clock. A Cancelled() stands behind each pass, for the same reason
    // as in OpenAndScan.
    if (!ProgrammeTables() || Cancelled() || !PcrCheck() || Cancelled() || !OutputStreamTable() || Cancelled() ||
        !StartEndCheck() || Cancelled())
        return false;
    // Wraps and jumps come last, because StartEndCheck has to fill ClockStretches first. Neither
    // can end the analysis; they decide whether the clock is patched.
    PcrWrap();
    PcrJumps();
    return true;
}

// Finds the PMT of the programme and builds the new PAT for it. The loop makes at most two rounds.
// The first works with the PATs of the recording, or with a made-up one if there are none. If that
// leads to no PMT, the PAT records are dropped and the second round is forced into making up the
// tables.
bool TAnalysisPipeline::ProgrammeTables()
{
    TEngineHost& host = state_.Host();
    TPatPmtAnalysis tables(state_, TSPacketReader1);
    if (OnChoosePmtDialog)
        tables.OnChoosePmtDialog = [this](TPatPmtAnalysis&, const QStringList& Lines, int& Line) {
            return OnChoosePmtDialog(*this, Lines, Line);
        };
    Log(QStringLiteral("Scanning for PATs"));
    Step(PATScanLabel, StepRunning, Text("ScanningText", "scanning"));
    host.ProcessMessages();
    Progress(Text("SearchingPatsText", "Searching for PATs"), 0, 100);
    tables.ScanPats(TRecordingState::PatScanLimit);

    const TFoundPidList found(state_);
    // Set only when this method chooses the PMT PID itself; -1 means that the PIDs come from the
    // PATs of the recording.
    int32_t pmtPid = -1;
    // pmtOk_ is false at the start of a run. A good PMT leaves by break, the first failure goes
    // round once more, and the second returns false.
    for (int retry = 0; !pmtOk_; ++retry) {
        // True for a recording without a PAT, and again in the second round, where the records
        // have just been cleared.
        if (state_.PatRecords.Count() < 1) {
            pmtPid = -1;
            // Exactly one PMT is clear enough to point a new PAT at it. With several, no choice
            // can be made here and the search for a free PID follows.
            if (found.CountPmtTypedPids() == 1) {
                pmtPid = found.FirstPmtTypedPid();
                state_.PatCreationMode = true;
                Log(QString());
                Log(QStringLiteral("No valid PAT found!"));
                Log(QStringLiteral("--- PAT creation mode ---"));
                Log(QStringLiteral("Creating new PAT for PMT PID ") + PidHex4(pmtPid));
                tables.TSPatReader_Scan.BuildSingleProgramPAT(1, static_cast<uint16_t>(pmtPid),
                                                              state_.DefaultTransportStreamId);
                // The made-up PAT goes through the handler for received PATs, so from here on it
                // is treated like one read from the recording.
                tables.TSPatReader_ScanPatReceived(tables.TSPatReader_Scan);
                Log(QString());
            }
            if (pmtPid == -1) {
                // Three candidates are tried in turn and the first PID that the recording does not
                // use is taken. If 0xB1 occurs and 0x78 does not, 0x78 becomes the PMT PID. If all
                // three occur, pmtPid stays -1, no PAT is made and the test below ends the
                // analysis.
                int32_t free = 0xB1;
                if (state_.IsFoundPid(free))
                    free = 0x78;
                if (state_.IsFoundPid(free))
                    free = 0x14;
                if (!state_.IsFoundPid(free)) {
                    pmtPid = free;
                    // Steers the branch further down: the PMT has to be built too, as there is
                    // none in the recording to scan for.
                    state_.PatPmtCreationMode = true;
                    Log(QString());
                    Log(QStringLiteral("No valid PAT found!"));
                    Log(QStringLiteral("--- PAT/PMT creation mode ---"));
                    Log(QStringLiteral("Creating new PAT for PMT PID ") + PidHex4(pmtPid));
                    // The new PID is entered among the found ones, so that the recording's list
                    // knows it as a PMT and not as a free PID.
                    TFoundPidList(state_).AddFoundPid(pmtPid, 1, QStringLiteral("PMT"));
                    tables.TSPatReader_Scan.BuildSingleProgramPAT(1, static_cast<uint16_t>(pmtPid),
                                                                  state_.DefaultTransportStreamId);
                    tables.TSPatReader_ScanPatReceived(tables.TSPatReader_Scan);
                    Log(QString());
                }
            }
        }
        tables.LogPatSummary();
        // Neither a PAT from the recording nor a made-up one: without a PMT PID nothing further
        // can be looked up.
        if (state_.PatRecords.Count() < 1) {
            Step(PATScanLabel, StepFailed, Text("NoValidPatText", "No valid PAT found!"));
            Log(QStringLiteral("No valid PAT found!"));
            Stop(QStringLiteral("No valid PAT found!"), Text("NoValidPatText", "No valid PAT found!"), true);
            return false;
        }
        Step(PATScanLabel, StepDone, Text("OkText", "OK"));
        host.ProcessMessages();

        if (state_.PatPmtCreationMode) {
            Step(PMTScanLabel, StepRunning, Text("ScanningText", "scanning"));
            Log(QStringLiteral("Creating new PMT PID ") + PidHex4(pmtPid));
            host.ProcessMessages();
            // A PMT has to name the PID that carries the clock, so without any PCR PID none can be
            // built.
            if (found.CountPcrPids() < 1) {
                Step(PMTScanLabel, StepFailed, Text("PcrMissingText", "PCR missing!"));
                Log(QStringLiteral("PMT could not be build because of missing PCR!"));
                Stop(QStringLiteral("PMT could not be build because of missing PCR!"), Text("PcrMissingText", "PCR missing!"),
                     true);
                return false;
            }
            // A failure ends the analysis at once. There is no further round, as this was already
            // the way out for missing tables.
            if (!tables.BuildSelfmadePmt(pmtPid)) {
                Step(PMTScanLabel, StepFailed, Text("PmtInvalidText", "PMT invalid or missing!"));
                Log(QStringLiteral("New PMT could not be created!"));
                Stop(QStringLiteral("New PMT could not be created!"),
                     Text("PmtInvalidText", "PMT invalid or missing!") + QStringLiteral("\r") +
                         Text("NewPmtNotCreatedText", "New PMT could not be created"),
                     true);
                return false;
            }
            Window.NewPmtLabel = true;
            pmtOk_ = true;
        } else {
            // PATs that name no PMT PID leave pmtOk_ false, which leads to the rebuild below like
            // a PMT that cannot be read.
            if (state_.PmtPids.Count() > 0) {
                Log(QStringLiteral("Scanning for PMTs"));
                Step(PMTScanLabel, StepRunning, Text("ScanningText", "scanning"));
                host.ProcessMessages();
                tables.ScanPmts(TRecordingState::PmtScanLimit);
                pmtOk_ = tables.ChoosePmt();
            }
            // Asked only for a PMT read from the recording; one built here is not checked against
            // the found streams again.
            if (pmtOk_ && tables.FindStreamsMissingInPmt() > 0) {
                if (Policy.Decide(TQuestion::AdditionalStreamsAddToPmt,
                                  Text("AdditionalStreamsText", "Additional streams detected, that are not listed in "
                                                                "the stream table (PMT).") +
                                      QStringLiteral("\r\n") + Text("AddEntriesText", "Add entries?"))) {
                    Log(QStringLiteral("Adding additional streams to PMT"));
                    tables.AddMissingStreamsToPmt();
                } else {
                    Log(QStringLiteral("Ignore additional stream!"));
                }
            }
        }
        if (pmtOk_) {
            Step(PMTScanLabel, StepDone, Text("OkText", "OK"));
            // The number from the chosen PMT goes into the new PAT below and into the PMT packets
            // in OutputStreamTable, so both tables name the same programme.
            state_.ProgramNumber = pmt_.ProgramNumber();
            break;
        }
        if (retry == 0) {
            Log(QStringLiteral("PMT missing warning!"));
            Log(QStringLiteral("Trying to rebuild!"));
            // The PMT PIDs the PATs named are no PMT after all: the second round makes one up.
            for (int32_t pid : state_.PmtPids)
                TFoundPidList(state_).SetPmtPlaceholderName(pid);
            if (pmtPid >= 0)
                TFoundPidList(state_).SetPmtPlaceholderName(pmtPid);
            // An empty record list is what sends the second round into the branch that makes up a
            // PAT.
            state_.PatRecords.Clear();
            continue;
        }
        // The second round has failed as well, and there is no third way to get a PMT.
        Step(PMTScanLabel, StepFailed, Text("PmtInvalidText", "PMT invalid or missing!"));
        Log(QStringLiteral("PMT missing error!"));
        Stop(QStringLiteral("PMT missing error!"), Text("PmtInvalidText", "PMT invalid or missing!"), true);
        return false;
    }

    host.ProcessMessages();
    Step(PATRebuildLabel, StepRunning, Text("ScanningText", "scanning"));
    host.ProcessMessages();
    patOk_ = tables.BuildNewPat(pmt_.PID(), state_.ProgramNumber);
    if (!patOk_) {
        Step(PATRebuildLabel, StepFailed, Text("NewPatInvalidText", "New PAT invalid"));
        Log(QStringLiteral("New PAT invalid!"));
        // The last argument keeps the log window from being brought up; the dialog alone tells of
        // the end.
        Stop(QStringLiteral("New PAT invalid!"), QStringLiteral("New PAT invalid!"), true, false);
        return false;
    }
    Step(PATRebuildLabel, StepDone, Text("OkText", "OK"));
    // The window marks the PAT as new only if the recording had none to use, although the output
    // PAT is rebuilt in every case.
    Window.NewPatLabel = state_.PatPmtCreationMode || state_.PatCreationMode;
    Changed();
    host.ProcessMessages();
    // The teletext pages of the rebuilt PMT, for the patch dialog and the run.
    PatchTables.CollectTeletextDescriptors();
    // The result is only kept here. PcrCheck looks at it and ends the analysis when the PCR PID is
    // missing.
    pcrOk_ = tables.CheckPcrPid();
    return true;
}

// Looks for breaks in the clock and, if the setting asks for it, in the video time stamps. A
// missing PCR PID ends the analysis. Other problems lead to a question, and a refused one lets the
// analysis go on with the recording as it is.
bool TAnalysisPipeline::PcrCheck()
{
    TEngineHost& host = state_.Host();
    TClockLists clocks(state_, TSPacketReader1);
    Step(PCRCheckLabel, StepRunning, Text("CheckingText", "checking"));
    host.ProcessMessages();
    pcrProblemsIgnored_ = false;

    if (pcrOk_) {
        int64_t n = 0;
        try {
            // A fault in this probe counts as nothing found: it only offers a better end and
            // should not cost the whole analysis.
            n = TStartEndChecks(state_, TSPacketReader1).FindPcrDiscontinuityAtEnd(pmt_.PcrPid());
        } catch (const std::exception&) {
            n = 0;
        }
        if (n > 0) {
            if (Policy.Decide(TQuestion::CorrectPcrProblemAtTheEnd,
                              Text("PcrProblemAtEndText",
                                   "PCR problem at the end of the stream detected.\rCut the end of the stream?"))) {
                // 200 packets more than the break itself are given up. A break 1,000 packets
                // before the end adds 1,200 to the garbage there.
                state_.GarbageAtEnd += n + 200;
                Log(QStringLiteral("Fixing PCR problem at the end of the stream!"));
            } else {
                Log(QStringLiteral("Ignore PCR problem at the end of the stream!"));
            }
        }

        Progress(Text("BuildingPcrListText", "Building PCR list"), 0, 100);
        clocks.BuildPcrList(TClockLists::PcrListSamples, pmt_.PcrPid());
        // One wrap of the clock is normal in a long recording; anything beyond it is treated as a
        // problem.
        if (!clocks.HasSinglePcrWrap()) {
            // Offering to abort makes sense only for joined files, where a wrong order or a
            // missing part is the likely cause. A single recording goes straight on.
            if (state_.MultiFileMode &&
                Policy.Decide(TQuestion::AbortOnPcrProblemsInMerge,
                              Text("PcrProblemsMergeText", "PCR problems detected. Maybe the stream is not correctly "
                                                           "merged.\rTry to use the FileMerger!\rAbort?"))) {
                Log(QStringLiteral("PCR problems found in the stream!"));
                Log(QStringLiteral("Processing aborted!"));
                Step(PCRCheckLabel, StepFailed, Text("PcrProblemsFoundText", "PCR problems found"));
                // No message and no log window, since the person has just chosen to abort.
                Stop(QStringLiteral("PCR problems found in the stream!"), QString(), true, false);
                return false;
            }
            Log(QStringLiteral("PCR problems found in the stream!"));
            Log(QStringLiteral("Ignore problems!"));
            // Not final: StartEndCheck takes it back if the clock turns out to be in order once
            // its stretches are joined.
            pcrProblemsIgnored_ = true;
        }

        if (Setting(Setting::SearchForScrambledAreas)) {
            Progress(Text("BuildingPtsListText", "Building video PTS list"), 0, 30);
            TVideoPtsSearchResult result;
            // A false result together with at least one entry means that time stamps were there
            // and then stopped. A stream with no entry at all gives no place for a cut, so nothing
            // is asked.
            if (!clocks.BuildVideoPtsList(TClockLists::VideoPtsListSamples, result, pmt_) &&
                state_.VideoPtsList.Count >= 1) {
                // A million packets without a time stamp, 188 MB at 188 bytes each, is taken for a
                // stream that is no longer there. Shorter gaps are taken for scrambled areas
                // within it.
                if (result.MissedPackets >= 1'000'000) {
                    Window.VideoPanelHint = Text("StreamNotAvailableHintText",
                                                 "This stream is not available over the complete length of the movie");
                    Changed();
                    if (Policy.Decide(TQuestion::CutOutMissingVideoAreas,
                                      Text("MissingVideoAreasText", "Missing video stream areas detected. Maybe the "
                                                                    "stream is not correctly recorded.\rTry to cut out "
                                                                    "the missing areas?"))) {
                        Log(QStringLiteral("Video stream interruption found in stream!"));
                        Log(QStringLiteral("Cut out scrambled parts"));
                        Log(QStringLiteral("Fixing video PTS problems and restart!"));
                        // Keeps the part from the first usable packet up to the last one with a
                        // video time stamp. Unlike the cut in GarbageScan, the end is a packet
                        // position and is not counted back from the file size.
                        RestartVirtualCut(BytePosition(state_.GarbageAtStart), BytePosition(result.LastPtsPacket));
                        return false;
                    }
                    Log(QStringLiteral("Video stream interruption found in stream!"));
                    Log(QStringLiteral("Ignore problems!"));
                } else if (Policy.Decide(TQuestion::CutOutScrambledAreas,
                                         Text("ScrambledAreasText", "Scrambled stream areas detected. Maybe the stream "
                                                                    "is not correctly decrypted.\rTry to cut out the "
                                                                    "scrambled areas?"))) {
                    Log(QStringLiteral("Scrambled parts found in stream!"));
                    Log(QStringLiteral("Cut out scrambled parts"));
                    // Only noted here. DetectAreas looks for the areas once the time line exists,
                    // and HandOver keeps the cut button off because of it.
                    cutScrambledAreas_ = true;
                } else {
                    Log(QStringLiteral("Scrambled parts found in stream!"));
                    Log(QStringLiteral("Ignore problems!"));
                }
            }
        }
        // Highlight keeps the step apart from a clean one without marking it as failed, since the
        // analysis goes on.
        Step(PCRCheckLabel, pcrProblemsIgnored_ ? StepHighlight : StepDone,
             pcrProblemsIgnored_ ? Text("PcrProblemsFoundText", "PCR problems found") : Text("OkText", "OK"));
        Log(QStringLiteral("PCR PID is ") + PidHex4(state_.PcrPid));
        return true;
    }
    Step(PCRCheckLabel, StepFailed, Text("PcrPidMissingText", "PCR PID is missing"));
    Log(QStringLiteral("PCR PID is missing in stream!"));
    Stop(QStringLiteral("PCR PID is missing in stream!"), Text("PcrPidMissingText", "PCR PID is missing"), true);
    return false;
}

// Turns the PMT entries into statistics records and stream slots, then builds the packets of both
// output tables. The first video entry becomes the main one; later passes reach it through
// VideoEntryIndex.
bool TAnalysisPipeline::OutputStreamTable()
{
    TEngineHost& host = state_.Host();
    TStreamSlots& streams = state_.StreamSlots;
    Progress(Text("PmtRebuildProgressText", "PMT rebuild"), 0, 100);
    // Checked before any slot is filled, so a table that is too long leaves no half-filled panels
    // behind.
    if (pmt_.PMTEntryCount() > MaxPmtEntries) {
        Log(QStringLiteral("Too many PMT-Entries"));
        Stop(QStringLiteral("Too many PMT-Entries"), Text("TooManyPmtEntriesText", "Too many PMT-Entries"), true, false);
        return false;
    }
    // The loop adds one record per PMT entry and stores the entry's index in it, so records from
    // before would point to the wrong entries.
    state_.PidStatistics.Clear();
    for (int i = 0; i < pmt_.PMTEntryCount(); ++i) {
        const TTSPmtEntry& entry = pmt_.PMTEntries(i);
        const int32_t pid = static_cast<int32_t>(entry.PID);
        TPidStatistics* record = state_.PidStatistics.Add();
        record->Pid = pid;
        record->PmtEntry = i;
        state_.AddStreamPid(pid);
        const TPmtStreamEntry facts = TPmtStreamEntry::Of(entry);
        // The stream type counts as well as the flag, so an entry of a video type is taken as
        // video even if the flag is not set.
        if (entry.IsVideo || TTSPmtReader::IsVideoType(static_cast<int>(entry.StreamType))) {
            if (state_.VideoEntryIndex == -1) {
                state_.VideoEntryIndex = i;
                // H.264 and MPEG-2 have readers for the elementary stream itself. Other codecs are
                // handled on the packet and PES layers, which the panel text shows.
                const bool esReader = entry.StreamType == StreamTypes::AvcVideo || entry.StreamType == StreamTypes::Mpeg2Video;
                streams.VideoPanel.Codec = streams.CodecName(static_cast<int>(entry.StreamType), ak_None, tk_None);
                streams.VideoPanel.PidText = TStreamSlots::PidText(pid);
                streams.VideoPanel.Hint = TStreamSlots::StreamHintDetails(facts);
                streams.VideoPanel.LayerText = esReader ? QStringLiteral("TS,PES,ES") : QStringLiteral("TS,PES");
                streams.EnableVideoPanel(true);
            }
            record->Video = true;
            // Counts further video entries as well, though only the first gets the panel.
            // RadioMode is derived from this count below.
            ++state_.VideoStreamCount;
        } else if (entry.IsAudio) {
            // A slot is given only while one is free and the PID has none yet. An entry without a
            // slot still keeps its statistics record and its place in the PMT.
            if (streams.AudioStreamCount < StreamSlotCount && !streams.IsAudioPID(pid))
                streams.AssignAudioStream(streams.AudioStreamCount, facts);
            record->Audio = true;
        } else if (entry.IsText) {
            // The same rule as for audio: a full table or a repeated PID takes no new slot.
            if (streams.TextStreamCount < StreamSlotCount && !streams.IsTextPID(pid))
                streams.AssignTextStream(streams.TextStreamCount, facts);
            record->Text = true;
        }
    }

    host.SetProgress(33, 100);
    pat_.BuildPATPacket();
    Log(QString());
    Log(QStringLiteral("Created PAT:"));
    Log(TPatPmtAnalysis::PatLogText(pat_, 0));
    Log(QString());

    host.SetProgress(66, 100);
    Step(PMTRebuildLabel, StepRunning, Text("CheckingText", "checking"));
    host.ProcessMessages();
    // The PMT packets must carry the programme number under which the new PAT lists them, so it is
    // set before they are built.
    pmt_.SetProgramNumber(state_.ProgramNumber);
    if (!pmt_.BuildPMTPackets()) {
        Log(QString());
        Log(QStringLiteral("New PMT could not be created!"));
        Step(PMTRebuildLabel, StepFailed, Text("CreatingPmtFailedText", "Creating PMT failed"));
        Stop(QStringLiteral("New PMT could not be created!"), QStringLiteral("New PMT could not be created!"), true);
        return false;
    }
    Log(QString());
    Log(QStringLiteral("Created PMT:"));
    host.SetProgress(100, 100);
    Log(TPatPmtAnalysis::PmtLogText(pmt_, 0));
    Log(QString());
    Step(PMTRebuildLabel, StepDone, Text("OkText", "OK"));
    // No video entry at all makes the recording a radio one: VideoDetails then leaves out the
    // frame scan, and the PCR range test in StartEndCheck does not apply.
    state_.RadioMode = state_.VideoStreamCount < 1;
    return true;
}

// Measures the first and last clock value, the duration and the distance between clock and video,
// and sets up the time line from them. Steps depend on each other: the first PCR fixes where the
// clock stretches begin, the stretches put later values on one continued clock, and the duration
// needs both ends on that clock. Failures note their end and return false.
bool TAnalysisPipeline::StartEndCheck()
{
    TEngineHost& host = state_.Host();
    TClockLists clocks(state_, TSPacketReader1);
    TStreamStartTimes times(state_, TSPacketReader1, &Policy);
    Progress(Text("StartEndCheckProgressText", "Start/End check"), 0, 100);
    Step(StartEndCheckLabel, StepRunning, Text("ScanningText", "scanning"));
    host.ProcessMessages();

    // Filled by the search: the packet where the run begins that the first PCR belongs to, and the
    // packet of that PCR itself.
    int64_t runStart = 0;
    int64_t firstPcrPacket = -1;
    state_.FirstPcr = clocks.FindFirstPcr(pmt_.PcrPid(), runStart, firstPcrPacket, TRecordingState::PcrSearchLimit,
                                          state_.GarbageAtStart + 1);
    // Above 0, the packets before it belong to another clock. The reader is then told to start
    // here, and HandOver leaves cutting switched off.
    state_.FirstValidPacketIndex = runStart;
    state_.FirstPcrPacketIndex = firstPcrPacket;
    if (state_.FirstPcr < 0) {
        Log(QString());
        Log(QStringLiteral("First PCR not found!"));
        Step(StartEndCheckLabel, StepFailed, Text("FirstPcrFailedText", "Finding first PCR failed"));
        Stop(QStringLiteral("First PCR not found!"), QStringLiteral("First PCR not found!"), true);
        return false;
    }
    host.ProcessMessages();
    const int32_t videoPid = times.VideoPid();
    times.MeasureStreamOffsets(videoPid, TRecordingState::PtsSearchLimit);

    if (state_.FirstValidPacketIndex > 0) {
        Policy.ShowMessage(TQuestion::WrongStartPcr,
                           Text("WrongStartPcrText", "Wrong start PCR detected. Please fix the stream first!"));
        // Told to the reader after the message, so that the scans below leave out what lies in
        // front of the valid run.
        TSPacketReader1.SetFirstValidPacket(state_.FirstValidPacketIndex);
    }
    // A PCR counts at 27 MHz and a PTS at 90 kHz, so one is 300 times the other. Multiplying back
    // drops the part below one PTS step: 1,000 becomes 3 and then 900. Both members then stand for
    // exactly the same moment.
    state_.FirstPcr90k = state_.FirstPcr / 300;
    state_.FirstPcr = state_.FirstPcr90k * 300;
    host.ProcessMessages();
    // From the run the first PCR begins: the stretches and the continued clock that every later value is on.
    clocks.FindClockStretches(pmt_.PcrPid(), state_.FirstValidPacketIndex > 0 ? state_.FirstValidPacketIndex
                                                                                 : std::max<int64_t>(state_.FirstPcrPacketIndex, 0));
    // Runs after the stretches are found, as it uses them to rewrite the collected PCR list as one
    // rising clock.
    clocks.ContinuePcrList();
    if (Cancelled())
        return false;
    // Parts joined end to end step the clock back: on the continued clock the PCR check's problems are gone.
    if (pcrProblemsIgnored_ && state_.ClockStretches.HasJumps() && clocks.HasSinglePcrWrap()) {
        // The problem noted in PcrCheck came from the joins alone, so the highlighted step goes
        // back to done.
        pcrProblemsIgnored_ = false;
        Step(PCRCheckLabel, StepDone, Text("OkText", "OK"));
    }

    // Fills the first and last PTS values that the lines below read from times; they mean nothing
    // before this call.
    times.ScanStreamPtsRanges(TRecordingState::StartCheckDepth);
    state_.StartVideoPts = times.FirstVideoPts();
    Log(QStringLiteral("First video PTS is %1 %2").arg(times.FirstVideoPts()).arg(ToolkitText(PtsToTimeText(times.FirstVideoPts()))));
    Log(QStringLiteral("Last video PTS  is %1 %2").arg(times.LastVideoPts()).arg(ToolkitText(PtsToTimeText(times.LastVideoPts()))));
    Log(QString());
    int32_t pid = 0;
    state_.FirstPts = times.FirstPtsOfPid(pid);
    const int64_t latestLastPts = times.LatestLastPts(pid);
    state_.LatestFirstDts = times.LatestFirstDts();

    host.SetProgress(50, 100);
    int64_t lastPcrPacket = -1;
    state_.LastPcr = clocks.FindLastPcr(pmt_.PcrPid(), TRecordingState::PcrSearchLimit, &lastPcrPacket);
    // The value is moved onto the continued clock of its stretch, so it can be compared with the
    // first PCR even after a jump. -1 is tested first, since shifting the marker would make it
    // look like a clock value.
    if (state_.LastPcr != -1)
        state_.LastPcr = state_.ClockStretches.ContinuedPcr(lastPcrPacket, state_.LastPcr);
    if (state_.LastPcr == -1) {
        Log(QStringLiteral("Last PCR not found! Using last PTS instead!"));
        // Without a last PTS either there is no end clock: -1 x 300 taken as one made the recording end
        // before it began, and the run kept nothing.
        if (latestLastPts < 0) {
            Log(QString());
            Log(QStringLiteral("Last PCR not found!"));
            Step(StartEndCheckLabel, StepFailed, Text("LastPcrFailedText", "Finding last PCR failed"));
            Stop(QStringLiteral("Last PCR not found!"), QStringLiteral("Last PCR not found!"), true);
            return false;
        }
        // The last PTS stands in for the clock. It is treated as lying at the last packet, put on
        // the continued clock and brought to 27 MHz: 900,000, which is 10 seconds, becomes
        // 270,000,000.
        state_.LastPcr = state_.ClockStretches.ContinuedPts(TSPacketReader1.PacketCount() - 1, latestLastPts) * 300;
    }
    state_.LastPcr90k = state_.LastPcr / 300;
    Log(QStringLiteral("First PCR  is %1 %2").arg(state_.FirstPcr).arg(ToolkitText(PcrToTimeText(state_.FirstPcr))));
    Log(QStringLiteral("Last PCR  is %1 %2").arg(state_.LastPcr).arg(ToolkitText(PcrToTimeText(state_.LastPcr))));

    // Needs the first and last clock value from above, both on the continued clock.
    state_.VideoDuration = clocks.ComputeVideoDuration();
    const QString duration = ToolkitText(PtsToTimeText(state_.VideoDuration));
    Log(QStringLiteral("Duration of video stream is %1 %2").arg(state_.VideoDuration).arg(duration));
    Window.DurationText = duration;
    Window.CutDurationText.clear();
    state_.TimeLineVideoDuration = state_.VideoDuration;
    // Nothing is trimmed until the cut-point alignment says otherwise: a trim end of 0 would cut the
    // whole recording off after its first packets.
    state_.TrimStartPts = 0;
    state_.TrimEndPts = state_.VideoDuration;

    // Position 0 of the time line stands for the video's start; without a video PTS, for the first PCR.
    // The cut-point alignment turns slice positions into clock values with it.
    state_.TimeLineStartPts = times.FirstVideoPts() > 0 ? times.FirstVideoPts() : state_.FirstPcr90k;
    // The clock stretches take the same zero point as the time line, so that a position means the
    // same moment in both.
    state_.ClockStretches.SetOrigin(state_.TimeLineStartPts);
    timeLine_.ClearSlices();
    // The duration is in 90 kHz steps while the time line counts in PCR units, hence the factor
    // 300.
    timeLine_.SetMaxPCR(state_.VideoDuration * 300);
    // The first source that applies fills the time line: the list of a batch job, the requested
    // error areas, the list of the last session, or one slice over the whole length.
    // cutListLoaded_ makes DetectAreas align the cut points later, even if no detection has found
    // anything.
    if (state_.BatchJobRunning && LoadCutList) {
        cutListLoaded_ = LoadCutList(*this, TCutListSource::BatchJob);
    } else if (state_.ErrorAreaCuttingRequested) {
        // The hook of the window goes first; without one the pipeline loads the list itself.
        cutListLoaded_ = LoadCutList ? LoadCutList(*this, TCutListSource::ErrorAreas) : LoadErrorAreaCutList();
        Log(cutListLoaded_ ? QStringLiteral("Error areas added to cutting list")
                           : QStringLiteral("Adding error areas to cutting list failed"));
    } else if (state_.SameSessionFlag && !Unattended()) {
        // The window goes on where the person left the recording; an unattended job takes it whole, whatever
        // an earlier session left in the settings.
        cutListLoaded_ = LoadCutList ? LoadCutList(*this, TCutListSource::LastSession)
                                     : TLastSession(state_).LoadLastCuttingList(timeLine_, timeLine_,
                                                                                QString::fromLatin1(Last::Last_CuttingList));
    } else {
        // With no list to take over, one slice from the first to the last position keeps the whole
        // recording.
        timeLine_.NewSlice(QStringLiteral("1"), timeLine_.MinPCR(), timeLine_.MaxPCR());
    }

    // Measured close to the first PCR. The result is clock minus time stamp in 90 kHz steps, so it
    // is negative when the video's PTS lies ahead of the clock.
    state_.PcrPtsGap = times.MeasureVideoPcrOffset(videoPid, state_.FirstPcrPacketIndex,
                                                   state_.FirstPcrPacketIndex + TRecordingState::StartCheckDepth);
    if (state_.PcrPtsGap == -1) {
        // The measurement gave nothing, so the first PCR is set against the start PTS of the
        // video: 900,000 minus 945,000 gives -45,000, which is 500 ms. The arrow in the log line
        // marks a value gained this way.
        state_.PcrPtsGap = state_.FirstPcr / 300 - times.VideoStartPts();
        Log(QStringLiteral("Video PCR to PTS difference %1 ms <-").arg(PtsToMs(state_.PcrPtsGap)));
    } else {
        Log(QStringLiteral("Video PCR to PTS difference %1 ms").arg(PtsToMs(state_.PcrPtsGap)));
    }

    // More than 30 seconds in either direction is no normal buffering distance. Radio recordings
    // are let through, as there is no video PTS to compare with.
    if (std::abs(PtsToMs(state_.PcrPtsGap)) > 30'000 && !state_.RadioMode) {
        // A batch ends here: neither a rebuilt clock nor a stop leaves a recording that the batch
        // could go on with.
        state_.BatchJobRunning = false;
        Log(QString());
        Log(GeneralWarning(QStringLiteral("PCR out of range !")));
        host.EndProgress();
        const bool english = EnglishInterface();
        Step(StartEndCheckLabel, StepFailed, english ? QStringLiteral("PCR error") : Text("PcrErrorText", "PCR error"));
        const QString question = english ? QStringLiteral("PCR out of range.\rTry to realign PCR?")
                                         : Text("PcrOutOfRangeText", "PCR out of range") + QStringLiteral("\r") +
                                               Text("AdjustPcrText", "Try to realign PCR?");
        if (Policy.Decide(TQuestion::RealignPcr, question)) {
            host.ShowText();
            // The rebuild runs outside this class and gets its shift in 27 MHz units. With the
            // clock 9,000,000 steps (100 seconds) ahead, the offset is -(9,000,000 +
            // PcrRebuildLead) x 300, which takes the gap back and leaves the lead.
            outcome_.End = TAnalysisEnd::PcrRebuilder;
            outcome_.FileName = recordingName_;
            // One lead whatever the interface language: the rebuilt PCR must not depend on it.
            outcome_.PcrRebuildOffset = (-state_.PcrPtsGap - PcrRebuildLead) * 300;
            outcome_.Reason = QStringLiteral("PCR out of range");
            // The recording is closed and its state emptied, because the rebuild works on the file
            // itself and the values found so far will no longer fit it.
            TSPacketReader1.SetActive(false);
            state_.ResetRecordingState();
        } else {
            Stop(GeneralWarning(QStringLiteral("PCR out of range !")),
                 english ? QStringLiteral("PCR out of range. Aborted")
                         : Text("PcrOutsidePtsText", "PCR values outside the range of the PTS values") +
                               QStringLiteral("\r") + Text("ProcessAbortedText", "Process aborted!"),
                 true);
        }
        return false;
    }

    host.SetProgress(100, 100);
    // Comes only after the range test, so the corrections are not reckoned from a clock that does
    // not belong to the video.
    times.ComputeTimeBaseCorrections(videoPid);
    Log(times.DelayText(videoPid));
    // A clock that gives no length is no start and end found: the time line has nothing to show.
    if (state_.VideoDuration > 0)
        Step(StartEndCheckLabel, StepDone, Text("OkText", "OK"));
    else
        Step(StartEndCheckLabel, StepFailed, Text("NoDurationText", "Duration unknown"));
    return true;
}

// Puts the error areas on top of the cut list of the last session. Whether there was such a list
// does not matter, so the result of the first load is not looked at; the return value says only
// whether areas were added.
bool TAnalysisPipeline::LoadErrorAreaCutList()
{
    TLastSession session(state_);
    session.LoadLastCuttingList(timeLine_, timeLine_, QString::fromLatin1(Last::Last_CuttingList));
    const bool added = session.AddErrorAreasToTimeline(timeLine_, QString::fromLatin1(Last::Last_ErrorAreasCuttingList));
    // The areas are cut once: a later open of the recording starts without them.
    state_.Settings().Delete(LastKey, Last::Last_ErrorAreasFilename);
    state_.Settings().Delete(LastKey, Last::Last_ErrorAreasCuttingList);
    return added;
}

// Straightens the PCR list after a wrap and settles whether the output clock is patched. The PCR
// base has 33 bits at 90 kHz and therefore starts again at 0 after about 26.5 hours, which can
// fall into any recording.
void TAnalysisPipeline::PcrWrap()
{
    if (!state_.PcrWrapDetected)
        return;
    // Done whatever the answer below is: the analysis needs a rising list even if the output keeps
    // its wrap.
    TClockLists(state_, TSPacketReader1).UnwrapPcrList();
    // A mode other than 0 was chosen before and is kept without a question. A batch job takes the
    // patch without asking, and a no leaves the 0.
    if (state_.TimerPatchMode == 0) {
        if (state_.BatchJobRunning)
            state_.TimerPatchMode = 1;
        else if (Policy.Decide(TQuestion::PatchPcrWrap,
                               Text("PcrWrapText", "PCR wrap around detected!") + QStringLiteral("\r") +
                                   Text("PcrWrapTroubleText", "PCR wraps can cause trouble with some players!") +
                                   QStringLiteral("\r") +
                                   Text("PatchPcrWrapText", "Patch timer to remove wrap (recommended) ?")))
            state_.TimerPatchMode = 1;
    }
    Log(state_.TimerPatchMode == 0 ? QStringLiteral("Ignore PCR wrap") : QStringLiteral("Remove PCR wrap"));
}

// Decides whether the parts between clock jumps are joined in the output. It starts from false, so
// a recording without jumps carries no answer over from before.
void TAnalysisPipeline::PcrJumps()
{
    state_.JoinClockStretches = false;
    if (!state_.ClockStretches.HasJumps())
        return;
    // A batch job joins without asking, because the second half of the condition is then not
    // evaluated.
    state_.JoinClockStretches =
        state_.BatchJobRunning ||
        Policy.Decide(TQuestion::PatchPcrJumps, Text("PcrJumpsText", "PCR jumps detected!") + QStringLiteral("\r") +
                                                    Text("PcrJumpsTroubleText", "PCR jumps can cause trouble with some players!") +
                                                    QStringLiteral("\r") +
                                                    Text("PatchPcrJumpsText", "Patch timer to join the parts (recommended) ?"));
    Log(state_.JoinClockStretches ? QStringLiteral("Join PCR jumps") : QStringLiteral("Ignore PCR jumps"));
}

// ---- Details, detection, hand-over ----------------------------------------------------------------------------

void TAnalysisPipeline::DetailsAndHandOver()
{
    // Detection comes near the end, because it needs the video format and the audio mode changes
    // from the details, and the cut list file that StreamTableAdjustments loads. A cancel in
    // between ends the run before HandOver can switch on the buttons for the fix.
    VideoDetails();
    if (Cancelled())
        return;
    AudioDetails();
    if (Cancelled())
        return;
    StreamTableAdjustments();
    Teletext();
    if (Cancelled())
        return;
    DetectAreas();
    if (Cancelled())
        return;
    HandOver();
}

// Returns the PID of the main video entry, or -1 if there is none or the index lies outside the
// present table. Callers must expect the -1 and test for it, as ScanFrameTypes does.
int TAnalysisPipeline::VideoPid() const
{
    if (state_.VideoEntryIndex < 0 || state_.VideoEntryIndex >= pmt_.PMTEntryCount())
        return -1;
    return static_cast<int>(pmt_.PMTEntries(state_.VideoEntryIndex).PID);
}

// Reads the format of the main video stream, sets the patches that follow from it and looks at the
// frame types in the middle of the recording. A format that cannot be read is no reason to stop:
// the step is done and later passes go by VideoFormat.Kind.
void TAnalysisPipeline::VideoDetails()
{
    TEngineHost& host = state_.Host();
    Progress(Text("VideoDetailsScanText", "Video details scan"), 0, 100);
    TPmtWritePass(state_).LogImportedPids();
    Step(VideoDetailScanLabel, StepRunning, Text("ScanningText", "scanning"));
    host.ProcessMessages();

    // No video entry marks the step as failed but not the analysis, as a radio recording is a
    // valid input.
    if (state_.VideoEntryIndex < 0) {
        Step(VideoDetailScanLabel, StepFailed, Text("NoVideoInPmtText", "No video stream in PMT"));
        Log(QStringLiteral("No video stream found in PMT"));
        Window.RadioModeLabel = state_.RadioMode;
        Changed();
    } else {
        Log(QString());
        Log(QStringLiteral("Scanning for video details"));
        const int pid = VideoPid();
        // The scan keeps to the packets between the garbage at both ends, which are counted from
        // the start and from the end.
        const int64_t start = state_.GarbageAtStart;
        const int64_t end = TSPacketReader1.PacketCount() - state_.GarbageAtEnd;
        const int64_t window = TRecordingState::VideoDetailScanDepth;
        const uint32_t type = pmt_.PMTEntries(state_.VideoEntryIndex).StreamType;
        // Taken before the scan on purpose: it is a reference, and the scan below fills the values
        // it shows.
        const TVideoInfo& v = state_.VideoFormat;
        QString rate;
        if (type == StreamTypes::AvcVideo) {
            if (FormatScans.ScanH264VideoFormat(pid, end, start, window)) {
                TFormatTexts::CompactNumberText(rate, v.FrameRate);
                // 1920 by 1080 interlaced reads "1920x1080i", a progressive picture of 1280 by 720
                // "1280x720p".
                QString f = QStringLiteral("%1x%2%3").arg(v.Width).arg(v.Height).arg(v.Interlaced ? QChar('i') : QChar('p'));
                // A ratio of 1.0 or less is left out of the text.
                if (v.Aspect > 1.0)
                    f += QStringLiteral("/AR=") + ToolkitText(AspectRatioText(v.Aspect));
                // Fixed notation with a point whatever the locale.
                QString level = QString::number(v.Level, 'f', 1);
                f += QStringLiteral("/") + rate + QStringLiteral(" fps/") + v.Profile + QStringLiteral("@") + level;
                if (!v.Colorimetry.isEmpty())
                    f += QStringLiteral("\r\nColorimetry : ") + v.Colorimetry;
                // The H.264 block: the sequence parameter set as the scan read it.
                Log(QStringLiteral("\r\n-------- H264 Video ---------\r\n") +
                    QString::fromStdString(ScanReaders.TSH264Reader_Scan.GetSPSText()) +
                    QStringLiteral("-----------------------------\r\n"));
                Log(QStringLiteral("Video format: H264 ") + f);
                Window.Stereo3DLabel = v.Stereo;
                TFormatTexts::VideoFormatText(v.Width, v.Height, Window.VideoFormatLabel, v.Profile, v.Aspect, v.Level,
                                              v.FrameRate, v.Interlaced);
                Changed();
                if (ScanReaders.TSH264Reader_Scan.VideoFullRangeFlag()) {
                    Log(EsWarning(QStringLiteral("video_full_range_flag is set!")));
                    if (Policy.Decide(TQuestion::CorrectFullRangeVideoFlag,
                                      Text("FullRangeFlagText", "Video_full_range_flag is set!") + QStringLiteral("\r") +
                                          Text("FullRangeFlagDvbText", "For DVB streams this flag should not be set!") +
                                          QStringLiteral("\r") +
                                          Text("CorrectFlagText", "Do you want the flag to be corrected?"))) {
                        // The answer goes into one of two flags. If both are false, as
                        // ClearScanValues leaves them, the question never came up for this
                        // recording.
                        state_.ResetFullRangeFlag = true;
                        Log(QStringLiteral("Reset video_full_range_flag !"));
                    } else {
                        Log(QStringLiteral("Ignore video_full_range_flag !"));
                        state_.IgnoreFullRangeFlag = true;
                    }
                }
                ScanReaders.TSFrameTypeReader1.LoadSPSParameters(ScanReaders.TSH264Reader_Scan.SPSParameters());
                FormatScans.FindFirstIFramePts(pid, true, v.FrameRate, window);
                // Meant for exactly 1280 by 720 at 50 frames per second; 59.94 or another picture
                // size does not count.
                if (Setting(Setting::AddAdditionalFrameOn50FPSMovies) && v.FrameRate == 50.0 && v.Width == 1280 &&
                    v.Height == 720)
                    state_.AddFrameFor50Fps = true;
            } else {
                Log(QStringLiteral("Video format: Could not detect video header details"));
                Window.VideoFormatLabel = QStringLiteral("Format details not found");
                Changed();
            }
            // Done even if no header could be read: the step tells that the stream was looked at,
            // the format label tells the result.
            Step(VideoDetailScanLabel, StepDone, Text("OneStreamScannedText", "1 stream scanned"));
        } else if (type == StreamTypes::Mpeg2Video) {
            QString f;
            if (FormatScans.ScanMpeg2VideoFormat(pid, end, start, window)) {
                TFormatTexts::CompactNumberText(rate, v.FrameRate);
                f = QStringLiteral("%1x%2 / %3 fps").arg(v.Width).arg(v.Height).arg(rate);
                // The level is given as 0, since none is passed on for MPEG-2.
                TFormatTexts::VideoFormatText(v.Width, v.Height, Window.VideoFormatLabel, v.Profile, v.Aspect, 0,
                                              v.FrameRate, v.Interlaced);
                FormatScans.FindFirstIFramePts(pid, false, v.FrameRate, window);
            } else {
                f = QStringLiteral("Format unknown");
                Window.VideoFormatLabel.clear();
            }
            Changed();
            Step(VideoDetailScanLabel, StepDone, Text("OneStreamScannedText", "1 stream scanned"));
            Log(QStringLiteral("Video format: MPEG2 ") + f);
        } else {
            // A codec without a reader of its own (HEVC, VC-1, ...) is repaired on the packet and PES layers.
            Log(QStringLiteral("Video format: Could not detect video header details"));
            Window.VideoFormatLabel = QStringLiteral("Format details not found");
            Changed();
            Step(VideoDetailScanLabel, StepDone, Text("OneStreamScannedText", "1 stream scanned"));
        }
    }

    // Leaves before the questions about the video PID and before the frame scan, neither of which
    // has a stream to work on.
    if (state_.RadioMode) {
        state_.VideoFormat.Kind = vk_Radio;
        return;
    }
    const int pid = VideoPid();
    // The found list comes from the PID samples, so a video stream that the PMT names may be
    // absent from it; the index is then negative and no question is asked.
    const int found = state_.FoundPidIndex(pid);
    if (found >= 0 && state_.FoundPids[found].PesLengthGiven) {
        Log(GeneralWarning(QStringLiteral("PES length on video stream")));
        if (Policy.Decide(TQuestion::PatchVideoPesLength,
                          Text("VideoPesLengthText", "PES length on video stream detected. This can be "
                                                     "problematic!\rPatch PES length on video stream to a save value?"))) {
            // The fix carries out the patch; here only the wish is stored. ClearRecordingValues
            // takes it back for the next recording.
            state_.VideoPesLengthPatch = true;
            Log(QStringLiteral("Patching PES length on video stream!"));
        }
    }
    host.SetProgress(100, 100);
    Progress(Text("VideoFrameScanText", "Video frame scan"), 0, 200);
    // The frame types come from the H.264 slices or the MPEG-2 picture headers: read in MPEG-2 mode, the
    // start codes of another codec (HEVC) give pictures that are not there.
    const uint32_t type = state_.VideoEntryIndex >= 0 ? pmt_.PMTEntries(state_.VideoEntryIndex).StreamType : 0;
    // H.264 needs a successfully read format as well, as its slices depend on it, while for MPEG-2
    // the stream type is enough. The scan starts in the middle of the recording and ends after 200
    // frames or 200,000 packets, whichever comes first.
    if ((type == StreamTypes::AvcVideo && state_.VideoFormat.Kind == vk_H264) || type == StreamTypes::Mpeg2Video)
        ScanFrameTypes(pid, type == StreamTypes::AvcVideo, state_.RecordingPacketCount / 2, 200'000, 200);
    // Has to be read before the list is cleared below; the verdict stays in the state, the frames
    // do not.
    state_.FirstGopComplete = FrameScan.HasCompleteFirstGop();
    FrameScan.LogFirstGop();
    FrameScan.ClearFrameTypeList();
}

// Collects up to MaxFrames frame types from packet Start on. The packets are only pulled here: the
// frame reader takes them from the packet reader and reports each frame through one of two
// handlers, which append it to FrameScan.
void TAnalysisPipeline::ScanFrameTypes(int Pid, bool H264, int64_t Start, int64_t MaxPackets, int MaxFrames)
{
    TTSFrameTypeReader& reader = ScanReaders.TSFrameTypeReader1;
    FrameScan.ClearFrameTypeList();
    // The list has been emptied by now, so without a PID the caller finds no frames rather than
    // those of an earlier scan.
    if (Pid < 0)
        return;
    reader.SetPID(Pid);
    reader.SetMpegMode(H264 ? mmH264 : mmMpeg2);
    // A rate of 0 means unknown and is not passed on.
    if (state_.VideoFormat.FrameRate > 0)
        reader.SetFPS(state_.VideoFormat.FrameRate);
    // Both handlers are set, though the mode chosen above decides which of them is called. They
    // hold this and are taken away again at the end.
    reader.OnH264FrameEvent = [this](TTSFrameTypeReader&, TTSVideoFrameType Type, TH264NALUnitType, int FrameNr,
                                     int FrameOrder, bool, int64_t, int64_t Pts, int64_t, int64_t PacketIndex) {
        FrameScan.AppendH264Frame(Type, FrameNr, FrameOrder, PacketIndex, Pts);
    };
    reader.OnMPEG2FrameEvent = [this](TTSFrameTypeReader&, TTSVideoFrameType Type, int TempRef, int64_t, int64_t Pts,
                                      int64_t, int64_t PacketIndex) {
        FrameScan.AppendMpeg2Frame(Type, TempRef, PacketIndex, Pts);
    };
    reader.SetActive(true);
    // Lives to the end of this method and watches the packet reader during the scan; NoAbort lets
    // the scan run on over errors.
    TScanErrorRule rule(state_, MaxPackets, TScanErrorRule::NoAbort);
    rule.Watch(TSPacketReader1);
    TSPacketReader1.SetPacketIndex(std::max<int64_t>(Start, 0));
    // Ends with the first of three limits: packets read, end of the recording, or frames
    // collected. The frame count grows inside NextPacket through the handlers.
    for (int64_t n = 0; n < MaxPackets && !TSPacketReader1.Eof() && FrameScan.FrameTypeCount < MaxFrames; ++n) {
        TSPacketReader1.NextPacket();
        // Progress follows the frames and not the packets, since the frame count is the limit that
        // is normally reached.
        if (n % 1000 == 0)
            state_.Host().SetProgress(FrameScan.FrameTypeCount, MaxFrames);
        // Asked once in 10,000 packets to keep the loop fast. Breaking off leaves the frames found
        // so far; the Cancelled() behind VideoDetails decides about the analysis.
        if (n % 10'000 == 0 && state_.Host().StopRequested())
            break;
    }
    // The reader is shared with other scans, so it is switched off and its handlers removed;
    // otherwise later packets would still add frames to the list.
    reader.SetActive(false);
    reader.OnH264FrameEvent = nullptr;
    reader.OnMPEG2FrameEvent = nullptr;
}

// Reads the mode of each AC3 stream in the slots, offers to correct its PES stream id and notes
// the first stream whose mode changes. Other audio kinds keep the type text from the PID scan.
void TAnalysisPipeline::AudioDetails()
{
    TEngineHost& host = state_.Host();
    TStreamSlots& streams = state_.StreamSlots;
    TFoundPidList found(state_);
    Progress(Text("AudioDetailsScanText", "Audio details scan"), 0, 100);
    Step(AudioDetailScanLabel, StepRunning, Text("ScanningText", "scanning"));
    host.ProcessMessages();
    Log(QString());
    Log(QStringLiteral("Scanning for audio details"));

    // Limited to the size of the slot arrays, which the index i runs through.
    const int count = std::min(streams.AudioStreamCount, StreamSlotCount);
    for (int i = 0; i < count; ++i) {
        TAudioInfo& a = streams.AudioStreams[static_cast<size_t>(i)];
        QString t;
        // Negative for a stream that the PMT names but the samples did not contain; the uses below
        // test for it.
        const int r = state_.FoundPidIndex(a.Pid);
        found.MarkIncompleteStream(i, a.Pid, state_.GarbageAtStart, middlePoint_);
        if (IsAc3Kind(a.Kind)) {
            if (FormatScans.PrescanAc3Mode(a, TSPacketReader1.PacketCount() - state_.GarbageAtEnd, state_.GarbageAtStart,
                                           TRecordingState::AudioDetailScanDepth)) {
                t = (a.Kind == ak_EAC3 ? QStringLiteral("E-AC3 ") : QStringLiteral("AC3 ")) + a.ChannelMode +
                    QStringLiteral(" ") + Dec(a.SampleRate) + QStringLiteral("Hz (") + a.Language.toUpper() +
                    QStringLiteral(")");
                QString rate;
                TFormatTexts::SampleRateText(a.SampleRate, rate);
                // Lines of the panel text are separated by CR: mode and language, sample rate, bit
                // rate.
                streams.AudioPanels[static_cast<size_t>(i)].Language =
                    a.ChannelMode + QStringLiteral(" (") + streams.LanguageName(a.Language) +
                    QStringLiteral(")\r") + rate + QStringLiteral("\r") + Dec(a.BitRate) + QStringLiteral("kBit");
                if (streams.OnPanelChanged)
                    streams.OnPanelChanged(streams, TSlotKind::Audio, i);
                // The first stream with changes is kept and later ones do not replace it.
                // DetectAreas uses its mode to look for commercials.
                if (ac3ModeStream_ < 0 && a.ModeChanges)
                    ac3ModeStream_ = i;
            }
            // DVB carries AC3 under private_stream_1, which is 0xBD. A negative id means that none
            // was read, and then there is nothing to correct.
            if (r >= 0 && state_.FoundPids[r].PesStreamId >= 0 && state_.FoundPids[r].PesStreamId != StreamIds::PrivateStream1) {
                const int id = state_.FoundPids[r].PesStreamId;
                if (Policy.Decide(TQuestion::CorrectStreamIdsForAc3,
                                  Text("Ac3StreamIdText", "AC3 StreamID has not the correct value") + QStringLiteral("\r") +
                                      Text("Ac3StreamIdDvbText", "For DVB streams the StreamID of AC should be $BD") +
                                      QStringLiteral("\r") +
                                      Text("CorrectStreamIdText", "Do you want the StreamID to be corrected?"))) {
                    // The patch takes the old id too, so it can tell which packets it is meant
                    // for.
                    state_.AddStreamIdPatch(state_.FoundPids[r].Pid, StreamIdPatchKind, StreamIds::PrivateStream1, id);
                    Log(QStringLiteral("Audio stream %1: Patch StreamID from %2 to $BD !").arg(i + 1).arg(Hex2(id)));
                } else {
                    Log(QStringLiteral("Audio stream %1: Ignore AC3 StreamID %2<> $BD !").arg(i + 1).arg(Hex2(id)));
                }
            }
        } else if (r >= 0 && state_.FoundPids[r].TypeName.Text().toLower().contains(QLatin1String("audio"))) {
            t = state_.FoundPids[r].TypeName.Text();
        }
        // With three streams the bar goes to 33, 67 and 100. With none the loop does not run, so
        // there is no division by zero.
        host.SetProgress(std::lround((i + 1) * 100.0 / count), 100);
        Log(QStringLiteral("Audio stream %1: ").arg(i + 1) + t);
    }
    Step(AudioDetailScanLabel, StepDone,
         count == 1 ? Text("OneStreamScannedText", "1 stream scanned")
                    : TextArg("StreamsScannedText", "%d streams scanned", count));
}

// Changes the output table after its streams are known and before teletext and detection read it.
// Reordering comes first, so that the list of streams to preserve and the text defaults are made
// from the final order.
void TAnalysisPipeline::StreamTableAdjustments()
{
    if (Setting(Setting::ReOrderAudioStreamInPMT))
        PatchTables.ReorderPmtAudioForWmp12(false);
    PreserveList = PatchTables.FillPreserveList(Text("UnknownText", "Unknown"));
    TTextStreamDefaults(state_).ApplyTextStreamDefaults();
    // Asked only if the setting is on and a stream really lies on a reserved PID; the conditions
    // are ordered so that the person is asked last.
    if (Setting(Setting::noPIDsReserved) && PatchTables.HasStreamsOnReservedPids() &&
        Policy.Decide(TQuestion::PatchReservedPids,
                      Text("ReservedPidsText", "The assignment of the PIDs are not following the DVB/ATSC standards!") +
                          QStringLiteral("\r") +
                          Text("PatchReservedPidsText", "Should the PIDs be patch to conform to the standards?")))
        PatchTables.MoveStreamsOffReservedPids();
    if (!edlName_.isEmpty() && NativeExists(edlName_)) {
        // A cut list beside the recording is an extra: one that cannot be read must not end the
        // analysis. DetectAreas imports cuts only if at least one is there.
        try {
            if (ComSkip1.LoadCuts(edlName_) < 1)
                ComSkip1.Cuts().Clear();
        } catch (const std::exception&) {
        }
    }
}

// Scans the first teletext stream for subtitles or pages, names the language of each subtitle page
// and works out the programmes of the recording. The last part also runs without teletext and then
// takes the programme from the recording's metadata.
void TAnalysisPipeline::Teletext()
{
    TTextStreamDefaults defaults(state_);
    TTeleTextInfo& pages = state_.TeletextScanPages;
    pages.Pid = defaults.FirstTeletextPid();
    // -1 stands for an unknown channel. It stays that way without a teletext stream, which leads
    // to the metadata at the end.
    pages.ChannelIndex = -1;
    const int pid = pages.Pid;
    TEngineHost& host = state_.Host();
    if (pid >= 0 && Setting(Setting::TeletextProcessing)) {
        pages.PtsUsable = state_.TeletextPtsUsable(pid);
        bool subtitles = false;
        // Faults of the scan are dropped, as a recording is as good to repair without its
        // teletext; subtitles then stays false.
        try {
            // With subtitles switched off the pages are still scanned, because the headers below
            // name the channel and the times.
            if (Setting(Setting::NoSubtitles)) {
                Progress(Text("TeletextScanText", "Teletext Scan"), 0, 100);
                TeletextScanner.ScanTeletextPages(pid, state_.GarbageAtStart + 1, TRecordingState::TeletextScanDepth);
                host.SetProgress(100, 100);
            } else {
                Progress(Text("TeletextSubtitleScanText", "Teletext Subtitle Scan"), 0, 100);
                TeletextScanner.ScanTeletextSubtitles(pid, state_.GarbageAtStart + 1, TRecordingState::TeletextScanDepth);
                host.SetProgress(100, 100);
                subtitles = TeletextScanner.CountTeletextPages() > 0;
            }
        } catch (const std::exception&) {
        }
        if (subtitles) {
            TStreamSlots& streams = state_.StreamSlots;
            // Images below 2 are raised by 4, so 0 becomes 4 and 1 becomes 5. Anything from 2 up
            // is left alone, so a panel is not raised twice.
            for (int i = 0; i < StreamSlotCount; ++i)
                if (streams.TextPanels[static_cast<size_t>(i)].ButtonImage < 2) {
                    streams.TextPanels[static_cast<size_t>(i)].ButtonImage += 4;
                    if (streams.OnPanelChanged)
                        streams.OnPanelChanged(streams, TSlotKind::Text, i);
                }
            Log(QString());
            Log(QStringLiteral("Teletext subtitles found:"));
            // Count is checked against the size of the page array as well, so it cannot lead
            // beyond its end.
            for (int k = 0; k < pages.Count && k < MaxTeletextPages; ++k) {
                TTeleTextPage& page = pages.Pages[static_cast<size_t>(k)];
                QString code = QStringLiteral("und");
                if (page.RowCount > 0) {
                    // The language named in the PMT goes first. If there is none or it is "und",
                    // the text of the page is used for a guess. Either way the code is cut to
                    // three letters.
                    code = QString::fromStdString(pmt_.TeletextPageLanguage(page.Number)).left(3);
                    if (code.isEmpty() || code == QLatin1String("und")) {
                        GuessSubtitleLanguage(page.Text, code);
                        code = code.left(3);
                    }
                }
                // Set for pages without rows too, which keep "und"; only the log line below is
                // left out for them.
                page.LanguageCode.Set(code, 3);
                if (page.RowCount <= 0)
                    continue;
                QString line = QStringLiteral("  Subtitle page: %1 [%2]").arg(page.Number).arg(code);
                if (page.Language != 0)
                    line += QStringLiteral(" character set ") +
                            ToolkitText(TTSTeletextReader::LanguageName(static_cast<TEBU_Language>(page.Language)));
                Log(line);
            }
        }
        // The list of channel ids is optional. Without it the index stays -1 and the simple branch
        // below is taken.
        if (teletextIds_)
            pages.ChannelIndex = FindTeleTextID(*teletextIds_, state_.TeletextHeaders.First.Text);
        // Without a known channel, or with the analysis switched off, the headers are only logged.
        // The other branch works out the programmes from the pages.
        if (pages.ChannelIndex < 0 || !Setting(Setting::TeletextAnalysing)) {
            Log(QStringLiteral("  First teletext header at ") +
                ToolkitText(PtsToTimeText(state_.TeletextHeaders.First.Pts)) + QStringLiteral(" ") +
                state_.TeletextHeaders.First.Text);
            Log(QStringLiteral("  Last teletext header at  ") +
                ToolkitText(PtsToTimeText(state_.TeletextHeaders.Last.Pts)) + QStringLiteral(" ") +
                state_.TeletextHeaders.Last.Text);
        } else {
            Progress(Text("TeletextAnalysisText", "Teletext Analysis"), 0, 100);
            try {
                // The list may be used without a test, as an index of 0 or more can only have come
                // from it. The lambda reads single pages through the scanner for the time of this
                // analysis.
                TTeletextProgrammes programmes(state_, *teletextIds_,
                                               [this](int Page, int64_t& Next, int64_t Position) {
                                                   return TeletextScanner.ReadTeletextPageAt(Page, Next, Position);
                                               });
                if (programmes.FillTeletextMovies(pages.ChannelIndex, TSPacketReader1.PacketCount()))
                    programmes.AnalyseTeletextProgrammes(pages.ChannelIndex, state_.GarbageAtStart,
                                                         TSPacketReader1.PacketCount() - state_.GarbageAtEnd);
            } catch (const std::exception&) {
            }
            host.SetProgress(100, 100);
        }
    }
    // Stands in for a missing list; being static, it outlives the object that receives it. No page
    // reader is given below, since the texts are made from what has been collected.
    static const TTeleTextIDDB none;
    TTeletextProgrammes programmes(state_, teletextIds_ ? *teletextIds_ : none, {});
    // The same test as above turned round: whenever teletext was not analysed, the metadata
    // supplies the programme, provided it names a channel.
    if ((pages.ChannelIndex < 0 || !Setting(Setting::TeletextAnalysing)) && !state_.RecordingInfo.Channel.isEmpty())
        programmes.MoviesFromRecordingInfo();
    Window.RecordingDetails = programmes.RecordingDetailTexts();
    Changed();
}

// Tries the ways to find cut areas one after another, from scrambled areas and a cut list file to
// audio mode, picture format and ComSkip. The first that sets cuts ends the search, as each test
// starts with cutsSet_. The three that search for commercials are left out for a batch job, which
// brings its own list.
void TAnalysisPipeline::DetectAreas()
{
    TEngineHost& host = state_.Host();
    const int videoPid = VideoPid();
    const auto runDetection = [&](const QString& Suffix, const std::function<bool()>& Detect) {
        Progress(Text("SearchingCommercialsText", "Searching for commercials") + Suffix, 0, TSPacketReader1.PacketCount());
        host.ProcessMessages();
        // The result of the search replaces the flag, so a search without a find leaves the way
        // open for the next one.
        cutsSet_ = Detect();
        host.EndProgress();
        // Cancel stops the detection only; the analysis goes on.
        host.SetAbortRequested(false);
    };
    // With automatic detection switched off this is a no without a question.
    const auto askDetection = [&](TQuestion Question, const QString& Text) {
        if (!Setting(Setting::AutomaticCommercialDetection))
            return false;
        return Policy.Decide(Question, Text);
    };

    // The person has already agreed in PcrCheck, so nothing is asked again.
    if (!cutsSet_ && cutScrambledAreas_) {
        Progress(Text("ScrambledAreasScanText", "Scrambled Areas Scan"), 0, 100);
        cutsSet_ = CutAreaDetection.SearchScrambledAreas(timeLine_, videoPid);
    }
    // The cuts were loaded in StreamTableAdjustments; an empty list counts as none and the search
    // goes on.
    if (!cutsSet_ && !edlName_.isEmpty() && NativeExists(edlName_) && ComSkip1.Cuts().Count() >= 1) {
        cutsSet_ = TComSkipCuts::ImportComSkipCuts(ComSkip1, timeLine_);
        Log(QString());
        Log(QStringLiteral("ComSkip .edl file loaded and %1 cuts imported").arg(ComSkip1.Cuts().Count()));
    }
    // From 0 up only if AudioDetails found a stream whose mode changes.
    if (!cutsSet_ && ac3ModeStream_ >= 0 && !state_.BatchJobRunning) {
        host.ProcessMessages();
        if (askDetection(TQuestion::DetectCommercialsFromAudioMode,
                         Text("AudioModeChangesText",
                              "The audio mode is changing during the stream!\rTry to use this to detect commercials?"))) {
            // The mode read by the prescan gives the channel count that the search is to compare
            // with.
            const TAudioInfo& a = state_.StreamSlots.AudioStreams[static_cast<size_t>(ac3ModeStream_)];
            runDetection(Text("Ac3ModeSuffixText", " [AC3 mode]"), [&] {
                return CutAreaDetection.DetectAC3ModeCuts(timeLine_, a.Pid,
                                                          TTSAC3Reader::ChannelCountFromMode(a.ChannelMode.toStdString()));
            });
        }
    }
    // The change is noted by the format scans; without one, comparing the picture format would
    // find nothing.
    if (!cutsSet_ && state_.VideoFormatChanges && !state_.BatchJobRunning) {
        host.ProcessMessages();
        if (askDetection(TQuestion::DetectCommercialsFromVideoFormat,
                         Text("VideoParameterChangesText", "The video parameters are changing during the stream!\rTry to "
                                                           "use this to detect commercials?")))
            runDetection(QStringLiteral(" [Video AR mode]"), [&] {
                return CutAreaDetection.DetectVideoChangeCuts(timeLine_, videoPid, state_.VideoFormat.Kind,
                                                              state_.VideoFormat.Aspect);
            });
    }
    if (!cutsSet_ && state_.ComSkipAvailable && (state_.VideoFormat.Kind == vk_MPEG2 || Setting(Setting::ComSkipForH264)) &&
        !state_.BatchJobRunning &&
        askDetection(TQuestion::DetectCommercialsWithComSkip,
                     Text("TryComSkipText", "Try to detect commercials with ComSkip?"))) {
        // Asked for before the reader is closed in the next line, as it is the reader that knows
        // the file.
        const QString file = TComSkipCuts::ComSkipRecordingFile(TSPacketReader1);
        // ComSkip is a program of its own that reads the same file, so the recording is released
        // for the time it runs.
        TSPacketReader1.SetActive(false);
        Progress(Text("SearchingCommercialsText", "Searching for commercials") + QStringLiteral(" [ComSkip mode]"), 0, 100);
        host.ProcessMessages();
        TComSkip::Settle(host, TComSkip::RunSettleMs);
        try {
            ComSkip1.Run(file);
            // After a cancel a half-finished list is not taken over; the analysis itself goes on.
            if (!host.AbortRequested()) {
                Log(QStringLiteral("ComSkip duration: ") +
                    ToolkitText(DateTimeToTimeText(ComSkip1.RunDuration(), false)));
                if (ComSkip1.Cuts().Count() >= 1)
                    cutsSet_ = TComSkipCuts::ImportComSkipCuts(ComSkip1, timeLine_);
            }
        } catch (const std::exception&) {
        }
        TComSkip::Settle(host, TComSkip::RunSettleMs);
        // Opened again on each way out, also after a fault, because HandOver still asks the reader
        // for its name and packet size.
        TSPacketReader1.SetActive(true);
        host.SetAbortRequested(false);
    }

    // A loaded list needs the alignment as much as a detected one: cut points lie anywhere in time
    // and have to be moved to places where the stream can be cut.
    if (cutsSet_ || cutListLoaded_)
        AlignCutPoints();
}

// Frame mode needs the setting and H.264 video; every other combination is announced as PES mode.
QString TAnalysisPipeline::AlignmentNoticeText() const
{
    const bool frameMode = Setting(Setting::IPFrameCutting) && state_.VideoFormat.Kind == vk_H264;
    if (EnglishInterface())
        return frameMode ? QStringLiteral("Aligning cutting points\r\nFrame mode")
                         : QStringLiteral("Aligning cutting points\r\nPES mode");
    return Text("AligningCutPointsText", "Aligning cutting points") + QStringLiteral("\r\n") +
           (frameMode ? Text("FrameModeText", "Frame mode") : Text("PesModeText", "PES mode"));
}

// Moves the cut points of the time line to places where the video can be cut. FrameScan reads the
// file on its own, so it first gets the name, the first valid packet, the PID and the codec.
void TAnalysisPipeline::AlignCutPoints()
{
    FrameScan.SetRecordingFileName(TSPacketReader1.FileName());
    FrameScan.SetFirstValidPacket(state_.FirstValidPacketIndex);
    FrameScan.SetVideoPid(VideoPid());
    FrameScan.SetH264Active(state_.VideoFormat.Kind == vk_H264);
    TCutPointAlignment alignment(state_, FrameScan);
    Window.ShortInfo = AlignmentNoticeText();
    alignment.OnProgress = [this](TCutPointAlignment&, const QString& Text) {
        Window.ShortInfoDetail = Text;
        Changed();
    };
    // The notice has to show before the alignment starts, since that can take a while.
    Changed();
    alignment.AlignCutPoints(timeLine_);
    Window.ShortInfo.clear();
    Window.ShortInfoDetail.clear();
    // Reckoned after the alignment, because the moved cut points change the total.
    Window.CutDurationText = ToolkitText(PtsToTimeText(TCutPointAlignment::CutAreasTotalDuration(state_)));
    Changed();
}

// Finishes the analysis: side files and window first, then exactly one continuation. The order
// decides where several apply: the demux comes before the EDL export, the fix, the check and,
// last, the normal end for a person at the window.
void TAnalysisPipeline::HandOver()
{
    TEngineHost& host = state_.Host();
    // The batch window holds the job list, so without it the batch has nothing to go on with.
    if (state_.BatchJobRunning && !batchWindowOpen_) {
        state_.BatchJobRunning = false;
        Log(QString());
        Log(QStringLiteral("Batch processing aborted!"));
        Stop(QStringLiteral("Batch processing aborted!"),
             EnglishInterface() ? QStringLiteral("Batch processing aborted!")
                                : Text("BatchAbortedText", "Batch processing aborted!"),
             true);
        return;
    }
    // The selection of a batch job comes as a list of PIDs and must be applied before the fix
    // below starts.
    if (state_.BatchJobRunning)
        StreamSelection.SelectStreamsByPidList(batchStreamPids_);
    if ((state_.PatPmtCreationMode || state_.PatCreationMode) && !state_.PatPmtFileName.isEmpty()) {
        // The made-up PAT and PMT stand in front of the recording in the list that players read.
        TPatPmtAnalysis tables(state_, TSPacketReader1);
        // The list file is written only if the side file exists, as it would otherwise name a file
        // that is not there.
        if (tables.WritePatPmtSideFile(state_.PatPmtFileName, TSPacketReader1.M2TSMode()))
            TMultiFileList(state_).WriteVirtualCutFileList(FileNameFromBytes(TSPacketReader1.FileName().c_str()),
                                                           state_.RecordingSize, TSPacketReader1.FilePacketSize());
    }

    Window.FixEnabled = Window.PatchEnabled = Window.CheckEnabled = true;
    Window.PreserveEnabled = !PreserveList.isEmpty();
    // Cutting stays off after a wrong start clock, and when scrambled areas are being cut out
    // already.
    Window.CutEnabled = state_.FirstValidPacketIndex <= 0 && !cutScrambledAreas_;
    Window.DurationPanelsEnabled = true;
    Window.Busy = false;
    Window.CancelButtonShown = false;
    Window.ProgressBoxShown = false;
    Window.TeletextViewerEnabled = true;
    host.EndProgress();
    // Closed before any continuation starts, since those open the recording themselves.
    TSPacketReader1.SetActive(false);
    Changed();

    // The demux reads the recording itself; from the analysis it takes the verdict, as every unattended job.
    if (OnDemux) {
        // The end says only that the work was passed on. Whether it succeeded stands in
        // ContinuationSucceeded, and callers need both.
        outcome_.End = TAnalysisEnd::HandedOver;
        outcome_.Continuation = TContinuation::Demux;
        outcome_.ContinuationSucceeded = OnDemux(*this);
        return;
    }
    if (job_.Job == TUnattendedJob::Edl) {
        outcome_.End = TAnalysisEnd::HandedOver;
        outcome_.Continuation = TContinuation::EdlExport;
        // The export writes the cuts of the time line, so it has to come after the detection and
        // alignment above.
        const TOutcome<> exported = TComSkipCuts::ExportEdlCutList(timeLine_, job_.OutputName);
        outcome_.ContinuationSucceeded = exported.Ok();
        if (!exported.Ok()) {
            outcome_.Reason = QStringLiteral("No EDL written to ") + job_.OutputName + QStringLiteral(": ") +
                              FailureText(exported.Failure());
            Log(outcome_.Reason);
        }
        return;
    }
    // A batch job is fixed into the name its runner gave the run.
    if ((job_.Job == TUnattendedJob::Fix || state_.BatchJobRunning) && fixCheckRun_) {
        outcome_.End = TAnalysisEnd::HandedOver;
        outcome_.Continuation = TContinuation::FixRun;
        // A fix job brings its output name along in job_, while a batch job goes the same way as
        // the button in the window.
        if (job_.Job == TUnattendedJob::Fix)
            fixCheckRun_->RunJob(job_);
        else
            fixCheckRun_->sBitBtn1Click();
        outcome_.ContinuationSucceeded = fixCheckRun_->Succeeded();
        return;
    }
    // Without a fix and check run this job ends like a normal analysis.
    if (job_.Job == TUnattendedJob::Check && fixCheckRun_) {
        outcome_.End = TAnalysisEnd::HandedOver;
        outcome_.Continuation = TContinuation::CheckRun;
        fixCheckRun_->RunJob(job_);
        outcome_.ContinuationSucceeded = fixCheckRun_->Succeeded();
        return;
    }
    NormalEnd();
}

// The end with a person at the window: the log is shown, and the recording stays ready for
// editing, fixing or checking.
void TAnalysisPipeline::NormalEnd()
{
    TEngineHost& host = state_.Host();
    Window.Busy = false;
    Window.CancelButtonShown = false;
    host.EndProgress();
    host.ShowText();
    Window.LogWindowShown = true;
    Window.IntroPanelShown = false;
    Window.EditMenuEnabled = true;
    Window.ProgressBoxShown = false;
    Changed();
    outcome_.End = TAnalysisEnd::Completed;
}

// ---- Ends -----------------------------------------------------------------------------------------------------

void TAnalysisPipeline::Stop(const QString& Reason, const QString& Message, bool DeactivateReader, bool ShowLog)
{
    // The common end for whatever keeps the analysis from going on. It releases the window, tells
    // the person and notes the reason. It does not leave the pass that calls it, so the caller has
    // to return false itself.
    TEngineHost& host = state_.Host();
    host.EndProgress();
    Window.Busy = false;
    Window.CancelButtonShown = false;
    Window.ProgressBoxShown = false;
    // An empty message means no dialog, used where the person has chosen the end and needs no
    // explanation.
    if (!Message.isEmpty())
        host.StyledMessageDlg(Message, true);
    if (ShowLog) {
        host.ShowText();
        Window.LogWindowShown = true;
    }
    if (DeactivateReader)
        TSPacketReader1.SetActive(false);
    Changed();
    // Written last and over whatever was there, so a pass that wants a different end must not call
    // this method.
    outcome_.End = TAnalysisEnd::Stopped;
    outcome_.Reason = Reason;
}

// More than a question: on true it has already stopped the analysis and closed the reader. A
// caller has to return at once and must not call it twice for one answer.
bool TAnalysisPipeline::Cancelled()
{
    // Cancel ends the analysis: the passes after a cancelled one would build on what it left half done,
    // and a half analysed recording must not look ready to be fixed.
    TEngineHost& host = state_.Host();
    if (!host.AbortRequested())
        return false;
    host.SetAbortRequested(false);
    Log(QString());
    Log(QStringLiteral("Analysis aborted by the user"));
    Stop(QStringLiteral("Analysis aborted by the user"), QString(), true);
    // The flag is cleared for the passes of a next analysis; the outcome keeps what happened.
    outcome_.Aborted = true;
    return true;
}

// Only notes the wish; the loop in RunAnalysisWithRestarts makes the cut and opens the result. The
// range is given in bytes of the file, not in packets. The reader is closed by LoadRecording at
// the start of the next run.
void TAnalysisPipeline::RestartVirtualCut(int64_t StartByte, int64_t EndByte)
{
    TEngineHost& host = state_.Host();
    host.EndProgress();
    Window.Busy = false;
    Window.CancelButtonShown = false;
    Window.ProgressBoxShown = false;
    host.ShowText();
    Window.LogWindowShown = true;
    Changed();
    outcome_.End = TAnalysisEnd::RestartVirtualCut;
    outcome_.CutStartByte = StartByte;
    outcome_.CutEndByte = EndByte;
    outcome_.FileName = recordingName_;
}

// ---- Helpers --------------------------------------------------------------------------------------------------

QString TAnalysisPipeline::Text(const char* Target, const char* English) const
{
    // Texts set on this object come first, otherwise those of the recording state are used. The
    // English text is what remains for a target without a translation.
    if (!texts_)
        return state_.Text(Target, English);
    return TMainWindowTexts::TextOr(texts_, Target, English);
}

// Puts the number into the finished text, so a translation may place it where its grammar needs
// it: 12 in "%d PIDs found" gives "12 PIDs found". A text without "%d" stays as it is.
QString TAnalysisPipeline::TextArg(const char* Target, const char* English, int64_t Value) const
{
    QString t = Text(Target, English);
    t.replace(QStringLiteral("%d"), QString::number(Value));
    return t;
}

// No texts at all counts as English, since Text then returns the English wording.
bool TAnalysisPipeline::EnglishInterface() const
{
    const TMainWindowTexts* texts = texts_ ? texts_ : state_.Texts();
    return !texts || texts->English();
}

bool TAnalysisPipeline::Setting(const char* Name) const
{
    return state_.Settings().Flag(Name);
}

void TAnalysisPipeline::Log(const QString& Line) const
{
    state_.Host().AddLine(Line);
}

// Colours a result label together with its step label and sets the result text if there is one.
void TAnalysisPipeline::Step(const char* Label, uint32_t Colour, const QString& Result)
{
    TEngineHost& host = state_.Host();
    const QString step = StepLabelOf(Label);
    if (!step.isEmpty())
        host.SetStepStatus(step, Colour);
    host.SetStepStatus(QString::fromLatin1(Label), Colour);
    // A null string leaves the old text in place, while an empty string that is not null would
    // clear it.
    if (!Result.isNull())
        host.SetStepText(QString::fromLatin1(Label), Result);
}

void TAnalysisPipeline::StepResult(const char* Label, const QString& Result)
{
    state_.Host().SetStepText(QString::fromLatin1(Label), Result);
}

// Starts a new progress title and its range in one go; loops that only move the bar call
// SetProgress alone.
void TAnalysisPipeline::Progress(const QString& Title, int64_t Position, int64_t Max)
{
    state_.Host().BeginProgress(Title);
    state_.Host().SetProgress(Position, Max);
}

// Tells the window to read Window again. Without a listener nothing happens, so the analysis also
// runs without a window.
void TAnalysisPipeline::Changed()
{
    if (OnWindowChanged)
        OnWindowChanged(*this);
}

// Asks the host and not the job of this run; an unattended program can open recordings with no job
// set.
bool TAnalysisPipeline::Unattended() const
{
    return state_.Host().Unattended();
}

// Turns a packet number into a position in the file. With packets of 188 bytes and 50 skipped
// bytes, packet 1,000 begins at byte 188,050.
int64_t TAnalysisPipeline::BytePosition(int64_t PacketIndex) const
{
    // Packet 0 lies behind the bytes the reader skipped to its first valid packet.
    return PacketIndex * PacketSize() + TSPacketReader1.GarbageOffset();
}

// Falls back to the standard size of a transport stream packet while the reader knows none, so
// that a byte position never collapses to 0.
int64_t TAnalysisPipeline::PacketSize() const
{
    return TSPacketReader1.PacketSize() > 0 ? TSPacketReader1.PacketSize() : 188;
}
