#pragma once

#include "analysis/ComSkip.h"
#include "analysis/UnattendedRun.h"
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
// A restart after a virtual cut is acted on after the analysis has returned, from a one-shot step. While
// any of them reads a recording the window refuses to close. Also the start step whose result the
// analysis uses (the teletext channel database), the write
// pass's progress timer, and the Tools entries that read the open recording (teletext viewer, index files).
class TAnalysisCommands {
public:
    // The window reads a recording while an object of this lives: closing is refused meanwhile.
    class TReading {
    public:
        explicit TReading(int& Count) : count_(Count) { ++count_; }
        ~TReading() { --count_; }
        TReading(const TReading&) = delete;
        TReading& operator=(const TReading&) = delete;

    private:
        int& count_;
    };

    TAnalysisCommands();
    ~TAnalysisCommands();
    TAnalysisCommands(const TAnalysisCommands&) = delete;
    TAnalysisCommands& operator=(const TAnalysisCommands&) = delete;

    // Sets the run hooks and the open commands' analysis; the object must outlive the window.
    void Install(TMainWindowHooks& Hooks, TOpenCommands& Open);

    // Mode 0 the recording of the open dialog, 1 the multi-file list; Job what it hands over to.
    void RunAnalysis(TForm1& Form, int Mode, const TUnattendedRun& Job = {});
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
    // Set by the tool commands: what an analysis hands on. The PCR rebuilder with its offset after the
    // person agreed to realign the PCR; the low-level sync repair after the Minerva question.
    std::function<void(TForm1& Sender, const QString& FileName, int64_t Offset)> RunPcrRebuilder;
    std::function<void(TForm1& Sender, const QString& FileName)> StartMinervaFix;
    // Set by the media commands: the system information and the preview's elements for the log head of
    // every analysis.
    std::function<void(TForm1& Sender, TAnalysisPipeline& Pipeline)> PrepareLogHead;
    // Set by the media commands: the fix run of a window is made (its error-area window is theirs).
    std::function<void(TForm1& Sender, TFixCheckRun& Run)> OnFixRunCreated;

    // The window's fix and check run.
    TFixCheckRun& FixRun(TForm1& Form);
    // The last analysis of the window's recording (its stream selection, patch tables and preserve list);
    // none before the first.
    TAnalysisPipeline* LastAnalysis(TForm1& Form);
    // The open commands the analysis was installed with.
    TOpenCommands* Open() const { return open_; }

    // Marks the window as reading a recording for the lifetime of the result.
    [[nodiscard]] TReading Reading(TForm1& Form);
    bool IsReading(TForm1& Form);
    // comskip as the window found it when it was shown; every analysis runs this one.
    TComSkipSetup ComSkipSetup;

    // The start step at every show: the teletext channel database of the data folder.
    void LoadTeletextIdDatabase(TForm1& Form);
    // Tools > Experts > "Teletext Viewer" and Tools > TS Index Creator > "Enigma (.ap, .sc)".
    void TeletextViewer1Click(TForm1& Form);
    void Enigma1Click(TForm1& Form);

private:
    struct TParts;
    TParts& PartsFor(TForm1& Form);
    TAnalysisOutcome Analyse(TForm1& Form, int Mode, const TBatchEntry* Job, const TUnattendedRun& Unattended = {});
    bool SelectOutputFile(TForm1& Form, QString& Name);

    std::unique_ptr<TParts> parts_;
    TOpenCommands* open_ = nullptr;
};
