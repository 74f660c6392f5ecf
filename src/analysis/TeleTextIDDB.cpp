#include "analysis/TeleTextIDDB.h"

#include "platform/FailureText.h"
#include "shell/LanguageStringDB.h"
#include "shell/StartStages.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTime>

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t InitialSlots = 100;

// A short string: a length byte and up to Capacity characters of Windows-1252.
bool ReadShortString(const uint8_t* Field, int Capacity, QString& Text)
{
    const int length = Field[0];
    if (length > Capacity)
        return false;
    Text = DecodeWindows1252(QByteArray(reinterpret_cast<const char*>(Field + 1), length));
    return true;
}

uint32_t ReadLE32(const uint8_t* Bytes)
{
    return uint32_t(Bytes[0]) | (uint32_t(Bytes[1]) << 8) | (uint32_t(Bytes[2]) << 16) | (uint32_t(Bytes[3]) << 24);
}

// Decompresses the bzip2 stream In into its first Wanted bytes; false when the stream is broken, ends early
// or is cut before its end (whose checksum vouches for the records). Bytes beyond Wanted are ignored.
bool DecompressRecords(const char* In, size_t InLength, size_t Wanted, std::vector<uint8_t>& Out)
{
    Out.assign(Wanted, 0);
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return false;
    // bzip2 counts in unsigned int; the record limit keeps Wanted far below that.
    stream.next_in = const_cast<char*>(In);
    stream.avail_in = static_cast<unsigned>(std::min<size_t>(InLength, UINT32_MAX));
    stream.next_out = reinterpret_cast<char*>(Out.data());
    stream.avail_out = static_cast<unsigned>(Wanted);
    std::array<char, 4096> scratch;
    size_t extra = 0;
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        if (stream.avail_out == 0) {
            // Past the records: read on to the end of the stream, within reason.
            if (extra > 16 * 1024 * 1024)
                break;
            extra += scratch.size();
            stream.next_out = scratch.data();
            stream.avail_out = static_cast<unsigned>(scratch.size());
        }
        const unsigned before = stream.avail_in + stream.avail_out;
        rc = BZ2_bzDecompress(&stream);
        if (rc == BZ_OK && stream.avail_in + stream.avail_out == before)
            break;   // no progress: the input is used up before the end of the stream
    }
    const bool complete = rc == BZ_STREAM_END && stream.total_out_lo32 + (uint64_t(stream.total_out_hi32) << 32) >= Wanted;
    BZ2_bzDecompressEnd(&stream);
    return complete;
}

bool IsDigitAt(const QString& Text, int Position)
{
    return Position >= 1 && Position <= Text.size() && Text.at(Position - 1).isDigit() &&
           Text.at(Position - 1).unicode() < 128;
}

// The last decimal digit at or before Position (1-based); 0 when none.
int LastDigitAtOrBefore(const QString& Text, int Position)
{
    for (int i = std::min<int>(Position, static_cast<int>(Text.size())); i >= 1; --i)
        if (IsDigitAt(Text, i))
            return i;
    return 0;
}

} // namespace

void InitTeleTextIDDB(TTeleTextIDDB& DB)
{
    DB.Count = 0;
    DB.Reserved = 0;
    DB.Ids.assign(InitialSlots, TTeleTextID{});
}

TOutcome<TTeleTextIDDB> LoadTeleTextIDDB(const QString& FileName)
{
    QFile file(FileName);
    if (!file.exists())
        return TFailure{};
    if (!file.open(QIODevice::ReadOnly))
        return QtFailure(FileName, file.errorString());
    return LoadTeleTextIDDBBytes(file.readAll());
}

TOutcome<TTeleTextIDDB> LoadTeleTextIDDBBytes(const QByteArray& Bytes)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(Bytes.constData());
    if (Bytes.size() < 8 || ReadLE32(bytes) != TeleTextIDDBMagic)
        return TFailure{};
    const auto fail = [](const char* Reason) { return TFailure{{}, Reason}; };
    const uint32_t count = ReadLE32(bytes + 4);
    if (count > MaxTeleTextIDRecords)
        return fail("record count too large");
    std::vector<uint8_t> records;
    if (!DecompressRecords(Bytes.constData() + 8, static_cast<size_t>(Bytes.size() - 8),
                           size_t(count) * TeleTextIDRecordSize, records))
        return fail("the bzip2 stream is damaged or too short");

    TTeleTextIDDB loaded;
    InitTeleTextIDDB(loaded);
    if (loaded.Ids.size() < count)
        loaded.Ids.resize(size_t(count) + InitialSlots);
    for (uint32_t i = 0; i < count; ++i)
        if (!ParseTeleTextID(records.data() + size_t(i) * TeleTextIDRecordSize, loaded.Ids[i]))
            return fail("a record is damaged");
    loaded.Count = static_cast<int32_t>(count);
    return loaded;
}

bool LoadTeletextIdDatabase(TTeleTextIDDB& DB, const QString& DataFolder)
{
    InitTeleTextIDDB(DB);
    if (DataFolder.isEmpty())
        return false;
    TOutcome<TTeleTextIDDB> loaded = LoadTeleTextIDDB(QDir(DataFolder).filePath(QStringLiteral("TTID.db")));
    if (loaded.Ok()) {
        DB = std::move(loaded.Value());
        return true;
    }
    if (loaded.Failure().Failed())
        TStartStages::ReportEvent(QStringLiteral("TTID.db error! [Could not load]\r") + FailureText(loaded.Failure()),
                                  EventIdTeletextDatabase);
    return false;
}

