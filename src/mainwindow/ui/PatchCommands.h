#pragma once

#include "mainwindow/ui/MainWindowHooks.h"

#include <QPointer>

class TAnalysisCommands;
class TForm1;
class TTrashForm;

// The "Preserve streams" (F2) and "Stream Patch" (F3) buttons of the main window: the dialogs over the
// patch tables of the last analysis. The ticks of the preserve list and the values of the patch dialog
// go into the window's recording state, where the next run finds them.
class TPatchCommands {
public:
    TPatchCommands();
    ~TPatchCommands();
    TPatchCommands(const TPatchCommands&) = delete;
    TPatchCommands& operator=(const TPatchCommands&) = delete;

    // Sets sBitBtn2Click and sBitBtn3Click; the object must outlive the window.
    void Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis);

    void sBitBtn2Click(TForm1& Form);
    void sBitBtn3Click(TForm1& Form);

private:
    TAnalysisCommands* analysis_ = nullptr;
    // Lives on between the clicks, as a child of the window.
    QPointer<TTrashForm> trashForm_;
};
