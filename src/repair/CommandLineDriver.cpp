#include "repair/CommandLineDriver.h"

#include "platform/SettingsCatalogue.h"
#include "platform/SystemHelpers.h"
#include "repair/AnalysisPipeline.h"
#include "repair/BatchList.h"
#include "repair/StreamSelection.h"
#include "shell/LogPrefixes.h"
#include "shell/RegistrySettingLookup.h"

#include <QCoreApplication>

#include <array>
#include <atomic>
#include <csignal>

#include <signal.h>

TCommandLineDriver::TCommandLineDriver(std::FILE* Terminal)
    : Host(Terminal), State(Host, RegistrySettingLookup()), FixRun(State, State.RebuildPat, State.RebuildPmt),
      Recent(State.Settings()), terminal_(Terminal)
{
    Folders.SetDataFolder(CommonAppDataFolder());
    Folders.SetupFolders(State.Settings().String(Setting::TempFolder, QString()));
    State.TemporaryFolder = Folders.TemporaryFolder;
    State.MultiFileListName = Folders.MultiFileListName;
    State.PatPmtFileName = Folders.PatPmtFileName;
    Run = std::make_unique<TCommandLineRun>(State, Folders.BatchFileName);
    FixRun.CommandLineRun = true;
    // The run logs what the cut list of the time line removes.
    FixRun.RemuxLoop.SetTimeLine(&sTimeLine1);
    LoadTeletextIdDatabase(TeletextIds, Folders.DataFolder);
    Recent.LoadHistoryLists();
    FixRun.OnAddResultHistory = [this](TFixCheckRun&, const QString& Name) { Recent.AddResultHistory(Name); };
    Run->OnOpenRecording = [this](TCommandLineRun&, const QString& FileName) {
        return TBatchList::IsBatchFile(FileName) ? RunBatch(FileName) : Analyse(FileName);
    };
    Run->OnRunAnalysis = [this](TCommandLineRun&) { return Analyse(QString()); };
    Run->OnRunDemuxer = [this](TCommandLineRun&, const QString& Source, const QString& Folder) { return Demux(Source, Folder); };
    Run->OnRefused = [this](TCommandLineRun&, const QString& Reason) {
        if (terminal_)
            std::fprintf(terminal_, "%s\n", Reason.toLocal8Bit().constData());
    };
}

TCommandLineDriver::~TCommandLineDriver() = default;

TRunOutcome TCommandLineDriver::Analyse(const QString& FileName)
{
    TUnattendedRun job = Run->Job();
    // A batch job is fixed into its own output name, whatever the command line named.
    if (CurrentBatchEntry)
        job.OutputName = FixRun.PresetOutputName = TBatchList::PathFromLine(CurrentBatchEntry->OutputFileName);
    if (!OnAnalyse)
        return RunPipeline(FileName, job);
    return OnAnalyse(*this, FileName, job);
}

TRunOutcome TCommandLineDriver::RunPipeline(const QString& FileName, const TUnattendedRun& Job)
{
    // Each file of the command line is a new open: its restarts are counted from none.
    State.AnalysisRestartCount = 0;
    TAnalysisPipeline pipeline(State, sTimeLine1);
    // A file list is named after its first file, as the window's open dialog names it.
    pipeline.SetFileName(FileName.isEmpty() && !State.MultiFiles.IsEmpty() ? State.MultiFiles[0].FileName : FileName);
    if (QCoreApplication::instance())
        pipeline.SetCommandLine(QCoreApplication::arguments().mid(1));
    pipeline.SetFixCheckRun(&FixRun);
    pipeline.SetTeletextIds(&TeletextIds);
    pipeline.SetPreviewFilterNames(PreviewFilterNames);
    pipeline.OnAddOpenedHistory = [this](TAnalysisPipeline&, const QString& Name) { Recent.AddOpenedHistory(Name); };
    if (CurrentBatchEntry) {
        pipeline.SetBatchStreamPids(CurrentBatchEntry->StreamPidLine);
        pipeline.LoadCutList = [this](TAnalysisPipeline&, TCutListSource Source) {
            return TBatchList::LoadJobCutList(State, sTimeLine1, Source == TCutListSource::BatchJob ? CurrentBatchEntry : nullptr);
        };
    }
    TRunOutcome demuxed;
    if (demuxFolder_)
        pipeline.OnDemux = [&](TAnalysisPipeline&) {
            demuxed = OnDemux ? OnDemux(*this, FileName, *demuxFolder_) : TRunOutcome{};
            return demuxed.Ran && !demuxed.Failed && !demuxed.Aborted;
        };
    // A job that ends on an error says so in one line, with the message the window would show as its
    // reason (the analysis' own log line where it showed none).
    Host.HoldErrors(true);
    const TAnalysisOutcome analysis = pipeline.RunAnalysisWithRestarts(FileName.isEmpty(), Job);
    Host.HoldErrors(false);
    const QStringList errors = Host.TakeHeldErrors();
    TRunOutcome outcome = FixRun.OutcomeAfter(analysis);
    if (analysis.Continuation == TContinuation::Demux) {
        outcome.Errors = demuxed.Errors;
        outcome.Warnings = demuxed.Warnings;
        outcome.Aborted = outcome.Aborted || demuxed.Aborted;
    }
    QStringList lines;
    if (analysis.Failed() || analysis.End != TAnalysisEnd::HandedOver) {
        const QString name = FileName.isEmpty() ? QStringLiteral("the file list") : FileName;
        const QString reason = errors.isEmpty() ? analysis.Reason : errors.join(QLatin1Char(' '));
        const QString text = analysis.End == TAnalysisEnd::HandedOver
                                 ? QStringLiteral("The run of ") + name +
                                       (outcome.Aborted ? QStringLiteral(" was aborted") : QStringLiteral(" failed"))
                                 : QStringLiteral("Analysis of ") + name + QStringLiteral(" ended without a run");
        lines << (reason.isEmpty() ? text : text + QStringLiteral(": ") + reason);
        Run->CommandLog << lines;
    } else {
        for (const QString& error : errors)
            lines << GeneralError(error);
    }
    if (terminal_)
        for (const QString& line : lines)
            std::fprintf(terminal_, "%s\n", line.toLocal8Bit().constData());
    return outcome;
}

