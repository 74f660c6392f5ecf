/*
 * Uses the merger dialog in three ways and passes the outcome to the open commands; a separate
 * handler shows the disk tool. A real merge writes one file, which is analysed in single-file mode
 * if the user chose so. Picked or dropped files are instead joined virtually through
 * OpenMergeSources, after a check for time gaps where the parts meet. Install has to run before
 * the handlers, because they reach the analysis through open_.
 */
#include "mainwindow/ui/MergerCommands.h"

#include "analysis/OpenDispatcher.h"
#include "analysis/RecordingState.h"
#include "tools/FileMerger.h"
#include "tools/ToolTexts.h"
#include "tools/ui/DriveToolForm.h"
#include "tools/ui/FileMergerForm.h"
#include "mainwindow/ui/Form1.h"
#include "mainwindow/ui/OpenCommands.h"
#include "mainwindow/ui/ToolCommands.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

// More sources than the multi-file list reads are merged for real in the merger's window.
constexpr int MaxVirtualSources = 100;

// Takes the caption from the menu entry, found by its object name, so the window title follows the
// menu's current text. The English text stands in when there is no such action.
QString OpenMultipleCaption(TForm1& Form)
{
    const QAction* open3 = Form.findChild<QAction*>(QStringLiteral("Open3"));
    return TOpenDispatcher::PlainMenuCaption(open3 ? open3->text() : QStringLiteral("Open multiple files"));
}

// The menu is switched through its menuAction, which is its entry in the menu bar; a window
// without that menu is left as it is.
void EnableToolsMenu(TForm1& Form, bool Enabled)
{
    if (QMenu* tools = Form.findChild<QMenu*>(QStringLiteral("Tools1")))
        tools->menuAction()->setEnabled(Enabled);
}

} // namespace

void TMergerCommands::Install(TMainWindowHooks& Hooks, TOpenCommands& Open)
{
    open_ = &Open;
    Hooks.FileMerger1Click = [this](TForm1& Form) { FileMerger1Click(Form); };
    Hooks.Open3Click = [this](TForm1& Form) { Open3Click(Form); };
    Hooks.DriveTool1Click = [this](TForm1& Form) { DriveTool1Click(Form); };
    Open.DropSeveralFiles = [this](TForm1& Form, const QStringList& Names) { DropSeveralFiles(Form, Names); };
}

void TMergerCommands::FileMerger1Click(TForm1& Form)
{
    // The recording state is reset before the dialog opens, so cancelling the merger does not
    // bring the earlier recording back.
    Form.State.ResetRecordingState();
    TFileMergerForm merger(Form.State, TToolCommands::Texts(Form), &Form);
    ShowFileMerger(Form, merger);
}

void TMergerCommands::ShowFileMerger(TForm1& Form, TFileMergerForm& Merger)
{
    if (Merger.exec() != QDialog::Accepted)
        return;
    const int choice = Merger.AfterMergeIndex();
    // The merged file becomes the current file name even when the choice asks for no analysis.
    Form.State.OpenDialogFileName = Merger.DestinationFileName();
    if (choice != TFileMerger::amOpenForCheck && choice != TFileMerger::amAutostartCheck)
        return;
    // "Autostart" fixes the merged file beside itself once its analysis went through; the job ends with
    // that analysis, passed or failed.
    const TUnattendedRun job{choice == TFileMerger::amAutostartCheck ? TUnattendedJob::Fix : TUnattendedJob::None, {}};
    EnableToolsMenu(Form, false);
    open_->Analyse(Form, 0, job);
    EnableToolsMenu(Form, true);
}

void TMergerCommands::ShowTimerGapMessage(TForm1& Form)
{
    // The English text is fixed; for other languages the German text is the key that Translate
    // looks up.
    const QString text = Form.EnglishInterface()
                             ? QStringLiteral("Timer gaps between the parts detected!\rUse the file merger to merge the files correctly")
                             : Form.Language.Translate(QStringLiteral(
                                   "Timerdiskrepanzen an den Übergangsstellen gefunden!\rBenutzen Sie den File-Merger um die Dateien korrekt zusammen zu fügen"));
    Form.State.Host().StyledMessageDlg(text, true);
}

void TMergerCommands::Open3Click(TForm1& Form)
{
    // Drops stay off until the last line, so that no dropped file starts another opening while the
    // picker or the analysis is busy. There is no early return in between, which would leave them
    // off.
    Form.setAcceptDrops(false);
    Form.State.ResetRecordingState();
    TFileMergerForm merger(Form.State, TToolCommands::Texts(Form), &Form);
    merger.SetPickerMode();
    merger.setWindowTitle(OpenMultipleCaption(Form));
    const bool ok = merger.exec() == QDialog::Accepted;
    TFileMerger& engine = merger.Merger();
    // A single file needs no joining and is analysed in mode 0. With no source nothing is opened,
    // although the state has already been reset.
    if (ok && engine.Sources().size() == 1) {
        Form.State.OpenDialogFileName = engine.Sources().front();
        open_->Analyse(Form, 0);
    } else if (ok && engine.Sources().size() >= 2) {
        if (engine.CheckJunctionTimeGaps() == 1)
            ShowTimerGapMessage(Form);
        else
            open_->OpenMergeSources(Form, engine.VirtualMergeSources());
    }
    Form.setAcceptDrops(true);
}

void TMergerCommands::DropSeveralFiles(TForm1& Form, const QStringList& FileNames)
{
    TFileMergerForm merger(Form.State, TToolCommands::Texts(Form), &Form);
    merger.setWindowTitle(OpenMultipleCaption(Form));
    TFileMerger& engine = merger.Merger();
    // The merger window is normally not shown on this path, so the engine's status texts go to the
    // main window.
    engine.OnStatusText = [&Form](TFileMerger&, const QString& Text) { Form.SetStatusText(Text); };
    merger.AddFiles(FileNames);
    // Result 1 reports the gaps and stops, 2 stops without a message here, and other results go
    // on.
    switch (engine.CheckJunctionTimeGaps()) {
    case 1:
        ShowTimerGapMessage(Form);
        return;
    case 2:
        return;
    default:
        break;
    }
    // Exactly 100 sources are still joined virtually; from 101 on, the window already filled above
    // is shown for a real merge.
    if (engine.Sources().size() > MaxVirtualSources) {
        merger.OkButton()->setEnabled(true);
        ShowFileMerger(Form, merger);
        return;
    }
    open_->OpenMergeSources(Form, engine.VirtualMergeSources());
}

void TMergerCommands::DriveTool1Click(TForm1& Form)
{
    const TToolTexts texts = TToolCommands::Texts(Form);
    TDriveToolForm drives(texts, &Form);
    drives.FillDriveList();
    drives.exec();
}
