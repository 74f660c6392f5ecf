/*
 * Keeps a list of translated texts, each under a 64-bit ID computed from its source text.
 * Translate hashes the source with TextID and searches entries_, so a translation is found without
 * its source being stored beside it. LoadFromFile and SaveToFile carry the list and its header
 * through an LZH-packed little-endian file, ExportText and ImportText through an editable text
 * file with one entry a line. The free functions handle byte order, character sets and line
 * parsing. Dates are doubles that count days, with the time of day as the fraction.
 */
#include "shell/LanguageStringDB.h"

#include "platform/FailureText.h"
#include "platform/OutputDevice.h"
#include "shell/LzhStreamCompress.h"
#include "toolkit/HexText.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

struct TLanguageRow {
    int ID;
    const char* Name;
    const char* Code;
};

// IDs have gaps (23, 32 and 40 have no row), so rows are found by search and not by index. An ID
// without a row yields an empty name, which SetPrimaryLanguageID and LoadFromFile use as their
// test for a valid language.
constexpr TLanguageRow LanguageTable[] = {
    {1, "Arabic", "ARA"},      {2, "Bulgarian", "BUL"},   {3, "Catalan", "CAT"},    {4, "Chinese", "CHI"},
    {5, "Czech", "CZE"},       {6, "Danish", "DAN"},      {7, "German", "GER"},     {8, "Greek", "GRE"},
    {9, "English", "ENG"},     {10, "Spanish", "SPA"},    {11, "Finnish", "FIN"},   {12, "French", "FRE"},
    {13, "Hebrew", "HEB"},     {14, "Hungarian", "HUN"},  {15, "Icelandic", "ICE"}, {16, "Italian", "ITA"},
    {17, "Japanese", "JAP"},   {18, "Korean", "KOR"},     {19, "Dutch", "DUT"},     {20, "Norwegian", "NOR"},
    {21, "Polish", "POL"},     {22, "Portuguese", "POR"}, {24, "Romanian", "ROM"},  {25, "Russian", "RUS"},
    {26, "Serbian", "SER"},    {27, "Slovak", "SLK"},     {28, "Albanian", "ALB"},  {29, "Swedish", "SWE"},
    {30, "Thai", "THA"},       {31, "Turkish", "TUR"},    {33, "Indonesian", "IND"}, {34, "Ukrainian", "UKR"},
    {35, "Belarusian", "BEL"}, {36, "Slovenian", "SLO"},  {37, "Estonian", "EST"},  {38, "Latvian", "LAT"},
    {39, "Lithuanian", "LIT"}, {41, "Farsi", "FAR"},      {45, "Basque", "BAS"},    {54, "Afrikaans", "AFR"},
    {56, "Faeroese", "FAE"},   {62, "Malay", "MAL"},      {65, "Swahili", "SWA"},
};

const TLanguageRow* FindLanguage(int id)
{
    for (const auto& row : LanguageTable)
        if (row.ID == id)
            return &row;
    return nullptr;
}

const QByteArray LanguageFileMagic = QByteArrayLiteral("QvLng");
// The smallest entry, one with an empty text: 8 bytes of ID and 2 of length.
constexpr int MinimumEntryBytes = 8 + 2;
// Real language files hold a few hundred kilobytes at most; anything far beyond is not one, and its
// decompressed form (up to nine times the size) is not worth allocating.
constexpr qint64 MaximumFileSize = 4 * 1024 * 1024;
constexpr qint64 MSecsPerDay = 86400000;
const qint64 EpochJulianDay = QDate(1899, 12, 30).toJulianDay();

bool ReadBytes(QBuffer& stream, char* data, qint64 count)
{
    if (stream.bytesAvailable() < count)
        return false;
    return stream.read(data, count) == count;
}

template <typename T>
bool ReadLE(QBuffer& stream, T& value)
{
    std::array<char, sizeof(T)> bytes{};
    if (!ReadBytes(stream, bytes.data(), sizeof(T)))
        return false;
    value = qFromLittleEndian<T>(bytes.data());
    return true;
}

