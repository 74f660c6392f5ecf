#include "shell/ui/main/AnalysisCommands.h"

#include "analysis/AnalysisRestarts.h"
#include "analysis/RecentFiles.h"
#include "analysis/RecordingState.h"
#include "repair/AnalysisPipeline.h"
#include "repair/FixCheckRun.h"
#include "shell/ui/main/Form1.h"
#include "shell/ui/main/OpenCommands.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>

struct TAnalysisCommands::TParts {
    TForm1* Form;
    TFixCheckRun FixRun;
    std::unique_ptr<TAnalysisPipeline> Pipeline;
    bool Running = false;
    explicit TParts(TForm1& F) : Form(&F), FixRun(F.State, F.State.RebuildPat, F.State.RebuildPmt) {}
};

TAnalysisCommands::TAnalysisCommands() = default;
TAnalysisCommands::~TAnalysisCommands() = default;

TAnalysisCommands::TParts& TAnalysisCommands::PartsFor(TForm1& Form)
{
    if (parts_ && parts_->Form == &Form)
        return *parts_;
    parts_ = std::make_unique<TParts>(Form);
    TFixCheckRun& run = parts_->FixRun;
    run.OnSelectOutputFile = [&Form](TFixCheckRun&, QString& Name) {
        const QString chosen = QFileDialog::getSaveFileName(&Form, QString(), Name, QStringLiteral("*.ts"));
        if (chosen.isEmpty())
            return false;
        Name = chosen;
        return true;
    };
    if (open_)
        run.OnAddResultHistory = [this, &Form](TFixCheckRun&, const QString& Name) {
            open_->RecentFiles(Form).AddResultHistory(Name);
        };
    return *parts_;
}

void TAnalysisCommands::Install(TMainWindowHooks& Hooks, TOpenCommands& Open)
{
    open_ = &Open;
    Open.RunAnalysis = [this](TForm1& Form, int Mode) { RunAnalysis(Form, Mode); };
    Hooks.sBitBtn1Click = [this](TForm1& Form) { PartsFor(Form).FixRun.sBitBtn1Click(); };
    Hooks.RunFixOrCheck = [this](TForm1& Form, const QString&, const QString&, const QString&) {
        PartsFor(Form).FixRun.sBitBtn5Click();
    };
}

TFixCheckRun& TAnalysisCommands::FixRun(TForm1& Form)
{
    return PartsFor(Form).FixRun;
}

TAnalysisPipeline* TAnalysisCommands::LastAnalysis(TForm1& Form)
{
    return PartsFor(Form).Pipeline.get();
}

void TAnalysisCommands::RunAnalysis(TForm1& Form, int Mode)
{
    TParts& parts = PartsFor(Form);
    // The window keeps handling events while it analyses: an open that arrives then is not started on top.
    if (parts.Running)
        return;
    // Kept after it returned: the stream, patch and preserve commands work on what it found.
    parts.Pipeline = std::make_unique<TAnalysisPipeline>(Form.State, Form.sTimeLine1);
    TAnalysisPipeline& pipeline = *parts.Pipeline;
    pipeline.SetFileName(Form.State.OpenDialogFileName);
    pipeline.SetTexts(&Form.Texts());
    pipeline.SetFixCheckRun(&parts.FixRun);
    if (open_) {
        pipeline.OnAddOpenedHistory = [this, &Form](TAnalysisPipeline&, const QString& Name) {
            open_->RecentFiles(Form).AddOpenedHistory(Name);
        };
    }
    pipeline.OnOpenDialogFolder = [&Form](TAnalysisPipeline&, const QString& Folder) { Form.SetOpenDialogFolder(Folder); };
    const auto show = [&Form](const TAnalysisWindow& w) {
        Form.HideWelcomeTexts(w.WelcomeTextsHidden);
        Form.ShowBusyAnimation(w.Busy);
        Form.ShowProgressBox(w.ProgressBoxShown);
        Form.ShowIntroPanel(w.IntroPanelShown);
        if (!w.StatusText.isEmpty())
            Form.SetStatusText(w.StatusText);
        Form.EnableEditMenu(w.EditMenuEnabled);
        Form.EnableButtons(w.FixEnabled || w.CheckEnabled);
        // Preserving needs streams outside the output to choose from.
        if (auto* preserve = Form.findChild<QWidget*>(QStringLiteral("sBitBtn2")))
            preserve->setEnabled(w.PreserveEnabled && Form.Hooks().sBitBtn2Click);
        if (auto* patch = Form.findChild<QWidget*>(QStringLiteral("sBitBtn3")))
            patch->setEnabled(w.PatchEnabled && Form.Hooks().sBitBtn3Click);
        if (w.DurationPanelsEnabled)
            for (const char* name : {"DurationBeforeEdit", "DurationAfterEdit"})
                if (auto* label = Form.findChild<QLabel*>(QLatin1String(name)))
                    label->setText(w.DurationText);
    };
    pipeline.OnChoosePmtDialog = [&Form](TAnalysisPipeline&, const QStringList& Lines, int& Line) {
        bool ok = false;
        const QString chosen = QInputDialog::getItem(&Form, QStringLiteral("Select PMT"), QStringLiteral("PMT"), Lines,
                                                     Line, false, &ok);
        if (ok)
            Line = static_cast<int>(Lines.indexOf(chosen));
        return ok;
    };
    pipeline.OnWindowChanged = [show](TAnalysisPipeline& Sender) { show(Sender.Window); };
    parts.Running = true;
    const TAnalysisOutcome outcome = pipeline.RunAnalysis(Mode == 1);
    parts.Running = false;
    show(pipeline.Window);
    // A virtual cut reads the recording again once this analysis has returned.
    if (outcome.End == TAnalysisEnd::RestartVirtualCut && open_)
        open_->Restarts(Form).VirtualCutAndRestart(outcome.FileName, outcome.CutStartByte, outcome.CutEndByte);
}
