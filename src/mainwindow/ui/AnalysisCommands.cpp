/*
 * Runs analyses, fix and check runs and two reading tools for the main window. PartsFor builds the
 * working parts of a form on first need and wires the fix run's events to that form; Analyse then
 * makes a new pipeline per analysis, mirrors its window state onto the form and acts on how it
 * ended. Interactive opens, command line jobs and batch jobs all go through Analyse, which turns
 * away a second analysis while one is running. Install belongs before the first use of a form,
 * because the history and error-area events are wired only if the open commands are known by then.
 */
#include "mainwindow/ui/AnalysisCommands.h"

#include "analysis/AnalysisRestarts.h"
#include "analysis/TeleTextIDDB.h"
#include "analysis/ui/GetTTPageForm.h"
#include "analysis/RecentFiles.h"
#include "analysis/RecordingState.h"
#include "repair/AnalysisPipeline.h"
#include "repair/BatchEntry.h"
#include "repair/BatchList.h"
#include "repair/CommandLineRun.h"
#include "repair/FinalOverview.h"
#include "repair/FixCheckRun.h"
#include "repair/ReceiverIndexFiles.h"
#include "repair/ui/FinalOverviewForm.h"
#include "shell/FileDialogFilter.h"
#include "shell/ui/PlainBox.h"
#include "mainwindow/ui/Form1.h"
#include "mainwindow/ui/OpenCommands.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

struct TAnalysisCommands::TParts {
    TForm1* Form;
    TFixCheckRun FixRun;
    // Null until the first analysis, then replaced by each one that starts. It is handed the
    // addresses of FixRun and TeletextIds, which live beside it.
    std::unique_ptr<TAnalysisPipeline> Pipeline;
    // True only around the pipeline call in Analyse. It blocks a second analysis, whereas Reading
    // also counts runs and tools and can be above 1.
    bool Running = false;
    // How many commands read a recording now (the analysis, a run, a tool).
    int Reading = 0;
    // The "Append to Batch" box is ticked in advance when it was ticked last time.
    bool AppendToBatchRemembered = false;
    TTeleTextIDDB TeletextIds;
    // The fix run is bound to this form's state and rebuild tables, so the parts cannot be moved
    // to another form; PartsFor makes new ones instead.
    explicit TParts(TForm1& F) : Form(&F), FixRun(F.State, F.State.RebuildPat, F.State.RebuildPmt) {}
};

namespace {

// The result window of a finished run, modal over the main window and freed when closed.
void ShowFinalOverview(TForm1& Form, const TFixCheckRun& Run)
{
    TFinalOverview overview;
    overview.Fill(Run, Form.EnglishInterface(), Form.Language.LngMod.LDB);
    TFinalOverviewForm window(&Form);
    window.ShowOverview(overview);
    window.exec();
}

} // namespace

// Constructor and destructor are defined here because TParts is complete only in this file, and
// unique_ptr needs that to delete it.
TAnalysisCommands::TAnalysisCommands() = default;
TAnalysisCommands::~TAnalysisCommands() = default;

