#include "analysis/MultiFileList.h"

#include "analysis/RecordingState.h"
#include "platform/NativeFileName.h"
#include "platform/OutputDevice.h"
#include "toolkit/HexText.h"
#include "toolkit/TSPacketReader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

QByteArray Hex(uint64_t Value, int Digits)
{
    return QByteArray::fromStdString(HexText(Value, Digits));
}

bool IsHexDigits(const QByteArray& Text)
{
    return !Text.isEmpty() && std::all_of(Text.begin(), Text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

} // namespace

QByteArray TMultiFileList::ListLine(int Number, int64_t StartByte, int64_t EndByte, const QString& FileName)
{
    return Hex(static_cast<uint64_t>(Number) & 0xFFFF, 4) + Hex(static_cast<uint64_t>(StartByte), 16) +
           Hex(static_cast<uint64_t>(EndByte), 16) + '"' + FileNameBytes(FileName) + '"';
}

std::optional<TMultiFileList::TListLine> TMultiFileList::ParseListLine(const QByteArray& Line)
{
    if (Line.size() < 38 || Line[36] != '"' || !Line.endsWith('"') || !IsHexDigits(Line.left(36)))
        return std::nullopt;
    TListLine l;
    l.StartByte = static_cast<int64_t>(Line.mid(4, 16).toULongLong(nullptr, 16));
    l.EndByte = static_cast<int64_t>(Line.mid(20, 16).toULongLong(nullptr, 16));
    // Folders written with backslashes by older lists read as the packet reader reads them.
    l.FileName = FileNameFromBytes(Line.mid(37, Line.size() - 38)).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return l;
}

QList<QByteArray> TMultiFileList::LoadLines(const QString& ListName, bool& Ok)
{
    QFile file(ListName);
    Ok = file.open(QIODevice::ReadOnly);
    if (!Ok)
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    Ok = !lines.isEmpty() && lines.front() == MultiFileListHeader;
    return lines;
}

bool TMultiFileList::SaveLines(const QString& ListName, const QList<QByteArray>& Lines)
{
    QByteArray bytes;
    for (const QByteArray& l : Lines)
        bytes += l + "\r\n";
    if (ListName.isEmpty() || !TOutputDevice::SaveBytes(ListName, bytes, true).Ok()) {
        state_.Log(QStringLiteral("Cannot write the file list ") + ListName);
        return false;
    }
    return true;
}

bool TMultiFileList::SaveMultiFileList(const QString& ListName)
{
    QList<QByteArray> lines{QByteArray(MultiFileListHeader)};
    for (int i = 0; i < state_.MultiFiles.Count(); ++i) {
        const TMultiFile& f = state_.MultiFiles[i];
        lines << ListLine(i, f.StartByte, f.EndByte, f.FileName);
    }
    return SaveLines(ListName, lines);
}

bool TMultiFileList::WriteMultiFileEntry(const QString& FileName, int64_t StartByte, int64_t EndByte)
{
    const QString& listName = state_.MultiFileListName;
    if (state_.MultiFileMode && NativeExists(listName)) {
        bool ok = false;
        QList<QByteArray> lines = LoadLines(listName, ok);
        if (!ok)
            return false;
        int replaced = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const auto line = ParseListLine(lines[i]);
            // The whole name, never a part of it: "rec.ts" is not "old-rec.ts".
            if (line && line->FileName == FileName) {
                lines[i] = ListLine(0, StartByte, EndByte, FileName);
                ++replaced;
            }
        }
        return replaced > 0 && SaveLines(listName, lines);
    }
    return SaveLines(listName, {QByteArray(MultiFileListHeader), ListLine(1, StartByte, EndByte, FileName)});
}

int64_t TMultiFileList::FileSizeOf(const QString& FileName)
{
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) ? file.size() : 0;
}

int64_t TMultiFileList::EntryLength(const TMultiFile& Entry)
{
    const QFileInfo info(Entry.FileName);
    if (!info.isFile())
        return -1;
    const int64_t size = info.size();
    const int64_t start = std::clamp<int64_t>(Entry.StartByte, 0, size);
    const int64_t end = Entry.EndByte < 0 ? size : std::clamp<int64_t>(Entry.EndByte, start, size);
    return end - start;
}

