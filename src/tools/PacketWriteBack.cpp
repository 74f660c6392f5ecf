#include "tools/PacketWriteBack.h"

#include "platform/NativeFileName.h"
#include "toolkit/TSPacketReader.h"

#include <QFile>

bool TPacketWriteBack::Write(TTSPacketReader& Reader, QString& Error)
{
    if (!Reader.Active()) {
        Error = QStringLiteral("No file is open.");
        return false;
    }
    // The reader's positions are those of one virtual file; in a list they are no place of any one part.
    if (Reader.FileNamesCount() > 0) {
        Error = QStringLiteral("A packet of a list of files cannot be written back.");
        return false;
    }
    if (Reader.CurrentPacket.Length != TSPacketSize) {
        Error = QStringLiteral("Packet size error!");
        return false;
    }
    const QString name = FileNameFromBytes(QByteArray::fromStdString(Reader.FileName()));
    const int64_t position = Reader.PacketPosition() + (Reader.FilePacketSize() == M2TSUnitSize ? 4 : 0);
    QFile file(name);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        Error = QStringLiteral("Cannot open %1 for writing: %2").arg(name, file.errorString());
        return false;
    }
    if (position < 0 || position + TSPacketSize > file.size()) {
        Error = QStringLiteral("The packet lies outside %1.").arg(name);
        return false;
    }
    const bool written = file.seek(position) &&
                         file.write(reinterpret_cast<const char*>(Reader.CurrentPacket.Data), TSPacketSize) == TSPacketSize &&
                         file.flush();
    if (!written)
        Error = QStringLiteral("Writing to %1 failed: %2").arg(name, file.errorString());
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
    return written;
}