// Keeps the parts of one form at a time. A call with another form destroys the old parts with
// their last analysis, so references from an earlier call are then dead. The events are wired
// once, when the parts are made, and not again on later calls.
TAnalysisCommands::TParts& TAnalysisCommands::PartsFor(TForm1& Form)
{
    if (parts_ && parts_->Form == &Form)
        return *parts_;
    parts_ = std::make_unique<TParts>(Form);
    TFixCheckRun& run = parts_->FixRun;
    run.OnSelectOutputFile = [this, &Form](TFixCheckRun&, QString& Name) { return SelectOutputFile(Form, Name); };
    // A split plan names its files itself: the run asks only for their folder.
    run.OnSelectOutputFolder = [&Form](TFixCheckRun&, QString& Folder) {
        QFileDialog dialog(&Form, QStringLiteral("Select output folder"), Folder);
        dialog.setObjectName(QStringLiteral("sSelectFolderDialog"));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Cancel, an empty selection and an empty name all count as no choice and leave Folder
        // untouched.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() || dialog.selectedFiles().first().isEmpty())
            return false;
        Folder = dialog.selectedFiles().first();
        return true;
    };
    run.OnAppendToBatch = [this, &Form](TFixCheckRun&, const QString& Name) {
        // Without a batch hook the answer is false, the same as for an output name already in use.
        return AppendToBatch && AppendToBatch(Form, Name);
    };
    run.OnShowFinalOverview = [&Form](TFixCheckRun& Sender) { ShowFinalOverview(Form, Sender); };
    // The progress timer runs just as long as the run does. It is switched off first at the end,
    // so one direct call shows the last write progress that no further tick would bring.
    run.OnRunStateChanged = [&Form](TFixCheckRun& Sender, bool Running) {
        Form.LockForRun(Running);
        Form.SetTimerEnabled(QStringLiteral("UpdateLabelTimer"), Running);
        if (!Running)
            Sender.RemuxLoop.ShowWriteProgress();
    };
    // The form's folder goes into the run once, here; later changes come back through the event,
    // so both keep the same folder.
    run.SetSaveDialogFolder(Form.SaveDialogFolder());
    run.OnSaveDialogFolder = [&Form](TFixCheckRun&, const QString& Folder) { Form.SetSaveDialogFolder(Folder); };
    // The stream-error areas as a question whether to cut them out, where no error list window is wired
    // (the media commands put theirs in its place).
    run.Services.ErrorAreas.OnShowErrorAreaWindow = [&Form](TErrorAreas&, const QString& FileName, const QStringList& Rows) {
        // The German text doubles as the key for Translate, so changing a German literal also
        // changes what is looked up.
        const bool english = Form.EnglishInterface();
        const auto text = [&](const char* English, const char* German) {
            return english ? QString::fromUtf8(English) : Form.Language.Translate(QString::fromUtf8(German));
        };
        const QString question = text("Stream Error Areas", "Streamfehler-Bereiche") + QStringLiteral(": ") +
                                 QFileInfo(FileName).fileName() + QStringLiteral("\r\r") + Rows.join(QLatin1Char('\r')) +
                                 QStringLiteral("\r\r") +
                                 text("Cut out the error areas and open the recording again?",
                                      "Fehlerbereiche herausschneiden und die Aufnahme neu öffnen?");
        return Form.StyledMessageDlg(question, false);
    };
    // The run counts the film and commercial minutes of the cut time line.
    run.RemuxLoop.SetTimeLine(&Form.sTimeLine1);
    // These two events need the open commands. Parts made before Install stay without them, since
    // this function does not wire the same form twice.
    if (open_) {
        run.OnAddResultHistory = [this, &Form](TFixCheckRun&, const QString& Name) {
            open_->RecentFiles(Form).AddResultHistory(Name);
        };
        run.OnErrorAreaCutting = [this, &Form](TFixCheckRun&) { open_->Restarts(Form).StartErrorAreaCutting(); };
    }
    // Called after the wiring above, so that the receiver can replace a handler set here, such as
    // the error area window.
    if (OnFixRunCreated)
        OnFixRunCreated(Form, run);
    return *parts_;
}

// The guard refers to the counter inside the parts, so it must not outlive them. TReading cannot
// be copied; the returned temporary is built directly in the caller's variable, and the count goes
// up exactly once.
TAnalysisCommands::TReading TAnalysisCommands::Reading(TForm1& Form)
{
    return TReading(PartsFor(Form).Reading);
}

bool TAnalysisCommands::IsReading(TForm1& Form)
{
    return PartsFor(Form).Reading > 0;
}

void TAnalysisCommands::LoadTeletextIdDatabase(TForm1& Form)
{
    ::LoadTeletextIdDatabase(PartsFor(Form).TeletextIds, Form.Folders.DataFolder);
}

void TAnalysisCommands::TeletextViewer1Click(TForm1& Form)
{
    // Works on the reader of the last analysis, so it does nothing before the first one or when
    // the teletext scan holds a negative PID.
    TAnalysisPipeline* pipeline = LastAnalysis(Form);
    if (!pipeline || Form.State.TeletextScanPages.Pid < 0)
        return;
    // Held until Execute has returned; the destructor lowers the count on leaving the function.
    const TReading reading = Reading(Form);
    TGetTTPageForm::Execute(pipeline->TSPacketReader1, Form.State.TeletextScanPages.Pid, &Form);
}

void TAnalysisCommands::Enigma1Click(TForm1& Form)
{
    // Asks for a file of its own, independent of the recording that is open. An empty name means
    // the dialog was cancelled.
    const QString name = QFileDialog::getOpenFileName(&Form, QString(), Form.OpenDialogFolder(), Form.OpenDialogFilter());
    if (name.isEmpty())
        return;
    const TReading reading = Reading(Form);
    TReceiverIndexFiles index(Form.State);
    // A file without an index written is said so, not passed over in silence.
    if (!index.Enigmaapsc1Click(name))
        Form.StyledMessageDlg(QStringLiteral("No index files written for ") + QFileInfo(name).fileName() +
                                  QStringLiteral(": the file holds no H.264 or MPEG-2 video, or it could not be read or written."),
                              true);
}