TRunOutcome TCommandLineDriver::Demux(const QString& Source, const QString& Folder)
{
    demuxFolder_ = Folder;
    const TRunOutcome outcome = Analyse(Source);
    demuxFolder_.reset();
    return outcome;
}

TRunOutcome TCommandLineDriver::RunBatch(const QString& BatchFileName)
{
    TBatchRunner runner(State, BatchFileName);
    if (!runner.LoadBatchList()) {
        TRunOutcome refused;
        refused.BadInput = true;
        return refused;
    }
    runner.EndAction = TBatchRunner::EndCloseApplication;
    runner.OnRunJob = [this](TBatchRunner& Sender, const TBatchEntry& Job, const QString& FileName) {
        FixRun.BatchCompletionSound = Sender.LastBatchJob;
        CurrentBatchEntry = &Job;
        const TRunOutcome outcome = Analyse(FileName);
        CurrentBatchEntry = nullptr;
        return outcome;
    };
    runner.OnRowChanged = [this](TBatchRunner& Sender, int Row) {
        const TBatchJobRow& r = Sender.Rows[static_cast<size_t>(Row)];
        std::fprintf(terminal_, "Batch job %d: %s %s\n", r.Number, r.Status.toLocal8Bit().constData(),
                     r.OutputFileName.toLocal8Bit().constData());
    };
    return runner.RunBatchJobs();
}

namespace {

// The host whose termination flag the signals set while a job runs. A lock-free atomic store is all a
// signal handler may do, and all that an abort takes: the run polls the flag and cleans up as after Cancel.
// A signal that comes while no job listens is kept for the next one, which then ends at once.
std::atomic<TEngineHost*> signalledHost{nullptr};
std::atomic<int> pendingSignal{0};
std::atomic<bool> handlersInstalled{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<TEngineHost*>::is_always_lock_free);

constexpr std::array<int, 3> TerminationSignals{SIGTERM, SIGINT, SIGHUP};

// What the signals did before the program caught them at its start.
struct TDispositions {
    std::array<struct sigaction, 3> Termination{};
    struct sigaction Pipe {};
};
TDispositions startDispositions;

extern "C" void AbortOnSignal(int Signal)
{
    pendingSignal.store(Signal);
    if (TEngineHost* host = signalledHost.load())
        host->RequestTermination();
}

// SIGTERM, SIGINT and SIGHUP abort the job; a second one ends the process at once. One that whoever started
// the program ignores stays ignored (nohup, a job in the background of a script): the caller asked for that.
// SIGPIPE is ignored, so that an output pipe whose reader went away is a write error, not the end.
void InstallHandlers(TDispositions& Previous)
{
    struct sigaction abort {};
    abort.sa_handler = AbortOnSignal;
    abort.sa_flags = SA_RESETHAND;
    sigemptyset(&abort.sa_mask);
    for (size_t i = 0; i < TerminationSignals.size(); ++i) {
        struct sigaction& previous = Previous.Termination[i];
        sigaction(TerminationSignals[i], nullptr, &previous);
        if ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_IGN)
            sigaction(TerminationSignals[i], &abort, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &Previous.Pipe);
}

void RestoreHandlers(const TDispositions& Previous)
{
    for (size_t i = 0; i < TerminationSignals.size(); ++i)
        sigaction(TerminationSignals[i], &Previous.Termination[i], nullptr);
    sigaction(SIGPIPE, &Previous.Pipe, nullptr);
}

// Binds the signals to the job's host for the time of its run; installs the handlers for that time unless
// the program did at its start.
class TSignalGuard {
public:
    explicit TSignalGuard(TEngineHost& Host) : installed_(!handlersInstalled.load())
    {
        signalledHost.store(&Host);
        if (installed_)
            InstallHandlers(previous_);
        // Looked at after the host is known: a signal from before (the program's start) is not lost.
        if (pendingSignal.exchange(0) != 0)
            Host.RequestTermination();
    }
    ~TSignalGuard()
    {
        if (installed_)
            RestoreHandlers(previous_);
        signalledHost.store(nullptr);
        // A signal during this job was this job's.
        pendingSignal.store(0);
    }
    TSignalGuard(const TSignalGuard&) = delete;
    TSignalGuard& operator=(const TSignalGuard&) = delete;

private:
    bool installed_;
    TDispositions previous_;
};

} // namespace

void TCommandLineDriver::CatchTerminationSignals()
{
    if (!handlersInstalled.exchange(true))
        InstallHandlers(startDispositions);
}

void TCommandLineDriver::ReleaseTerminationSignals()
{
    if (!handlersInstalled.exchange(false))
        return;
    RestoreHandlers(startDispositions);
    if (const int signal = pendingSignal.exchange(0); signal != 0)
        raise(signal);
}

int TCommandLineDriver::Execute(const QStringList& Parameters)
{
    TRunOutcome outcome;
    {
        const TSignalGuard abortOnSignals(Host);
        outcome = Run->RunCommandLine(Parameters, Parameters.join(QLatin1Char(' ')));
    }
    for (const QString& unknown : Run->Options.UnknownParameters)
        std::fprintf(terminal_, "Parameter unknown or directory not exists: %s\n", unknown.toLocal8Bit().constData());
    return outcome.ExitStatus();
}
