#include "analysis/ReceiverRecording.h"

#include "analysis/PartFiles.h"
#include "analysis/RecordingState.h"
#include "toolkit/DvbCrc32.h"
#include "toolkit/RawPacketBuffer.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

int64_t TReceiverRecording::PacketSignature(const uint8_t* Packet)
{
    const uint64_t high = (static_cast<uint64_t>(Packet[1]) << 24) | (static_cast<uint64_t>(Packet[2]) << 16) |
                          (static_cast<uint64_t>(Packet[3]) << 8) | Packet[4];
    const uint64_t crc = DvbCrc32(Packet, 0xFFFFFFFF, TSPacketSize);
    return static_cast<int64_t>((high << 32) | (crc & 0xFFFFFFFFu));
}

int64_t TReceiverRecording::PacketSignatureAt(const QString& FileName, int64_t Position)
{
    QFile file(FileName);
    if (Position < 0 || !file.open(QIODevice::ReadOnly) || !file.seek(Position))
        return 0;
    uint8_t packet[TSPacketSize];
    if (file.read(reinterpret_cast<char*>(packet), TSPacketSize) != TSPacketSize)
        return 0;
    return PacketSignature(packet);
}

int64_t TReceiverRecording::FindPacketOverlap(const QString& FileName, int64_t StartOffset, int64_t Signature)
{
    QFile file(FileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return 0;
    const int64_t size = file.size();
    int64_t position = StartOffset + ((size - StartOffset - OverlapSearchSpan) / TSPacketSize) * TSPacketSize;
    // A part shorter than the search span is searched from its start offset, not before it.
    if (position < StartOffset)
        position = StartOffset;
    if (!file.seek(position))
        return 0;
    constexpr int64_t Chunk = TSPacketSize * 10'000;
    std::vector<uint8_t> buffer(static_cast<size_t>(Chunk));
    while (true) {
        const int64_t got = file.read(reinterpret_cast<char*>(buffer.data()), Chunk);
        if (got <= 0)
            return 0;
        for (int64_t i = 0; i + TSPacketSize <= got; i += TSPacketSize)
            if (PacketSignature(buffer.data() + i) == Signature)
                return position + i;
        const int64_t whole = got / TSPacketSize * TSPacketSize;
        if (whole == 0)
            return 0;
        position += whole;
        if (whole != got && !file.seek(position))
            return 0;
    }
}

bool TReceiverRecording::IsAliFormat1(const QString& InfoFileName)
{
    if (QFileInfo(InfoFileName).fileName().toLower() != QLatin1String("info.dvr"))
        return false;
    QFile file(InfoFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray b = file.readAll();
    const auto value = [&](int offset) {
        return b.size() >= offset + 2
                   ? static_cast<int>(static_cast<uint8_t>(b[offset]) | (static_cast<uint8_t>(b[offset + 1]) << 8))
                   : 0;
    };
    return value(15'480) != 0 && value(15'480) == value(15'524);
}

bool TReceiverRecording::OpenAliRecording(const QString& InfoFileName)
{
    const QFileInfo info(InfoFileName);
    const bool info3 = info.fileName().toLower() == QLatin1String("info3.dvr");
    bool format1 = false;
    if (info3) {
        state_.Log(QStringLiteral("Ali file format 3.0 detected"));
    } else {
        format1 = IsAliFormat1(InfoFileName);
        state_.Log(format1 ? QStringLiteral("Ali file format 1.0 detected") : QStringLiteral("Ali file format 2.0 detected"));
    }
    QStringList parts;
    TPartFiles::ListPartFiles(info.absolutePath(), &parts, info3);
    state_.MultiFiles.Clear();
    if (parts.isEmpty())
        return false;
    if (parts.size() > state_.MultiFiles.MaxCount)
        state_.Log(QStringLiteral("%1 part files, the first %2 are joined").arg(parts.size()).arg(state_.MultiFiles.MaxCount));
    for (const QString& part : parts) {
        TMultiFile entry;
        entry.FileName = TPartFiles::JoinFolder(info.absolutePath(), part);
        entry.FirstPacket = entry.LastPacket = -1;
        entry.Signature = format1 ? PacketSignatureAt(entry.FileName, Format1PartStart) : 0;
        if (!state_.MultiFiles.Add(entry))
            break;
    }

    int64_t joined = 0;
    const int count = state_.MultiFiles.Count();
    for (int i = 0; i < count; ++i) {
        TMultiFile& f = state_.MultiFiles[i];
        const QFileInfo partInfo(f.FileName);
        QFile probe(f.FileName);
        if (!probe.open(QIODevice::ReadOnly)) {
            state_.Log(QStringLiteral("Cannot open part file ") + f.FileName);
            state_.MultiFiles.Clear();
            return false;
        }
        const int64_t size = partInfo.size();
        if (info3) {
            f.StartByte = i == 0 ? -1 : Format3PartStart;
            f.EndByte = -1;
        } else if (!format1) {
            f.StartByte = i == 0 ? Format2FirstStart : Format2PartStart;
            f.EndByte = -1;
        } else {
            f.StartByte = Format1PartStart;
            f.EndByte = size > Format1PartEnd && size < Format1LongPart ? (i == 0 ? Format1FirstPartEnd : Format1PartEnd) : -1;
            if (i + 1 < count) {
                const int64_t overlap = FindPacketOverlap(f.FileName, Format1PartStart, state_.MultiFiles[i + 1].Signature);
                if (overlap > 0)
                    f.EndByte = overlap;
                else
                    state_.Log(QStringLiteral("Overlapping detection problem!"));
            }
        }
        const int64_t start = f.StartByte < 0 ? 0 : f.StartByte;
        const int64_t used = (f.EndByte < 0 ? size : f.EndByte) - start;
        f.FirstPacket = joined / TSPacketSize;
        f.LastPacket = (joined + used - 1) / TSPacketSize;
        state_.Log(QStringLiteral("File [%1] packets: %2 - %3").arg(i).arg(f.FirstPacket).arg(f.LastPacket));
        joined += used;
    }
    return true;
}
