/*
 * Converts a setup payload between its fixed byte layout and Qt values, and supplies the marker,
 * checksum and bzip2 routines that go with it. The Read and Write of a record use the same
 * absolute offsets, so a change to one must be made to the other as well. Numbers pass through
 * ReadU32 and WriteU32, texts through the short-string pair, which maps characters to and from
 * Windows-1252. The record methods get a bare pointer without a length: the caller must supply the
 * whole record, as given by the size constants in the header.
 */
#include "installer/PayloadFormat.h"

#include <bzlib.h>

#include <bit>
#include <cstring>

namespace payload {

namespace {

// The marker is kept inverted so that the program's own image never holds it as it stands.
constexpr std::array<uint8_t, MarkerSize> InvertedMarker()
{
    constexpr const char text[] = TEVARO_SETUP_MARKER;
    // sizeof counts the terminating NUL, hence the + 1; the NUL itself is not copied.
    static_assert(sizeof(text) == MarkerSize + 1, "the trailer marker has 8 characters");
    std::array<uint8_t, MarkerSize> out{};
    for (int i = 0; i < MarkerSize; ++i)
        out[i] = static_cast<uint8_t>(~static_cast<uint8_t>(text[i]));
    return out;
}
const std::array<uint8_t, MarkerSize> StoredMarker = InvertedMarker();

constexpr uint32_t TrailerMask = TEVARO_SETUP_XOR_MASK;
constexpr int TrailerRotation = TEVARO_SETUP_ROTATION;

// Windows-1252 0x80..0x9F; 0 where the code page leaves a byte undefined.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// 0x80 gives U+20AC through the table. A byte the code page leaves undefined, such as 0x81,
// becomes the control character of the same number, which IsSafeFileName later refuses.
QChar FromCp1252(uint8_t byte)
{
    if (byte >= 0x80 && byte < 0xA0 && Cp1252High[byte - 0x80])
        return QChar(Cp1252High[byte - 0x80]);
    return QChar(byte);
}

uint8_t ToCp1252(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<uint8_t>(u);
    // U+0000 has already returned above, so the zero slots of the table cannot match here. U+20AC
    // is found at i = 0 and gives 0x80.
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] == u)
            return static_cast<uint8_t>(0x80 + i);
    return '?';
}

bool ReadBool(const uint8_t* at) { return *at != 0; }

// Built on the first call and shared afterwards. Each byte starts in the top bits and is shifted
// out to the left: for i = 1 the bit reaches the top after seven shifts, and the eighth leaves
// t[1] = 0x04C11DB7.
const std::array<uint32_t, 256>& CrcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

} // namespace

std::array<uint8_t, MarkerSize> TrailerMarker()
{
    std::array<uint8_t, MarkerSize> out{};
    for (int i = 0; i < MarkerSize; ++i)
        out[i] = static_cast<uint8_t>(~StoredMarker[i]);
    return out;
}

QByteArray KeyString()
{
    static_assert(sizeof(TEVARO_SETUP_KEY) == 23 + 1, "the key string has 23 characters");
    // This constructor measures the text up to its first NUL, so the terminator does not become
    // part of the key.
    return QByteArray(TEVARO_SETUP_KEY);
}

// Most significant byte first, the opposite of WriteU32: 0x0102030405060708 would give 01 02 ...
// 08.
std::array<uint8_t, 8> InitialChainingValue()
{
    const uint64_t value = TEVARO_SETUP_IV;
    std::array<uint8_t, 8> out{};
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
    return out;
}

uint32_t ScrambleTrailerValue(uint32_t value) { return std::rotl(value ^ TrailerMask, TrailerRotation); }
// Undoes ScrambleTrailerValue in reverse order: rotate back first, then apply the mask. With the
// steps swapped, the mask would hit the wrong bits.
uint32_t UnscrambleTrailerValue(uint32_t stored) { return std::rotr(stored, TrailerRotation) ^ TrailerMask; }

// Put together byte by byte, so the address needs no alignment and the host's byte order does not
// matter: 78 56 34 12 reads as 0x12345678. The casts come before the shifts because a plain int
// could overflow at << 24.
uint32_t ReadU32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void WriteU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The length byte takes one byte of the field, so a 17-byte field holds at most 16 characters and
// a length of 17 is refused. A 256-byte field accepts every possible length byte. Whatever lies
// behind the counted characters is ignored.
std::optional<QString> ReadShortString(const uint8_t* at, int fieldSize)
{
    const int length = at[0];
    if (length > fieldSize - 1)
        return std::nullopt;
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text += FromCp1252(at[1 + i]);
    return text;
}