bool ParseTeleTextID(const uint8_t* Record, TTeleTextID& Id)
{
    TTeleTextID id;
    if (!ReadShortString(Record + 0, 48, id.ChannelName) || !ReadShortString(Record + 49, 48, id.ProviderText) ||
        !ReadShortString(Record + 98, 8, id.TimeLayout) || !ReadShortString(Record + 107, 3, id.CountryCode))
        return false;
    id.ProviderColumn = Record[111];
    id.ProviderLength = Record[112];
    id.DateLayout = Record[113];
    id.ProgrammePage = static_cast<int32_t>(ReadLE32(Record + 128));
    id.FirstRow = Record[132];
    id.FurtherRows = Record[133];
    id.TitleEndColumn = Record[140];
    Id = id;
    return true;
}

int FindTeleTextID(const TTeleTextIDDB& DB, const QString& HeaderText)
{
    if (DB.Count <= 0 || HeaderText.isEmpty())
        return -1;
    for (int i = 0; i < DB.Count && i < static_cast<int>(DB.Ids.size()); ++i) {
        const TTeleTextID& id = DB.Ids[static_cast<size_t>(i)];
        const int column = id.ProviderColumn;
        const int length = id.ProviderLength;
        // An empty provider text would match every header.
        if (length == 0 || column < 1)
            continue;
        if (HeaderText.size() >= column + length && HeaderText.mid(column - 1, length) == id.ProviderText)
            return i;
    }
    return -1;
}

int TeletextHeaderNumber(const TTeleTextIDDB&, const QString& Text, int From, int Count)
{
    if (From < 1 || Count < 1 || Text.size() < From + Count - 1)
        return -1;
    bool ok = false;
    const int value = Text.mid(From - 1, Count).trimmed().toInt(&ok, 10);
    return ok ? value : -1;
}

int TeletextMonthNumber(const TTeleTextIDDB&, const QString& Text, int From, int Count)
{
    if (From < 1 || Count < 1 || Text.size() < From + Count - 1)
        return 255;
    QString part = Text.mid(From - 1, Count + 1).trimmed();
    for (QChar& c : part)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 'a' + 'A');
    static const std::array<std::pair<const char16_t*, int>, 13> Months{{
        {u"DEZ", 12}, {u"NOV", 11}, {u"OKT", 10}, {u"SEP", 9}, {u"AUG", 8}, {u"JUL", 7}, {u"JUN", 6},
        {u"MAI", 5}, {u"APR", 4}, {u"MAR", 3}, {u"M\u00C4R", 3}, {u"FEB", 2}, {u"JAN", 1},
    }};
    for (const auto& [name, month] : Months)
        if (part.contains(QString::fromUtf16(name)))
            return month;
    return 255;
}

double TeletextHeaderDateTime(const TTeleTextIDDB& DB, const QString& HeaderText, int Index)
{
    if (HeaderText.isEmpty())
        return 0;
    const int p = LastDigitAtOrBefore(HeaderText, static_cast<int>(HeaderText.size()));
    const int t = p - 7;
    if (p == 0 || t < 1)
        return 0;
    const int hour = TeletextHeaderNumber(DB, HeaderText, t, 2);
    const int minute = TeletextHeaderNumber(DB, HeaderText, t + 3, 2);
    const int second = TeletextHeaderNumber(DB, HeaderText, t + 6, 2);
    const QTime time(hour, minute, second);
    if (hour < 0 || minute < 0 || second < 0 || !time.isValid())
        return 0;

    int day = -1;
    int month = -1;
    int year = -1;
    const int layout = DB.Contains(Index) ? DB[Index].DateLayout : -1;
    const int q = LastDigitAtOrBefore(HeaderText, t - 1);
    if (q > 0) {
        switch (layout) {
        case 0:
            day = TeletextHeaderNumber(DB, HeaderText, q - 7, 2);
            month = TeletextHeaderNumber(DB, HeaderText, q - 4, 2);
            year = TeletextHeaderNumber(DB, HeaderText, q - 1, 2);
            break;
        case 1:
            day = IsDigitAt(HeaderText, q - 1) ? TeletextHeaderNumber(DB, HeaderText, q - 1, 2)
                                               : TeletextHeaderNumber(DB, HeaderText, q, 1);
            month = TeletextMonthNumber(DB, HeaderText, q + 2, 3);
            break;
        case 2:
            day = TeletextHeaderNumber(DB, HeaderText, q - 4, 2);
            month = TeletextHeaderNumber(DB, HeaderText, q - 1, 2);
            break;
        default:
            break;
        }
    }
    if (year < 1)
        year = QDate::currentDate().year();
    if (year < 100)
        year += 2000;
    if (month < 1)
        month = 1;
    if (day < 1)
        day = 1;
    const QDate date(year, month, day);
    if (!date.isValid())
        return 0;
    // Wall-clock values: no time zone may move them.
    return TLanguageStringDB::DateTimeFromQDateTime(QDateTime(date, time, Qt::UTC));
}
