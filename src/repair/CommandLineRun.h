#pragma once

#include "analysis/UnattendedRun.h"
#include "repair/CommandLineOptions.h"
#include "repair/RunOutcome.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TRecordingState;

// The run without a user: each recording of the command line (or each match of a pattern, or the batch
// list) is opened, analysed and then fixed, checked, exported as an EDL cut list or demultiplexed as the
// words ask; a command-line log is kept and saved with "LOG". The opening, the analysis and the
// demultiplexer are the events': each takes Job(), what the analysis of the file is to hand over to.
//
// The outcome of all files decides the process exit status (TRunOutcome::ExitStatus): a failed, aborted
// or refused run never ends as success.
class TCommandLineRun {
public:
    TCommandLineRun(TRecordingState& State, QString BatchFileName);

    TCommandLineOptions Options;
    QStringList CommandLog;

    // The output file name of the recording that runs (the fix run's preset output name) and the folder of
    // the log and of the demultiplexer's output.
    const QString& OutputFileName() const { return outputFileName_; }
    const QString& OutputFolder() const { return outputFolder_; }
    const QString& LogFileName() const { return logFileName_; }
    int64_t CropSize() const { return cropSize_; }
    bool CloseAfterRun() const { return closeAfterRun_; }
    // The single-file branch ended at a missing source (the program is not to close).
    bool EndedAtMissingSource() const { return endedAtMissingSource_; }
    // The job for the recording that runs: fix, check or EDL export into OutputFileName (none without a
    // job word, where the window lets the person decide).
    TUnattendedRun Job() const { return {job_, outputFileName_}; }

    // Opens a file through the open dispatcher, which analyses it and runs the fix, check or EDL export
    // of Job() (a batch list runs its jobs).
    std::function<TRunOutcome(TCommandLineRun& Sender, const QString& FileName)> OnOpenRecording;
    // The analysis in multi-file mode over the state's multi-file table (a cropped source).
    std::function<TRunOutcome(TCommandLineRun& Sender)> OnRunAnalysis;
    std::function<TRunOutcome(TCommandLineRun& Sender, const QString& Source, const QString& Folder)> OnRunDemuxer;
    // Whether the open dispatcher takes a file of this name; a built-in list of recording extensions
    // when not set.
    std::function<bool(TCommandLineRun& Sender, const QString& FileName)> OnIsSupportedExtension;
    // Shows the saved log (the interactive program opens it in an editor).
    std::function<void(TCommandLineRun& Sender, const QString& LogFileName)> OnShowLog;
    // The window's closing step: caption, menus (the wait that follows is the host's).
    std::function<void(TCommandLineRun& Sender)> OnClosing;
    // Why a file or the whole run was refused (a bad crop, nothing matched, no batch list, a source that is
    // no recording file), as the command log has it: a run without a display says it on the terminal.
    std::function<void(TCommandLineRun& Sender, const QString& Reason)> OnRefused;

    // The whole run; CommandLineText is what the log quotes. The outcome of all files.
    TRunOutcome RunCommandLine(const QStringList& Parameters, const QString& CommandLineText);

    // Nothing for a missing file or one the dispatcher does not take; otherwise resets the state and opens it.
    TRunOutcome ProcessCommandLineFile(const QString& FileName);
    // Folder + name of each file (no folders) that matches the pattern, by name.
    static QStringList ListMatchingFiles(const QString& Folder, const QString& Pattern);
    // The short date of the system, then hours, minutes, seconds and milliseconds.
    static QString TimeStamp();
    // The lines in Windows-1252, each followed by CR LF.
    static bool SaveLog(const QStringList& Lines, const QString& FileName);

private:
    void Log(const QString& Line) { CommandLog << Line; }
    // The steps of RunCommandLine: the log's head, the refusal of options that cannot run (true when
    // refused), the options taken into the run, one branch per kind of job (each returns the outcome of
    // its files), and the log saved and shown at the end.
    void LogCommand(const QString& CommandLineText);
    bool RefusedOptions();
    void TakeOptions();
    TRunOutcome RunBatchList();
    TRunOutcome RunDemuxer(const QString& SourceFolder, bool OutputFolderExists);
    TRunOutcome RunMatchingFiles(const QString& SourceFolder);
    TRunOutcome RunSource();
    void EndCommandLine();
    // Logs the reason and tells OnRefused; Refused only tells it (the log line is the design's own).
    void Refuse(const QString& Reason);
    void Refused(const QString& Reason);
    QStringList MatchingFilesOrRefuse(const QString& Folder, const QString& Pattern);
    TRunOutcome RunCropped(const QString& FileName, int64_t Size);
    void LogTotals(const TRunOutcome& Outcome);
    QString ReplaceExtension(const QString& FileName) const;

    TRecordingState& state_;
    QString batchFileName_;
    QString outputFileName_;
    QString outputFolder_;
    QString logFileName_;
    TUnattendedJob job_ = TUnattendedJob::None;
    int64_t cropSize_ = 0;
    bool closeAfterRun_ = false;
    bool endedAtMissingSource_ = false;
};
