#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QProcess;

// Runs a console program with its output read line by line. The program and its arguments are kept
// apart (never joined into a shell command), so no argument can change what is run. Output lines are
// delivered by IsRunning, ProcessOutput and Stop on the calling thread, which polls them the way the
// callers' wait loops do.
class TDosCommand {
public:
    TDosCommand();
    ~TDosCommand();  // ends a program that still runs
    TDosCommand(const TDosCommand&) = delete;
    TDosCommand& operator=(const TDosCommand&) = delete;

    const QString& Program() const { return program_; }
    void SetProgram(const QString& program) { program_ = program; }
    const QStringList& Arguments() const { return arguments_; }
    void SetArguments(const QStringList& arguments) { arguments_ = arguments; }
    const QString& WorkingFolder() const { return workingFolder_; }
    void SetWorkingFolder(const QString& folder) { workingFolder_ = folder; }
    // For the log: the program and its arguments, each quoted when it holds a blank.
    QString CommandLine() const;
    // Kept for the callers; a console program has no window of its own here.
    bool DoNotHide() const { return doNotHide_; }
    void SetDoNotHide(bool value) { doNotHide_ = value; }

    // Starts the program with standard output and error merged; false when it could not be started.
    bool Execute();
    // Ends the program (terminate, then kill after a grace time) and delivers its last lines.
    void Stop();
    // Delivers the output read so far; false once the program has ended.
    bool IsRunning();
    // Waits up to timeoutMs for output or the end, delivering lines; false once the program has ended.
    bool ProcessOutput(int timeoutMs);
    // The exit code after a normal end; -1 while running, after a crash or when never started.
    int ExitCode() const { return exitCode_; }

    // The percentage at the end of a progress line: the whole number between the last Separator and the
    // final "%" of the trimmed line; 0 for a line without both or with no number there.
    static int TrailingPercent(const QString& Line, QChar Separator);

    // One complete output line (without its line end: LF, CR LF or a lone CR), and the end of the program.
    std::function<void(TDosCommand* sender, const QString& line)> OnNewLine;
    std::function<void(TDosCommand* sender)> OnTerminated;

private:
    void Deliver(bool flushPartial);
    void Finish();

    QString program_;
    QStringList arguments_;
    QString workingFolder_;
    bool doNotHide_ = false;
    std::unique_ptr<QProcess> process_;
    QByteArray partial_;
    int exitCode_ = -1;
};
