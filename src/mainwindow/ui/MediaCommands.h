#pragma once

#include "media/DirectShowInfo.h"
#include "media/FilterChoice.h"
#include "media/KnownFilterLists.h"
#include "media/OutsideMuxers.h"
#include "platform/DirectXVersionThread.h"
#include "shell/RegistrySettingLookup.h"
#include "mainwindow/ui/MainWindowHooks.h"

#include <cstdint>

class TAnalysisCommands;
class TForm1;
struct TPlayerGraphOptions;
struct TCutEditorFilterChoice;

// The preview's set-up in the main window: the media framework with the program's own elements, the
// inventory of installed elements and the known ones per role, the system-information step after start,
// the filter dialog, and where the outside muxers are. The remux run and the converter read Muxers; the
// preview window and the cut editor configure their players here.
class TMediaCommands {
public:
    TMediaCommands();
    TMediaCommands(const TMediaCommands&) = delete;
    TMediaCommands& operator=(const TMediaCommands&) = delete;

    // Initialises the media framework and sets FillKnownFilterLists, FindTools, GettingSystemInfo,
    // ShowDSFilterInfo, FilterChoices, DirectXVersionText, ShowPreview, the analysis' log head and the fix
    // run's error-area window; the object must outlive the window.
    void Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis);

    void FindTools(TForm1& Form);
    void GettingSystemInfo(TForm1& Form);
    void ShowDSFilterInfo(TForm1& Form);
    // The graph settings of a player for the window's recording (VideoKind: the kind byte of its video
    // format); CutEditor receives what the cut editor takes over.
    void ConfigurePlayerGraph(TForm1& Form, TPlayerGraphOptions* Player, uint8_t VideoKind,
                              TCutEditorFilterChoice* CutEditor = nullptr);
    void RestoreHaaliAvcSetting() { Choice.RestoreHaaliAvcSetting(); }
    // The preview window over a stretch of a recording of the window's video kind: configured, shown
    // modally, its player closed and the window freed.
    void ShowPreview(TForm1& Form, const QString& FileName, int64_t StartPcr, int64_t DurationPcr);
    // The error-area window of a run over its rows; its "Play" opens the preview. Its modal result.
    int ShowErrorAreaWindow(TForm1& Form, const QString& FileName, const QStringList& Rows);

    TDirectShowInfo DirectShowInfo1;
    TKnownFilterLists KnownFilters;
    TFilterChoice Choice{DirectShowInfo1, KnownFilters, RegistrySettingLookup()};
    TOutsideMuxers Muxers;
    // What the system-information step found (empty before it ran).
    TSystemInformation SystemInformation;

private:
    TDirectXVersionThread directXThread_;
};
