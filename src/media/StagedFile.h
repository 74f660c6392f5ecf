#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;

// An output file that nobody sees half-written: it is made (never opened over an existing file or link)
// under a name of its own beside its target, written, and given the target's name only by Commit, which
// replaces a file of that name in one step. Discard, or destroying an uncommitted file, removes it. Without
// staging (files in a folder private to the run) it is made under the target's name itself.
//
// Write errors are sticky: after one, every write fails and Commit refuses.
class TStagedFile {
public:
    TStagedFile(QString TargetName, bool Staged);
    ~TStagedFile();
    TStagedFile(const TStagedFile&) = delete;
    TStagedFile& operator=(const TStagedFile&) = delete;

    const QString& TargetName() const { return targetName_; }
    // The name the file has on disk now (the staging name until Commit).
    const QString& FileName() const { return fileName_; }
    bool IsOpen() const;
    bool Failed() const { return failed_; }
    const QString& ErrorText() const { return errorText_; }

    // Makes the file and opens it for reading and writing; false with ErrorText when it cannot be made.
    bool Open();
    // Makes the (empty) file and closes it again, for an outside program that writes it.
    bool Reserve();
    bool Write(const char* Data, qint64 Length);
    bool Write(const QByteArray& Data) { return Write(Data.constData(), Data.size()); }
    // Bytes written so far (the size of a reserved file once its writer is done).
    qint64 Size() const;
    // Reads Length bytes at Offset of what was written; false when they are not all there.
    bool ReadBack(qint64 Offset, qint64 Length, QByteArray& Data);
    // Closes the file and gives it the target's name; false with ErrorText when a write failed, the file
    // cannot be closed or renamed, or (RequireContent) it is empty. A refused file is removed.
    bool Commit(bool RequireContent = false);
    // Closes and removes the file (nothing once committed).
    void Discard();

    // "<folder>/<base>.tevaro-<six random characters>.<extension>": the extension stays last, because the
    // outside muxers choose the container by it.
    static QString StagingName(const QString& TargetName);

private:
    bool Make(bool KeepOpen);
    void Fail(const QString& Text);

    QString targetName_;
    QString fileName_;
    bool staged_;
    std::unique_ptr<QFile> file_;
    bool made_ = false;
    bool committed_ = false;
    bool failed_ = false;
    QString errorText_;
};
