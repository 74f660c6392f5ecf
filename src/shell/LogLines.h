#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The lines of the current run's log: kept in memory, shown on request, saved as the run's log file.
// Adding a line is one append, so that scans may log thousands of lines cheaply.
class TLogLines {
public:
    void AddLine(const QString& Line) { lines_.append(Line); }
    void ClearLog() { lines_.clear(); }
    const QStringList& Lines() const { return lines_; }
    int Count() const { return static_cast<int>(lines_.size()); }

    // Every line followed by CR LF: the text a log window shows.
    QString Text() const;

    // UTF-16 little-endian with the byte-order mark FF FE, every line followed by CR LF. An existing file
    // is replaced only once the new one is complete. False with Error set when the file cannot be written.
    bool SaveToFile(const QString& FileName, QString* Error = nullptr) const;
    // The bytes SaveToFile writes.
    QByteArray FileBytes() const;

private:
    QStringList lines_;
};
