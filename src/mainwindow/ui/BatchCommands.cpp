/*
 * Opens the batch list in its own window, runs its jobs through the analysis commands and carries
 * out the chosen end action. The window only records requests to start or reload; the form's
 * RunBatchTimer polls them and leads to RunBatchJobs, whose runner calls back for each job, row
 * and progress step. The window can be closed in the middle of this, so callbacks look it up again
 * instead of keeping a pointer. Install must follow that of the analysis commands, which supply
 * the open commands used here.
 */
#include "mainwindow/ui/BatchCommands.h"

#include "analysis/RecordingState.h"
#include "repair/AnalysisPipeline.h"
#include "repair/BatchList.h"
#include "repair/BatchRunner.h"
#include "repair/FixCheckRun.h"
#include "repair/ui/BatchForm.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/Form1.h"
#include "mainwindow/ui/OpenCommands.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

struct TBatchCommands::TParts {
    TForm1* Form;
    TBatchRunner Runner;
    // Turns null by itself once Qt has deleted the window, so a late look finds nothing instead of
    // a dead object.
    QPointer<TBatchForm> Window;
    // Set once the window was closed: it may linger until Qt deletes it, but it counts as gone.
    bool WindowClosed = false;
    // Tells the close handler whether an analysis is at work that must hear that the window is
    // gone.
    bool JobRunning = false;
    QString FileName;
    explicit TParts(TForm1& F) : Form(&F), Runner(F.State, F.Folders.BatchFileName) {}
    bool WindowOpen() const { return Window && !WindowClosed; }
};

TBatchCommands::TBatchCommands() = default;
TBatchCommands::~TBatchCommands()
{
    // The window shows the runner's rows: it goes first.
    if (parts_ && parts_->Window) {
        // Cleared first so that nothing during the deletion calls back into this object while it
        // is being destroyed.
        parts_->Window->OnFormClose = nullptr;
        delete parts_->Window.data();
    }
}

// Holds one form's runner and window. Another form replaces them, which ends references taken
// before.
TBatchCommands::TParts& TBatchCommands::PartsFor(TForm1& Form)
{
    if (parts_ && parts_->Form == &Form)
        return *parts_;
    parts_ = std::make_unique<TParts>(Form);
    return *parts_;
}

void TBatchCommands::Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis)
{
    analysis_ = &Analysis;
    Hooks.Openbatch1Click = [this](TForm1& Form) { Openbatch1Click(Form); };
    Hooks.RunBatchJobs = [this](TForm1& Form) { RunBatchTimerTimer(Form); };
    Analysis.AppendToBatch = [this](TForm1& Form, const QString& Name) { return AppendBatchJob(Form, Name); };
    // Open() is null until the analysis commands are installed; in that case the open commands
    // would get no batch handlers.
    if (TOpenCommands* open = Analysis.Open()) {
        open->OpenBatchList = [this](TForm1& Form, const QString& Name) { OpenBatchList(Form, Name); };
        open->BatchWindowExists = [this](TForm1& Form) { return BatchForm(Form) != nullptr; };
    }
}

// Gives null from the moment of closing, even while the window object still waits for its
// deletion.
TBatchForm* TBatchCommands::BatchForm(TForm1& Form)
{
    TParts& parts = PartsFor(Form);
    return parts.WindowOpen() ? parts.Window.data() : nullptr;
}

TBatchRunner& TBatchCommands::Runner(TForm1& Form)
{
    return PartsFor(Form).Runner;
}

void TBatchCommands::Openbatch1Click(TForm1& Form)
{
    const QString name = Form.Folders.BatchFileName;
    if (name.isEmpty() || !QFileInfo::exists(name))
        return;
    if (Form.Hooks().OpenHistoryFile) {
        // The open dispatcher resets the recording and hands a batch file to OpenBatchList.
        Form.Hooks().OpenHistoryFile(Form, name);
        return;
    }
    // Without a dispatcher its steps are done here. Drops are refused until the list is open,
    // because ProcessMessages handles events and a dropped file could otherwise arrive halfway.
    Form.setAcceptDrops(false);
    Form.State.ResetRecordingState();
    Form.State.OpenDialogFileName = name;
    Form.ProcessMessages();
    Form.EnableMainMenus(false);
    OpenBatchList(Form, name);
    Form.setAcceptDrops(true);
}

