#pragma once

#include "analysis/AnalysisReaderEvents.h"
#include "analysis/ComSkip.h"
#include "analysis/CutAreaDetection.h"
#include "analysis/FormatScans.h"
#include "analysis/PidScanner.h"
#include "analysis/RecordingMetadata.h"
#include "analysis/ScanReaders.h"
#include "analysis/TeleTextIDDB.h"
#include "analysis/TeletextPageScanner.h"
#include "analysis/TeletextProgrammes.h"
#include "analysis/UnattendedRun.h"
#include "editing/FrameScan.h"
#include "repair/PatchTables.h"
#include "repair/StreamSelection.h"
#include "shell/DecisionPolicy.h"
#include "toolkit/TSPacketReader.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

class TFixCheckRun;
class TMainWindowTexts;
class TRecordingState;
class TTSPatReader;
class TTSPmtReader;
class TsTimeLine;

// How an analysis ended.
enum class TAnalysisEnd {
    Completed,          // the state is complete; the actions are enabled
    HandedOver,         // an unattended continuation (EDL export, fix or check run) ran
    Stopped,            // stopped with a message; the state keeps what the passes before filled
    CannotOpen,         // the recording could not be opened; the state was reset
    RestartVirtualCut,  // the host is to read the recording again without the bytes outside the cut
    PcrRebuilder,       // the host is to start the PCR rebuilder on the recording
    MinervaFix,         // the host is to run the low-level sync repair on the recording and open its copy
};

enum class TContinuation { None, EdlExport, FixRun, CheckRun, Demux };

// Where the cut list of the time line comes from when the analysis does not make the one slice itself.
enum class TCutListSource { BatchJob, ErrorAreas, LastSession };

// The outcome of RunAnalysis: what the host has to do next. Restarts and hand-overs are acted on by the
// host after the analysis has returned (the window after 500 ms, the command line in its own loop).
struct TAnalysisOutcome {
    TAnalysisEnd End = TAnalysisEnd::Completed;
    QString Reason;                 // the log line that names a stop
    QString FileName;               // the recording's name (MultiFileOutputName for a file list)
    int64_t CutStartByte = 0;       // RestartVirtualCut: the bytes of the file that stay
    int64_t CutEndByte = 0;
    int64_t PcrRebuildOffset = 0;   // PcrRebuilder: 27 MHz offset to apply
    TContinuation Continuation = TContinuation::None;
    bool ContinuationSucceeded = false;
    bool Aborted = false;           // stopped by the person or a termination signal

    // Stops, failed opens and failed continuations; unattended runs end with a non-zero exit for them.
    bool Failed() const
    {
        return End == TAnalysisEnd::Stopped || End == TAnalysisEnd::CannotOpen ||
               (End == TAnalysisEnd::HandedOver && !ContinuationSucceeded);
    }
    int ExitCode() const { return Failed() ? 1 : 0; }
};

// What the main window shows of an analysis besides the step rows, the stream panels and the log.
struct TAnalysisWindow {
    bool WelcomeTextsHidden = false;
    bool Busy = false;                  // busy animation and hourglass cursor
    bool ProgressBoxShown = false;
    bool CancelButtonShown = false;
    bool IntroPanelShown = true;        // false shows the streams box and the time line
    bool LogWindowShown = false;
    QString FormatLabel;                // "TS", "M2TS", " [Technisat]" appended
    QString StatusText;                 // the recording's name
    bool RawCutterEnabled = false;
    bool TeletextViewerEnabled = false;
    bool EditMenuEnabled = false;
    bool DurationPanelsEnabled = false;
    QString DurationText;
    // The total-length panel after cutting: the length of the aligned cut areas once cut points were
    // aligned (empty: the recording's length).
    QString CutDurationText;
    bool FixEnabled = false;            // sBitBtn1
    bool PreserveEnabled = false;       // sBitBtn2
    bool PatchEnabled = false;          // sBitBtn3
    bool CutEnabled = false;            // sBitBtn4
    bool CheckEnabled = false;          // sBitBtn5
    bool NewPatLabel = false;
    bool NewPmtLabel = false;
    bool RadioModeLabel = false;
    bool Stereo3DLabel = false;         // sLabelFX_3D
    QString VideoFormatLabel;           // sLabel47
    QString VideoPanelHint;             // shown when the video stream breaks off
    QString ShortInfo;                  // the short-information window's first label while cut points align
    QString ShortInfoDetail;            // and its second label: the cut being aligned
    TRecordingDetailTexts RecordingDetails;  // the group "Recording details"
};

// The analysis of a recording, from opening it to handing it over: drives the analysis packet reader
// through the scans, asks through the decision policy where the recording needs a decision, writes the
// log, shows progress and marks the steps of the analysis panel, and leaves the per-recording state
// complete for the fix and check runs and the cut editor. Runs on the thread of its host; the host's
// ProcessMessages keeps a window alive between the passes.
class TAnalysisPipeline {
public:
    // The rebuilt PAT and PMT are the state's.
    TAnalysisPipeline(TRecordingState& State, TsTimeLine& TimeLine);
    ~TAnalysisPipeline();
    TAnalysisPipeline(const TAnalysisPipeline&) = delete;
    TAnalysisPipeline& operator=(const TAnalysisPipeline&) = delete;

