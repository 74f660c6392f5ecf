/*
 * Sets up a demux or remux run over the window's state and carries it out within the menu click.
 * The run itself decides when to ask for a source or show the dialog and calls back into the two
 * functions given here. One method serves both menu entries, told apart by a flag.
 */
#include "mainwindow/ui/DemuxCommands.h"

#include "media/DemuxRun.h"
#include "media/ui/DemuxerForm.h"
#include "platform/RegistryHelpers.h"
#include "platform/Settings.h"
#include "platform/SettingsCatalogue.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/Form1.h"

#include <QFileDialog>
#include <QFileInfo>

void TDemuxCommands::Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis, const TOutsideMuxers& Muxers)
{
    analysis_ = &Analysis;
    muxers_ = &Muxers;
    Hooks.Demultiplexer1Click = [this](TForm1& Form) { RunDemuxer(Form, true); };
    Hooks.Remultiplexer1Click = [this](TForm1& Form) { RunDemuxer(Form, false); };
}

void TDemuxCommands::RunDemuxer(TForm1& Form, bool Demux)
{
    // Uses analysis_ and muxers_ without a test, so Install must have run.
    TDemuxRun run(Form.State, analysis_->FixRun(Form));
    run.TemporaryFolder = Form.Folders.TemporaryFolder;
    run.Muxers = *muxers_;
    run.Mp4MuxerAvailable = muxers_->HaaliMuxerFound;
    run.EnglishInterface = Form.EnglishInterface();
    const auto translate = [&Form](const QString& German) { return Form.Language.Translate(German); };
    run.Translate = translate;
    run.MkvmergeUiLanguage = Form.GermanInterface() ? QStringLiteral("de_DE") : QStringLiteral("en_US");
    // False tells the run that the user has cancelled. The folder is remembered after a choice,
    // and then for the main open dialog as well.
    run.OnSelectSource = [&Form](TDemuxRun&, QString& FileName) {
        FileName = QFileDialog::getOpenFileName(&Form, QString(), Form.OpenDialogFolder(), Form.OpenDialogFilter());
        if (FileName.isEmpty())
            return false;
        if (ReadSettingBool(QString::fromLatin1(Setting::RememberLastPathInDialogs))) {
            const QString folder = QFileInfo(FileName).absolutePath();
            Form.SetOpenDialogFolder(folder);
            WriteRegString(LastKey, QString::fromLatin1(Last::Last_OpenDialog1), folder);
        }
        return true;
    };
    run.OnShowDialog = [&Form, translate](TDemuxRun&, TDemuxerDialogModel& Dialog) {
        TDemuxerForm window(Dialog, Form, Form.EnglishInterface(), translate, &Form);
        return window.exec() == QDialog::Accepted;
    };
    Form.EnableMainMenus(false);
    // Set together with the menu lock and cleared when RunDemuxer returns, so Running covers the
    // source and stream dialogs too.
    running_ = true;
    run.RunDemuxer(Demux);
    running_ = false;
    Form.EnableMainMenus(true);
    Form.ShowText();
}
