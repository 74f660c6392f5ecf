/*
 * Writes small transport streams to a temporary folder, loads them into a TQvAsync and compares
 * the bytes it serves with the packets that went in. Positions passed to ProcessRequest count in
 * the served stream, after garbage at either end and M2TS prefixes have been taken out, not in the
 * file. Garbage limits and ignored PIDs are set before Load, and requests follow it. Most tests go
 * through Served, which cuts its buffer to the delivered length, so comparing the result checks
 * both the count and the content.
 */
#include "media/QvAsync.h"

#include "support/TestSupport.h"
#include "toolkit/RawPacketBuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using testsupport::Bytes;
using testsupport::MakePacket;

namespace {

// A null packet as the source must produce it: sync byte 0x47, PID 0x1FFF, payload only with
// continuity counter 0, and 0xFF in the other 184 bytes. Replaced packets are compared with it
// byte for byte.
const Bytes NullPacket = [] {
    Bytes p(188, 0xFF);
    p[0] = 0x47;
    p[1] = 0x1F;
    p[2] = 0xFF;
    p[3] = 0x10;
    return p;
}();

// Packets numbered by their first payload byte, PID 0x100 unless listed otherwise.
Bytes Packets(int Count, int Pid = 0x100)
{
    Bytes all;
    for (int i = 0; i < Count; ++i) {
        // The continuity counter has four bits, hence the mask: packet 16 starts again at 0, while
        // the payload byte still tells it from packet 0.
        const Bytes p = MakePacket({.pid = Pid, .cc = i & 15, .payload = {static_cast<uint8_t>(i)}});
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Returns just the delivered bytes, so a short read shows as a shorter vector. Pass Result to see
// as well whether the request was completed.
Bytes Served(TQvAsync& Source, int64_t Position, int Length, TAsyncIO::TRequestResult* Result = nullptr)
{
    Bytes out(static_cast<size_t>(std::max(Length, 0)));
    const TAsyncIO::TRequestResult r = Source.ProcessRequest(Position, Length, out.data());
    out.resize(static_cast<size_t>(r.Delivered));
    if (Result)
        *Result = r;
    return out;
}

// From + Count must not exceed the size of B; the iterators are not checked.
Bytes Slice(const Bytes& B, size_t From, size_t Count)
{
    return Bytes(B.begin() + static_cast<std::ptrdiff_t>(From), B.begin() + static_cast<std::ptrdiff_t>(From + Count));
}

// The folder is a member of the fixture, so it outlives the sources that a test body creates and
// that may still hold its files open.
class QvAsyncTest : public ::testing::Test {
protected:
    std::string Write(const std::string& Name, const Bytes& Content)
    {
        testsupport::WriteFileBytes(dir_ / Name, Content);
        return (dir_ / Name).string();
    }
    testsupport::TempDir dir_;
};

TEST_F(QvAsyncTest, GarbageOffsetAndEndLeaveTheirBytesOut)
{
    // 1000 is no multiple of 188 (5 * 188 + 60), so the packets are found only if the packet grid
    // starts at the offset rather than at the file's beginning.
    Bytes file(1000, 0x11);
    const Bytes packets = Packets(10);
    file.insert(file.end(), packets.begin(), packets.end());
    file.insert(file.end(), 500, 0x22);
    TQvAsync source;
    source.SetGarbageOffset(1000);
    source.SetGarbageEnd(500);
    ASSERT_EQ(source.Load(Write("garbage.ts", file)), TQvAsync::S_OK);
    EXPECT_EQ(source.StreamLength(), 10 * 188);
    TAsyncIO::TRequestResult result;
    EXPECT_EQ(Served(source, 0, 10 * 188, &result), packets);
    EXPECT_TRUE(result.Complete);
}

TEST_F(QvAsyncTest, M2tsUnitsAreServedWithoutTheirPrefixes)
{
    const Bytes packets = Packets(5);
    Bytes file;
    for (int i = 0; i < 5; ++i) {
        // Each unit is 4 + 188 = 192 bytes, so the file has 960 bytes of which 940 are served. The
        // last prefix byte differs per unit, and the test never switches the M2TS mode on itself.
        const Bytes prefix = {0x12, 0x34, 0x56, static_cast<uint8_t>(i)};
        file.insert(file.end(), prefix.begin(), prefix.end());
        const Bytes one = Slice(packets, static_cast<size_t>(i) * 188, 188);
        file.insert(file.end(), one.begin(), one.end());
    }
    TQvAsync source;
    ASSERT_EQ(source.Load(Write("units.m2ts", file)), TQvAsync::S_OK);
    EXPECT_TRUE(source.GetM2TSMode());
    EXPECT_EQ(source.StreamLength(), 5 * 188);
    EXPECT_EQ(Served(source, 0, 5 * 188), packets);
}

TEST_F(QvAsyncTest, ARequestInsideAPacketStartsAtItsByte)
{
    const Bytes packets = Packets(4);
    TQvAsync source;
    ASSERT_EQ(source.Load(Write("four.ts", packets)), TQvAsync::S_OK);
    TAsyncIO::TRequestResult result;
    // Position 200 is byte 12 of the second packet, since 200 - 188 = 12. The next position is
    // then 200 + 100 = 300.
    EXPECT_EQ(Served(source, 200, 100, &result), Slice(packets, 200, 100));
    EXPECT_TRUE(result.Complete);
    int64_t reader = 0, next = 0;
    source.GetReadPositions(reader, next);
    EXPECT_EQ(next, 300);
    // Backwards and across packets.
    EXPECT_EQ(Served(source, 10, 400), Slice(packets, 10, 400));
}

TEST_F(QvAsyncTest, TheEndOfTheStreamDeliversTheBytesBeforeIt)
{
    const Bytes packets = Packets(3);
    TQvAsync source;
    ASSERT_EQ(source.Load(Write("three.ts", packets)), TQvAsync::S_OK);
    TAsyncIO::TRequestResult result;
    // The stream has 3 * 188 = 564 bytes, so only 64 remain from position 500. They are delivered
    // although the request counts as incomplete.
    EXPECT_EQ(Served(source, 500, 200, &result), Slice(packets, 500, 64));
    EXPECT_FALSE(result.Complete);
    // The very last byte is served; a position at the end gives nothing.
    EXPECT_EQ(Served(source, 563, 1, &result), Slice(packets, 563, 1));
    EXPECT_TRUE(result.Complete);
    EXPECT_TRUE(Served(source, 564, 1, &result).empty());
    EXPECT_FALSE(result.Complete);
}

TEST_F(QvAsyncTest, PacketsAreReplacedByNullPacketsAsTheirStateSays)
{
    // Replaced and Invalid are independent: a scrambled packet counts as invalid but passes
    // unchanged, a hidden one is replaced without being invalid, and a transport error is both.
    struct TCase {
        const char* Name;
        testsupport::PacketSpec Spec;
        bool Hidden;
        bool Replaced;
        bool Invalid;
    };
    const TCase cases[] = {
        {"clean", {.pid = 0x200}, false, false, false},
        {"hidden PID", {.pid = 0x200}, true, true, false},
        {"scrambled only", {.pid = 0x200, .scrambling = 2}, false, false, true},
        // Hiding holds for scrambled packets of the PID as well.
        {"scrambled of a hidden PID", {.pid = 0x200, .scrambling = 2}, true, true, true},
        {"transport error", {.pid = 0x200, .transportError = true}, false, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes file = Packets(1);
        // The packet under test sits between two clean ones of PID 0x100, which hiding PID 0x200
        // must not affect.
        const Bytes odd = MakePacket(c.Spec);
        file.insert(file.end(), odd.begin(), odd.end());
        const Bytes tail = Packets(1);
        file.insert(file.end(), tail.begin(), tail.end());
        TQvAsync source;
        if (c.Hidden) {
            ASSERT_TRUE(source.AddIgnorePID(0x200));
        }
        ASSERT_EQ(source.Load(Write("case.ts", file)), TQvAsync::S_OK);
        const Bytes served = Served(source, 0, 3 * 188);
        ASSERT_EQ(served.size(), 3u * 188);
        EXPECT_EQ(Slice(served, 188, 188), c.Replaced ? NullPacket : odd);
        EXPECT_EQ(Slice(served, 0, 188), Slice(file, 0, 188));
        // The one request above covered each packet once, so the counters are exact: three
        // packets, with at most one invalid and one replaced.
        int64_t packets, invalid, replaced;
        source.GetPacketStatistics(packets, invalid, replaced);
        EXPECT_EQ(packets, 3);
        EXPECT_EQ(replaced, c.Replaced ? 1 : 0);
        EXPECT_EQ(invalid, c.Invalid ? 1 : 0);
    }
}

TEST_F(QvAsyncTest, ASyncByteErrorBecomesANullPacket)
{
    Bytes file = Packets(3);
    // Byte 188 is the sync byte of the second packet. The third, at 376, must still come out
    // unchanged: one bad sync byte does not shift the packet grid.
    file[188] = 0x00;
    TQvAsync source;
    ASSERT_EQ(source.Load(Write("sync.ts", file)), TQvAsync::S_OK);
    const Bytes served = Served(source, 0, 3 * 188);
    EXPECT_EQ(Slice(served, 188, 188), NullPacket);
    EXPECT_EQ(Slice(served, 376, 188), Slice(file, 376, 188));
}

TEST_F(QvAsyncTest, TheIgnoreListTakes256Pids)
{
    TQvAsync source;
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(source.AddIgnorePID(i));
    // PID 300 is not among the 0 to 255 already added, so the refusal comes from the full list and
    // not from a duplicate.
    EXPECT_FALSE(source.AddIgnorePID(300));
    EXPECT_EQ(source.IgnoredPids().Count, 256);
}

TEST_F(QvAsyncTest, LoadRefusesWhatItCannotServe)
{
    const std::string good = Write("good.ts", Packets(4));
    struct TCase {
        const char* Name;
        std::string File;
        int64_t GarbageOffset, GarbageEnd;
        uint32_t Result;
    };
    // The good file has 4 * 188 = 752 bytes. An offset of 753 is refused, and so are 400 and 400,
    // which fit singly but add up to 800. With 376 and 376 the sum is exactly 752: nothing is left
    // to serve, yet the load succeeds.
    const TCase cases[] = {
        {"no name", "", 0, 0, TQvAsync::ErrorNoFileName},
        {"name too long", std::string(TQvAsync::MaxFileNameLength + 1, 'a'), 0, 0, TQvAsync::ErrorNameTooLong},
        {"missing file", (dir_ / "missing.ts").string(), 0, 0, TQvAsync::ErrorFileMissing},
        {"offset beyond the file", good, 4 * 188 + 1, 0, TQvAsync::ErrorGarbageBeyondFile},
        {"offset and end beyond the file", good, 400, 400, TQvAsync::ErrorGarbageBeyondFile},
        {"negative end", good, 0, -1, TQvAsync::ErrorGarbageBeyondFile},
        {"offset and end meet", good, 376, 376, TQvAsync::S_OK},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TQvAsync source;
        source.SetGarbageOffset(c.GarbageOffset);
        source.SetGarbageEnd(c.GarbageEnd);
        EXPECT_EQ(source.Load(c.File), c.Result);
        EXPECT_EQ(source.Loaded(), c.Result == TQvAsync::S_OK);
        int64_t packets, invalid, replaced;
        source.GetPacketStatistics(packets, invalid, replaced);
        if (c.Result != TQvAsync::S_OK) {
            // After a refused load the packet count reads -1, which sets it apart from a loaded
            // source that has served nothing yet.
            EXPECT_EQ(packets, -1);
        }
    }
    // Nothing was touched.
    EXPECT_EQ(testsupport::ReadFileBytes(good), Packets(4));
}

TEST_F(QvAsyncTest, OffsetsBeyond4GiBAreKept)
{
    // A sparse file: 4 GiB + 300 bytes of holes, then the packets.
    const std::string name = (dir_ / "big.ts").string();
    // The shift is done in 64 bits. If the offset were cut to 32 bits on its way, it would become
    // 300 and point into the hole instead of at the packets.
    const int64_t offset = (int64_t{1} << 32) + 300;
    const Bytes packets = Packets(3, 0x123);
    {
        // The stream closes at the end of this block, so everything is written out before Load
        // opens the file.
        std::ofstream out(name, std::ios::binary);
        out.seekp(offset);
        out.write(reinterpret_cast<const char*>(packets.data()), static_cast<std::streamsize>(packets.size()));
        ASSERT_TRUE(out.good());
    }
    TQvAsync source;
    source.SetGarbageOffset(offset);
    ASSERT_EQ(source.Load(name), TQvAsync::S_OK);
    EXPECT_EQ(source.StreamLength(), 3 * 188);
    EXPECT_EQ(Served(source, 0, 3 * 188), packets);
}

TEST_F(QvAsyncTest, AListIsCutAcrossItsFiles)
{
    const Bytes packets = Packets(6);
    const std::string first = Write("part1.ts", Slice(packets, 0, 3 * 188));
    const std::string second = Write("part2.ts", Slice(packets, 3 * 188, 3 * 188));
    const std::string list = (dir_ / "MultiFile.lst").string();
    {
        // Binary mode keeps the \r\n line ends as written on every platform.
        std::ofstream out(list, std::ios::binary);
        char line[128];
        out << "QVTR_MFLST_V1.0.0\r\n";
        // Each entry is a four-digit hexadecimal index, two 16-digit hexadecimal numbers and the
        // quoted path; 564 is the size of a part, 3 * 188.
        std::snprintf(line, sizeof line, "%04X%016llX%016llX\"%s\"\r\n", 0, 0ULL, 564ULL, first.c_str());
        out << line;
        std::snprintf(line, sizeof line, "%04X%016llX%016llX\"%s\"\r\n", 1, 0ULL, 564ULL, second.c_str());
        out << line;
    }
    TQvAsync source;
    // The offset drops packets 0 and 1 from the first part and the end drops packet 5 from the
    // second. Packets 2, 3 and 4 remain, so the request below crosses from one file to the other
    // after 188 bytes.
    source.SetGarbageOffset(2 * 188);
    source.SetGarbageEnd(188);
    ASSERT_EQ(source.Load(list), TQvAsync::S_OK);
    EXPECT_EQ(source.StreamLength(), 3 * 188);
    EXPECT_EQ(Served(source, 0, 3 * 188), Slice(packets, 2 * 188, 3 * 188));
}

TEST_F(QvAsyncTest, EachSourceReadsWithItsOwnReader)
{
    const Bytes a = Packets(4, 0x100);
    const Bytes b = Packets(4, 0x200);
    TQvAsync first;
    ASSERT_EQ(first.Load(Write("a.ts", a)), TQvAsync::S_OK);
    {
        // The second source is loaded, read and destroyed while the first stays loaded, so a
        // reader shared between them would make the last request fail or return packets of b.ts.
        TQvAsync second;
        ASSERT_EQ(second.Load(Write("b.ts", b)), TQvAsync::S_OK);
        EXPECT_EQ(Served(second, 0, 188), Slice(b, 0, 188));
    }
    // Destroying the second closed nothing of the first.
    EXPECT_EQ(Served(first, 188, 3 * 188), Slice(a, 188, 3 * 188));
}

} // namespace