template <typename T>
void WriteLE(QBuffer& stream, T value)
{
    std::array<char, sizeof(T)> bytes{};
    qToLittleEndian<T>(value, bytes.data());
    stream.write(bytes.data(), sizeof(T));
}

// Delphi-style trim: blanks and control characters.
QString TrimControls(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b].unicode() <= ' ')
        ++b;
    while (e > b && s[e - 1].unicode() <= ' ')
        --e;
    return s.mid(b, e - b);
}

// CR, LF, and the two characters that would otherwise not survive an import ('#' and '"').
QString EscapeExportText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\r': out += QLatin1String("#13"); break;
        case '\n': out += QLatin1String("#10"); break;
        case '"': out += QLatin1String("#34"); break;
        case '#': out += QLatin1String("#35"); break;
        default: out += c;
        }
    }
    return out;
}

// One pass from left to right, so decoded characters are not looked at again: "#3513" gives "#13"
// and not a line break. A # that starts none of the four codes, or has fewer than two characters
// after it, stays as it stands.
QString UnescapeImportText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'#' && i + 2 < text.size()) {
            const QStringView code = QStringView(text).mid(i + 1, 2);
            QChar decoded;
            if (code == u"13")
                decoded = u'\r';
            else if (code == u"10")
                decoded = u'\n';
            else if (code == u"34")
                decoded = u'"';
            else if (code == u"35")
                decoded = u'#';
            if (!decoded.isNull()) {
                out += decoded;
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}


// The byte order mark decides the encoding; a file without one is read as Windows-1252. In the
// UTF-16 forms an odd last byte is dropped by the division.
QString DecodeTextFile(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE")) {
        const QByteArray body = bytes.mid(2);
        QString out(body.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < out.size(); ++i)
            out[i] = QChar(qFromLittleEndian<quint16>(body.constData() + 2 * i));
        return out;
    }
    if (bytes.startsWith("\xFE\xFF")) {
        const QByteArray body = bytes.mid(2);
        QString out(body.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < out.size(); ++i)
            out[i] = QChar(qFromBigEndian<quint16>(body.constData() + 2 * i));
        return out;
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return DecodeWindows1252(bytes);
}

// CR, LF and CR LF each end one line. A break at the very end adds no empty line, while "a", CR
// LF, LF, "b" gives three lines with an empty one in the middle.
QStringList SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            lines << text.mid(start, i - start);
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

bool ParseHexID(const QString& text, qint64& id)
{
    // Sixteen hex digits fill 64 bits. The value is parsed unsigned so that IDs with the top bit
    // set are accepted: FFFFFFFFFFFFFFFF becomes -1.
    if (text.isEmpty() || text.size() > 16)
        return false;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 16);
    if (!ok)
        return false;
    // toULongLong also takes a 0x prefix and surrounding blanks; an ID may hold digits only.
    for (const QChar c : text)
        if (!c.isDigit() && !(c.toUpper() >= u'A' && c.toUpper() <= u'F'))
            return false;
    id = static_cast<qint64>(value);
    return true;
}

} // namespace

// Bytes 0x80 to 0x9F go through the table, every other byte is its own code point (0xE9 gives
// U+00E9). One byte always gives one character, which EncodeWindows1252 relies on.
QString DecodeWindows1252(const QByteArray& bytes)
{
    static const char16_t High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        out += (b >= 0x80 && b < 0xA0) ? QChar(High[b - 0x80]) : QChar(b);
    }
    return out;
}

QByteArray EncodeWindows1252(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += static_cast<char>(u);
            continue;
        }
        // Inverts the table by decoding each of its 32 bytes and comparing, so there is no second
        // table to keep in step. A character the code page lacks stays '?', and one beyond U+FFFF
        // gives two of them, one for each UTF-16 unit.
        char byte = '?';
        for (int b = 0x80; b < 0xA0; ++b)
            if (DecodeWindows1252(QByteArray(1, static_cast<char>(b))).at(0).unicode() == u)
                byte = static_cast<char>(b);
        out += byte;
    }
    return out;
}

TLanguageStringDB::TLanguageStringDB(QObject* owner)
    : QObject(owner)
    , language_(LanguageName(7))
    , languageShort_(LanguageCode(7))
    , applicationVersion_(QStringLiteral("1.0"))
{
}

