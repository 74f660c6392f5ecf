#include "tools/PacketWriteBack.h"

#include "platform/FailureText.h"
#include "platform/NativeFileName.h"
#include "toolkit/TSPacketReader.h"

#include <QFile>

TOutcome<> TPacketWriteBack::Write(TTSPacketReader& Reader)
{
    if (!Reader.Active())
        return QtFailure(QStringLiteral("No file is open."));
    // The reader's positions are those of one virtual file; in a list they are no place of any one part.
    if (Reader.FileNamesCount() > 0)
        return QtFailure(QStringLiteral("A packet of a list of files cannot be written back."));
    if (Reader.CurrentPacket.Length != TSPacketSize)
        return QtFailure(QStringLiteral("Packet size error!"));
    const QString name = FileNameFromBytes(QByteArray::fromStdString(Reader.FileName()));
    const int64_t position = Reader.PacketPosition() + (Reader.FilePacketSize() == M2TSUnitSize ? 4 : 0);
    QFile file(name);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return QtFailure(name, QStringLiteral("Cannot open %1 for writing: %2").arg(name, file.errorString()));
    if (position < 0 || position + TSPacketSize > file.size())
        return QtFailure(QStringLiteral("The packet lies outside %1.").arg(name));
    const bool written = file.seek(position) &&
                         file.write(reinterpret_cast<const char*>(Reader.CurrentPacket.Data), TSPacketSize) == TSPacketSize &&
                         file.flush();
    const TOutcome<> outcome =
        written ? TOutcome<>() : QtFailure(name, QStringLiteral("Writing to %1 failed: %2").arg(name, file.errorString()));
    file.close();

    // Opened again, the reader reads what is in the file now, not what its buffer kept.
    const int64_t index = Reader.PacketIndex();
    const int garbage = Reader.GarbageOffset();
    Reader.SetActive(false);
    Reader.SetActive(true);
    if (Reader.Active()) {
        Reader.SetGarbageOffset(garbage);
        Reader.SetPacketIndex(index);
    }
    return outcome;
}
