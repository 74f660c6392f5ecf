#pragma once

#include "toolkit/OutputFile.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>

// A file written by the rules of TOutputFile (toolkit/OutputFile.h), with names as Qt strings (names that are not UTF-8 kept as their bytes, see NativeFileName.h) and as a QIODevice, so
// that Qt's writers (text and data streams, image writers) write through it.
//
// open(WriteOnly) makes the file; close() ends the writing without giving the file its name; only Commit
// does that. A device that goes without Commit removes its temporary.
class TOutputDevice : public QIODevice {
public:
    explicit TOutputDevice(QString Target, QObject* Parent = nullptr);
    ~TOutputDevice() override;

    // Before the file is made: a file the job reads, which the output may not be.
    void AddSource(const QString& FileName);
    // Before the file is made: the data and the name reach the disk before Commit returns.
    void SetSync(bool Value) { file_.SetSync(Value); }
    // Before the file is made: see TOutputFile::SetWriteBehind.
    void SetWriteBehind(bool Value) { file_.SetWriteBehind(Value); }

    const QString& Target() const { return target_; }
    // The name the data have on disk now: the temporary until Commit.
    QString FileName() const;
    // See TOutputFile::WritePath.
    QString WritePath();
    // Empty when the target may be written; otherwise why not.
    QString CheckTarget() const;

    // Makes the file for writing (as open(WriteOnly)); false with Failure.
    bool Create();
    // Makes the empty file for an outside program that writes it under FileName.
    bool Reserve();
    bool open(OpenMode Mode) override;
    void close() override;
    bool isSequential() const override { return true; }

    // See TOutputFile::Commit.
    bool Commit(bool RequireContent = false);
    void Discard();
    bool Committed() const { return file_.Committed(); }
    bool Failed() const { return file_.Failed(); }
    // The first failure, or the refusal; empty while there was none.
    const TFailure& Failure() const { return file_.Failure(); }
    // A writer that wrote through WritePath reports its failure here.
    void SetFailed(const QString& Text);
    // Appends Count bytes (as write, for writers that count in bytes of their own); false once any write failed.
    bool Write(const void* Data, int64_t Count) { return Count >= 0 && file_.Write(Data, static_cast<size_t>(Count)); }
    int64_t Size() const { return file_.Size(); }
    // Reads Length bytes at Offset of what was written; false when they are not all there.
    bool ReadBack(qint64 Offset, qint64 Length, QByteArray& Data);

    // The whole file, for writers of the toolkit.
    TOutputFile& File() { return file_; }

    // True when both names reach one existing file (device and inode), whatever the names.
    static bool SameFile(const QString& A, const QString& B);
    // Writes Bytes as the whole file Name by these rules.
    static TOutcome<> SaveBytes(const QString& Name, const QByteArray& Bytes, bool Sync = false);

    // Copies the file From as the whole file To by these rules (From is a source: never its own copy);
    static TOutcome<> CopyFile(const QString& From, const QString& To);

protected:
    qint64 readData(char* Data, qint64 MaxSize) override;
    qint64 writeData(const char* Data, qint64 Size) override;

private:
    QString target_;
    TOutputFile file_;
};