TLanguageStringDB::~TLanguageStringDB() = default;

void TLanguageStringDB::SetPrimaryLanguageID(int value)
{
    if (value == primaryLanguageID_ || LanguageName(value).isEmpty())
        return;
    primaryLanguageID_ = value;
    language_ = LanguageName(value);
    languageShort_ = LanguageCode(value);
}

// The key of a source text, also stored in language files and exports; any change to the
// arithmetic would leave existing entries unfound. The hash starts from the length times 256 and,
// for each UTF-16 unit, XORs the unit in and rotates left by 9 bits. "A" starts as 0x100, becomes
// 0x141 and ends as 0x28200. Upper and lower case give different IDs, and empty text has the ID 0.
qint64 TLanguageStringDB::TextID(const QString& text)
{
    if (text.isEmpty())
        return 0;
    const auto n = static_cast<quint32>(text.size());
    auto h = static_cast<quint64>(static_cast<qint64>(static_cast<qint32>(n * 256u)));
    for (const QChar c : text) {
        h ^= static_cast<quint64>(c.unicode());
        h = (h << 9) | (h >> 55);
    }
    return static_cast<qint64>(h);
}

// Falls back to the source text whenever there is no entry, so callers get something to show for a
// missing translation. With autoAppend_ set, the unknown text is also added as its own
// translation; the next call finds it there and an export lists it.
QString TLanguageStringDB::Translate(const QString& text)
{
    if (!active_)
        return text;
    const int index = IndexOfID(TextID(text));
    if (index >= 0)
        return entries_[index].Text;
    if (autoAppend_)
        AppendText(text);
    return text;
}

// Linear search; the first entry wins when a loaded file holds an ID twice.
int TLanguageStringDB::IndexOfID(qint64 id) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].ID == id)
            return static_cast<int>(i);
    return -1;
}

QString TLanguageStringDB::GetText(qint64 id) const
{
    const int index = IndexOfID(id);
    return index >= 0 ? entries_[index].Text : QString();
}

bool TLanguageStringDB::SetText(const QString& text, qint64 id)
{
    const int index = IndexOfID(id);
    if (index < 0)
        return false;
    entries_[index].Text = text;
    return true;
}

void TLanguageStringDB::AppendText(const QString& text)
{
    if (text.isEmpty())
        return;
    const qint64 id = TextID(text);
    if (HasID(id))
        return;
    entries_.push_back({id, text});
}

int TLanguageStringDB::AddOrReplace(const TLanguageEntry& entry)
{
    if (entry.Text.isEmpty())
        return -1;
    const int index = IndexOfID(entry.ID);
    if (index >= 0) {
        entries_[index].Text = entry.Text;
        return index;
    }
    entries_.push_back(entry);
    return Count() - 1;
}

qint64 TLanguageStringDB::IDFromText(const QString& text) const
{
    const QString wanted = text.toUpper();
    for (const auto& entry : entries_)
        if (entry.Text.toUpper() == wanted)
            return entry.ID;
    return 0;
}

QString TLanguageStringDB::LanguageName(int id)
{
    const TLanguageRow* row = FindLanguage(id);
    return row ? QString::fromLatin1(row->Name) : QString();
}

QString TLanguageStringDB::LanguageCode(int id)
{
    const TLanguageRow* row = FindLanguage(id);
    return row ? QString::fromLatin1(row->Code) : QString();
}

int TLanguageStringDB::LanguageIDFromName(const QString& name)
{
    const QString wanted = name.toUpper();
    for (int id = 0; id <= 255; ++id)
        if (LanguageName(id).toUpper() == wanted)
            return id;
    return -1;
}

QString TLanguageStringDB::LanguageFileName(int id)
{
    return QLatin1String("Vro") + QString::fromStdString(HexText(id & 0xFF, 2)) + QLatin1String(".lng");
}

