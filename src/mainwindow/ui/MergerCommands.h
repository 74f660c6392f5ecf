#pragma once

#include "mainwindow/ui/MainWindowHooks.h"

#include <QStringList>

class TForm1;
class TFileMergerForm;
class TOpenCommands;

// The file merger and the disk tool of the main window: Tools > File Merger, File > Open multiple files
// (the merger's list as a picker of the parts to read as one recording), several files dropped on the
// window (joined through the merger without showing it, unless there are too many), and Tools > Disk Tool.
class TMergerCommands {
public:
    void Install(TMainWindowHooks& Hooks, TOpenCommands& Open);

    void FileMerger1Click(TForm1& Form);
    void Open3Click(TForm1& Form);
    void DropSeveralFiles(TForm1& Form, const QStringList& FileNames);
    void DriveTool1Click(TForm1& Form);

private:
    // Shows the merger modally; after a merge, opens its result as the after-merge choice says.
    void ShowFileMerger(TForm1& Form, TFileMergerForm& Merger);
    void ShowTimerGapMessage(TForm1& Form);

    TOpenCommands* open_ = nullptr;
};
