/*
 * Checks arithmetic on MPEG clocks that start again from zero: finding the cut area a time falls
 * into, summing the lengths of earlier output parts, and shifting the clocks inside a packet. PTS
 * and DTS count 90 kHz ticks in 33 bits and wrap at 8,589,934,592; the PCR counts 300 times as
 * fast and wraps at 2,576,980,377,600.
 */
#include "repair/RunFixture.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// An area whose in is greater than its out runs across the wrap. The expected value is the area's
// index, or -1 for none.
struct AreaCase {
    int64_t in, out, clock;
    int expected;
};

} // namespace

TEST(CutAreaRulesTest, FindCutAreaOfTimeHoldsWrappingAreas)
{
    TRunFixture f;
    TCutAreaRules& rules = f.Run->RemuxLoop.CutRules;
    // The wrapping area starts 4,592 ticks before the wrap and ends at 5,000 after it, so 4,000 is
    // inside and 6,000 outside. The end belongs to the area: 200 is found in 100 to 200.
    for (const AreaCase& c : {AreaCase{8'589'930'000, 5'000, 8'589'933'000, 0}, AreaCase{8'589'930'000, 5'000, 4'000, 0},
                              AreaCase{8'589'930'000, 5'000, 6'000, -1}, AreaCase{100, 200, 200, 0},
                              AreaCase{100, 200, 99, -1}}) {
        f.State.ClearCutAreas();
        TCutArea* a = f.State.CutAreas.Add();
        a->InPts = c.in;
        a->OutPts = c.out;
        EXPECT_EQ(c.expected, rules.FindCutAreaOfTime(c.clock)) << c.clock;
    }
}

TEST(CutAreaRulesTest, OutputPartTimeOffsetSumsTheEarlierParts)
{
    TRunFixture f;
    TCutAreaRules& rules = f.Run->RemuxLoop.CutRules;
    for (auto [in, out] : {std::pair<int64_t, int64_t>{0, 900'000}, {2'000'000, 3'800'000}}) {
        TCutArea* a = f.State.CutAreas.Add();
        a->InPts = in;
        a->OutPts = out;
    }
    f.State.OutputFiles.AddFile({0, 0, QStringLiteral("a.ts"), 0, 0});
    f.State.OutputFiles.AddFile({1, 1, QStringLiteral("b.ts"), 0, 0});
    EXPECT_EQ(0, rules.OutputPartTimeOffset(0));
    // The parts last 900,000 and 1,800,000 ticks, together 2,700,000; the gap of 1,100,000 between
    // them does not count.
    EXPECT_EQ(2'700'000, rules.OutputPartTimeOffset(2));
}

TEST(PacketPatcherTest, ClocksWrapIntoRange)
{
    testsupport::TempDir dir;
    // One packet with a PCR near the wrap and a PES start with PTS and DTS near theirs.
    testsupport::Bytes payload = testsupport::PesHeaderWithTimestamps(8'589'934'500, 8'589'934'400);
    testsupport::Bytes packet = testsupport::MakePacket(
        {.pid = 0x100, .payloadStart = true, .afc = 3, .afLength = 7, .afFlags = 0x10, .payload = payload});
    // This is 600 ticks before the PCR wraps, so adding 1,000 must give 400.
    const int64_t pcr = 2'576'980'377'000;
    const int64_t base = pcr / 300, ext = pcr % 300;
    packet[6] = static_cast<uint8_t>(base >> 25);
    packet[7] = static_cast<uint8_t>(base >> 17);
    packet[8] = static_cast<uint8_t>(base >> 9);
    packet[9] = static_cast<uint8_t>(base >> 1);
    packet[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
    packet[11] = static_cast<uint8_t>(ext);
    testsupport::Bytes file;
    for (int i = 0; i < 4; ++i)
        file.insert(file.end(), packet.begin(), packet.end());
    testsupport::WriteFileBytes(dir / "p.ts", file);

    TRunFixture f;
    TRemuxLoop& loop = f.Run->RemuxLoop;
    loop.RemuxPacketReader.SetFileName((dir / "p.ts").string());
    loop.RemuxPacketReader.SetActive(true);
    ASSERT_TRUE(loop.RemuxPacketReader.Active());
    EXPECT_EQ(2'576'980'377'000, loop.RemuxPacketReader.TSPacketHeader().AdaptationField().PCR().PCR());
    TTSPacketHeader header;
    bool s, e, d, p;
    int64_t escr, dts, pts;
    ASSERT_TRUE(loop.Patcher.PatchPacketPcr(1'000));
    ASSERT_TRUE(loop.Patcher.PatchPacketTimestamps(100));
    // The patcher changes the bytes of the reader's current packet, so the header is parsed again
    // to see the new values.
    ParsePacketHeader(loop.RemuxPacketReader.CurrentPacket, header, bcs_DVB);
    EXPECT_EQ(400, header.AdaptationField().PCR().PCR());
    ASSERT_TRUE(TTSPacketReader::ReadPESTimestamps(loop.RemuxPacketReader.CurrentPacket, header, s, e, d, p, escr, dts, pts));
    // 8,589,934,500 plus 100 passes the wrap by 8, while the DTS, 100 ticks lower, stays below it:
    // each clock wraps by itself.
    EXPECT_EQ(8, pts);
    EXPECT_EQ(8'589'934'500, dts);

    // A check run touches nothing.
    loop.Run.RunMode = rm_Check;
    EXPECT_FALSE(loop.Patcher.PatchPacketPcr(1'000));
    EXPECT_FALSE(loop.Patcher.PatchPacketTimestamps(100));
}
