/*
 * Pins the payload format down from the cipher up to the whole file. The first tests check
 * Blowfish, the checksum, the short strings and the file name rule on small inputs with known
 * results. The layout test then relies on those same functions to take a built file apart from its
 * end: marker, checksum, size, enciphered directory, header, and from there the carried files. A
 * change of the format therefore shows up here as a wrong offset or value, and one in the basic
 * functions usually breaks an early test as well as the layout test.
 */
#include "installer/Blowfish.h"
#include "installer/PayloadFixture.h"
#include "installer/PayloadFormat.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace payload;

namespace {

std::array<uint8_t, 8> Hex8(uint64_t value)
{
    std::array<uint8_t, 8> out{};
    // The highest byte comes first: 0x0123456789ABCDEF is shifted by 56 bits for out[0], which
    // gives 0x01, and by 0 bits for out[7], which gives 0xEF.
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
    return out;
}

// Published Blowfish test vectors (key, plaintext, ciphertext).
TEST(Blowfish, BlockMatchesThePublishedVectors)
{
    struct Case {
        uint64_t key, plain, cipher;
    } cases[] = {
        {0x0000000000000000ull, 0x0000000000000000ull, 0x4EF997456198DD78ull},
        {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x51866FD5B85ECB8Aull},
        {0x3000000000000000ull, 0x1000000000000001ull, 0x7D856F9A613063F2ull},
        {0x0123456789ABCDEFull, 0x1111111111111111ull, 0x61F9C3802281B096ull},
    };
    for (const Case& c : cases) {
        TBlowfishContext context;
        const auto key = Hex8(c.key);
        ASSERT_TRUE(BlowfishInit(context, key.data(), 8, nullptr));
        auto block = Hex8(c.plain);
        BlowfishEncryptBlock(context, block.data());
        EXPECT_EQ(block, Hex8(c.cipher)) << std::hex << c.key;
        // The block functions work in place, so the ciphertext just checked is the input here and
        // the plaintext has to come back in the same array.
        BlowfishDecryptBlock(context, block.data());
        EXPECT_EQ(block, Hex8(c.plain));
    }
}

TEST(Blowfish, KeyLengthOutsideOneTo56IsRefused)
{
    // The array has 57 bytes so that even the refused length of 57 stays inside it.
    const uint8_t key[57] = {};
    TBlowfishContext context;
    EXPECT_FALSE(BlowfishInit(context, key, 0, nullptr));
    EXPECT_FALSE(BlowfishInit(context, key, 57, nullptr));
    EXPECT_TRUE(BlowfishInit(context, key, 56, nullptr));
}

TEST(Blowfish, CbcChainsEachCiphertextBlockIntoTheNext)
{
    const auto key = Hex8(0x0123456789ABCDEFull);
    const auto iv = Hex8(0xFEDCBA9876543210ull);
    TBlowfishContext cbc;
    TBlowfishContext ecb;
    // Two contexts share the key: ecb builds the expected chain by hand, one block at a time, and
    // cbc with the start vector has to undo it.
    ASSERT_TRUE(BlowfishInit(cbc, key.data(), 8, iv.data()));
    ASSERT_TRUE(BlowfishInit(ecb, key.data(), 8, nullptr));
    auto first = Hex8(0x1111111111111111ull);
    auto second = first;
    auto c1 = first;
    // The first block is mixed with the start vector, the second with the ciphertext of the first.
    // That is the whole of CBC, so the expected values do not depend on the chaining code under
    // test.
    XorBuffer(c1.data(), iv.data(), 8);
    BlowfishEncryptBlock(ecb, c1.data());
    auto c2 = second;
    XorBuffer(c2.data(), c1.data(), 8);
    BlowfishEncryptBlock(ecb, c2.data());
    // Equal plaintext blocks give different ciphertext, and deciphering undoes the chain.
    EXPECT_NE(c1, c2);
    // The context carries the previous ciphertext block from one call to the next, so the blocks
    // must be deciphered in the order of the stream.
    BlowfishDecryptCBC(cbc, c1.data());
    BlowfishDecryptCBC(cbc, c2.data());
    EXPECT_EQ(c1, first);
    EXPECT_EQ(c2, second);
}

TEST(Blowfish, StreamRoundTripsAndRefusesAnotherKey)
{
    // The lengths lie around the block size of 8, where padding goes wrong first, with the empty
    // stream and a long one added.
    for (const int length : {0, 1, 7, 8, 9, 1000}) {
        QByteArray plain(length, '\0');
        for (int i = 0; i < length; ++i)
            plain[i] = static_cast<char>(i * 13);
        const QByteArray cipher = BlowfishEncryptStream(plain, KeyString());
        // Two blocks come in front and the data is padded to full blocks: 9 bytes give 16 + 16 =
        // 32, 8 bytes give 16 + 8 = 24, and none give 16.
        EXPECT_EQ(cipher.size(), 16 + (length + 7) / 8 * 8);
        QByteArray out;
        const auto* in = reinterpret_cast<const uint8_t*>(cipher.constData());
        ASSERT_TRUE(BlowfishDecryptStream(in, cipher.size(), out, KeyString())) << length;
        // The padding must be gone again: for length 9 the result has 9 bytes, not 16.
        EXPECT_EQ(out, plain);
        EXPECT_FALSE(BlowfishDecryptStream(in, cipher.size(), out, QByteArrayLiteral("another key of 23 chars")));
        // The length block promises more than follows.
        if (length > 0) {
            EXPECT_FALSE(BlowfishDecryptStream(in, cipher.size() - 8, out, KeyString())) << length;
        }
    }
}

TEST(PayloadFormat, CrcUsesTheMpeg2TableWithARightShiftingUpdate)
{
    const uint8_t one[] = {0x01};
    const uint8_t two[] = {0x02};
    EXPECT_EQ(CalcCrc32(one, 1), 0x04C11DB7u);  // table[1]
    EXPECT_EQ(CalcCrc32(two, 1), 0x09823B6Eu);  // table[2]
    // Second byte: (0x04C11DB7 >> 8) xor table[0xB7 xor 0xB6] = 0x0004C11D xor table[1].
    const uint8_t pair[] = {0x01, 0xB6};
    EXPECT_EQ(CalcCrc32(pair, 2), 0x0004C11Du ^ 0x04C11DB7u);
    // The third argument is the checksum so far, so a file can be summed in pieces with the same
    // result as in one go.
    EXPECT_EQ(CalcCrc32(pair + 1, 1, CalcCrc32(pair, 1)), CalcCrc32(pair, 2));
}

TEST(PayloadFormat, ShortStringLengthMustFitItsField)
{
    uint8_t field[17] = {};
    // A field of 17 bytes holds the length byte and up to 16 characters. A length of 17 would
    // reach one byte past the field and is refused, not cut.
    field[0] = 16;
    std::memset(field + 1, 'a', 16);
    ASSERT_TRUE(ReadShortString(field, 17).has_value());
    EXPECT_EQ(ReadShortString(field, 17)->size(), 16);
    field[0] = 17;
    EXPECT_FALSE(ReadShortString(field, 17).has_value());
    // Windows-1252 both ways: the euro sign is 0x80.
    WriteShortString(field, 17, QStringLiteral("\u20ac5 \u00e4"));
    // Four characters take four bytes here, while UTF-8 would need seven, so the length counts
    // Windows-1252 bytes.
    EXPECT_EQ(field[0], 4);
    EXPECT_EQ(field[1], 0x80);
    EXPECT_EQ(field[4], 0xE4);
    EXPECT_EQ(*ReadShortString(field, 17), QStringLiteral("\u20ac5 \u00e4"));
}

TEST(PayloadFormat, SafeFileNames)
{
    // Two dots are refused wherever they stand, even in "a..b", while a single leading dot is
    // allowed. The name with a zero byte is built with its length of 3, because it would otherwise
    // end at that byte and pass as "a".
    const struct {
        QString name;
        bool safe;
    } cases[] = {
        {QStringLiteral("setup.sh"), true},
        {QStringLiteral("Read me \u00e4.txt"), true},
        {QStringLiteral(".hidden"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("a..b"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("/etc"), false},
        {QString::fromLatin1("a\0b", 3), false},
        {QStringLiteral("tab\tname"), false},
        {QStringLiteral("del\x7f"), false},
        {QStringLiteral("c1\u0085"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeFileName(c.name), c.safe) << c.name.toStdString();
}

// The builder's output read back by the format's table, offset by offset.
TEST(PayloadFormat, BuilderWritesTheLayoutByteForByte)
{
    TPayloadBuilder builder = setuptest::MakeBuilder();
    builder.Header.OptionsCaption = QStringLiteral("Options");
    builder.Header.OptionsHeading = QStringLiteral("Choose");
    builder.Header.SplashTitle = QStringLiteral("Welcome");
    builder.Files = {{QStringLiteral("a.bin"), QByteArray(3000, 'a')}, {QStringLiteral("b.txt"), "bee"}};
    payload::SetupRecord record = setuptest::Step(QStringLiteral("C:\\src\\a.bin"), StepCopyKeeping,
                                                  QStringLiteral("[APPDATAFOLDER]\\x"), 7);
    record.Optional = true;
    record.StopOnError = true;
    record.TickedByDefault = true;
    record.Caption = QStringLiteral("Extras");
    builder.Records = {record};
    builder.Splash = QByteArray(10, 'S');
    // Five bytes behind the trailer move its marker away from the end of the file, so the offsets
    // below count from the end of the trailer.
    builder.Damage.TrailingBytes = 5;
    QString error;
    const QByteArray file = builder.Build(error);
    ASSERT_FALSE(file.isEmpty()) << error.toStdString();
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.constData());

    EXPECT_EQ(file.left(1000), builder.Stub);
    const qint64 end = file.size() - 5;
    const auto marker = TrailerMarker();
    EXPECT_EQ(std::memcmp(bytes + end - 8, marker.data(), 8), 0);
    // The checksum starts at byte 512 and ends right before its own field, so it covers the
    // scrambled size field too, but not the first 512 bytes of the program.
    EXPECT_EQ(UnscrambleTrailerValue(ReadU32(bytes + end - 12)), CalcCrc32(bytes + 512, end - 12 - 512));
    const qint64 size = UnscrambleTrailerValue(ReadU32(bytes + end - 16));
    // The trailer is 16 bytes: size, checksum and the marker of 8. The enciphered directory lies
    // directly before it, so its start follows from its size.
    const qint64 start = end - 16 - size;
    QByteArray packed;
    // The directory was compressed first and enciphered second, so it is deciphered before it is
    // unpacked.
    ASSERT_TRUE(BlowfishDecryptStream(bytes + start, size, packed, KeyString()));
    QByteArray directory;
    QString why;
    ASSERT_TRUE(Bzip2Decompress(packed.constData(), packed.size(), [&](const char* p, qint64 n) {
        directory.append(p, n);
        return true;
    }, why));
    // The order is file entries, step records, splash picture, header. There are two records
    // although the test adds one, because b.txt gets a record of its own.
    ASSERT_EQ(directory.size(), 2 * FilesEntrySize + 2 * SetupRecordSize + 10 + HeaderSize);
    const auto* dir = reinterpret_cast<const uint8_t*>(directory.constData());
    // The header comes last, so it is found from the end without knowing how many entries stand
    // before it.
    const uint8_t* header = dir + directory.size() - HeaderSize;
    EXPECT_EQ(ReadU32(header + 0), 1u);
    EXPECT_EQ(ReadU32(header + 8), 2u);
    // A short string has its length in front: 7 at offset 22, then the text of "Options" from
    // offset 23.
    EXPECT_EQ(header[22], 7);
    EXPECT_EQ(std::memcmp(header + 23, "Options", 7), 0);
    EXPECT_EQ(header[39], 6);
    EXPECT_EQ(std::memcmp(header + 57, "Setup done.", 11), 0);
    EXPECT_EQ(std::memcmp(header + 90, "Setup failed.", 13), 0);
    EXPECT_EQ(std::memcmp(header + 123, "Welcome", 7), 0);
    // These offsets count as if the unpacked directory lay in the file at start. The packed bytes
    // there are different, so a reader has to subtract start and index the unpacked data.
    EXPECT_EQ(ReadU32(header + 172), uint32_t(start));
    EXPECT_EQ(ReadU32(header + 180), uint32_t(start + 2 * FilesEntrySize));
    EXPECT_EQ(ReadU32(header + 184), uint32_t(2 * SetupRecordSize));
    EXPECT_EQ(ReadU32(header + 188), uint32_t(start + 2 * FilesEntrySize + 2 * SetupRecordSize));
    EXPECT_EQ(ReadU32(header + 192), 10u);

    // Each carried file is one bzip2 stream at its absolute offset.
    for (int i = 0; i < 2; ++i) {
        const uint8_t* entry = dir + i * FilesEntrySize;
        const int offset = static_cast<int>(ReadU32(entry + 256));
        const int length = static_cast<int>(ReadU32(entry + 260));
        EXPECT_EQ(*ReadShortString(entry, 256), builder.Files[i].Name);
        QByteArray data;
        // The offset and length of the entry must enclose the stream exactly, since a block with
        // bytes left over is refused.
        ASSERT_TRUE(Bzip2Decompress(file.constData() + offset, length, [&](const char* p, qint64 n) {
            data.append(p, n);
            return true;
        }, why));
        EXPECT_EQ(data, builder.Files[i].Data);
    }
    const uint8_t* setup = dir + 2 * FilesEntrySize;
    // The record keeps the full source path, while the entry of the carried file has the plain
    // name. The two are matched by the last part of the path.
    EXPECT_EQ(*ReadShortString(setup, 256), QStringLiteral("C:\\src\\a.bin"));
    EXPECT_EQ(*ReadShortString(setup + 512, 256), QStringLiteral("[APPDATAFOLDER]\\x"));
    EXPECT_EQ(ReadU32(setup + 768), 4u);
    EXPECT_EQ(setup[772], 1);
    EXPECT_EQ(setup[773], 1);
    EXPECT_EQ(setup[1030], 1);
    EXPECT_EQ(*ReadShortString(setup + 1031, 256), QStringLiteral("Extras"));
    EXPECT_EQ(ReadU32(setup + 1288), 7u);
    // The second file has no step of its own: a record that does nothing.
    EXPECT_EQ(ReadU32(setup + SetupRecordSize + 768), 0u);
    EXPECT_EQ(std::memcmp(dir + 2 * FilesEntrySize + 2 * SetupRecordSize, "SSSSSSSSSS", 10), 0);
}

// A carried block is one bzip2 stream and nothing else: a block that holds more or less is damaged.
TEST(PayloadFormat, Bzip2BlockMustBeExactlyOneWholeStream)
{
    // The text has 17 characters, so the plain data is 85,000 bytes.
    const QByteArray plain = QByteArray("one carried file ").repeated(5000);
    const QByteArray packed = Bzip2Compress(plain);
    ASSERT_FALSE(packed.isEmpty());
    const struct Case {
        const char* what;
        QByteArray block;
        const char* error;  // nullptr: unpacks to plain
    } cases[] = {
        {"the stream", packed, nullptr},
        {"junk behind it", packed + QByteArrayLiteral("junk"), "bytes follow the compressed data"},
        {"a second stream behind it", packed + Bzip2Compress("more"), "bytes follow the compressed data"},
        {"one byte behind it", packed + QByteArray(1, '\0'), "bytes follow the compressed data"},
        {"cut short", packed.left(packed.size() - 10), "the compressed data ends early"},
    };
    for (const Case& c : cases) {
        QByteArray out;
        QString error;
        const bool ok = Bzip2Decompress(c.block.constData(), c.block.size(), [&](const char* p, qint64 n) {
            out.append(p, n);
            return true;
        }, error);
        if (!c.error) {
            EXPECT_TRUE(ok) << c.what << error.toStdString();
            EXPECT_EQ(out, plain) << c.what;
        } else {
            EXPECT_FALSE(ok) << c.what;
            // The wording is compared in full, because the setup program shows it to the user.
            EXPECT_EQ(error, QLatin1String(c.error)) << c.what;
        }
    }
}

} // namespace
