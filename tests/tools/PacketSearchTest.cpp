/*
 * Moves a packet reader through a small built stream to the next or previous packet of a kind, and
 * writes a changed packet back into its file. The searches take their start from the reader's
 * packet index and leave their result there, so each test sets the index first. Write-back takes
 * the bytes in the reader's CurrentPacket and puts them where that packet lies in the file. The
 * expected positions all follow from the layout that Fixture builds.
 */
#include "tools/PacketSearch.h"
#include "tools/PacketWriteBack.h"

#include "toolkit/TSPacketReader.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <QString>

#include <filesystem>

namespace {

using testsupport::Bytes;
using testsupport::MakePacket;
using testsupport::PacketSpec;

// Builds a packet of adaptation field only: 4 header bytes, the length byte and 183 more make 188.
// Flag 0x10 announces the PCR, whose 33-bit base fills bytes 6 to 9 and the top bit of byte 10.
// For Base 3000, bytes 8 and 9 become 5 and 0xDC: 5 * 512 + 220 * 2 = 3000.
Bytes PcrPacket(int Pid, int64_t Base)
{
    PacketSpec spec{.pid = Pid, .afc = 2, .afLength = 183, .afFlags = 0x10};
    Bytes p = MakePacket(spec);
    p[6] = static_cast<uint8_t>(Base >> 25);
    p[7] = static_cast<uint8_t>(Base >> 17);
    p[8] = static_cast<uint8_t>(Base >> 9);
    p[9] = static_cast<uint8_t>(Base >> 1);
    // 0x7E sets the six reserved bits and leaves the lowest bit clear, which with the zero in byte
    // 11 makes the 9-bit extension 0.
    p[10] = static_cast<uint8_t>(((Base & 1) << 7) | 0x7E);
    p[11] = 0;
    return p;
}

// 20 packets: payload starts of PID 0x100 at 0, 5 and 12, of PID 0x200 at 8; PCRs at 3 and 15; packet 10
// has a broken sync byte; a sync byte value inside the payload of packet 6 at byte 50.
Bytes Fixture()
{
    Bytes file;
    for (int i = 0; i < 20; ++i) {
        Bytes p;
        if (i == 3 || i == 15)
            p = PcrPacket(0x100, 1000 * i);
        else
            p = MakePacket({.pid = i == 8 ? 0x200 : 0x100, .payloadStart = i == 0 || i == 5 || i == 8 || i == 12, .cc = i & 15, .fill = 0x11});
        // Byte 50 lies well behind the 4-byte header, and the fill of 0x11 keeps the rest of the
        // payload free of this value.
        if (i == 6)
            p[50] = 0x47;
        if (i == 10)
            p[0] = 0x48;
        file.insert(file.end(), p.begin(), p.end());
    }
    return file;
}

class PacketSearchTest : public ::testing::Test {
protected:
    // The order matters: file is built from dir, and reader is destroyed before dir.
    testsupport::TempDir dir;
    std::filesystem::path file = dir / "rec.ts";
    TTSPacketReader reader;

