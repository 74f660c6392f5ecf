/*
 * Links the main window and the analysis to the media framework through callbacks. Install starts
 * the framework and fills the hooks; the system-information step then fills SystemInformation,
 * which the DirectX text and the log head of an analysis read later. Preview and error-area
 * windows are modal and built anew for each call. The error-area window asks the form for a
 * preview instead of opening one itself.
 */
#include "mainwindow/ui/MediaCommands.h"

#include "media/MediaFramework.h"
#include "analysis/ClockLists.h"
#include "media/ui/DSFilterForm.h"
#include "media/ui/ErrorListForm.h"
#include "media/ui/PreView.h"
#include "media/ui/QuorvinPlayer.h"
#include "repair/FixCheckRun.h"
#include "repair/AnalysisPipeline.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/Form1.h"

#include <vector>

TMediaCommands::TMediaCommands() = default;

void TMediaCommands::Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis)
{
    InitMediaFramework();
    // The callbacks capture this object and read its members when they are called, so a hook
    // answers with what is known at that moment, not with what was known at installation.
    Hooks.FillKnownFilterLists = [this](TForm1&) { KnownFilters.FillKnownFilterLists(); };
    Hooks.FindTools = [this](TForm1& Form) { FindTools(Form); };
    Hooks.GettingSystemInfo = [this](TForm1& Form) { GettingSystemInfo(Form); };
    Hooks.ShowDSFilterInfo = [this](TForm1& Form) { ShowDSFilterInfo(Form); };
    Hooks.FilterChoices = [this](TForm1&, int Role) { return Choice.FilterComboItems(Role, true); };
    Hooks.DirectXVersionText = [this](TForm1&) { return SystemInformation.DirectXVersion; };
    Hooks.ShowPreview = [this](TForm1& Form, const QString& FileName, int64_t StartPcr, int64_t DurationPcr) {
        ShowPreview(Form, FileName, StartPcr, DurationPcr);
    };
    Analysis.OnFixRunCreated = [this](TForm1& Form, TFixCheckRun& Run) {
        // The inner callback stays in the services of the run and holds the window by reference,
        // so the window has to outlive the run.
        Run.Services.ErrorAreas.OnShowErrorAreaWindow = [this, &Form](TErrorAreas&, const QString& FileName,
                                                                       const QStringList& Rows) {
            return ShowErrorAreaWindow(Form, FileName, Rows);
        };
    };
    Analysis.PrepareLogHead = [this](TForm1&, TAnalysisPipeline& Pipeline) {
        Pipeline.SetSystemInformation(SystemInformation.DisplayAdapters);
        Pipeline.SetPreviewFilterNames(SystemInformation.PreviewFilterNames);
    };
}

void TMediaCommands::FindTools(TForm1& Form)
{
    Muxers.FindTsMuxer(Form.Folders.ProgramFolder, Form.State.Settings());
    Muxers.FindMkvMerge(Form.State.Settings());
}

void TMediaCommands::GettingSystemInfo(TForm1& Form)
{
    SystemInformation = Choice.GettingSystemInfo(Form, directXThread_, Form.Language);
    // Read from the record assigned just above, so the order matters; until this step runs,
    // HaaliMuxerFound keeps its earlier value.
    Muxers.HaaliMuxerFound = SystemInformation.InstalledFilterFlags[ifHaaliMatroskaMuxer];
}

void TMediaCommands::ShowDSFilterInfo(TForm1& Form)
{
    ::ShowDSFilterInfo(&Form, DirectShowInfo1, Choice, Form.Language);
}

void TMediaCommands::ConfigurePlayerGraph(TForm1& Form, TPlayerGraphOptions* Player, uint8_t VideoKind,
                                          TCutEditorFilterChoice* CutEditor)
{
    std::vector<int> pids;
    for (int i = 0; i < Form.State.IgnoredPmtPids.Count(); ++i)
        pids.push_back(Form.State.IgnoredPmtPids[i]);
    Choice.ConfigurePlayerGraph(Player, VideoKind, pids, Form, Form.Language, CutEditor);
}

void TMediaCommands::ShowPreview(TForm1& Form, const QString& FileName, int64_t StartPcr, int64_t DurationPcr)
{
    auto* preview = new TPreView(&Form);
    preview->English = Form.Language.Language() == QLatin1String("ENG");
    // A local copy: what ConfigurePlayerGraph changes in it reaches the player through
    // ApplyGraphOptions, not before.
    TPlayerGraphOptions options = preview->DirectShowPlayer1().GraphOptions();
    ConfigurePlayerGraph(Form, &options, Form.State.VideoFormat.Kind);
    TQuorvinPlayer& player = preview->DirectShowPlayer1();
    player.ApplyGraphOptions(options);
    player.SetFileName(FileName);
    player.SetActivateBitmapSampling(false);
    preview->AreaStart = TClockLists::PcrToPts90k(StartPcr);
    // The end is summed in PCR units and then converted, so both borders are plain conversions of
    // a PCR position.
    preview->AreaEnd = TClockLists::PcrToPts90k(StartPcr + DurationPcr);
    preview->exec();
    // The player belongs to the preview window, so it is closed before the window is deleted.
    // Without the delete the window would live on as a child of the form, one more for each
    // preview.
    player.Close();
    RestoreHaaliAvcSetting();
    delete preview;
}

int TMediaCommands::ShowErrorAreaWindow(TForm1& Form, const QString& FileName, const QStringList& Rows)
{
    TErrorListForm window(&Form);
    window.FileName = FileName;
    window.Fill(Form.Language, Rows);
    // The preview opens while this window is still in its modal loop, and the user comes back to
    // the list afterwards.
    window.ShowPreview = [&Form](const QString& File, int64_t StartPcr, int64_t DurationPcr) {
        Form.ShowPreview(File, StartPcr, DurationPcr);
    };
    return window.exec();
}