    TTSPacketReader TSPacketReader1;
    // The handlers of TSPacketReader1's events (invalid packets, resynchronisation, the questions at open).
    TAnalysisReaderEvents ReaderEvents;
    TScanReaders ScanReaders;
    TPidScanner PidScanner;
    TFormatScans FormatScans;
    TCutAreaDetection CutAreaDetection;
    TTeletextPageScanner TeletextScanner;
    TRecordingMetadata Metadata;
    TComSkip ComSkip1;
    TFrameScan FrameScan;
    TStreamSelection StreamSelection;
    TPatchTables PatchTables;
    // The lines of the streams that can be preserved ("streams not removed"), as the analysis found them.
    QStringList PreserveList;
    TDecisionPolicy Policy;

    TRecordingState& State() const { return state_; }
    // An interface text of the window's texts, English without them.
    QString Text(const char* Target, const char* English) const;

    // The open dialog's file name: the recording, or the name that stands for a multi-file recording.
    const QString& FileName() const { return fileName_; }
    void SetFileName(const QString& Value) { fileName_ = Value; }
    // The program's parameters; with more than one, the log head names the command.
    void SetCommandLine(const QStringList& Value) { commandLine_ = Value; }
    // Interface texts for progress titles, result labels and questions; English ones without.
    void SetTexts(const TMainWindowTexts* Texts)
    {
        texts_ = Texts;
        ReaderEvents.SetTexts(Texts);
    }
    // The system-information line of the program start and the five preview filter names of the log head.
    void SetSystemInformation(const QString& Value) { systemInformation_ = Value; }
    void SetPreviewFilterNames(const std::array<QString, 5>& Value)
    {
        previewFilterNames_ = [Value] { return Value; };
    }
    // Names that may still be in the making: asked for when the log head is written, not before.
    void SetPreviewFilterNames(std::function<std::array<QString, 5>()> Source) { previewFilterNames_ = std::move(Source); }
    // The teletext channel database (none: no channel is recognised).
    void SetTeletextIds(const TTeleTextIDDB* Value) { teletextIds_ = Value; }
    // The run that the hand-over starts in unattended runs (none: the continuation is left to the host).
    void SetFixCheckRun(TFixCheckRun* Value) { fixCheckRun_ = Value; }
    // The demultiplexer that the hand-over starts instead of any other continuation ("AUTODEMUX"): true
    // when it went through. Not set: no demux.
    std::function<bool(TAnalysisPipeline& Sender)> OnDemux;
    // The batch job's stream PID line and whether the batch window still exists.
    void SetBatchStreamPids(const QString& Value) { batchStreamPids_ = Value; }
    void SetBatchWindowOpen(bool Value) { batchWindowOpen_ = Value; }

    // Loads the time line's cut list from the batch job, the stored error areas or the last session;
    // true when one was loaded. Not set: a batch job's list is not loaded, and the stored error areas and
    // the last session's cut list come from the registry.
    std::function<bool(TAnalysisPipeline& Sender, TCutListSource Source)> LoadCutList;

    // The "Select PMT" window (see TPatPmtAnalysis::OnChoosePmtDialog); not set: the default candidate.
    std::function<bool(TAnalysisPipeline& Sender, const QStringList& Lines, int& Line)> OnChoosePmtDialog;

    // Raised with the open dialog's file name once the recording is opened, for the opened-file history.
    std::function<void(TAnalysisPipeline& Sender, const QString& FileName)> OnAddOpenedHistory;
    // Raised with the folder the open dialog is to start in from now on (RememberLastPathInDialogs).
    std::function<void(TAnalysisPipeline& Sender, const QString& Folder)> OnOpenDialogFolder;

    TAnalysisWindow Window;
    // Raised after Window changed.
    std::function<void(TAnalysisPipeline& Sender)> OnWindowChanged;

    // The whole analysis. MultiFile false: the file FileName; true: the list MultiFiles as one stream. The
    // caller has reset the state. Job: the run the analysis hands over to without asking, and the repairs it
    // takes instead of asking about them; none leaves the recording to the person (or to a batch job).
    TAnalysisOutcome RunAnalysis(bool MultiFile, const TUnattendedRun& Job = {});

    // The analysis with its restarts through virtual cuts (as many as a restart allows), each for the same
    // job: the loop of runs without a window. The window acts on a RestartVirtualCut outcome with its own
    // one-shot restart.
    TAnalysisOutcome RunAnalysisWithRestarts(bool MultiFile, const TUnattendedRun& Job = {});

    // The cut points of the time line's slices aligned to the video (cut areas and stream timing filled):
    // the short-information window shows the notice and the cut being aligned meanwhile, and is hidden at
    // the end, when the total-length panel shows the length of the aligned areas.
    void AlignCutPoints();
    QString AlignmentNoticeText() const;
    // The video PID of the rebuilt PMT; -1 without video.
    int VideoPid() const;

