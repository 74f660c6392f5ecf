#pragma once

#include "toolkit/Failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QTemporaryFile;

// The lines of the current run's log: kept in memory, shown on request, saved as the run's log file.
// Adding a line is one append, so that scans may log thousands of lines cheaply. Memory stays bounded
// whatever a run logs: past MemoryLines the oldest lines move to a temporary file, and the log file is
// written from there and from memory as a stream.
class TLogLines {
public:
    static constexpr int MemoryLines = 100'000;

    TLogLines();
    ~TLogLines();
    TLogLines(const TLogLines&) = delete;
    TLogLines& operator=(const TLogLines&) = delete;

    void AddLine(const QString& Line)
    {
        lines_.append(Line);
        if (lines_.size() > MemoryLines)
            MoveOldestToFile();
    }
    // Count lines whose text is known only later, in their place: Fill gives them when the log is first read
    // (or more lines are put off), so that an answer still being gathered holds up nobody who only adds lines.
    // Fill is called once, on the thread that reads; missing lines stay empty, extra ones are dropped.
    void AddLaterLines(int Count, std::function<QStringList()> Fill);
    void ClearLog();
    // The lines in memory: every line of the run unless the log outgrew MemoryLines, then its latest ones.
    const QStringList& Lines() const
    {
        FillLaterLines();
        return lines_;
    }
    // All lines of the run, also those moved out of memory.
    int64_t Count() const { return movedOut_ + lines_.size(); }

    // A place in the log that stays valid until the log is emptied.
    struct TMark {
        int Generation = -1;
        int64_t Line = 0;
    };
    TMark Mark() const { return {generation_, Count()}; }
    // Takes out the lines from From up to To; nothing when the log was emptied since either was taken.
    void RemoveLines(TMark From, TMark To);

    // The lines in memory, each followed by CR LF: the text a log window shows.
    QString Text() const;

    // UTF-16 little-endian with the byte-order mark FF FE, every line followed by CR LF. An existing file
    // is replaced only once the new one is complete. Fails when the file cannot be written.
    TOutcome<> SaveToFile(const QString& FileName) const;
    // The bytes SaveToFile writes.
    QByteArray FileBytes() const;

private:
    void MoveOldestToFile();
    void FillLaterLines() const;
    // Hands the file's bytes to Sink piece by piece; false as soon as Sink refuses one.
    bool WriteFileBytes(const std::function<bool(const QByteArray&)>& Sink) const;

    // Mutable for the lines put off, which take their text when they are first read.
    mutable QStringList lines_;
    mutable std::function<QStringList()> fill_;
    int64_t fillAt_ = 0; // the first line put off, counted as Count() counts
    int fillCount_ = 0;
    // The oldest lines in the log file's own encoding, once there were more than MemoryLines.
    std::unique_ptr<QTemporaryFile> movedLines_;
    int64_t movedOut_ = 0;
    int generation_ = 0;
};