void TAnalysisCommands::Install(TMainWindowHooks& Hooks, TOpenCommands& Open)
{
    // Set before the hooks, because PartsFor reads it when one of them first makes the parts.
    open_ = &Open;
    Open.RunAnalysis = [this](TForm1& Form, int Mode, const TUnattendedRun& Job) { RunAnalysis(Form, Mode, Job); };
    Hooks.sBitBtn1Click = [this](TForm1& Form) {
        const TReading reading = Reading(Form);
        PartsFor(Form).FixRun.sBitBtn1Click();
    };
    // The three strings of the hook are not used; the run works on the form's state it was bound
    // to.
    Hooks.RunFixOrCheck = [this](TForm1& Form, const QString&, const QString&, const QString&) {
        const TReading reading = Reading(Form);
        PartsFor(Form).FixRun.sBitBtn5Click();
    };
    Hooks.RunCommandLine = [this](TForm1& Form) { RunCommandLine(Form); };
    Hooks.IsReading = [this](TForm1& Form) { return IsReading(Form); };
    Hooks.LoadTeletextIdDatabase = [this](TForm1& Form) { LoadTeletextIdDatabase(Form); };
    // The tick of the timer that OnRunStateChanged switches on and off with the run.
    Hooks.UpdateLabelTimerTimer = [this](TForm1& Form) { PartsFor(Form).FixRun.RemuxLoop.ShowWriteProgress(); };
    Hooks.TeletextViewer1Click = [this](TForm1& Form) { TeletextViewer1Click(Form); };
    Hooks.Enigma1Click = [this](TForm1& Form) { Enigma1Click(Form); };
}

// Lets TCommandLineRun walk through the parameters and serves its two requests, opening and
// analysing, with the same functions the window uses. Afterwards the window either closes or gets
// its open command enabled.
void TAnalysisCommands::RunCommandLine(TForm1& Form)
{
    // Jobs that end on their own ran without a window; what reaches it opens its recordings here.
    TCommandLineRun run(Form.State, Form.Folders.BatchFileName);
    // Neither handler has a run result to report, so both answer with a default outcome. The job's
    // settings travel along through Sender.Job().
    run.OnOpenRecording = [this, &Form](TCommandLineRun& Sender, const QString& FileName) {
        if (open_)
            open_->OpenFile(Form, FileName, Sender.Job());
        return TRunOutcome{};
    };
    run.OnRunAnalysis = [this, &Form](TCommandLineRun& Sender) {
        // Mode 1 analyses the multi-file list, not the single name of the open dialog.
        RunAnalysis(Form, 1, Sender.Job());
        return TRunOutcome{};
    };
    run.RunCommandLine(Form.CommandLine(), Form.CommandLine().join(QLatin1Char(' ')));
    // When closing is asked for, the function returns before the open command is enabled.
    if (run.CloseAfterRun()) {
        Form.close();
        return;
    }
    if (QAction* open = Form.findChild<QAction*>(QStringLiteral("Open2")))
        open->setEnabled(true);
}

TFixCheckRun& TAnalysisCommands::FixRun(TForm1& Form)
{
    return PartsFor(Form).FixRun;
}

TAnalysisPipeline* TAnalysisCommands::LastAnalysis(TForm1& Form)
{
    return PartsFor(Form).Pipeline.get();
}

