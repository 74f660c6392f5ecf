#include "toolkit/BufFileStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/TestSupport.h"

using testsupport::Bytes;

namespace {

// A file whose byte i is (seed + i) mod 251, so every slice is recognisable.
std::string MakeFile(const testsupport::TempDir& dir, const std::string& name, int size, int seed)
{
    Bytes b(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>((seed + i) % 251);
    testsupport::WriteFileBytes(dir / name, b);
    return (dir / name).string();
}

uint8_t ByteOf(int seed, int64_t offset)
{
    return static_cast<uint8_t>((seed + offset) % 251);
}

} // namespace

TEST(BufFileStream, ReadsAcrossSegmentsFromTheirStartBytes)
{
    testsupport::TempDir dir;
    TBufFileStream s(som_ReadOnly, 64);
    ASSERT_TRUE(s.AddFile(MakeFile(dir, "a", 1000, 0), -1, -1));
    ASSERT_TRUE(s.AddFile(MakeFile(dir, "b", 1000, 7), 10, -1));
    EXPECT_EQ(s.Size(), 1990);
    uint8_t buf[100];
    s.SetPosition(950);
    ASSERT_EQ(s.Read(buf, 100), 100);
    EXPECT_EQ(buf[0], ByteOf(0, 950));
    EXPECT_EQ(buf[49], ByteOf(0, 999));
    EXPECT_EQ(buf[50], ByteOf(7, 10));
    EXPECT_EQ(buf[99], ByteOf(7, 59));
    EXPECT_EQ(s.GetPosition(), 1050);
}

TEST(BufFileStream, GathersThroughShortSegmentsAndStopsAtTheEnd)
{
    testsupport::TempDir dir;
    TBufFileStream s(som_ReadOnly, 1'000'000);
    ASSERT_TRUE(s.AddFile(MakeFile(dir, "a", 100, 1), -1, -1));
    ASSERT_TRUE(s.AddFile(MakeFile(dir, "b", 10, 2), -1, -1));
    ASSERT_TRUE(s.AddFile(MakeFile(dir, "c", 100, 3), -1, -1));
    uint8_t buf[300];
    s.SetPosition(50);
    ASSERT_EQ(s.ReadRaw(buf, 150), 150);
    EXPECT_EQ(buf[49], ByteOf(1, 99));
    EXPECT_EQ(buf[50], ByteOf(2, 0));
    EXPECT_EQ(buf[59], ByteOf(2, 9));
    EXPECT_EQ(buf[60], ByteOf(3, 0));
    EXPECT_EQ(buf[149], ByteOf(3, 89));
    EXPECT_EQ(s.GetPosition(), 50); // ReadRaw does not move
    s.SetPosition(200);
    EXPECT_EQ(s.Read(buf, 50), 10);
    s.SetPosition(210);
    EXPECT_EQ(s.Read(buf, 5), 0);
}

TEST(BufFileStream, ByteRangeOfALargerFile)
{
    testsupport::TempDir dir;
    TBufFileStream s(som_ReadOnly, 1000);
    ASSERT_TRUE(s.AddFile(MakeFile(dir, "a", 0x400, 5), 0x100, 0x200));
    EXPECT_EQ(s.Size(), 256);
    uint8_t buf[300];
    s.SetPosition(0);
    EXPECT_EQ(s.ReadRaw(buf, 300), 256);
    EXPECT_EQ(buf[0], ByteOf(5, 0x100));
    EXPECT_EQ(buf[255], ByteOf(5, 0x1FF));
}

TEST(BufFileStream, RefusesImpossibleRanges)
{
    testsupport::TempDir dir;
    const std::string f = MakeFile(dir, "a", 500, 0);
    struct Case {
        int64_t start, end;
        bool ok;
    } cases[] = {{0, 500, true}, {100, 100, true}, {200, 100, false}, {0, 501, false}, {600, -1, false}};
    for (const auto& c : cases) {
        TBufFileStream s(som_ReadOnly, 100);
        EXPECT_EQ(s.AddFile(f, c.start, c.end), c.ok) << c.start << ".." << c.end;
        EXPECT_EQ(s.LastError().empty(), c.ok);
    }
    TBufFileStream s(som_ReadOnly, 100);
    EXPECT_FALSE(s.AddFile((dir / "missing").string(), -1, -1));
    EXPECT_NE(s.LastError().find("missing"), std::string::npos);
}

TEST(BufFileStream, CacheServesAndRefillsAtItsEnd)
{
    testsupport::TempDir dir;
    TBufFileStream s(som_ReadOnly, 10);
    ASSERT_TRUE(s.AddFile(MakeFile(dir, "a", 100, 0), -1, -1));
    uint8_t buf[10];
    s.SetPosition(0);
    ASSERT_EQ(s.Read(buf, 4), 4);
    ASSERT_EQ(s.Read(buf, 6), 6); // ends exactly at the cache end: still served from it
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(buf[5], 9);
    ASSERT_EQ(s.Read(buf, 4), 4);
    EXPECT_EQ(buf[0], 10);
}

// Samples of a few bytes at many places of a recording read little more than they need; a pass from one end
// to the other still reads every byte once, in blocks that grow to the cache's size.
TEST(BufFileStream, AJumpReadsLittleAndAPassReadsEveryByteOnce)
{
    testsupport::TempDir dir;
    constexpr int size = 8 << 20, cache = 1 << 20;
    TBufFileStream s(som_ReadOnly, cache);
    ASSERT_TRUE(s.AddFile(MakeFile(dir, "a", size, 7), -1, -1));
    uint8_t buf[188];
    for (int place = 0; place < 40; ++place) {
        const int64_t p = int64_t{size} / 40 * place + 13;
        s.SetPosition(p);
        for (int n = 0; n < 3; ++n) {
            ASSERT_EQ(s.Read(buf, 188), 188);
            ASSERT_EQ(buf[0], ByteOf(7, p + 188 * n));
        }
    }
    EXPECT_LE(s.BytesRead(), 40 * 128 * 1024);

    const int64_t before = s.BytesRead();
    s.SetPosition(0);
    for (int64_t p = 0; p < size; p += 188) {
        const int n = s.Read(buf, 188);
        ASSERT_EQ(n, static_cast<int>(std::min<int64_t>(188, size - p))) << p;
        ASSERT_EQ(buf[0], ByteOf(7, p)) << p;
        ASSERT_EQ(buf[n - 1], ByteOf(7, p + n - 1)) << p;
    }
    EXPECT_EQ(s.BytesRead() - before, size);
}

TEST(BufFileStream, BackwardReadsDeliverEveryPieceAcrossSegments)
{
    testsupport::TempDir dir;
    // Two segments, the cache smaller than either: reading backwards refills windows that end at the request.
    TBufFileStream s(som_ReadOnly, 10);
    ASSERT_TRUE(s.AddFile(MakeFile(dir, "a", 37, 0), -1, -1));
    ASSERT_TRUE(s.AddFile(MakeFile(dir, "b", 40, 100), 3, -1));
    const auto expected = [](int64_t at) { return at < 37 ? ByteOf(0, at) : ByteOf(100, at - 37 + 3); };
    for (int count : {1, 3, 4}) {
        for (int64_t at = s.Size() - count; at >= 0; at -= count) {
            uint8_t buf[4] = {};
            s.SetPosition(at);
            ASSERT_EQ(s.Read(buf, count), count) << "at " << at;
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(buf[i], expected(at + i)) << "at " << at << " + " << i;
            EXPECT_EQ(s.GetPosition(), at + count);
        }
    }
    // A forward read after the backward ones, and one that reaches over the end, give what is there.
    uint8_t buf[8] = {};
    s.SetPosition(s.Size() - 3);
    ASSERT_EQ(s.Read(buf, 8), 3);
    EXPECT_EQ(buf[2], expected(s.Size() - 1));
}

TEST(BufFileStream, WritesFollowEachOtherAndShowInLaterReads)
{
    testsupport::TempDir dir;
    const std::string f = MakeFile(dir, "a", 400, 0);
    {
        TBufFileStream s(som_ReadWrite, 1000);
        ASSERT_TRUE(s.AddFile(f, -1, -1));
        uint8_t buf[8];
        s.SetPosition(0);
        ASSERT_EQ(s.Read(buf, 8), 8); // fills the cache
        Bytes prefix(4, 0xAA), packet(188, 0x47);
        s.SetPosition(10);
        EXPECT_EQ(s.Write(prefix.data(), 4), 4);
        EXPECT_EQ(s.Write(packet.data(), 188), 188);
        s.SetPosition(10);
        ASSERT_EQ(s.Read(buf, 8), 8);
        EXPECT_EQ(buf[3], 0xAA);
        EXPECT_EQ(buf[4], 0x47);
    }
    Bytes b = testsupport::ReadFileBytes(f);
    EXPECT_EQ(b[9], ByteOf(0, 9));
    EXPECT_EQ(b[13], 0xAA);
    EXPECT_EQ(b[14], 0x47);
    EXPECT_EQ(b[201], 0x47);
    EXPECT_EQ(b[202], ByteOf(0, 202));
}

// A pass through three segments in reads that straddle the cache's blocks (each block after the second is
// read ahead on another thread), jumps back and forth, and a write in the middle of it: every read
// returns the bytes of the file as they are at that moment.
TEST(BufFileStream, ReadAheadPassJumpsAndWritesSeeTheFileAsItIs)
{
    testsupport::TempDir dir;
    const std::string a = MakeFile(dir, "a", 700, 0), b = MakeFile(dir, "b", 700, 3), c = MakeFile(dir, "c", 700, 5);
    TBufFileStream s(som_ReadWrite, 64);
    ASSERT_TRUE(s.AddFile(a, 100, -1));
    ASSERT_TRUE(s.AddFile(b, -1, 650));
    ASSERT_TRUE(s.AddFile(c, -1, -1));
    auto expected = [](int64_t p) { return p < 600 ? ByteOf(0, p + 100) : p < 1250 ? ByteOf(3, p - 600) : ByteOf(5, p - 1250); };
    ASSERT_EQ(s.Size(), 1950);
    uint8_t buf[7];
    s.SetPosition(0);
    for (int64_t p = 0; p < 1950; p += 7) {
        const int n = s.Read(buf, 7);
        ASSERT_EQ(n, static_cast<int>(std::min<int64_t>(7, 1950 - p))) << p;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(buf[i], expected(p + i)) << p + i;
    }
    EXPECT_EQ(s.Read(buf, 7), 0);

    // Halfway through a second pass the bytes just ahead of it change (in the block read ahead by then).
    s.SetPosition(0);
    for (int64_t p = 0; p < 700; p += 7)
        ASSERT_EQ(s.Read(buf, 7), 7);
    ASSERT_EQ(s.Read(buf, 4), 4);
    const uint8_t marks[3] = {0xEE, 0xEF, 0xF0};
    s.SetPosition(720);
    ASSERT_EQ(s.Write(marks, 3), 3);
    s.SetPosition(704);
    for (int64_t p = 704; p < 1204; p += 5) {
        ASSERT_EQ(s.Read(buf, 5), 5);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(buf[i], p + i >= 720 && p + i < 723 ? marks[p + i - 720] : expected(p + i)) << p + i;
    }
    s.SetPosition(1940);
    EXPECT_EQ(s.Read(buf, 7), 7);
    EXPECT_EQ(buf[6], expected(1946));
    s.SetPosition(10);
    EXPECT_EQ(s.Read(buf, 1), 1);
    EXPECT_EQ(buf[0], expected(10));
}

// The resync of a damaged packet looks at the bytes from just before it on, and the packets after a resync
// stand a few bytes off the block's grid: a pass that does both at every packet still reads every byte of
// the file about once, however the reads fall on the blocks (read ahead on the other thread or not).
TEST(BufFileStream, APassThatLooksBackAtEveryPacketReadsEveryByteOnce)
{
    testsupport::TempDir dir;
    constexpr int size = 4 << 20;
    for (const int cache : {64 * 1024, 188'000, 1'880'000}) {
        SCOPED_TRACE(cache);
        TBufFileStream s(som_ReadOnly, cache);
        ASSERT_TRUE(s.AddFile(MakeFile(dir, "a", size, 3), -1, -1));
        uint8_t packet[188];
        uint8_t window[11 * 188];
        int64_t p = 0;
        for (int n = 0; p + 11 * 188 <= size; ++n) {
            s.SetPosition(p);
            ASSERT_EQ(s.Read(packet, 188), 188) << p;
            ASSERT_EQ(packet[0], ByteOf(3, p)) << p;
            // The window of a resync, from 187 bytes before the packet on.
            const int64_t w = std::max<int64_t>(0, p - 187);
            s.SetPosition(w);
            ASSERT_EQ(s.Read(window, sizeof window), static_cast<int>(sizeof window)) << w;
            ASSERT_EQ(window[0], ByteOf(3, w)) << w;
            ASSERT_EQ(window[sizeof window - 1], ByteOf(3, w + sizeof window - 1)) << w;
            // Every seventh packet the next one stands some bytes further on or back.
            p += 188 + (n % 7 == 0 ? (n % 2 ? 61 : -23) : 0);
        }
        EXPECT_LE(s.BytesRead(), size + size / 50);
    }
}

// A walk backwards packet by packet after a jump to the end, then a jump far back and a pass onwards from
// there: each reads little more than the bytes it is given.
TEST(BufFileStream, WalksBackAndJumpsBackReadWhatTheyNeed)
{
    testsupport::TempDir dir;
    constexpr int size = 8 << 20, cache = 1'880'000;
    TBufFileStream s(som_ReadOnly, cache);
    ASSERT_TRUE(s.AddFile(MakeFile(dir, "a", size, 9), -1, -1));
    uint8_t packet[188];
    constexpr int64_t walk = 20'000;
    for (int64_t p = size - 188; p > size - 188 * walk; p -= 188) {
        s.SetPosition(p);
        ASSERT_EQ(s.Read(packet, 188), 188) << p;
        ASSERT_EQ(packet[187], ByteOf(9, p + 187)) << p;
    }
    EXPECT_LE(s.BytesRead(), 2 * 188 * walk + 128 * 1024);

    const int64_t before = s.BytesRead();
    for (int64_t p = 188 * 1000; p < 188 * 1000 + 188 * walk; p += 188) {
        s.SetPosition(p);
        ASSERT_EQ(s.Read(packet, 188), 188) << p;
        ASSERT_EQ(packet[0], ByteOf(9, p)) << p;
    }
    EXPECT_LE(s.BytesRead() - before, 2 * 188 * walk + 128 * 1024);
}

// A file that loses its end after it was added: the bytes before the new end are read as they are, a read
// reaching behind it gets what is left, and the stream is marked (from the first read that met the new end,
// a cache fill too) with the file and the place.
TEST(BufFileStream, AFileThatShrinksWhileItIsReadIsNoticed)
{
    testsupport::TempDir dir;
    const std::string f = MakeFile(dir, "a", 1 << 20, 4);
    for (const int cache : {0, 4096, 188'000}) {
        SCOPED_TRACE(cache);
        TBufFileStream s(som_ReadOnly, cache);
        ASSERT_TRUE(s.AddFile(f, -1, -1));
        uint8_t buf[188];
        s.SetPosition(0);
        ASSERT_EQ(s.Read(buf, 188), 188);
        std::filesystem::resize_file(f, 300'000);
        s.SetPosition(299'000);
        ASSERT_EQ(s.Read(buf, 188), 188);
        EXPECT_EQ(buf[0], ByteOf(4, 299'000));
        s.SetPosition(299'900);
        EXPECT_EQ(s.Read(buf, 188), 100);
        EXPECT_EQ(buf[99], ByteOf(4, 299'999));
        ASSERT_TRUE(s.ReadFailed());
        EXPECT_NE(s.ReadError().find(f), std::string::npos) << s.ReadError();
        EXPECT_NE(s.ReadError().find("ended at byte 300000"), std::string::npos) << s.ReadError();
        // The end of the stream as it was added is no failure of its own: the mark stays as it is.
        s.SetPosition(1 << 20);
        EXPECT_EQ(s.Read(buf, 188), 0);
        // Back to where the file still is.
        s.SetPosition(1000);
        ASSERT_EQ(s.Read(buf, 188), 188);
        EXPECT_EQ(buf[0], ByteOf(4, 1000));
        std::filesystem::resize_file(f, 1 << 20);
    }
}
