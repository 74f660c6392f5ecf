#pragma once

#include "mainwindow/ui/MainWindowHooks.h"

#include <functional>

class TAnalysisCommands;
class TForm1;
class TMediaCommands;
class TTimeLineForm;

// Prepare Cutting (F4, a double click on the main time line): the cut editor gets a copy of the main time
// line, the split plan and the facts of the recording, and after OK the main window takes the slices and
// the plan back and aligns the new cut points. Cancel keeps everything as it was.
class TCuttingCommands {
public:
    void Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis, TMediaCommands& Media);

    void sBitBtn4Click(TForm1& Form);
    // Raised once the editor is filled, before it is shown (tests drive the editor from here).
    std::function<void(TForm1& Sender, TTimeLineForm& Editor)> OnEditorReady;

private:
    void FillCutEditorFilterLists(TTimeLineForm& Editor, const QString& VideoFilter);

    TAnalysisCommands* analysis_ = nullptr;
    TMediaCommands* media_ = nullptr;
    bool running_ = false;
};
