#pragma once

#include <QString>
#include <QStringList>

// The lines of the current run's log: kept in memory, shown on request, saved as the run's log file.
// Adding a line is one append, so that scans may log thousands of lines cheaply.
class TLogLines {
public:
    void AddLine(const QString& Line) { lines_.append(Line); }
    void ClearLog()
    {
        lines_.clear();
        ++generation_;
    }
    const QStringList& Lines() const { return lines_; }
    int Count() const { return static_cast<int>(lines_.size()); }

    // A place in the log that stays valid until the log is emptied.
    struct TMark {
        int Generation = -1;
        int Line = 0;
    };
    TMark Mark() const { return {generation_, Count()}; }
    // Takes out the lines from From up to To; nothing when the log was emptied since either was taken.
    void RemoveLines(TMark From, TMark To);

    // Every line followed by CR LF: the text a log window shows.
    QString Text() const;

    // UTF-16 little-endian with the byte-order mark FF FE, every line followed by CR LF. An existing file
    // is replaced only once the new one is complete. False with Error set when the file cannot be written.
    bool SaveToFile(const QString& FileName, QString* Error = nullptr) const;

private:
    QStringList lines_;
    int generation_ = 0;
};
