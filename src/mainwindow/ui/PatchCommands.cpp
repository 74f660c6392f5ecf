/*
 * Edits the stream choices of the last analysis in two dialogs. Each click fetches that analysis
 * again and does nothing if there is none or if the state holds no found PIDs. Ticked streams are
 * kept in the recording state, while patch values go back into the patch tables of the analysis.
 */
#include "mainwindow/ui/PatchCommands.h"

#include "analysis/RecordingState.h"
#include "repair/AnalysisPipeline.h"
#include "repair/PatchTables.h"
#include "repair/ui/PatchForm.h"
#include "repair/ui/TrashForm.h"
#include "shell/EngineHost.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/Form1.h"

TPatchCommands::TPatchCommands() = default;

TPatchCommands::~TPatchCommands()
{
    // If the window has already destroyed its child, the QPointer is null and the delete does
    // nothing.
    delete trashForm_.data();
}

void TPatchCommands::Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis)
{
    analysis_ = &Analysis;
    Hooks.sBitBtn2Click = [this](TForm1& Form) { sBitBtn2Click(Form); };
    Hooks.sBitBtn3Click = [this](TForm1& Form) { sBitBtn3Click(Form); };
}

void TPatchCommands::sBitBtn2Click(TForm1& Form)
{
    const TAnalysisPipeline* analysis = analysis_ ? analysis_->LastAnalysis(Form) : nullptr;
    // After a reset the last analysis' lines no longer belong to the window's recording.
    if (!analysis || Form.State.FoundPids.IsEmpty())
        return;
    if (!trashForm_)
        trashForm_ = new TTrashForm(&Form);
    trashForm_->setWindowTitle(Form.Texts().Text(QStringLiteral("PreserveStreamsText")));
    // The state holds the ticks: a new analysis starts with none, whatever the dialog showed before.
    trashForm_->SetLines(analysis->PreserveList);
    trashForm_->SetTickedLines(Form.State.PreservedStreamLines);
    trashForm_->exec();
    // The ticks are taken however the dialog was closed. The pointer is tested again because the
    // dialog can be destroyed with its window during the modal loop.
    if (trashForm_)
        Form.State.PreservedStreamLines = trashForm_->TickedLines();
}

void TPatchCommands::sBitBtn3Click(TForm1& Form)
{
    TAnalysisPipeline* analysis = analysis_ ? analysis_->LastAnalysis(Form) : nullptr;
    if (!analysis || Form.State.FoundPids.IsEmpty())
        return;
    TPatchForm dialog(&Form);
    dialog.SetPatchFormTexts(TPatchTables::PatchFormTexts(Form.Texts()));
    TPatchFormValues values = analysis->PatchTables.FillPatchForm();
    // Edit works on a local set of values, so cancelling leaves the patch tables as they were.
    if (!dialog.Edit(values))
        return;
    QStringList refused;
    analysis->PatchTables.ReadPatchForm(values, &refused);
    // A value that is not taken is said so, not dropped in silence.
    if (!refused.isEmpty()) {
        // Each refused row gets its own log line, while the user sees them together in one
        // message.
        for (const QString& row : refused)
            Form.State.Log(QStringLiteral("Patch value not taken: ") + row);
        Form.State.Host().StyledMessageDlg(QStringLiteral("These values were not taken (PID in use or reserved, or page "
                                                          "outside 100-899):\r") +
                                               refused.join(QLatin1Char('\r')),
                                           true);
    }
}
