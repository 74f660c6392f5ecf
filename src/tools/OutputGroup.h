#pragma once

#include "platform/OutputDevice.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The files one run of a tool writes, committed together: each is a TOutputDevice, written by the rules of
// toolkit/OutputFile.h, and all of them take their names only when every one is complete. A name the group
// already writes is refused as well. A group that is not committed (a failure, an abort, an exception)
// removes every file it made.
class TOutputGroup {
public:
    using TFile = TOutputDevice;

    TOutputGroup();
    explicit TOutputGroup(const QStringList& Sources);
    ~TOutputGroup();
    TOutputGroup(const TOutputGroup&) = delete;
    TOutputGroup& operator=(const TOutputGroup&) = delete;

    // A file the run reads: no target may be it.
    void AddSource(const QString& FileName);
    // Empty when Target may be created; otherwise the reason why not.
    QString CheckTarget(const QString& Target) const;
    // The new file; nullptr with ErrorText set when the target is refused or cannot be created.
    TFile* Create(const QString& Target);

    // Gives every file its name; false (everything removed, ErrorText set) when any write failed or a file
    // cannot be closed or named. A second call does nothing.
    bool Commit();
    // Removes every file of the output (devices are only closed).
    void Discard();

    bool Committed() const { return committed_; }
    bool Failed() const;
    // The first failure of the output: what could not be created or written, and why.
    QString ErrorText() const;
    const std::vector<std::unique_ptr<TFile>>& Files() const { return files_; }

    // The log file of an output: its name with the extension replaced by ".log"; an output whose own
    // extension is ".log" gets ".log" appended, so that its log never replaces it.
    static QString LogNameFor(const QString& Output);

private:
    QStringList sources_;
    std::vector<std::unique_ptr<TFile>> files_;
    QString errorText_;
    bool committed_ = false;
};
