#include "repair/CommandLineDriver.h"

#include "platform/Settings.h"
#include "platform/SettingsCatalogue.h"
#include "platform/SystemHelpers.h"
#include "repair/BatchList.h"
#include "repair/StreamSelection.h"
#include "shell/RegistrySettingLookup.h"

TCommandLineDriver::TCommandLineDriver(std::FILE* Terminal)
    : Host(Terminal), State(Host, RegistrySettingLookup()), FixRun(State, RebuildPat, RebuildPmt), terminal_(Terminal)
{
    Folders.SetDataFolder(CommonAppDataFolder());
    Folders.SetupFolders(ReadSettingString(QString::fromLatin1(Setting::TempFolder)));
    State.TemporaryFolder = Folders.TemporaryFolder;
    Run = std::make_unique<TCommandLineRun>(State, Folders.BatchFileName);
    FixRun.CommandLineRun = true;
    Run->OnOpenRecording = [this](TCommandLineRun&, const QString& FileName) {
        return TBatchList::IsBatchFile(FileName) ? RunBatch(FileName) : Analyse(FileName);
    };
    Run->OnRunAnalysis = [this](TCommandLineRun&) { return Analyse(QString()); };
}

TCommandLineDriver::~TCommandLineDriver() = default;

TRunOutcome TCommandLineDriver::FixRunOutcome() const
{
    TRunOutcome outcome;
    const TRemuxRunState& run = FixRun.RemuxLoop.Run;
    outcome.Ran = true;
    outcome.Failed = run.RunFailed;
    outcome.Aborted = run.RunAborted;
    outcome.Errors = FixRun.RemuxLoop.TotalErrorCount();
    outcome.Warnings = FixRun.RemuxLoop.TotalWarningCount();
    return outcome;
}

TRunOutcome TCommandLineDriver::Analyse(const QString& FileName)
{
    FixRun.PresetOutputName = CurrentBatchEntry ? TBatchList::PathFromLine(CurrentBatchEntry->OutputFileName) : Run->OutputFileName();
    if (!OnAnalyse) {
        const QString text = QStringLiteral("The analysis of recordings is not part of this build: ") +
                             (FileName.isEmpty() ? State.MultiFiles[0].FileName : FileName);
        Run->CommandLog << text;
        std::fprintf(terminal_, "%s\n", text.toLocal8Bit().constData());
        TRunOutcome failed;
        failed.Failed = true;
        return failed;
    }
    return OnAnalyse(*this, FileName);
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

int TCommandLineDriver::Execute(const QStringList& Parameters)
{
    const TRunOutcome outcome = Run->RunCommandLine(Parameters, Parameters.join(QLatin1Char(' ')));
    for (const QString& unknown : Run->Options.UnknownParameters)
        std::fprintf(terminal_, "Parameter unknown or directory not exists: %s\n", unknown.toLocal8Bit().constData());
    return outcome.ExitStatus();
}