// Reuses a window that is open and makes a new one otherwise, then loads the file into it. On
// success the timer starts to poll the window; on failure the window is removed and the menus come
// back.
void TBatchCommands::OpenBatchList(TForm1& Form, const QString& FileName)
{
    TParts& parts = PartsFor(Form);
    Form.EnableMainMenus(false);
    if (!parts.WindowOpen()) {
        auto* window = new TBatchForm(parts.Runner, &Form);
        // Qt deletes the window only some time after the close, which is why WindowClosed is kept
        // besides the pointer.
        window->setAttribute(Qt::WA_DeleteOnClose);
        parts.Window = window;
        parts.WindowClosed = false;
        window->OnFormClose = [this, &Form](TBatchForm& Sender) {
            TParts& p = PartsFor(Form);
            // A closed window may still exist when its successor is in place; its late event must
            // not mark the new one as closed.
            if (p.Window != &Sender)
                return;
            p.WindowClosed = true;
            // The analysis that runs gives the batch up when it hands over.
            if (p.JobRunning && analysis_)
                if (TAnalysisPipeline* pipeline = analysis_->LastAnalysis(Form))
                    pipeline->SetBatchWindowOpen(false);
            Form.EnableMainMenus(true);
        };
        window->OnConfirmDelete = [&Form](TBatchForm&) {
            const auto text = [&Form](const char* English, const char* German) {
                return Form.EnglishInterface() ? QString::fromUtf8(English) : Form.Language.Translate(QString::fromUtf8(German));
            };
            const QString question = text("All entries will be deleted!", "Alle Einträge werden gelöscht!") + QStringLiteral("\r") +
                                     text("Do you really want to delete?", "Wollen Sie wirklich löschen?");
            return Form.StyledMessageDlg(question, false) == TModalResult::mrYes;
        };
    }
    parts.FileName = FileName;
    // The file name is stored above first, because a reload by the timer uses it again.
    if (!LoadBatchList(Form, FileName)) {
        FreeWindow(Form);
        return;
    }
    TBatchForm& window = *parts.Window;
    window.ShowProgress(0, parts.Runner.JobCount());
    // Sized before it is placed, since the centring needs the final measures: a window 600 wide
    // starts 300 pixels left of the main window's centre.
    window.adjustSize();
    const QPoint centre = Form.mapToGlobal(Form.rect().center());
    window.move(centre - QPoint(window.width() / 2, window.height() / 2));
    window.show();
    Form.SetTimerEnabled(QStringLiteral("RunBatchTimer"), true);
}

// Sets the captions in the current language; LoadBatchList calls it on each load, so a reload also
// picks up a changed language. The German literals are the keys for Translate.
void TBatchCommands::ApplyTexts(TForm1& Form, TBatchForm& Window)
{
    const bool english = Form.EnglishInterface();
    const auto text = [&](const char* English, const char* German) {
        return english ? QString::fromUtf8(English) : Form.Language.Translate(QString::fromUtf8(German));
    };
    Window.zymStringGrid1->setHorizontalHeaderLabels({QString(), text("New Filename", "Neuer Dateiname"), text("Size", "Größe"),
                                                      text("Warnings", "Warnungen"), text("Errors", "Fehler"),
                                                      text("Status", "Status")});
    Window.setWindowTitle(text("Batch Processing", "Batch-Verarbeitung"));
    Window.sBitBtn1->setText(text("Start", "Start"));
    Window.sBitBtn2->setText(text("Close", "Schließen"));
    Window.zymButton1->setText(text("Delete", "Löschen"));
    if (auto* entry = Window.findChild<QAction*>(QStringLiteral("Deleteentry1")))
        entry->setText(text("Delete selected entry", "Ausgewählten Eintrag löschen"));
    if (auto* label = Window.findChild<QLabel*>(QStringLiteral("sLabel1")))
        label->setText(text("On finish do ", "Wenn fertig dann "));
    const QString items[] = {text("Nothing", "Nichts"), text("Close application", "Schließe Anwendung"),
                             text("PowerDown PC", "PC herunterfahren")};
    // Bounded by the three texts and by the entries the box really has, so a shorter box is not
    // overrun.
    for (int i = 0; i < 3 && i < Window.sComboBox1->count(); ++i)
        Window.sComboBox1->setItemText(i, items[i]);
}

