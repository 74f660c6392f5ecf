/*
 * Writes an output file under a temporary name and moves it to its final name only once it is
 * complete. Open and Reserve both go through Make, which creates the file; Write and ReadBack then
 * share one handle, and Commit or Discard ends the work. Three flags link the calls: made_ says a
 * file of this object is on disk, committed_ that it is no longer this object's to delete, and
 * failed_ that Commit must refuse.
 */
#include "media/StagedFile.h"

#include "platform/NativeFileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// Tries of fresh staging names before a folder is given up (another run may hold a name).
constexpr int StagingAttempts = 16;

} // namespace

TStagedFile::TStagedFile(QString TargetName, bool Staged) : targetName_(std::move(TargetName)), staged_(Staged) {}

TStagedFile::~TStagedFile()
{
    Discard();
}

bool TStagedFile::IsOpen() const
{
    return file_ && file_->isOpen();
}

QString TStagedFile::StagingName(const QString& TargetName)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    // sizeof counts the terminating zero, so the bound is 36 and the index runs from 0 to 35.
    for (int i = 0; i < 6; ++i)
        random += QLatin1Char(Letters[QRandomGenerator::global()->bounded(int(sizeof(Letters) - 1))]);
    const QFileInfo info(TargetName);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.fileName().chopped(suffix.size() + 1);
    // The folder stays that of the target, so the later rename never has to cross file systems.
    // "a/film.ts" may become "a/film.tevaro-k3x9qz.ts".
    return info.dir().filePath(base + QStringLiteral(".tevaro-") + random +
                               (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
}

bool TStagedFile::Open()
{
    return Make(true);
}

bool TStagedFile::Reserve()
{
    return Make(false);
}

bool TStagedFile::Make(bool KeepOpen)
{
    if (made_)
        return false;
    for (int attempt = 0; attempt < (staged_ ? StagingAttempts : 1); ++attempt) {
        fileName_ = staged_ ? StagingName(targetName_) : targetName_;
        file_ = std::make_unique<QFile>(fileName_);
        // NewOnly creates the file itself (O_EXCL): an existing file or a planted link is never opened.
        if (file_->open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
            made_ = true;
            if (!KeepOpen)
                file_->close();
            return true;
        }
        // Only a taken name is worth another try. A dangling link needs the second test, because
        // exists() follows links and reports false for it.
        if (!QFileInfo::exists(fileName_) && !QFileInfo(fileName_).isSymLink())
            break;
    }
    Fail(QStringLiteral("Cannot create file ") + fileName_ + QStringLiteral(": ") + file_->errorString());
    file_.reset();
    return false;
}

bool TStagedFile::Write(const char* Data, qint64 Length)
{
    if (failed_ || !IsOpen())
        return false;
    if (Length <= 0)
        return true;
    if (file_->write(Data, Length) != Length) {
        Fail(QStringLiteral("Write error on ") + fileName_ + QStringLiteral(": ") + file_->errorString());
        return false;
    }
    return true;
}

qint64 TStagedFile::Size() const
{
    // The position is the end of the data, as ReadBack always seeks back there; it also counts
    // bytes still in the buffer.
    if (IsOpen())
        return file_->pos();
    return made_ && !committed_ ? QFileInfo(fileName_).size() : 0;
}

bool TStagedFile::ReadBack(qint64 Offset, qint64 Length, QByteArray& Data)
{
    if (failed_ || !IsOpen() || Offset < 0 || Length <= 0 || Offset + Length > file_->pos())
        return false;
    const qint64 end = file_->pos();
    bool ok = file_->seek(Offset);
    Data = ok ? file_->read(Length) : QByteArray();
    ok = ok && Data.size() == Length;
    // Writing goes on at the end whatever the read found.
    if (!file_->seek(end)) {
        Fail(QStringLiteral("Seek error on ") + fileName_);
        return false;
    }
    return ok;
}

bool TStagedFile::Commit(bool RequireContent)
{
    // A repeated call after success gives true again; without a file it gives false.
    if (!made_ || committed_)
        return committed_;
    if (IsOpen()) {
        // Buffered bytes may meet a full disk only here or in close(), so both are checked before
        // the rename.
        if (!file_->flush())
            Fail(QStringLiteral("Write error on ") + fileName_ + QStringLiteral(": ") + file_->errorString());
        file_->close();
        if (file_->error() != QFileDevice::NoError && !failed_)
            Fail(QStringLiteral("Write error on ") + fileName_ + QStringLiteral(": ") + file_->errorString());
    }
    if (!failed_ && RequireContent && QFileInfo(fileName_).size() <= 0)
        Fail(QStringLiteral("Empty file: ") + fileName_);
    // std::rename is used because QFile::rename refuses an existing target.
    if (!failed_ && staged_ &&
        std::rename(FileNameBytes(fileName_).constData(), FileNameBytes(targetName_).constData()) != 0)
        Fail(QStringLiteral("Cannot rename ") + fileName_ + QStringLiteral(" to ") + targetName_);
    if (failed_) {
        Discard();
        return false;
    }
    committed_ = true;
    fileName_ = targetName_;
    file_.reset();
    return true;
}

void TStagedFile::Discard()
{
    if (!made_ || committed_)
        return;
    if (file_)
        file_->close();
    QFile::remove(fileName_);
    file_.reset();
    made_ = false;
}

void TStagedFile::Fail(const QString& Text)
{
    // The first error is kept, since later ones are often only its consequences.
    if (!failed_)
        errorText_ = Text;
    failed_ = true;
}
