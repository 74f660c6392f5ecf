#include "mainwindow/ui/MediaCommands.h"

#include "media/MediaFramework.h"
#include "media/ui/DSFilterForm.h"
#include "repair/AnalysisPipeline.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/Form1.h"

#include <vector>

TMediaCommands::TMediaCommands() = default;

void TMediaCommands::Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis)
{
    InitMediaFramework();
    Hooks.FillKnownFilterLists = [this](TForm1&) { KnownFilters.FillKnownFilterLists(); };
    Hooks.FindTools = [this](TForm1& Form) { FindTools(Form); };
    Hooks.GettingSystemInfo = [this](TForm1& Form) { GettingSystemInfo(Form); };
    Hooks.ShowDSFilterInfo = [this](TForm1& Form) { ShowDSFilterInfo(Form); };
    Hooks.FilterChoices = [this](TForm1&, int Role) { return Choice.FilterComboItems(Role, true); };
    Hooks.DirectXVersionText = [this](TForm1&) { return SystemInformation.DirectXVersion; };
    Analysis.PrepareLogHead = [this](TForm1&, TAnalysisPipeline& Pipeline) {
        Pipeline.SetSystemInformation(SystemInformation.DisplayAdapters);
        Pipeline.SetPreviewFilterNames(SystemInformation.PreviewFilterNames);
    };
}

void TMediaCommands::FindTools(TForm1& Form)
{
    Muxers.FindTsMuxer(Form.Folders.ProgramFolder);
    Muxers.FindMkvMerge();
}

void TMediaCommands::GettingSystemInfo(TForm1& Form)
{
    SystemInformation = Choice.GettingSystemInfo(Form, directXThread_, Form.Language);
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