std::vector<int> TLanguageStringDB::LanguageFileIDs(const QString& folder)
{
    std::vector<int> ids;
    if (folder.isEmpty())
        return ids;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : names) {
        if (name.size() != 9)
            continue;
        bool ok = false;
        const int id = name.mid(3, 2).toInt(&ok, 16);
        // Building the name again from the parsed ID rejects every other spelling: a different
        // prefix, extension or letter case can pass toInt but not this comparison.
        if (ok && id >= 0 && id <= 255 && name == LanguageFileName(id))
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool TLanguageStringDB::Fail(const QString& error)
{
    failure_ = QtFailure(error);
    return false;
}

// Unpacks the file in memory, reads the header, then the entries. Failures up to the language ID
// check differ in what they leave: a wrong magic string or an unknown language ID returns without
// Clear(), while an unreadable or oversized file, or one that ends before the ID, calls it first.
// Past that check Clear() has run, and a later failure leaves the header fields read so far and
// none of the file's entries.
bool TLanguageStringDB::LoadFromFile(const QString& path)
{
    failure_ = {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Clear();
        return Fail(QStringLiteral("Language file %1 cannot be read: %2").arg(path, file.errorString()));
    }
    if (file.size() > MaximumFileSize) {
        Clear();
        return Fail(QStringLiteral("Language file %1 is too large (%2 bytes)").arg(path).arg(file.size()));
    }
    QBuffer stream;
    stream.setData(file.readAll());
    stream.open(QIODevice::ReadWrite);
    LzhDecompressStream(stream);

    QString magic;
    if (!ReadString(stream, magic) || magic != QLatin1String(LanguageFileMagic))
        return Fail(QStringLiteral("%1 is not a language file").arg(path));

    quint8 version1 = 0;
    quint8 version2 = 0;
    quint8 id = 0;
    if (!ReadLE(stream, version1) || !ReadLE(stream, version2) || !ReadLE(stream, id)) {
        Clear();
        return Fail(QStringLiteral("Language file %1 ends inside its header").arg(path));
    }
    if (LanguageName(id).isEmpty())
        return Fail(QStringLiteral("Language file %1 is for the unknown language ID %2").arg(path).arg(id));

    Clear();
    primaryLanguageID_ = id;
    language_ = LanguageName(id);
    languageShort_ = LanguageCode(id);

    QString value;
    if (!ReadString(stream, value))
        return Fail(QStringLiteral("Language file %1 ends inside its header").arg(path));
    application_ = value;
    if (!ReadString(stream, value))
        return Fail(QStringLiteral("Language file %1 ends inside its header").arg(path));
    applicationVersion_ = value;
    if (!ReadString(stream, value))
        return Fail(QStringLiteral("Language file %1 ends inside its header").arg(path));
    credits_ = value;
    double date = 0;
    if (!ReadDateTime(stream, date))
        return Fail(QStringLiteral("Language file %1 has an invalid creation date").arg(path));
    created_ = date;
    if (!ReadDateTime(stream, date))
        return Fail(QStringLiteral("Language file %1 has an invalid change date").arg(path));
    changed_ = date;

    qint32 count = 0;
    if (!ReadLE(stream, count))
        return Fail(QStringLiteral("Language file %1 ends before its entry count").arg(path));
    // Bounds count before it sizes the reserve below: with 95 bytes left, at most 9 entries are
    // possible. Dividing the bytes avoids multiplying a count taken from the file, which could
    // overflow.
    if (count < 0 || count > stream.bytesAvailable() / MinimumEntryBytes)
        return Fail(QStringLiteral("Language file %1 claims %2 entries but holds only %3 bytes for them")
                        .arg(path).arg(count).arg(stream.bytesAvailable()));
    // Filled aside and moved in at the end, so a file that breaks off in entry 3 of 10 adds none
    // of them.
    std::vector<TLanguageEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    for (qint32 i = 0; i < count; ++i) {
        TLanguageEntry entry;
        if (!ReadLE(stream, entry.ID) || !ReadString(stream, entry.Text))
            return Fail(QStringLiteral("Language file %1 ends inside entry %2 of %3").arg(path).arg(i + 1).arg(count));
        entries.push_back(std::move(entry));
    }
    entries_ = std::move(entries);
    return true;
}

bool TLanguageStringDB::SaveToFile(const QString& path)
{
    failure_ = {};
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    bool fits = WriteString(stream, QLatin1String(LanguageFileMagic));
    WriteLE<quint8>(stream, 2);
    WriteLE<quint8>(stream, 0);
    WriteLE<quint8>(stream, static_cast<quint8>(primaryLanguageID_));
    // WriteString stands left of && so that it runs even after an earlier text did not fit; the
    // flag is judged once, before anything goes to disk.
    fits = WriteString(stream, application_) && fits;
    fits = WriteString(stream, applicationVersion_) && fits;
    fits = WriteString(stream, credits_) && fits;
    WriteDateTime(stream, created_);
    WriteDateTime(stream, changed_);
    WriteLE<qint32>(stream, Count());
    for (const auto& entry : entries_) {
        WriteLE<qint64>(stream, entry.ID);
        fits = WriteString(stream, entry.Text) && fits;
    }
    if (!fits)
        return Fail(QStringLiteral("A text is longer than the 65,535 characters a language file can hold"));

    if (const TOutcome<> packed = LzhCompressStream(stream); !packed.Ok())
        return Fail(FailureText(packed.Failure()));
    const TOutcome<> saved = TOutputDevice::SaveBytes(path, stream.data(), true);
    if (!saved.Ok())
        return Fail(QStringLiteral("Language file %1 cannot be written: %2").arg(path, FailureText(saved.Failure())));
    return true;
}

// One line an entry: the ID in 16 hex digits and the escaped text, each in single quotes with a
// semicolon between, ended by CR LF. For the text A under the ID 0x28200 the line is
// '0000000000028200';'A'. The file is UTF-16 little endian with its byte order mark, which
// DecodeTextFile recognises on import.
bool TLanguageStringDB::ExportText(const QString& path)
{
    failure_ = {};
    QString text;
    for (const auto& entry : entries_) {
        text += u'\'';
        text += QString::fromStdString(HexText(entry.ID, 16));
        text += QLatin1String("';'");
        text += EscapeExportText(entry.Text);
        text += QLatin1String("'\r\n");
    }
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + text.size() * 2);
    for (const QChar c : text) {
        char unit[2];
        qToLittleEndian<quint16>(c.unicode(), unit);
        bytes.append(unit, 2);
    }
    const TOutcome<> saved = TOutputDevice::SaveBytes(path, bytes, true);
    if (!saved.Ok())
        return Fail(QStringLiteral("Text file %1 cannot be written: %2").arg(path, FailureText(saved.Failure())));
    return true;
}