void WriteShortString(uint8_t* at, int fieldSize, const QString& text)
{
    // Clearing the field first keeps old buffer contents out of the file and makes equal texts
    // give equal bytes.
    std::memset(at, 0, fieldSize);
    const int length = std::min<int>(text.size(), std::min(fieldSize - 1, 255));
    at[0] = static_cast<uint8_t>(length);
    for (int i = 0; i < length; ++i)
        at[1 + i] = ToCp1252(text[i]);
}

// The texts lie end to end from byte 22 to 171 (22 + 17 = 39, 39 + 17 = 56, and so on up to 122 +
// 50 = 172). CompressionMode and Count are assigned before the texts are checked, so after a false
// return the object is partly changed and must not be used. Positions and sizes come through as
// stored, so they can be negative.
bool TPayloadHeader::Read(const uint8_t* at)
{
    CompressionMode = static_cast<int32_t>(ReadU32(at + 0));
    Count = static_cast<int32_t>(ReadU32(at + 8));
    const auto caption = ReadShortString(at + 22, 17);
    const auto heading = ReadShortString(at + 39, 17);
    const auto finalMessage = ReadShortString(at + 56, 33);
    const auto failure = ReadShortString(at + 89, 33);
    const auto title = ReadShortString(at + 122, 50);
    if (!caption || !heading || !finalMessage || !failure || !title)
        return false;
    OptionsCaption = *caption;
    OptionsHeading = *heading;
    FinalMessage = *finalMessage;
    FailureMessage = *failure;
    SplashTitle = *title;
    FileTablePosition = static_cast<int32_t>(ReadU32(at + 172));
    SetupRecordPosition = static_cast<int32_t>(ReadU32(at + 180));
    SetupRecordBytes = static_cast<int32_t>(ReadU32(at + 184));
    SplashPosition = static_cast<int32_t>(ReadU32(at + 188));
    SplashSize = static_cast<int32_t>(ReadU32(at + 192));
    return true;
}

void TPayloadHeader::Write(uint8_t* at) const
{
    // Covers the bytes no field claims: 4 to 7, 12 to 21, 176 to 179 and everything from 196 on.
    // Read skips the same bytes.
    std::memset(at, 0, HeaderSize);
    WriteU32(at + 0, static_cast<uint32_t>(CompressionMode));
    WriteU32(at + 8, static_cast<uint32_t>(Count));
    WriteShortString(at + 22, 17, OptionsCaption);
    WriteShortString(at + 39, 17, OptionsHeading);
    WriteShortString(at + 56, 33, FinalMessage);
    WriteShortString(at + 89, 33, FailureMessage);
    WriteShortString(at + 122, 50, SplashTitle);
    WriteU32(at + 172, static_cast<uint32_t>(FileTablePosition));
    WriteU32(at + 180, static_cast<uint32_t>(SetupRecordPosition));
    WriteU32(at + 184, static_cast<uint32_t>(SetupRecordBytes));
    WriteU32(at + 188, static_cast<uint32_t>(SplashPosition));
    WriteU32(at + 192, static_cast<uint32_t>(SplashSize));
}

bool TFilesEntry::Read(const uint8_t* at)
{
    const auto name = ReadShortString(at, 256);
    if (!name)
        return false;
    Name = *name;
    Offset = static_cast<int32_t>(ReadU32(at + 256));
    Size = static_cast<int32_t>(ReadU32(at + 260));
    return true;
}

// Needs no clearing of the whole entry: the 256-byte name field, which WriteShortString clears,
// and the two numbers fill all 264 bytes.
void TFilesEntry::Write(uint8_t* at) const
{
    WriteShortString(at, 256, Name);
    WriteU32(at + 256, static_cast<uint32_t>(Offset));
    WriteU32(at + 260, static_cast<uint32_t>(Size));
}

// Bytes 256 to 511, 774 to 1029 and the single byte 1287 are not read; Write leaves them zero. The
// members change only once all three texts have been accepted.
bool SetupRecord::Read(const uint8_t* at)
{
    const auto file = ReadShortString(at, 256);
    const auto parameter = ReadShortString(at + 512, 256);
    const auto caption = ReadShortString(at + 1031, 256);
    if (!file || !parameter || !caption)
        return false;
    File = *file;
    Parameter = *parameter;
    Type = static_cast<int32_t>(ReadU32(at + 768));
    Optional = ReadBool(at + 772);
    StopOnError = ReadBool(at + 773);
    TickedByDefault = ReadBool(at + 1030);
    Caption = *caption;
    Order = static_cast<int32_t>(ReadU32(at + 1288));
    return true;
}