    // Facts of the last analysis that the later steps use.
    int64_t MiddlePoint() const { return middlePoint_; }
    int Ac3ModeStream() const { return ac3ModeStream_; }
    bool CutScrambledAreas() const { return cutScrambledAreas_; }
    bool CutsSet() const { return cutsSet_; }
    const QString& EdlName() const { return edlName_; }

    // The lead of the PCR before the video that the PCR rebuilder is to restore (90 kHz).
    static constexpr int64_t PcrRebuildLead = 72'000;

    // OnNoTSStructureDetectedEvent of the analysis reader: a recording whose packets carry the Minerva
    // sync byte 0x74 is offered the low-level repair (the open then stops with a MinervaFix outcome);
    // any other is offered to go on as it is.
    void TSPacketReader1NoTSStructureDetected(TTSPacketReader& Sender, bool& Continue);

private:
    // The bytes behind the reader's place repeat 0x74 at packet spacing, and 0x47 not: every sync byte
    // replaced, whatever start the reader took.
    static bool ReadsAsMinerva(TTSPacketReader& Reader);
    // The three parts of the pipeline; each returns false when the analysis ended (outcome_ is set).
    bool OpenAndScan(bool MultiFile);
    bool ProgrammeTablesAndClocks();
    void DetailsAndHandOver();

    // The steps of OpenAndScan before the scans, in their order: the values of the last recording cleared,
    // the log's opening lines, the recording (the file or the list) given to the analysis reader (the file
    // whose folder the open dialog is to remember), the open told to the dialog folder, the details file,
    // the history and the run, the values of the scans cleared, the log head, the reader activated (false:
    // the open failed, CannotOpen ended it) and the opened recording shown and logged.
    void ClearRecordingValues(bool MultiFile);
    void LogOpening();
    QString LoadRecording(bool MultiFile);
    void TakeOpenedRecording(bool MultiFile, const QString& FolderSource);
    void ClearScanValues();
    void LogProgramHead();
    bool ActivateReader();
    void CannotOpen();
    void ShowOpenedRecording();

    bool GarbageScan();
    bool PidScan();
    bool ScrambledRecording();
    bool ProgrammeTables();
    bool PcrCheck();
    bool OutputStreamTable();
    bool StartEndCheck();
    void PcrWrap();
    // A recording whose clock jumps: whether the fix run joins its stretches (asked; a batch job does).
    void PcrJumps();
    // The last cutting list with the stored error areas cut out of it; both error-area values are deleted.
    bool LoadErrorAreaCutList();
    void VideoDetails();
    void AudioDetails();
    void StreamTableAdjustments();
    void Teletext();
    void DetectAreas();
    void HandOver();
    void NormalEnd();
    void ScanFrameTypes(int Pid, bool H264, int64_t Start, int64_t MaxPackets, int MaxFrames);

    // Ends: the stop with message (Reason logged by the caller), the restart and the failed open.
    // True when Cancel was pressed: the analysis then ends as stopped.
    bool Cancelled();
    void Stop(const QString& Reason, const QString& Message, bool DeactivateReader, bool ShowLog = true);
    void RestartVirtualCut(int64_t StartByte, int64_t EndByte);

    // English configurations write a few texts as fixed English lines; the others take them from the texts.
    bool EnglishInterface() const;
    QString TextArg(const char* Target, const char* English, int64_t Value) const;
    bool Setting(const char* Name) const;
    void Log(const QString& Line) const;
    void Step(const char* Label, uint32_t Colour, const QString& Result = QString());
    void StepResult(const char* Label, const QString& Result);
    void Progress(const QString& Title, int64_t Position, int64_t Max);
    void Changed();
    bool Unattended() const;
    int64_t PacketSize() const;
    // The byte of the recording where a packet of the analysis reader starts.
    int64_t BytePosition(int64_t PacketIndex) const;

    TRecordingState& state_;
    TTSPatReader& pat_;
    TTSPmtReader& pmt_;
    TsTimeLine& timeLine_;
    TFixCheckRun* fixCheckRun_ = nullptr;
    const TMainWindowTexts* texts_ = nullptr;
    const TTeleTextIDDB* teletextIds_ = nullptr;
    QString fileName_;
    QString recordingName_;
    QString edlName_;
    // The job of the analysis that runs.
    TUnattendedRun job_;
    QString batchStreamPids_;
    bool batchWindowOpen_ = true;
    QStringList commandLine_;
    QString systemInformation_;
    std::function<std::array<QString, 5>()> previewFilterNames_;

    TAnalysisOutcome outcome_;
    int64_t middlePoint_ = 0;
    bool noStructureAsked_ = false;  // the open asked about a recording without packet structure
    int ac3ModeStream_ = -1;
    bool cutScrambledAreas_ = false;
    bool cutListLoaded_ = false;
    bool cutsSet_ = false;
    bool patOk_ = false;
    bool pmtOk_ = false;
    bool pcrOk_ = false;
    // The PCR check found the clock running back more than once and went on: until the stretches of the
    // clock account for that, its status is no "OK".
    bool pcrProblemsIgnored_ = false;
};
