#pragma once

#include "shell/ui/main/MainWindowHooks.h"

#include <memory>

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

    // The window's fix and check run.
    TFixCheckRun& FixRun(TForm1& Form);
    // The last analysis of the window's recording (its stream selection, patch tables and preserve list);
    // none before the first.
    TAnalysisPipeline* LastAnalysis(TForm1& Form);

private:
    struct TParts;
    TParts& PartsFor(TForm1& Form);

    std::unique_ptr<TParts> parts_;
    TOpenCommands* open_ = nullptr;
};