void SetupRecord::Write(uint8_t* at) const
{
    std::memset(at, 0, SetupRecordSize);
    WriteShortString(at, 256, File);
    WriteShortString(at + 512, 256, Parameter);
    WriteU32(at + 768, static_cast<uint32_t>(Type));
    // Written as exactly 0 or 1, while Read takes any non-zero byte as true.
    at[772] = Optional ? 1 : 0;
    at[773] = StopOnError ? 1 : 0;
    at[1030] = TickedByDefault ? 1 : 0;
    WriteShortString(at + 1031, 256, Caption);
    WriteU32(at + 1288, static_cast<uint32_t>(Order));
}

QString SetupRecord::FileName() const
{
    // Both separators count and the later one wins: "a\b/c.exe" gives "c.exe". Without a separator
    // both searches return -1, so mid(0) keeps the whole name. A trailing separator gives an empty
    // name, which IsSafeFileName refuses.
    const qsizetype cut = std::max(File.lastIndexOf(QLatin1Char('\\')), File.lastIndexOf(QLatin1Char('/')));
    return File.mid(cut + 1);
}

// ".." is refused anywhere in the name, so "a..b" fails too.
bool IsSafeFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == '/' || u == '\\')
            return false;
    }
    return true;
}

// The table is made for a left-shifting CRC but is used with a right shift, so a stock CRC-32
// routine gives other values and cannot replace this one. Pass the previous result as crc to
// continue over a further block; a size of 0 returns crc unchanged.
uint32_t CalcCrc32(const uint8_t* data, size_t size, uint32_t crc)
{
    const auto& table = CrcTable();
    for (size_t i = 0; i < size; ++i)
        crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
    return crc;
}

// Pieces reach sink before the end of the stream has been seen, so after a false return sink may
// already hold part of the data, and the caller has to discard it.
bool Bzip2Decompress(const char* data, qint64 size, const std::function<bool(const char*, qint64)>& sink,
                     QString& error)
{
    constexpr int Piece = 65536;
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
        error = QStringLiteral("the decompressor cannot start");
        return false;
    }
    std::vector<char> out(Piece);
    qint64 consumed = 0;
    int rc = BZ_OK;
    bool ok = true;
    while (ok) {
        // bzip2 counts its input in unsigned int: feed large blocks in slices.
        if (stream.avail_in == 0 && consumed < size) {
            const qint64 slice = std::min<qint64>(size - consumed, 1 << 30);
            stream.next_in = const_cast<char*>(data + consumed);
            stream.avail_in = static_cast<unsigned>(slice);
            // Counts bytes handed to bzip2, not bytes it has used; the checks below therefore look
            // at avail_in as well.
            consumed += slice;
        }
        stream.next_out = out.data();
        stream.avail_out = Piece;
        rc = BZ2_bzDecompress(&stream);
        if (rc != BZ_OK && rc != BZ_STREAM_END) {
            error = QStringLiteral("the compressed data is damaged");
            ok = false;
            break;
        }
        const qint64 produced = Piece - stream.avail_out;
        if (produced > 0 && !sink(out.data(), produced)) {
            error = QStringLiteral("the data cannot be written");
            ok = false;
            break;
        }
        if (rc == BZ_STREAM_END) {
            // One stream is the whole block: bytes behind it are damage, not a second file.
            if (stream.avail_in > 0 || consumed < size) {
                error = QStringLiteral("bytes follow the compressed data");
                ok = false;
            }
            break;
        }
        // With no input left bzip2 still answers BZ_OK, so without this test a cut stream would
        // loop forever. Empty input ends here on the first pass. While output still appears the
        // loop goes on, because bzip2 may hold more than one piece.
        if (produced == 0 && stream.avail_in == 0 && consumed >= size) {
            error = QStringLiteral("the compressed data ends early");
            ok = false;
        }
    }
    // Every way out of the loop leads here, so the decompressor's memory is released after errors
    // too.
    BZ2_bzDecompressEnd(&stream);
    return ok;
}

QByteArray Bzip2Compress(const QByteArray& plain)
{
    // bzip2's bound: the input plus 1 % and 600 bytes.
    unsigned int capacity = static_cast<unsigned int>(plain.size() + plain.size() / 100 + 601);
    // 1000 bytes of input reserve 1000 + 10 + 601 = 1611; the extra byte makes up for the
    // rounded-down division.
    QByteArray out(static_cast<qsizetype>(capacity), '\0');
    // capacity goes in as the room available and comes back as the length written, which the
    // resize below relies on. Even empty input yields a non-empty stream, so an empty result means
    // failure.
    if (BZ2_bzBuffToBuffCompress(out.data(), &capacity, const_cast<char*>(plain.constData()),
                                 static_cast<unsigned int>(plain.size()), 9, 0, 0) != BZ_OK)
        return {};
    out.resize(capacity);
    return out;
}

} // namespace payload