// Name carries the suggestion in and the choice out: its folder and file name preset the dialog,
// and it changes only when true is returned. The tick of the batch box goes to the fix run
// separately, through its AppendToBatch flag.
bool TAnalysisCommands::SelectOutputFile(TForm1& Form, QString& Name)
{
    TParts& parts = PartsFor(Form);
    const QString title = Form.Texts().Text(QStringLiteral("SelectOutputFileText"));
    QFileDialog dialog(&Form, title, QFileInfo(Name).absolutePath(),
                       TFileDialogFilter::ToQt(Form.Texts().Text(QStringLiteral("SaveDialogFilterText"))));
    dialog.setObjectName(QStringLiteral("sSaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The own dialog: a native one has no room for the box.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The run asks itself before it replaces a file (its answer may be remembered): not twice.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(QFileInfo(Name).fileName());
    QCheckBox* box = nullptr;
    // The box exists only when the batch commands have set their hook; otherwise box stays null
    // and the fix run's flag is not touched.
    if (AppendToBatch) {
        box = new QCheckBox(Form.Texts().Text(QStringLiteral("AppendToBatchText")), &dialog);
        box->setObjectName(QStringLiteral("AppendToBatch"));
        // A batch job describes one output file. With FileCount 2 the box is disabled and unticked
        // even if it was ticked last time; with 0 or 1 it can be used and takes the remembered
        // state.
        const bool oneFile = Form.State.OutputFiles.FileCount <= 1;
        box->setEnabled(oneFile);
        box->setChecked(oneFile && parts.AppendToBatchRemembered);
        // Qt's own dialog normally lays itself out in a grid: with 4 rows, rowCount() gives 4,
        // which is the index of a new row below them, and the box spans all columns. Another kind
        // of layout just gets it appended.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
        else if (dialog.layout())
            dialog.layout()->addWidget(box);
        // The 40 pixels on top of the size hint leave height for the added row.
        dialog.resize(dialog.sizeHint().width(), dialog.sizeHint().height() + 40);
    }
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // Read before the check for cancel, so the tick is also remembered from a dialog that was
    // dismissed.
    if (box) {
        parts.FixRun.AppendToBatch = box->isChecked();
        parts.AppendToBatchRemembered = box->isChecked();
    }
    if (!accepted || dialog.selectedFiles().first().isEmpty())
        return false;
    Name = dialog.selectedFiles().first();
    return true;
}

void TAnalysisCommands::RunAnalysis(TForm1& Form, int Mode, const TUnattendedRun& Job)
{
    Analyse(Form, Mode, nullptr, Job);
}

// The analysis is given the job and hands over to the fix run by itself; OutcomeAfter then
// combines how both went into the single result the batch runner gets. MultiFile picks mode 1,
// otherwise mode 0.
TRunOutcome TAnalysisCommands::RunBatchJob(TForm1& Form, const TBatchEntry& Job, bool MultiFile)
{
    const TAnalysisOutcome analysis = Analyse(Form, MultiFile ? 1 : 0, &Job);
    return PartsFor(Form).FixRun.OutcomeAfter(analysis);
}

// Sets up a new pipeline, runs it to its end and shows what it found. A null Job means an
// interactive or command line analysis, whose follow-up steps are started at the bottom; with a
// Job they are left out and the caller judges the outcome.
TAnalysisOutcome TAnalysisCommands::Analyse(TForm1& Form, int Mode, const TBatchEntry* Job, const TUnattendedRun& Unattended)
{
    TParts& parts = PartsFor(Form);
    // The window keeps handling events while it analyses: an open that arrives then is not started on top.
    if (parts.Running) {
        // Returning here also protects the running pipeline: making a new one below would destroy
        // the object whose function is still on the stack. The caller gets Stopped with a reason
        // instead of an empty result.
        TAnalysisOutcome busy;
        busy.End = TAnalysisEnd::Stopped;
        busy.Reason = QStringLiteral("An analysis is running");
        return busy;
    }
    const TReading reading = Reading(Form);
    // Kept after it returned: the stream, patch and preserve commands work on what it found.
    parts.Pipeline = std::make_unique<TAnalysisPipeline>(Form.State, Form.sTimeLine1);
    TAnalysisPipeline& pipeline = *parts.Pipeline;
    pipeline.SetFileName(Form.State.OpenDialogFileName);
    pipeline.SetTexts(&Form.Texts());
    pipeline.SetFixCheckRun(&parts.FixRun);
    // Called before the analysis starts, so what it sets is in place for the log head.
    if (PrepareLogHead)
        PrepareLogHead(Form, pipeline);
    pipeline.SetTeletextIds(&parts.TeletextIds);
    pipeline.ComSkip1.ApplySetup(ComSkipSetup);
    if (open_) {
        pipeline.OnAddOpenedHistory = [this, &Form](TAnalysisPipeline&, const QString& Name) {
            open_->RecentFiles(Form).AddOpenedHistory(Name);
        };
    }
    pipeline.OnOpenDialogFolder = [&Form](TAnalysisPipeline&, const QString& Folder) { Form.SetOpenDialogFolder(Folder); };
    // Copies the pipeline's whole window state onto the form, on each change and once more after
    // the end. Widgets are looked up by name and skipped when the form has none of that name.
    const auto show = [&Form](const TAnalysisWindow& w) {
        Form.HideWelcomeTexts(w.WelcomeTextsHidden);
        Form.ShowBusyAnimation(w.Busy);
        Form.ShowProgressBox(w.ProgressBoxShown);
        Form.ShowCancelButton(w.CancelButtonShown);
        Form.ShowIntroPanel(w.IntroPanelShown);
        // An empty status leaves the previous text standing.
        if (!w.StatusText.isEmpty())
            Form.SetStatusText(w.StatusText);
        Form.EnableEditMenu(w.EditMenuEnabled);
        // One flag serves both buttons: with FixEnabled false and CheckEnabled true it is still
        // true.
        Form.EnableButtons(w.FixEnabled || w.CheckEnabled);
        // Preserving needs streams outside the output to choose from.
        if (auto* preserve = Form.findChild<QWidget*>(QStringLiteral("sBitBtn2")))
            preserve->setEnabled(w.PreserveEnabled && Form.Hooks().sBitBtn2Click);
        if (auto* patch = Form.findChild<QWidget*>(QStringLiteral("sBitBtn3")))
            patch->setEnabled(w.PatchEnabled && Form.Hooks().sBitBtn3Click);
        if (w.DurationPanelsEnabled) {
            if (auto* label = Form.findChild<QLabel*>(QStringLiteral("DurationBeforeEdit")))
                label->setText(w.DurationText);
            if (auto* label = Form.findChild<QLabel*>(QStringLiteral("DurationAfterEdit")))
                label->setText(w.CutDurationText.isEmpty() ? w.DurationText : w.CutDurationText);
        }
        Form.ShowCancelButton(w.CancelButtonShown);
        Form.SetVideoFormatText(w.VideoFormatLabel, w.VideoPanelHint);
        Form.ShowShortInfo(w.ShortInfo, w.ShortInfoDetail);
        Form.ShowAlignedAreas();
        Form.ShowRecordingDetails(w.RecordingDetails);
        if (auto* viewer = Form.findChild<QAction*>(QStringLiteral("TeletextViewer1")))
            viewer->setEnabled(w.TeletextViewerEnabled && Form.Hooks().TeletextViewer1Click);
    };
    pipeline.OnChoosePmtDialog = [&Form](TAnalysisPipeline&, const QStringList& Lines, int& Line) {
        return TPlainBox::AskItem(&Form, QStringLiteral("Select PMT"), QStringLiteral("PMT"), Lines, Line);
    };
    // The lambda is captured by value because the pipeline, and this event with it, lives on after
    // Analyse returns; a reference to the local would dangle.
    pipeline.OnWindowChanged = [show](TAnalysisPipeline& Sender) { show(Sender.Window); };
    // A batch job brings its own stream PIDs and cut list. The job is passed on only when the
    // pipeline asks for the BatchJob source; for another source LoadJobCutList gets null.
    if (Job) {
        pipeline.SetBatchStreamPids(Job->StreamPidLine);
        pipeline.LoadCutList = [&Form, Job](TAnalysisPipeline&, TCutListSource Source) {
            return TBatchList::LoadJobCutList(Form.State, Form.sTimeLine1, Source == TCutListSource::BatchJob ? Job : nullptr);
        };
    }
    parts.Running = true;
    // A batch job goes on with the next one when it returns: its restarts run here, not from a one-shot step.
    const TAnalysisOutcome outcome =
        Job ? pipeline.RunAnalysisWithRestarts(Mode == 1, Unattended) : pipeline.RunAnalysis(Mode == 1, Unattended);
    parts.Running = false;
    // The loader holds the caller's Job pointer, which need not outlive this call, while the
    // pipeline is kept. It is dropped here so that later work on the pipeline cannot reach it.
    pipeline.LoadCutList = nullptr;
    // Brings the form to the final state even if something changed after the last change event.
    show(pipeline.Window);
    // A virtual cut reads the recording again once this analysis has returned.
    if (!Job && outcome.End == TAnalysisEnd::RestartVirtualCut && open_)
        open_->Restarts(Form).VirtualCutAndRestart(outcome.FileName, outcome.CutStartByte, outcome.CutEndByte, Unattended);
    if (!Job && outcome.End == TAnalysisEnd::PcrRebuilder && RunPcrRebuilder)
        RunPcrRebuilder(Form, outcome.FileName, outcome.PcrRebuildOffset);
    if (!Job && outcome.End == TAnalysisEnd::MinervaFix && StartMinervaFix)
        StartMinervaFix(Form, outcome.FileName);
    return outcome;
}
