#pragma once

#include "analysis/RecentFiles.h"
#include "analysis/RecordingState.h"
#include "analysis/TeleTextIDDB.h"
#include "repair/BatchRunner.h"
#include "repair/CommandLineRun.h"
#include "repair/FixCheckRun.h"
#include "repair/RunOutcome.h"
#include "shell/HeadlessHost.h"
#include "shell/ProgramFolders.h"
#include "timeline/sTimeLine.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

// A command-line job without a display: the headless host, the recording state with the real settings,
// the rebuilt tables, the fix and check run, the command-line run and, for "AUTOBATCH", the batch runner.
// Nobody is asked anything and nothing waits: no message box, no closing pause, no editor for the log.
class TCommandLineDriver {
public:
    explicit TCommandLineDriver(std::FILE* Terminal = stderr);
    ~TCommandLineDriver();

    THeadlessHost Host;
    TProgramFolders Folders;
    TRecordingState State;
    // The main time line of the recording, which the analysis fills with its cut areas.
    TsTimeLine sTimeLine1;
    TFixCheckRun FixRun;
    std::unique_ptr<TCommandLineRun> Run;
    // The recent-file lists that the window's menus show: recordings analysed and files written here too.
    TRecentFiles Recent;
    // The teletext channel database of the data folder, for the programme details of the log.
    TTeleTextIDDB TeletextIds;
    // The installed elements that stand in for the preview filters, named in the log head; the program sets
    // where they come from (none: the lines name none). Asked for by the log head of each analysis, so
    // that the inventory can still be taken while the run starts.
    std::function<std::array<QString, 5>()> PreviewFilterNames;

    // Opens and analyses a recording (FileName; empty in multi-file mode, where the state's multi-file
    // table names the parts); the analysis ends by starting the fix, check or EDL export of Job through
    // FixRun. The outcome of that run. Without it the analysis pipeline does it.
    std::function<TRunOutcome(TCommandLineDriver& Sender, const QString& FileName, const TUnattendedRun& Job)> OnAnalyse;
    // The batch job that runs (its stream PID line and cut list are for the analysis); nullptr otherwise.
    const TBatchEntry* CurrentBatchEntry = nullptr;
    // The demultiplexer of "AUTODEMUX": writes the streams of Source into Folder. It runs once the analysis
    // has passed the recording, as the fix and check runs do; a recording the analysis refuses is not read.
    std::function<TRunOutcome(TCommandLineDriver& Sender, const QString& Source, const QString& Folder)> OnDemux;

    // Runs the job of the parameters (without the program name); the process exit status. SIGTERM, SIGINT
    // and SIGHUP abort it (status 3), a second one ends the process.
    int Execute(const QStringList& Parameters);
    // For the program's start, before anything else: from now on the termination signals are caught, and
    // one that comes before a job runs aborts that job as soon as it starts.
    static void CatchTerminationSignals();
    // For a start that runs no job (the window): the signals do again what they did before, and one that
    // came meanwhile is raised now.
    static void ReleaseTerminationSignals();

private:
    TRunOutcome Analyse(const QString& FileName);
    TRunOutcome RunPipeline(const QString& FileName, const TUnattendedRun& Job);
    TRunOutcome RunBatch(const QString& BatchFileName);
    TRunOutcome Demux(const QString& Source, const QString& Folder);

    std::FILE* terminal_;
    // While Demux runs: the folder its streams go to.
    std::optional<QString> demuxFolder_;
};
