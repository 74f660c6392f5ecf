#pragma once

#include "analysis/OpenDispatcher.h"
#include "mainwindow/ui/MainWindowHooks.h"

#include <memory>

class TForm1;
class TAnalysisRestarts;
class TRecentFiles;

// The open paths of the main window: File > Open, Reopen, Open trimmed, the
// recent-file menus, files dropped on the window and the one-shot restarts, each a thin dialog over the
// analysis engine's open dispatcher. The analysis itself is started through RunAnalysis, which the
// pipeline sets; until then the request is logged.
class TOpenCommands {
public:
    TOpenCommands();
    ~TOpenCommands();
    TOpenCommands(const TOpenCommands&) = delete;
    TOpenCommands& operator=(const TOpenCommands&) = delete;

    // Sets the open hooks; the object must outlive the window.
    void Install(TMainWindowHooks& Hooks);

    // The two recent-file lists of the window.
    TRecentFiles& RecentFiles(TForm1& Form);
    // The one-shot restarts of the analysis (after a virtual cut, the PCR rebuilder, the error areas).
    TAnalysisRestarts& Restarts(TForm1& Form);
    // Opens a named recording (or batch list) through the open dispatcher, as a recent-file entry does;
    // its analysis hands over to Job.
    void OpenFile(TForm1& Form, const QString& FileName, const TUnattendedRun& Job = {});

    // The file merger's sources as one recording: the virtual merge, then the analysis in multi-file mode.
    void OpenMergeSources(TForm1& Form, const TOpenDispatcher::TMergeSources& Sources);
    // The analysis of the state's recording (mode 0 single file, 1 multi-file), handing over to Job.
    void Analyse(TForm1& Form, int Mode, const TUnattendedRun& Job = {});

    // Two or more files dropped on the window (set by the merger commands): they go through the file
    // merger; not set, they are ignored.
    std::function<void(TForm1& Sender, const QStringList& FileNames)> DropSeveralFiles;

    // The analysis pipeline (mode 0 single file, 1 multi-file) with the job it hands over to; not set: the
    // request is logged.
    std::function<void(TForm1& Sender, int Mode, const TUnattendedRun& Job)> RunAnalysis;
    // The batch list's way (set by the batch commands): a batch file opened here goes to the batch window
    // instead of the analysis; BatchWindowExists keeps the main menus off while that window is open.
    std::function<void(TForm1& Sender, const QString& FileName)> OpenBatchList;
    std::function<bool(TForm1& Sender)> BatchWindowExists;
    // The packet list's way (set by the tool commands): a ".packetlist" opened here goes to the packet editor.
    std::function<void(TForm1& Sender, const QString& FileName)> OpenPacketEditor;

private:
    struct TParts;
    TParts& PartsFor(TForm1& Form);
    void Open2Click(TForm1& Form);
    void Opencutted1Click(TForm1& Form);

    std::unique_ptr<TParts> parts_;
};
