#pragma once

#include <QString>
#include <QStringList>

class TRecordingState;

// The side files of a fix or check run: the log file (the log's lines as UTF-16 with a byte-order mark)
// and the information file (channel, time and title of the recorded programme, Windows-1252), and the
// per-PID size lines the run logs before its totals.
//
// A side file never replaces a file the run read or wrote: a name that is one of the protected files
// (by device and inode) is refused with the error message, and nothing is written.
class TRunLogFiles {
public:
    explicit TRunLogFiles(TRecordingState& State);

    // The recording's files and the run's output files.
    void SetProtectedFiles(const QStringList& Value) { protected_ = Value; }

    // Only when CreateLogfile is missing or on (LogFileWanted); false with a message when it failed.
    bool SaveLogFile(const QString& LogFileName);
    bool LogFileWanted(const QString& LogFileName) const;
    // Only when CreateTxtfile is missing or on and the programme analysis found an entry.
    bool SaveInfoTextFile(int EntryIndex, const QString& FileName);
    void LogPidStreamSizes();

    // The three lines of the information file.
    QStringList InfoTextLines(int EntryIndex) const;
    bool IsProtected(const QString& FileName) const;

private:
    bool SettingOnOrMissing(const char* Name) const;

    TRecordingState& state_;
    QStringList protected_;
};