bool TBatchCommands::LoadBatchList(TForm1& Form, const QString& FileName)
{
    TParts& parts = PartsFor(Form);
    if (!parts.WindowOpen())
        return false;
    ApplyTexts(Form, *parts.Window);
    // The runner was made with the default batch file; the list opened now may be another one, so
    // its name is set before loading.
    parts.Runner.List.SetFileName(FileName);
    const bool loaded = parts.Runner.LoadBatchList();
    // Rows are shown even after a failed load; the caller decides whether the window goes.
    parts.Window->ShowRows();
    return loaded;
}

// Removes the window at once instead of waiting for a close. The timer stops first and the close
// handler is cleared, so the menus are enabled here directly.
void TBatchCommands::FreeWindow(TForm1& Form)
{
    TParts& parts = PartsFor(Form);
    Form.SetTimerEnabled(QStringLiteral("RunBatchTimer"), false);
    if (parts.Window) {
        parts.Window->OnFormClose = nullptr;
        delete parts.Window.data();
    }
    parts.WindowClosed = false;
    Form.EnableMainMenus(true);
}

// One tick of the poll. A start request is served before a reload, and a window that is gone stops
// the timer.
void TBatchCommands::RunBatchTimerTimer(TForm1& Form)
{
    TParts& parts = PartsFor(Form);
    if (!parts.WindowOpen()) {
        Form.SetTimerEnabled(QStringLiteral("RunBatchTimer"), false);
        return;
    }
    if (parts.Window->StartRequested()) {
        // Switched off before the jobs run: they keep handling events, and a further tick would
        // otherwise come in during the batch.
        Form.SetTimerEnabled(QStringLiteral("RunBatchTimer"), false);
        RunBatchJobs(Form);
        return;
    }
    if (parts.Window->ReloadRequested()) {
        // Cleared before loading, so the request is served once and not again at the next tick.
        parts.Window->ClearReload();
        if (LoadBatchList(Form, parts.FileName))
            parts.Window->ShowProgress(0, parts.Runner.JobCount());
        else
            FreeWindow(Form);
    }
}

// Wires the runner's events, then stays in runner.RunBatchJobs() until the batch has ended. The
// list is locked for that time and released afterwards if the window still exists.
void TBatchCommands::RunBatchJobs(TForm1& Form)
{
    TParts& parts = PartsFor(Form);
    if (!parts.WindowOpen() || !analysis_)
        return;
    TBatchRunner& runner = parts.Runner;
    // The window's close button stays usable: closing it is how a person gives the batch up. The list itself
    // is not to change under the running jobs.
    const auto lockList = [](TBatchForm& Window, bool Locked) {
        Window.zymButton1->setEnabled(!Locked);
        Window.zymStringGrid1->setContextMenuPolicy(Locked ? Qt::NoContextMenu : Qt::ActionsContextMenu);
    };
    lockList(*parts.Window, true);
    runner.OnRunJob = [this, &Form](TBatchRunner& Sender, const TBatchEntry& Job, const QString& FileName) {
        TParts& p = PartsFor(Form);
        // Closed while the job was being prepared: the runner stops before it starts.
        if (!p.WindowOpen())
            return TRunOutcome{};
        TFixCheckRun& run = analysis_->FixRun(Form);
        // Everything the fix run needs for this job is set before the analysis, because the
        // analysis starts the run itself: the preset name stands in for the save dialog.
        run.BatchCompletionSound = Sender.LastBatchJob;
        run.PresetOutputName = Sender.BatchOutputFileName;
        // An empty file name marks a multi-file job. The state then takes the first name of the
        // list, so with a.ts and b.ts it is a.ts; if that list is empty too, the name stays empty.
        const bool multiFile = FileName.isEmpty();
        Form.State.OpenDialogFileName = multiFile && !Form.State.MultiFiles.IsEmpty() ? Form.State.MultiFiles[0].FileName : FileName;
        // Set around the job so that closing the window in this time reaches the running pipeline
        // through OnFormClose.
        p.JobRunning = true;
        const TRunOutcome outcome = analysis_->RunBatchJob(Form, Job, multiFile);
        p.JobRunning = false;
        return outcome;
    };
    runner.OnRowChanged = [this, &Form](TBatchRunner&, int Row) {
        if (TBatchForm* window = BatchForm(Form))
            window->ShowRow(Row);
    };
    runner.OnProgress = [this, &Form](TBatchRunner&, int Done, int Count) {
        if (TBatchForm* window = BatchForm(Form))
            window->ShowProgress(Done, Count);
    };
    // The runner's way to notice that the person gave the batch up.
    runner.OnWindowClosed = [this, &Form](TBatchRunner&) { return !PartsFor(Form).WindowOpen(); };
    runner.OnFinished = [this, &Form](TBatchRunner&, int Action) {
        if (TBatchForm* window = BatchForm(Form)) {
            window->ShowFinished(Form.EnglishInterface() ? QStringLiteral("Finished") : Form.Language.Translate(QStringLiteral("Fertig")));
        }
        EndAction(Form, Action);
    };
    runner.RunBatchJobs();
    // The job handler is valid only for this call; the display events stay set and cope with a
    // missing window themselves.
    runner.OnRunJob = nullptr;
    // Looked up anew, as the window may have been closed by the person or by the end action.
    if (TBatchForm* window = BatchForm(Form))
        lockList(*window, false);
}

