#pragma once

#include "repair/RunOutcome.h"
#include "mainwindow/ui/MainWindowHooks.h"

#include <memory>

struct TAnalysisOutcome;
struct TBatchEntry;
class TAnalysisPipeline;
class TFixCheckRun;
class TForm1;
class TOpenCommands;

// The analysis and the runs of the main window: an opened recording is analysed by the analysis
// pipeline over the window's state, what it found is shown, and the fix and check buttons start the run.
// A restart after a virtual cut is acted on after the analysis has returned, from a one-shot step.
class TAnalysisCommands {
public:
    TAnalysisCommands();
    ~TAnalysisCommands();
    TAnalysisCommands(const TAnalysisCommands&) = delete;
    TAnalysisCommands& operator=(const TAnalysisCommands&) = delete;

    // Sets the run hooks and the open commands' analysis; the object must outlive the window.
    void Install(TMainWindowHooks& Hooks, TOpenCommands& Open);

    // Mode 0 the recording of the open dialog, 1 the multi-file list.
    void RunAnalysis(TForm1& Form, int Mode);
    // The program's parameters once the window is up: each named recording is opened and analysed.
    void RunCommandLine(TForm1& Form);
    // A job of the batch list, with the batch run active: the recording of the open dialog (or the
    // multi-file list) analysed with the job's stream PID line and cut list and fixed into the fix run's
    // preset output name. How the analysis and the run went (not Ran when no run started).
    TRunOutcome RunBatchJob(TForm1& Form, const TBatchEntry& Job, bool MultiFile);

    // Set by the batch commands: the fix run's save dialog offers "Append to Batch", and with the box
    // ticked the recording becomes a job of the batch list instead of being fixed. False when the output
    // name is already used by a job.
    std::function<bool(TForm1& Sender, const QString& OutputName)> AppendToBatch;
    // Set by the media commands: the system information and the preview's elements for the log head of
    // every analysis.
    std::function<void(TForm1& Sender, TAnalysisPipeline& Pipeline)> PrepareLogHead;

    // The window's fix and check run.
    TFixCheckRun& FixRun(TForm1& Form);
    // The last analysis of the window's recording (its stream selection, patch tables and preserve list);
    // none before the first.
    TAnalysisPipeline* LastAnalysis(TForm1& Form);
    // The open commands the analysis was installed with.
    TOpenCommands* Open() const { return open_; }

private:
    struct TParts;
    TParts& PartsFor(TForm1& Form);
    TAnalysisOutcome Analyse(TForm1& Form, int Mode, const TBatchEntry* Job);
    bool SelectOutputFile(TForm1& Form, QString& Name);

    std::unique_ptr<TParts> parts_;
    TOpenCommands* open_ = nullptr;
};
