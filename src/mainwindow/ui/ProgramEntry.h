#pragma once

#include "mainwindow/ui/MainWindowHooks.h"
#include "shell/RegistrySettingLookup.h"
#include "shell/StartStages.h"

#include <QStringList>

#include <memory>

class TForm1;
class TForm5;

// The program's start and end: the start stages written to the registry before each step, the main
// window and the windows that live for the whole run, Qt's own texts in the chosen language, the message
// loop, and the event log entries of failures outside it. A QApplication must exist.
class TProgramEntry {
public:
    TProgramEntry();
    ~TProgramEntry();
    TProgramEntry(const TProgramEntry&) = delete;
    TProgramEntry& operator=(const TProgramEntry&) = delete;

    // The operations other parts of the program give the main window; set before Start.
    TMainWindowHooks Hooks;

    // Stages 1 to 54. 0 when the message loop may run; otherwise the exit code of a start that failed
    // (the main window could not be made, the registry cannot be written, no data folder).
    int Start(const QStringList& CommandLine = {});
    // Stage 55: shows the main window and runs the message loop until it closes. An exception that
    // escapes the loop is written to the event log with the last stage; the result is then 1.
    int Run();

    TForm1* MainForm() const { return form1_.get(); }
    TForm5* AboutBox() const { return form5_.get(); }

private:
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm5> form5_;
    // The start steps reached, kept in the user's settings.
    TStartStages stages_{RegistrySettingLookup()};
};

// The program's entry: the application object, then Start and Run; the process's exit code.
int MainProgramBlock(int argc, char** argv);