// Merges a text file into the entries: known IDs get the new text, others are added, and of two
// lines with one ID the later one stays. Lines that do not parse are passed over without a
// message, as is a file that cannot be opened.
void TLanguageStringDB::ImportText(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = SplitLines(DecodeTextFile(file.readAll()));
    for (const QString& raw : lines) {
        QString line = TrimControls(raw);
        if (line.isEmpty())
            continue;
        // Double quotes around the whole line come off first. A line "28200";"A" thereby turns
        // into 28200";"A and the steps below frame it with single quotes. The second separator
        // form is then found at 6, the ID is the 5 characters from 1 on, and the text is the
        // single character at 9.
        if (line.size() >= 2 && line.startsWith(u'"') && line.endsWith(u'"')) {
            line = TrimControls(line.mid(1, line.size() - 2));
            if (line.isEmpty())
                continue;
        }
        if (line.startsWith(u'"'))
            line[0] = u'\'';
        if (line.endsWith(u'"'))
            line.chop(1);
        line.replace(QLatin1String("'\""), QLatin1String("\""));
        line.replace(QLatin1String("\"\""), QLatin1String("\""));
        if (!line.startsWith(u'\''))
            line.prepend(u'\'');
        // A lone quote would count as both the opening and the closing one, hence the length test.
        // From here on the line has a quote at each end, which the offsets 1 and size() - 1 below
        // depend on.
        if (line.size() < 2 || !line.endsWith(u'\''))
            line.append(u'\'');

        qsizetype separator = line.indexOf(QLatin1String("';'"));
        if (separator < 0)
            separator = line.indexOf(QLatin1String("\";\""));
        if (separator < 1)
            continue;
        qint64 id = 0;
        if (!ParseHexID(line.mid(1, separator - 1), id))
            continue;
        const qsizetype textStart = separator + 3;
        const qsizetype textLength = line.size() - 1 - textStart;
        if (textLength <= 0)
            continue;
        AddOrReplace({id, UnescapeImportText(line.mid(textStart, textLength))});
    }
}