bool TMultiFileList::CutJoinedStream(int64_t StartOffset, int64_t EndOffset)
{
    if (StartOffset < 0 || EndOffset <= StartOffset || state_.MultiFiles.IsEmpty())
        return false;
    std::vector<TMultiFile> kept;
    int64_t joined = 0;
    for (const TMultiFile& f : state_.MultiFiles) {
        const int64_t length = EntryLength(f);
        if (length < 0)
            return false;
        const int64_t from = std::max(StartOffset, joined);
        const int64_t to = std::min(EndOffset, joined + length);
        if (from < to) {
            TMultiFile part;
            part.FileName = f.FileName;
            const int64_t base = std::max<int64_t>(f.StartByte, 0);
            part.StartByte = base + (from - joined);
            part.EndByte = base + (to - joined);
            kept.push_back(part);
        }
        joined += length;
    }
    if (kept.empty())
        return false;
    std::vector<TMultiFile> before(state_.MultiFiles.begin(), state_.MultiFiles.end());
    state_.MultiFiles.Clear();
    for (const TMultiFile& f : kept)
        state_.MultiFiles.Add(f);
    if (SaveMultiFileList(state_.MultiFileListName))
        return true;
    state_.MultiFiles.Clear();
    for (const TMultiFile& f : before)
        state_.MultiFiles.Add(f);
    return false;
}

bool TMultiFileList::WriteVirtualCutFileList(const QString& FileName, int64_t FileSize, int PacketSize)
{
    const QString& listName = state_.MultiFileListName;
    const int64_t sideSize = FileSizeOf(state_.PatPmtFileName);
    const QByteArray sideLine = ListLine(0, 0, sideSize, state_.PatPmtFileName);
    if (state_.MultiFileMode && NativeExists(listName)) {
        bool ok = false;
        QList<QByteArray> lines = LoadLines(listName, ok);
        if (!ok)
            return false;
        lines.insert(1, sideLine);
        return SaveLines(listName, lines);
    }
    int64_t start = 0;
    if (state_.PcrGarbageAtStart > 0)
        start = state_.PcrGarbageAtStart * PacketSize;
    else if (state_.GarbageAtStart > 0)
        start = state_.GarbageAtStart * PacketSize;
    int64_t end = FileSize;
    if (state_.PcrGarbageAtEnd > 0)
        end = FileSize - state_.PcrGarbageAtEnd * PacketSize;
    else if (state_.GarbageAtEnd > 0)
        end = FileSize - state_.GarbageAtEnd * PacketSize;
    return SaveLines(listName, {QByteArray(MultiFileListHeader), sideLine, ListLine(1, start, end, FileName)});
}

int TMultiFileList::ReadMultiFileList(const QString& ListName)
{
    state_.MultiFiles.Clear();
    if (!NativeExists(ListName))
        return -1;
    bool ok = false;
    const QList<QByteArray> lines = LoadLines(ListName, ok);
    if (!ok) {
        state_.Log(QStringLiteral("Invalid file list ") + ListName);
        return -1;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto line = ParseListLine(lines[i]);
        TMultiFile entry;
        if (line) {
            entry.FileName = line->FileName;
            entry.StartByte = line->StartByte;
            entry.EndByte = line->EndByte;
        }
        // A part left out would join a different recording: a list the table cannot hold is refused.
        if (!line || !state_.MultiFiles.Add(entry)) {
            state_.Log(QStringLiteral("Invalid file list %1 (line %2)").arg(ListName).arg(i + 1));
            state_.MultiFiles.Clear();
            return -1;
        }
    }
    return state_.MultiFiles.Count();
}

void TMultiFileList::LoadMultiFileIntoReader(TTSPacketReader& Reader) const
{
    Reader.SetFileName(std::string());
    Reader.ClearFileList();
    for (const TMultiFile& f : state_.MultiFiles)
        Reader.AddListFile(FileNameBytes(f.FileName).toStdString(), f.StartByte, f.EndByte);
}

void TMultiFileList::LogMultiFiles() const
{
    state_.Log(QStringLiteral("Multiple files: Merging virtually"));
    for (int n = 1; n <= state_.MultiFiles.Count(); ++n)
        state_.Log(QStringLiteral("File %1 : %2").arg(n).arg(state_.MultiFiles[n - 1].FileName));
}
