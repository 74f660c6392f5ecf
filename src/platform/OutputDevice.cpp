#include "platform/OutputDevice.h"

#include "platform/FailureText.h"
#include "platform/NativeFileName.h"

#include <QFile>

namespace {

QString TextOf(const std::string& Bytes)
{
    return FileNameFromBytes(QByteArray::fromStdString(Bytes));
}

std::string BytesOf(const QString& Name)
{
    return FileNameBytes(Name).toStdString();
}

} // namespace

TOutputDevice::TOutputDevice(QString Target, QObject* Parent) : QIODevice(Parent), target_(std::move(Target)) {}

TOutputDevice::~TOutputDevice()
{
    file_.Discard();
}

void TOutputDevice::AddSource(const QString& FileName)
{
    file_.AddSource(BytesOf(FileName));
}

QString TOutputDevice::FileName() const
{
    return file_.Target().empty() ? target_ : TextOf(file_.FileName());
}

QString TOutputDevice::WritePath()
{
    return TextOf(file_.WritePath());
}

QString TOutputDevice::CheckTarget() const
{
    return TextOf(file_.CheckTarget(BytesOf(target_)));
}

bool TOutputDevice::Create()
{
    return open(QIODevice::WriteOnly);
}

bool TOutputDevice::Reserve()
{
    if (!file_.Reserve(BytesOf(target_))) {
        setErrorString(FailureText(Failure()));
        return false;
    }
    return true;
}

bool TOutputDevice::open(OpenMode Mode)
{
    if (isOpen() || (Mode & QIODevice::ReadOnly) || !(Mode & QIODevice::WriteOnly) || (Mode & QIODevice::Append)) {
        setErrorString(QStringLiteral("Cannot create %1: unsupported open mode").arg(target_));
        return false;
    }
    if (!file_.Create(BytesOf(target_))) {
        setErrorString(FailureText(Failure()));
        return false;
    }
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered | (Mode & QIODevice::Text));
}

void TOutputDevice::close()
{
    if (isOpen())
        QIODevice::close();
    if (!file_.Close())
        setErrorString(FailureText(Failure()));
}

bool TOutputDevice::Commit(bool RequireContent)
{
    if (isOpen())
        QIODevice::close();
    const bool ok = file_.Commit(RequireContent);
    if (!ok)
        setErrorString(FailureText(Failure()));
    return ok;
}

void TOutputDevice::Discard()
{
    if (isOpen())
        QIODevice::close();
    file_.Discard();
}

void TOutputDevice::SetFailed(const QString& Text)
{
    file_.SetFailed(BytesOf(Text));
}

bool TOutputDevice::ReadBack(qint64 Offset, qint64 Length, QByteArray& Data)
{
    if (Length <= 0 || Offset < 0 || Offset + Length > file_.Size())
        return false;
    Data.resize(Length);
    if (!file_.ReadAt(Offset, Data.data(), static_cast<size_t>(Length))) {
        Data.clear();
        return false;
    }
    return true;
}

bool TOutputDevice::SameFile(const QString& A, const QString& B)
{
    return TOutputFile::SameFile(BytesOf(A), BytesOf(B));
}

TOutcome<> TOutputDevice::SaveBytes(const QString& Name, const QByteArray& Bytes, bool Sync)
{
    TOutputDevice file(Name);
    file.SetSync(Sync);
    if (file.Create() && file.write(Bytes) == Bytes.size() && file.Commit())
        return {};
    return file.Failure();
}

TOutcome<> TOutputDevice::CopyFile(const QString& From, const QString& To)
{
    QFile source;
    QString reason;
    TOutputDevice target(To);
    target.AddSource(From);
    const TOutcome<> opened = NativeOpenRead(source, From);
    bool ok = opened.Ok();
    if (!ok)
        reason = QStringLiteral("Cannot open %1: %2").arg(From, FailureText(opened.Failure()));
    ok = ok && target.Create();
    QByteArray block;
    while (ok && !source.atEnd()) {
        block = source.read(1 << 20);
        if (block.isEmpty() && source.error() != QFileDevice::NoError) {
            reason = QStringLiteral("Cannot read %1: %2").arg(From, source.errorString());
            ok = false;
        }
        ok = ok && target.Write(block.constData(), block.size());
    }
    if (ok && target.Commit())
        return {};
    return reason.isEmpty() ? target.Failure() : QtFailure(From, reason);
}

qint64 TOutputDevice::readData(char*, qint64)
{
    return -1;
}

qint64 TOutputDevice::writeData(const char* Data, qint64 Size)
{
    if (Size < 0 || !file_.Write(Data, static_cast<size_t>(Size))) {
        setErrorString(FailureText(Failure()));
        return -1;
    }
    return Size;
}
