#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// The files one run of a tool writes, made so that the run can neither damage what it reads nor leave
// a half file behind:
// - a target that is one of the sources (the same file by its resolved path, or by device and inode, as
//   a hard link or a path through ".." is) is refused before anything is created, and so is a name the
//   output already writes;
// - a target is written under a fresh temporary name beside it, created exclusively and without
//   following a link; it takes its name only when the whole output is committed, replacing an existing
//   file of that name in one step (a link planted there is replaced, never followed);
// - a target that exists and is no regular file (a device such as /dev/full, a pipe) is written as it is,
//   and is never replaced or removed;
// - every write is checked: the first failure is kept with its reason and refuses every later write, and
//   Commit then fails. An output that is not committed (a failure, an abort, an exception) is removed.
class TSafeOutput {
public:
    // One target of the output.
    class TFile {
    public:
        ~TFile();
        TFile(const TFile&) = delete;
        TFile& operator=(const TFile&) = delete;

        const QString& FileName() const { return target_; }
        // A name under which a writer that opens files by name reaches exactly this file and no other
        // (the open descriptor's entry in /proc/self/fd), whatever happens to the folder meanwhile.
        QString WritePath() const;
        // Appends Count bytes; false once any write of the file failed.
        bool Write(const void* Data, int64_t Count);
        // Bytes in the file: the file's size (also what a writer wrote through WritePath); for a device,
        // what Write wrote.
        int64_t Size() const;
        bool Failed() const { return failed_; }
        // Why the file failed; empty while it has not.
        const QString& ErrorText() const { return errorText_; }
        // A writer that wrote through WritePath reports its failure here.
        void SetFailed(const QString& Reason);
        // Ends the writing early (the file keeps no descriptor open); it still takes its name only at
        // Commit. False when the file did not close cleanly.
        bool Close();

    private:
        friend class TSafeOutput;
        TFile(TSafeOutput& Owner, QString Target, QString Temporary, int Descriptor, bool Device);
        bool IsOwnTemporary() const;

        TSafeOutput& owner_;
        QString target_;
        QString temporary_;  // empty for a device written as it is
        int fd_;
        bool device_;
        bool failed_ = false;
        QString errorText_;
        int64_t written_ = 0;
        int64_t size_ = 0;
        uint64_t dev_ = 0;
        uint64_t ino_ = 0;
    };

    TSafeOutput();
    explicit TSafeOutput(const QStringList& Sources);
    ~TSafeOutput();
    TSafeOutput(const TSafeOutput&) = delete;
    TSafeOutput& operator=(const TSafeOutput&) = delete;

    // A file the run reads: no target may be it.
    void AddSource(const QString& FileName);
    // Empty when Target may be created; otherwise the reason why not.
    QString CheckTarget(const QString& Target) const;
    // The new file; nullptr with ErrorText set when the target is refused or cannot be created.
    TFile* Create(const QString& Target);

    // Closes every file and gives each its name; false (everything removed, ErrorText set) when any
    // write failed or a file cannot be closed or named. A second call does nothing.
    bool Commit();
    // Removes every file of the output (devices are only closed).
    void Discard();

    bool Committed() const { return committed_; }
    bool Failed() const;
    // The first failure of the output: what could not be created or written, and why.
    const QString& ErrorText() const { return errorText_; }
    const std::vector<std::unique_ptr<TFile>>& Files() const { return files_; }

    // The log file of an output: its name with the extension replaced by ".log"; an output whose own
    // extension is ".log" gets ".log" appended, so that its log never replaces it.
    static QString LogNameFor(const QString& Output);
    // True when both names reach one existing file (resolved paths, or device and inode).
    static bool SameFile(const QString& A, const QString& B);

private:
    void Fail(const QString& Text);

    QStringList sources_;
    std::vector<std::unique_ptr<TFile>> files_;
    QString errorText_;
    bool committed_ = false;
};
