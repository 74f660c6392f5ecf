/*
 * Fixes the byte format of the LZ compression used for language files and checks that packing and
 * unpacking undo each other. Known vectors pin the exact output, the stream test covers positions
 * and replacement in place, and cut input must end without an error. The larger tests then feed
 * the encoder random, ordered and uniform data.
 */
#include "shell/LzhStreamCompress.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <random>

namespace {

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

struct Vector {
    const char* name;
    QByteArray plain;
    QByteArray packed;
};

TEST(LzhStreamCompress, FixedVectors)
{
    // A flag byte covers up to eight items, lowest bit first: 1 is a literal, 0 a two-byte
    // reference whose last four bits are the length minus 3. In "repeat", 07 announces three
    // literals and EE F3 copies 3 + 3 = 6 bytes. Eighteen zeros need no literal, because the
    // window starts out filled with zeros. A full group of eight is followed by a new flag byte
    // even when nothing comes after it.
    const Vector vectors[] = {
        {"empty", QByteArray(), QByteArray()},
        {"one byte", Hex("41"), Hex("0141")},
        {"three literals", QByteArray("abc"), Hex("07616263")},
        {"repeat", QByteArray("abcabcabc"), Hex("07616263EEF3")},
        {"eighteen zeros", QByteArray(18, '\0'), Hex("00DCFF")},
        {"three zeros", QByteArray(3, '\0'), Hex("00DCF0")},
        {"full group", QByteArray("abcdefgh"), Hex("FF616263646566676800")},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(LzhCompress(v.plain).toHex(' '), v.packed.toHex(' ')) << v.name;
        EXPECT_EQ(LzhDecompress(v.packed), v.plain) << v.name;
    }
}

TEST(LzhStreamCompress, StreamsAreReplacedInPlaceAtPositionZero)
{
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    stream.write("abcabcabc");
    // The position is 9 after the write, yet the whole stream is compressed.
    ASSERT_TRUE(LzhCompressStream(stream).Ok());
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(stream.data(), Hex("07616263EEF3"));

    // Decompression starts at the current position, not at 0.
    QBuffer packed;
    // QBuffer ignores setData while it is open, so the data goes in first.
    packed.setData(QByteArray("junk") + Hex("07616263EEF3"));
    packed.open(QIODevice::ReadWrite);
    packed.seek(4);
    ASSERT_TRUE(LzhDecompressStream(packed).Ok());
    EXPECT_EQ(packed.pos(), 0);
    EXPECT_EQ(packed.data(), QByteArray("abcabcabc"));
}

TEST(LzhStreamCompress, TruncatedInputDecodesQuietly)
{
    // Cut between b0 and b1 of the reference: the half reference is dropped.
    EXPECT_EQ(LzhDecompress(Hex("07616263EE")), QByteArray("abc"));
    // Cut right after a flag byte.
    EXPECT_EQ(LzhDecompress(Hex("FF")), QByteArray());
}

QByteArray RandomBytes(std::mt19937& rng, int size, int alphabet)
{
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    QByteArray data(size, Qt::Uninitialized);
    for (auto& c : data)
        c = static_cast<char>(pick(rng));
    return data;
}

TEST(LzhStreamCompress, RandomDataRoundTrips)
{
    std::mt19937 rng(20240601);
    // The sizes lie around the longest reference, 18 bytes, and around 4096, where offsets of 12
    // bits wrap.
    const int sizes[] = {1, 2, 17, 18, 19, 4095, 4096, 4097, 70000, 300000};
    const int alphabets[] = {2, 4, 256};
    for (const int size : sizes) {
        for (const int alphabet : alphabets) {
            const QByteArray plain = RandomBytes(rng, size, alphabet);
            const QByteArray packed = LzhCompress(plain);
            ASSERT_EQ(LzhDecompress(packed), plain) << size << " bytes of alphabet " << alphabet;
            if (alphabet == 2 && size >= 4096) {
                EXPECT_LT(packed.size(), plain.size() / 2) << size;
            }
        }
    }
}

TEST(LzhStreamCompress, AscendingKeysThatTriggerSplayingRoundTrip)
{
    // Six-digit numbers in ascending order build deep, ordered trees.
    QByteArray plain;
    // Gives 8572 keys of seven bytes each, separator included.
    for (int i = 0; i < 60000; i += 7)
        plain += QByteArray::number(i).rightJustified(6, '0') + ';';
    const QByteArray packed = LzhCompress(plain);
    EXPECT_LT(packed.size(), plain.size());
    EXPECT_EQ(LzhDecompress(packed), plain);
    // The encoder is deterministic.
    EXPECT_EQ(LzhCompress(plain), packed);
}

TEST(LzhStreamCompress, LongRunsUseOverlappingReferences)
{
    const QByteArray plain(100000, 'x');
    const QByteArray packed = LzhCompress(plain);
    // A reference covers at most 18 bytes, so about 5556 of them take 11112 bytes and their flags
    // another 695. The limit leaves hardly any room for shorter matches.
    EXPECT_LT(packed.size(), 12000);
    EXPECT_EQ(LzhDecompress(packed), plain);
}

} // namespace