    void SetUp() override
    {
        testsupport::WriteFileBytes(file, Fixture());
        // Set before the file is opened, so that packet 10 with its broken sync byte keeps its
        // place and the numbering of the tests holds.
        reader.SetAutoResync(false);
        reader.SetFileName(file.string());
        reader.SetActive(true);
        // A fatal failure in SetUp keeps the test body from running on a reader that is not open.
        ASSERT_TRUE(reader.Active());
        ASSERT_EQ(reader.PacketCount(), 20);
    }
};

TEST_F(PacketSearchTest, SearchesStopWhereTheirKindIs)
{
    struct Case {
        int from;
        TPacketSearch::TKind kind;
        bool forward;
        bool found;
        int at;
    };
    // A search begins beside the packet it stands on: from 0 the next payload start is 5, and from
    // 15, itself a PCR packet, nothing is found. Forwards, the start of another PID counts, as 5
    // to 8 shows. A search without a result leaves the index where it was.
    const Case cases[] = {
        {0, TPacketSearch::skPayloadStart, true, true, 5},  {5, TPacketSearch::skPayloadStart, true, true, 8},
        {0, TPacketSearch::skPcr, true, true, 3},           {15, TPacketSearch::skPcr, true, false, 15},
        {0, TPacketSearch::skError, true, true, 10},        {12, TPacketSearch::skError, false, true, 10},
        {14, TPacketSearch::skPcr, false, true, 3},         {2, TPacketSearch::skPcr, false, false, 2},
        // Backwards, a payload start of another PID does not count.
        {12, TPacketSearch::skPayloadStart, false, true, 5}, {9, TPacketSearch::skPayloadStart, false, true, 5},
        // The backward payload search stays on packet 0 and finds it when it starts a payload.
        {4, TPacketSearch::skPayloadStart, false, true, 0},
    };
    for (const Case& c : cases) {
        reader.SetPacketIndex(c.from);
        // The empty callback means that nobody is asked whether to go on.
        const bool found = c.forward ? TPacketSearch::Forward(reader, c.kind, {}) : TPacketSearch::Backward(reader, c.kind, {});
        EXPECT_EQ(found, c.found) << c.from << " kind " << c.kind << " forward " << c.forward;
        EXPECT_EQ(reader.PacketIndex(), c.at) << c.from << " kind " << c.kind << " forward " << c.forward;
    }
}

TEST_F(PacketSearchTest, ThePcrSearchOnTheLastPacketTestsThatPacket)
{
    testsupport::WriteFileBytes(file, [] {
        Bytes f = Fixture();
        const Bytes pcr = PcrPacket(0x100, 7);
        // Replaces packet 19, the last one. Standing there, the search tests the packet itself,
        // unlike the search from 15 in the cases above.
        std::copy(pcr.begin(), pcr.end(), f.end() - 188);
        return f;
    }());
    // Closed and opened again, so that the reader works on the rewritten file.
    reader.SetActive(false);
    reader.SetActive(true);
    reader.SetPacketIndex(19);
    EXPECT_TRUE(TPacketSearch::Forward(reader, TPacketSearch::skPcr, {}));
    EXPECT_EQ(reader.PacketIndex(), 19);
}

TEST_F(PacketSearchTest, CancelStopsASearchAsNotFound)
{
    Bytes many;
    const Bytes plain = MakePacket({.pid = 0x100});
    for (int i = 0; i < 12'000; ++i)
        many.insert(many.end(), plain.begin(), plain.end());
    const Bytes pcr = PcrPacket(0x100, 5);
    // The only PCR sits in packet 11,999, far behind the point where the callback says stop.
    std::copy(pcr.begin(), pcr.end(), many.end() - 188);
    testsupport::WriteFileBytes(file, many);
    reader.SetActive(false);
    reader.SetActive(true);
    reader.SetPacketIndex(3);
    int asked = 0;
    // Returning true goes on, false cancels. Two calls in all mean that the first came below
    // packet 8,000 and the second at or after it, so the callback is not asked for every packet.
    EXPECT_FALSE(TPacketSearch::Forward(reader, TPacketSearch::skPcr, [&asked](int64_t Index, int64_t Count) {
        ++asked;
        EXPECT_EQ(Count, 12'000);
        return Index < 8'000;
    }));
    EXPECT_EQ(asked, 2);
    // A cancelled search puts the reader back on the packet it started from.
    EXPECT_EQ(reader.PacketIndex(), 3);
    EXPECT_TRUE(TPacketSearch::Forward(reader, TPacketSearch::skPcr, {}));
    EXPECT_EQ(reader.PacketIndex(), 11'999);
}

TEST_F(PacketSearchTest, SyncFindsTheNextSyncByteValue)
{
    reader.SetPacketIndex(6);
    // The second argument is the byte to start at, and that byte is tested too. The result is an
    // offset within the packet the reader then stands on: after byte 50 the next match is byte 0
    // of packet 7.
    EXPECT_EQ(TPacketSearch::Sync(reader, 0, {}), 0);
    EXPECT_EQ(TPacketSearch::Sync(reader, 1, {}), 50);
    EXPECT_EQ(TPacketSearch::Sync(reader, 51, {}), 0);
    EXPECT_EQ(reader.PacketIndex(), 7);
}

TEST_F(PacketSearchTest, WriteBackChangesExactlyThePacketsBytes)
{
    const Bytes before = testsupport::ReadFileBytes(file);
    reader.SetPacketIndex(7);
    // Together the two bytes spell PID 0x1FFE. Both differ from the old 0x01 0x00, so exactly two
    // bytes of the file must change.
    reader.CurrentPacket.Data[1] = 0x1F;
    reader.CurrentPacket.Data[2] = 0xFE;
    const TOutcome<> written = TPacketWriteBack::Write(reader);
    ASSERT_TRUE(written.Ok()) << written.Failure().Why;
    const Bytes after = testsupport::ReadFileBytes(file);
    // The loop below indexes both buffers by one size, so they must be equally long.
    ASSERT_EQ(after.size(), before.size());
    std::vector<size_t> differing;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i])
            differing.push_back(i);
    EXPECT_EQ(differing, (std::vector<size_t>{7 * 188 + 1, 7 * 188 + 2}));
    EXPECT_EQ(reader.PacketIndex(), 7);
    EXPECT_EQ(reader.TSPacketHeader().PID(), 0x1FFE);
}

TEST_F(PacketSearchTest, WriteBackRefusesAWrongSizeAndAListOfFiles)
{
    const Bytes before = testsupport::ReadFileBytes(file);
    reader.SetPacketIndex(2);
    reader.CurrentPacket.Length = 187;
    const TOutcome<> refused = TPacketWriteBack::Write(reader);
    EXPECT_FALSE(refused.Ok());
    EXPECT_EQ(refused.Failure().Why, "Packet size error!");

    TTSPacketReader list;
    list.SetAutoResync(false);
    ASSERT_TRUE(list.AddListFile(file.string(), -1, -1));
    ASSERT_TRUE(list.AddListFile(file.string(), -1, -1));
    list.SetActive(true);
    ASSERT_TRUE(list.Active());
    // Index 25 lies beyond the 20 packets of a single file, so the packet belongs to the second
    // entry.
    list.SetPacketIndex(25);
    // Flips the continuity counter, so that a write that happened after all would show in the
    // file.
    list.CurrentPacket.Data[3] ^= 0x0F;
    const TOutcome<> ofList = TPacketWriteBack::Write(list);
    EXPECT_FALSE(ofList.Ok());
    EXPECT_TRUE(ofList.Failure().Failed());
    EXPECT_EQ(testsupport::ReadFileBytes(file), before);
}

TEST_F(PacketSearchTest, WriteBackOfA192ByteUnitSkipsItsPrefix)
{
    Bytes units;
    const Bytes ts = Fixture();
    for (int i = 0; i < 20; ++i) {
        // The last prefix byte counts the units, so a prefix written over or moved would be
        // noticed.
        const Bytes prefix = {0x00, 0x00, 0x10, static_cast<uint8_t>(i)};
        units.insert(units.end(), prefix.begin(), prefix.end());
        units.insert(units.end(), ts.begin() + i * 188, ts.begin() + (i + 1) * 188);
    }
    // Repairs the sync byte that Fixture broke in packet 10, so that each unit has 0x47 at its
    // byte 4.
    units[10 * 192 + 4] = 0x47;
    const auto m2ts = dir / "rec.m2ts";
    testsupport::WriteFileBytes(m2ts, units);
    TTSPacketReader r;
    r.SetAutoResync(false);
    r.SetFileName(m2ts.string());
    r.SetActive(true);
    ASSERT_TRUE(r.Active());
    ASSERT_EQ(r.FilePacketSize(), 192);
    r.SetPacketIndex(4);
    r.CurrentPacket.Data[187] = 0xAB;
    const TOutcome<> written = TPacketWriteBack::Write(r);
    ASSERT_TRUE(written.Ok()) << written.Failure().Why;
    Bytes expected = units;
    // The last byte of unit 4: 768 + 4 + 187 = 959, right before unit 5 at 960.
    expected[4 * 192 + 4 + 187] = 0xAB;
    EXPECT_EQ(testsupport::ReadFileBytes(m2ts), expected);
}

} // namespace
