#include "repair/SRTWriter.h"

#include "platform/OutputDevice.h"
#include "toolkit/TimeHelpers.h"

#include <QFile>

namespace {

constexpr int64_t OneSecond = 90'000;

// Windows-1252 at 0x80 .. 0x9F; 0 where the code page has no character.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

char ToCp1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] == c && c != 0)
            return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace

TPageItem* TPageCollection::Add()
{
    items_.push_back(std::make_unique<TPageItem>());
    return items_.back().get();
}

TPageItem* TPageCollection::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return items_[static_cast<size_t>(Index)].get();
}

void TSRTWriter::Clear()
{
    pages_.Clear();
    firstPts_ = ptsDelay_ = ptsOffset_ = timeOffset_ = 0;
}

void TSRTWriter::AddText(int Page, const QString& Text, int64_t PTS, int64_t Offset)
{
    TPageItem* item = FindPage(Page, PTS);
    if (!item)
        return;
    const int64_t start = std::max<int64_t>(0, PTS + ptsDelay_ + Offset);
    if (!item->PendingText.isEmpty())
        item->PendingText += QStringLiteral("\r\n");
    item->PendingText += Text.trimmed();
    if (item->PendingStart == -1)
        item->PendingStart = start;
    item->PendingLast = std::max(item->PendingLast, start);
}

void TSRTWriter::EndSubtitle(int Page, int64_t PTS, int64_t Offset)
{
    TPageItem* item = FindPage(Page, PTS);
    if (!item)
        return;
    CloseEntry(*item, std::max<int64_t>(0, PTS + ptsDelay_ + Offset));
}

void TSRTWriter::CloseEntry(TPageItem& Item, int64_t End)
{
    if (!Item.PendingText.isEmpty()) {
        const int64_t s = WrapClock(timeOffset_ + Item.PendingStart - firstPts_ - Item.TimeOffset, PtsModulus);
        int64_t e = WrapClock(timeOffset_ + End - firstPts_ - Item.TimeOffset, PtsModulus);
        if (e < s)
            e = s + OneSecond;
        Item.lines_ << QString::number(Item.Counter + 1) << PtsToSrtTime(s) + QStringLiteral(" --> ") + PtsToSrtTime(e)
                    << Item.PendingText << QString();
        ++Item.Counter;
    }
    Item.PendingText.clear();
    Item.PendingStart = -1;
    Item.PendingLast = -1;
}

TPageItem* TSRTWriter::FindPage(int Page, int64_t PTS) const
{
    for (int i = 0; i < pages_.Count(); ++i) {
        TPageItem* item = pages_.GetItem(i);
        if (item->PageNumber() != Page)
            continue;
        if (WindowHolds(*item, PTS))
            return item;
    }
    return nullptr;
}

bool TSRTWriter::WindowHolds(const TPageItem& Item, int64_t PTS)
{
    const int64_t start = Item.WindowStart;
    const int64_t end = Item.WindowEnd;
    if (start == -1 || end == -1)
        return true;
    if (start < end)
        return start <= PTS && PTS <= end;
    return (start <= PTS && PTS < PtsModulus) || (0 <= PTS && PTS <= end);
}

void TSRTWriter::EndAllSubtitles(int64_t PTS, int64_t Offset)
{
    const int64_t end = std::max<int64_t>(0, PTS + ptsDelay_ + Offset);
    for (int i = 0; i < pages_.Count(); ++i) {
        TPageItem& item = *pages_.GetItem(i);
        if (!item.PendingText.isEmpty())
            CloseEntry(item, WindowHolds(item, PTS) ? std::max(end, item.PendingLast) : item.PendingLast);
    }
}

int TSRTWriter::CountPagesWithFileName(const QString& Name) const
{
    int n = 0;
    for (int i = 0; i < pages_.Count(); ++i)
        if (pages_.GetItem(i)->SrtFilename().compare(Name, Qt::CaseInsensitive) == 0)
            ++n;
    return n;
}

bool TSRTWriter::SaveAll()
{
    bool ok = true;
    for (int i = 0; i < pages_.Count(); ++i) {
        TPageItem& item = *pages_.GetItem(i);
        // The last subtitle of a run has no header after it.
        if (!item.PendingText.isEmpty())
            CloseEntry(item, item.PendingLast);
        if (item.Lines().isEmpty() || item.SrtFilename().isEmpty())
            continue;
        QString text;
        for (const QString& line : item.Lines())
            text += line + QStringLiteral("\r\n");
        if (!TOutputDevice::SaveBytes(item.SrtFilename(), EncodeText(text, textEncoding_)).Ok())
            ok = false;
    }
    return ok;
}

QString TSRTWriter::PtsToSrtTime(int64_t Value)
{
    QString text = QString::fromStdString(PtsToTimeText(Value));
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        text[dot] = QLatin1Char(',');
    return text;
}

QByteArray TSRTWriter::EncodeText(const QString& Text, TTextEncoding Encoding)
{
    QByteArray bytes;
    switch (Encoding) {
    case teUTF8:
        bytes = QByteArray("\xEF\xBB\xBF", 3) + Text.toUtf8();
        break;
    case teUnicode:
        bytes.reserve(2 + Text.size() * 2);
        bytes.append("\xFF\xFE", 2);
        for (QChar c : Text) {
            bytes.append(static_cast<char>(c.unicode() & 0xFF));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
        break;
    case teAnsi:
        bytes.reserve(Text.size());
        for (QChar c : Text)
            bytes.append(ToCp1252(c.unicode()));
        break;
    }
    return bytes;
}