// Strings are a 16-bit count of UTF-16 units followed by the units. If the stream ends too early
// it is set back to where it stood, and value keeps its old content.
bool TLanguageStringDB::ReadString(QBuffer& stream, QString& value)
{
    quint16 length = 0;
    const qint64 start = stream.pos();
    if (!ReadLE(stream, length))
        return false;
    if (stream.bytesAvailable() < qint64(length) * 2) {
        stream.seek(start);
        return false;
    }
    const QByteArray bytes = stream.read(qint64(length) * 2);
    QString text(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));
    value = text;
    return true;
}

bool TLanguageStringDB::WriteString(QBuffer& stream, const QString& value)
{
    if (value.size() > 0xFFFF)
        return false;
    WriteLE<quint16>(stream, static_cast<quint16>(value.size()));
    for (const QChar c : value)
        WriteLE<quint16>(stream, c.unicode());
    return true;
}

bool TLanguageStringDB::ReadDateTime(QBuffer& stream, double& value)
{
    std::array<quint16, 7> parts{};
    const qint64 start = stream.pos();
    for (auto& part : parts) {
        if (!ReadLE(stream, part)) {
            stream.seek(start);
            return false;
        }
    }
    const QDate date(parts[0], parts[1], parts[2]);
    if (parts[0] < 1 || parts[0] > 9999 || !date.isValid() || parts[3] > 23 || parts[4] > 59 || parts[5] > 59 ||
        parts[6] > 999)
        return false;
    const double days = static_cast<double>(date.toJulianDay() - EpochJulianDay);
    const double time = (parts[3] * 3600000.0 + parts[4] * 60000.0 + parts[5] * 1000.0 + parts[6]) / MSecsPerDay;
    // The fraction counts forward within the day on both sides of day 0, so before it the time is
    // subtracted: 1899-12-29 06:00 is day -1 and 0.25, which gives -1.25.
    value = days >= 0 ? days + time : days - time;
    return true;
}

// The inverse of ReadDateTime. Rounding to whole milliseconds first removes the small error of the
// double. For -1.25 the total is -108000000 ms; division truncates towards zero and gives day -1,
// and the remainder of the absolute value is 21600000 ms, which is 06:00.
void TLanguageStringDB::WriteDateTime(QBuffer& stream, double value)
{
    const qint64 total = std::llround(value * MSecsPerDay);
    const qint64 days = total / MSecsPerDay;
    const qint64 ms = std::llabs(total) % MSecsPerDay;
    const QDate date = QDate::fromJulianDay(EpochJulianDay + days);
    WriteLE<quint16>(stream, static_cast<quint16>(date.year()));
    WriteLE<quint16>(stream, static_cast<quint16>(date.month()));
    WriteLE<quint16>(stream, static_cast<quint16>(date.day()));
    WriteLE<quint16>(stream, static_cast<quint16>(ms / 3600000));
    WriteLE<quint16>(stream, static_cast<quint16>(ms / 60000 % 60));
    WriteLE<quint16>(stream, static_cast<quint16>(ms / 1000 % 60));
    WriteLE<quint16>(stream, static_cast<quint16>(ms % 1000));
}

double TLanguageStringDB::DateTimeFromQDateTime(const QDateTime& value)
{
    const qint64 days = value.date().toJulianDay() - EpochJulianDay;
    const double time = value.time().msecsSinceStartOfDay() / double(MSecsPerDay);
    return days >= 0 ? days + time : days - time;
}

// Splits the number as WriteDateTime does. The result is in local time, the default of this
// QDateTime constructor.
QDateTime TLanguageStringDB::QDateTimeFromDateTime(double value)
{
    const qint64 total = std::llround(value * MSecsPerDay);
    const qint64 days = total / MSecsPerDay;
    const qint64 ms = std::llabs(total) % MSecsPerDay;
    return QDateTime(QDate::fromJulianDay(EpochJulianDay + days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}
