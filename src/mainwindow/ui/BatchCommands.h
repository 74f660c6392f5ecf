#pragma once

#include "mainwindow/ui/MainWindowHooks.h"
#include "platform/SystemHelpers.h"

#include <QString>

#include <functional>
#include <memory>

class TAnalysisCommands;
class TBatchForm;
class TBatchRunner;
class TForm1;

// The batch list of the main window. "Open batch" (and any batch file opened) shows the batch window over
// the list; its Start runs the jobs one after another through the window's analysis and fix run, each
// with its stream PIDs, cut list and output name, and the rows show how each went. Closing the window
// during a batch gives the batch up; the jobs that did not finish stay in the list. The fix run's save
// dialog appends the recording as a job instead of fixing it when "Append to Batch" is ticked.
class TBatchCommands {
public:
    TBatchCommands();
    ~TBatchCommands();
    TBatchCommands(const TBatchCommands&) = delete;
    TBatchCommands& operator=(const TBatchCommands&) = delete;

    // Sets Openbatch1Click and RunBatchJobs, the open commands' way for batch files and the fix run's
    // append; install it after the analysis commands. The object must outlive the window.
    void Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis);

    // Opens the program's batch list when it exists.
    void Openbatch1Click(TForm1& Form);
    // The open dispatcher's batch case: the window is made (when missing) and shows the list; the batch
    // timer then waits for Start. A list that cannot be loaded frees the window again.
    void OpenBatchList(TForm1& Form, const QString& FileName);
    // Fills the window from the list; true when at least one job was read.
    bool LoadBatchList(TForm1& Form, const QString& FileName);
    // The batch timer: stops without window, runs the jobs once Start was pressed, reloads the list after
    // an entry was deleted.
    void RunBatchTimerTimer(TForm1& Form);
    void RunBatchJobs(TForm1& Form);
    // The analysed recording as a new job writing OutputFileName; false (nothing written) when a job of
    // the list already writes that name.
    bool AppendBatchJob(TForm1& Form, const QString& OutputFileName);

    // The end action "PowerDown PC": asks the system to power the machine off after the pause; false when
    // it refused (the batch window then says so and the program stays open).
    std::function<bool()> PowerOff = [] { return ShutdownWindows(false); };
    int PowerOffDelayMs = 3000;

    // The batch window while it is open; nullptr otherwise.
    TBatchForm* BatchForm(TForm1& Form);
    TBatchRunner& Runner(TForm1& Form);

private:
    struct TParts;
    TParts& PartsFor(TForm1& Form);
    void ApplyTexts(TForm1& Form, TBatchForm& Window);
    void FreeWindow(TForm1& Form);
    void EndAction(TForm1& Form, int Action);

    std::unique_ptr<TParts> parts_;
    TAnalysisCommands* analysis_ = nullptr;
};
