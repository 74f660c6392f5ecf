/*
 * Turns a text list into a stream file name and the packet numbers to visit in it. Load settles
 * the file name first, because the packet count that bounds the numbers is read from that file
 * unless the caller gives it. Lines are decoded one at a time, so one list may mix encodings.
 */
#include "tools/PacketList.h"

#include "platform/NativeFileName.h"
#include "repair/PatchTables.h"
#include "shell/LanguageStringDB.h"
#include "toolkit/TSPacketReader.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// UTF-8 when the line is valid UTF-8, the Windows code page otherwise (lists written by Windows tools).
QString DecodeListLine(QByteArray Line)
{
    while (!Line.isEmpty() && (Line.endsWith('\n') || Line.endsWith('\r')))
        Line.chop(1);
    if (Line.startsWith("\xEF\xBB\xBF"))
        Line.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(Line);
    // hasError is read after the conversion to text has run, so it tells about this line.
    return utf8.hasError() ? DecodeWindows1252(Line) : text;
}

} // namespace

bool TPacketList::IsPacketListFile(const QString& FileName)
{
    return QFileInfo(FileName).suffix().compare(QLatin1String("packetlist"), Qt::CaseInsensitive) == 0;
}

int64_t TPacketList::FilePacketCount(const QString& FileName)
{
    TTSPacketReader reader;
    reader.SetFileName(FileNameBytes(FileName).toStdString());
    reader.SetActive(true);
    return reader.Active() ? reader.PacketCount() : 0;
}

bool TPacketList::Load(const QString& ListFileName, int64_t PacketCount)
{
    streamFileName_.clear();
    packets_.clear();
    skippedLines_ = 0;
    QFile list;
    if (!NativeOpenRead(list, ListFileName).Ok())
        return false;
    QByteArray line = list.readLine();
    while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r')))
        line.chop(1);
    // A backslash is the same single byte in UTF-8 and Windows-1252, so it can be replaced before
    // the encoding is known.
    line.replace('\\', '/');
    // A name in the bytes of a Linux file system (Latin-1) is taken as it stands; text of a Windows tool
    // is decoded.
    QString name = FileNameFromBytes(line);
    if (!NativeIsFile(name))
        name = DecodeListLine(line);
    if (list.atEnd() || name.isEmpty() || !NativeIsFile(name))
        return false;
    const int64_t count = PacketCount >= 0 ? PacketCount : FilePacketCount(name);
    while (!list.atEnd() && static_cast<int64_t>(packets_.size()) < count) {
        int64_t packet = 0;
        // With a count of 100, "$63" gives 99 and is kept, while "100" is counted as skipped.
        if (!TPatchTables::ParseNumber(DecodeListLine(list.readLine()), packet) || packet < 0 || packet >= count) {
            ++skippedLines_;
            continue;
        }
        packets_.push_back(packet);
    }
    streamFileName_ = name;
    return true;
}