// Closes the program for the two actions that ask for it and returns at once for others. Powering
// off comes first, and its refusal keeps the program open.
void TBatchCommands::EndAction(TForm1& Form, int Action)
{
    if (Action != TBatchRunner::EndCloseApplication && Action != TBatchRunner::EndPowerDown)
        return;
    if (Action == TBatchRunner::EndPowerDown) {
        Form.ProcessMessages();
        // The delay gives time before the power goes; events are handled on both sides of it so
        // that the windows stay up to date.
        Form.Pause(PowerOffDelayMs);
        Form.ProcessMessages();
        // A missing PowerOff hook is treated like a refusal.
        if (!PowerOff || !PowerOff()) {
            // The program stays open: whoever comes back to the machine sees why it still runs.
            if (TBatchForm* window = BatchForm(Form))
                window->ShowFinished(Form.EnglishInterface()
                                         ? QStringLiteral("Finished. The system refused to power off the PC.")
                                         : Form.Language.Translate(QStringLiteral("Fertig. Das System hat das Herunterfahren des PCs abgelehnt.")));
            return;
        }
    }
    // The batch window goes first and its close is processed before the main window is asked to
    // close.
    if (TBatchForm* window = BatchForm(Form))
        window->close();
    Form.ProcessMessages();
    Form.close();
}

// Describes the open recording as a job and adds it to the default batch file. False means only
// that the output name is taken; a failed write is reported by a message and still returns true,
// so the caller does not mistake it for a duplicate.
bool TBatchCommands::AppendBatchJob(TForm1& Form, const QString& OutputFileName)
{
    TBatchList list(Form.Folders.BatchFileName);
    if (list.IsOutputInBatchList(OutputFileName))
        return false;
    const TRecordingState& state = Form.State;
    int32_t videoPid = 0;
    // With 3 entries the valid indexes are 0 to 2; outside that range the PID stays 0 and the
    // table is not read.
    if (state.VideoEntryIndex >= 0 && state.VideoEntryIndex < state.RebuildPmt.PMTEntryCount())
        videoPid = static_cast<int32_t>(state.RebuildPmt.PMTEntries(state.VideoEntryIndex).PID);
    // The fix run's recording name is preferred; the open dialog's name steps in when it is empty
    // or no analysis commands are installed.
    const QString recording = analysis_ ? analysis_->FixRun(Form).RecordingFileName() : state.OpenDialogFileName;
    const TBatchJob job = TBatchList::DescribeRecording(state, Form.sTimeLine1, recording.isEmpty() ? state.OpenDialogFileName : recording,
                                                       OutputFileName, videoPid, state.PcrPtsGap);
    if (!list.AppendBatchJob(job))
        Form.StyledMessageDlg(QStringLiteral("The batch list could not be written: ") + list.FileName(), true);
    return true;
}
