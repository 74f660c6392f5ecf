#include "ScanFixture.h"

#include "analysis/StartEndChecks.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace scans;
using testsupport::MakePacket;

Bytes PatLikePacket(int Cc = 0)
{
    return MakePacket({.pid = 0, .payloadStart = true, .cc = Cc, .payload = {0x00, 0x00, 0xB0, 0x0D}});
}

std::vector<Bytes> Repeat(const Bytes& Packet, int Count)
{
    return std::vector<Bytes>(static_cast<size_t>(Count), Packet);
}

TEST(StartEndChecks, FillAddedToARealCaptureIsMeasuredExactly)
{
    struct TCase {
        int nullsInFront;
        int patsBehind;
        int64_t atStart;
        int64_t atEnd;
    };
    // The capture begins and ends with video packets. Fewer than 10 packets are no fill.
    const TCase cases[] = {{25, 30, 25, 30}, {9, 9, 0, 0}, {10, 10, 10, 10}, {0, 0, 0, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.nullsInFront);
        TScanFixture f;
        ASSERT_TRUE(f.OpenCorpusWith("mpeg2-mp2-576i.ts", Repeat(NullPacket(), c.nullsInFront),
                                     Repeat(PatLikePacket(), c.patsBehind)));
        TStartEndChecks checks(*f.state, f.reader);
        EXPECT_EQ(checks.CountFillPacketsAtStart(TRecordingState::GarbageSearchDepth), c.atStart);
        EXPECT_EQ(checks.CountFillPacketsAtEnd(TRecordingState::GarbageSearchDepth), c.atEnd);
        EXPECT_FALSE(f.state->QuietScan);
    }
}

TEST(StartEndChecks, NullPacketsAtTheEndAreNoFill)
{
    TScanFixture f;
    ASSERT_TRUE(f.OpenCorpusWith("h264-ac3-dvbsub-1080i.ts", {}, Repeat(NullPacket(), 50)));
    TStartEndChecks checks(*f.state, f.reader);
    EXPECT_EQ(checks.CountFillPacketsAtEnd(TRecordingState::GarbageSearchDepth), 0);
}

// A recorder that died on a pre-allocated file leaves zeros behind the last packet: the whole zeroed tail is
// garbage at the end, not the first eleven packets of it (the rest stayed in the range to repair).
TEST(StartEndChecks, AZeroedTailIsGarbageAtTheEnd)
{
    for (const int zeros : {11, 5'000}) {
        SCOPED_TRACE(zeros);
        TScanFixture f;
        ASSERT_TRUE(f.OpenCorpusWith("mpeg2-mp2-576i.ts", {}, Repeat(Bytes(188, 0), zeros)));
        TStartEndChecks checks(*f.state, f.reader);
        const int64_t atEnd = checks.CountFillPacketsAtEnd(TRecordingState::GarbageSearchDepth);
        // Counted from the last valid packet, which the search makes current.
        EXPECT_EQ(atEnd, zeros + 1);
    }
}

TEST(StartEndChecks, ScrambledTailIsCountedAsFillUpToTheLastClearPacket)
{
    const std::string capture = testsupport::CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts");
    // Counted from the bytes: packets from the end that are scrambled or PATs, up to the first clear one.
    const Bytes bytes = testsupport::ReadFileBytes(capture);
    int64_t tail = 0;
    for (size_t at = bytes.size() - 188;; at -= 188) {
        const int pid = (bytes[at + 1] & 0x1F) << 8 | bytes[at + 2];
        if ((bytes[at + 3] >> 6) == 0 && pid != 0)
            break;
        ++tail;
    }
    ASSERT_GE(tail, 10);
    TScanFixture f;
    ASSERT_TRUE(f.Open(capture));
    TStartEndChecks checks(*f.state, f.reader);
    EXPECT_EQ(checks.CountFillPacketsAtEnd(TRecordingState::GarbageSearchDepth), tail);
}

TEST(StartEndChecks, ScrambledPacketsAtStart)
{
    TScanFixture f;
    std::vector<Bytes> packets;
    for (int i = 0; i < 400; ++i)
        packets.push_back(MakePacket({.pid = 0x100, .scrambling = (i == 100 || i == 105 || i == 120) ? 2 : 0, .cc = i & 15}));
    ASSERT_TRUE(f.OpenPackets(packets));
    TStartEndChecks checks(*f.state, f.reader);
    // The count ends at 116, more than 10 packets behind the scrambled packet 105.
    EXPECT_EQ(checks.CountScrambledPacketsAtStart(100, 200), 2);
    // A file shorter than the window is searched to its end.
    EXPECT_EQ(checks.CountScrambledPacketsAtStart(100, TRecordingState::GarbageSearchDepth), 2);
}

TEST(StartEndChecks, ScrambledCaptureStartsScrambledToItsEnd)
{
    TScanFixture f;
    ASSERT_TRUE(f.Open(testsupport::CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts")));
    TStartEndChecks checks(*f.state, f.reader);
    // Video and audio packets counted from the bytes: every one of them is scrambled, to the end.
    EXPECT_EQ(checks.CountScrambledPacketsAtStart(0, TRecordingState::GarbageSearchDepth), 4964 + 99 + 98 + 98);
}

// PCR packets of PID 0x100 at the given clock values, each followed by Gap other packets.
std::vector<Bytes> PcrRun(const std::vector<int64_t>& Pcrs, int Gap = 3)
{
    std::vector<Bytes> packets;
    int cc = 0;
    for (int64_t pcr : Pcrs) {
        packets.push_back(PcrPacket(0x100, pcr, cc++ & 15));
        for (int i = 0; i < Gap; ++i)
            packets.push_back(PayloadPacket(0x100, cc++ & 15));
    }
    return packets;
}

std::vector<int64_t> Regular(int64_t From, int Count)
{
    std::vector<int64_t> v;
    for (int i = 0; i < Count; ++i)
        v.push_back(From + i * 1'080'000);   // 40 ms apart
    return v;
}

TEST(StartEndChecks, PcrGarbageAtStartNeedsTwoStableRunsAfterJumps)
{
    const int64_t base = 27'000'000'000;
    {
        TScanFixture f;
        auto pcrs = Regular(base, 8);
        auto after = Regular(5'000'000'000, 20);
        pcrs.insert(pcrs.end(), after.begin(), after.end());
        ASSERT_TRUE(f.OpenPackets(PcrRun(pcrs)));
        TStartEndChecks checks(*f.state, f.reader);
        EXPECT_EQ(checks.FindPcrGarbageAtStart(10'000), 0);
    }
    {
        TScanFixture f;
        auto pcrs = Regular(base, 8);
        auto second = Regular(5'000'000'000, 7);
        auto third = Regular(900'000'000, 20);
        pcrs.insert(pcrs.end(), second.begin(), second.end());
        pcrs.insert(pcrs.end(), third.begin(), third.end());
        ASSERT_TRUE(f.OpenPackets(PcrRun(pcrs)));
        TStartEndChecks checks(*f.state, f.reader);
        // The second jump is the 16th PCR, at packet 15 x 4.
        EXPECT_EQ(checks.FindPcrGarbageAtStart(10'000), 60);
        EXPECT_FALSE(f.state->QuietScan);
    }
}

TEST(StartEndChecks, PcrGarbageAtEnd)
{
    TScanFixture f;
    auto pcrs = Regular(27'000'000'000, 100);
    auto tail = Regular(1'000'000, 10);
    pcrs.insert(pcrs.end(), tail.begin(), tail.end());
    ASSERT_TRUE(f.OpenPackets(PcrRun(pcrs)));   // 440 packets; the jump at packet 400
    TStartEndChecks checks(*f.state, f.reader);
    EXPECT_EQ(checks.FindPcrGarbageAtEnd(1'000), 440 - 400 + 1);
    TScanFixture clean;
    ASSERT_TRUE(clean.OpenPackets(PcrRun(Regular(27'000'000'000, 110))));
    EXPECT_EQ(TStartEndChecks(*clean.state, clean.reader).FindPcrGarbageAtEnd(1'000), 0);
}

TEST(StartEndChecks, PcrDiscontinuityAtEndIsLogged)
{
    TScanFixture f;
    auto pcrs = Regular(27'000'000'000, 50);
    pcrs.push_back(26'000'000'000);
    pcrs.push_back(26'001'080'000);
    ASSERT_TRUE(f.OpenPackets(PcrRun(pcrs)));   // 208 packets; the backward PCR at packet 200
    f.state->GarbageAtEnd = 0;
    TStartEndChecks checks(*f.state, f.reader);
    // The window of 100 packets from packet 107 on reaches the backward step.
    EXPECT_EQ(checks.FindPcrDiscontinuityAtEnd(0x100, 100), 208 - 200);
    EXPECT_EQ(f.Lines(), QStringList{QStringLiteral(
                             "PCR discontinuety problem at end of file (200)  00:16:41.960 -> 00:16:02.963")});
    // Another PID's clock is not looked at.
    f.ClearLog();
    EXPECT_EQ(checks.FindPcrDiscontinuityAtEnd(0x200, 100), 0);
    EXPECT_TRUE(f.Lines().isEmpty());
    // A recording no longer than the window (the 5,000 packets of the analysis) has no end to search: the
    // step would cut it down to its first packets.
    for (const int64_t depth : {int64_t{207}, int64_t{5'000}}) {
        EXPECT_EQ(checks.FindPcrDiscontinuityAtEnd(0x100, depth), 0) << depth;
        EXPECT_TRUE(f.Lines().isEmpty()) << depth;
    }
    EXPECT_EQ(checks.FindPcrDiscontinuityAtEnd(0x100, 206), 208 - 200);
}

// Only a clock that goes on from its step back is a problem of the end: one PCR off the run with the next
// ones back on it, a damaged last PCR and the wrap of the 33-bit clock are none.
TEST(StartEndChecks, APcrOffTheRunOrAWrapAtTheEndIsNoDiscontinuity)
{
    const int64_t base = 27'000'000'000;
    const int64_t period = int64_t(1) << 33;
    struct TCase {
        const char* Name;
        std::vector<int64_t> Pcrs;
        int64_t Result;
    };
    auto with = [](std::vector<int64_t> Pcrs, size_t At, int64_t Value) {
        Pcrs[At] = Value;
        return Pcrs;
    };
    const TCase cases[] = {
        {"one PCR far ahead", with(Regular(base, 52), 45, base + 50LL * 27'000'000), 0},
        {"one PCR far behind", with(Regular(base, 52), 45, base / 2), 0},
        {"a damaged last PCR", with(Regular(base, 52), 51, 1'000), 0},
        {"the wrap", Regular(period * 300 - 30 * 1'080'000, 52), 0},
        {"a clock that goes on from its step back", with(with(Regular(base, 52), 50, base - 1'000'000'000), 51, base - 998'920'000),
         208 - 200},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScanFixture f;
        ASSERT_TRUE(f.OpenPackets(PcrRun(c.Pcrs)));
        EXPECT_EQ(TStartEndChecks(*f.state, f.reader).FindPcrDiscontinuityAtEnd(0x100, 100), c.Result);
        EXPECT_EQ(f.Lines().size(), c.Result > 0 ? 1 : 0);
    }
}

TEST(StartEndChecks, ResyncGarbageAtEnd)
{
    // Bytes without sync in the tail make the reader resynchronise there.
    TScanFixture f;
    std::vector<Bytes> packets = PcrRun(Regular(27'000'000'000, 100));
    Bytes junk(100, 0x00);
    Bytes all;
    for (const Bytes& p : packets)
        all.insert(all.end(), p.begin(), p.end());
    all.insert(all.end() - 20 * 188, junk.begin(), junk.end());
    testsupport::WriteFileBytes(f.dir / "resync.ts", all);
    ASSERT_TRUE(f.Open(f.dir / "resync.ts"));
    TStartEndChecks checks(*f.state, f.reader);
    const int64_t result = checks.FindResyncGarbageAtEnd(TRecordingState::GarbageSearchDepth);
    EXPECT_GE(f.state->LastResyncPacket, 0);
    EXPECT_EQ(result, f.reader.PacketCount() - f.state->LastResyncPacket + 1);
    EXPECT_LT(result, 25);

    // Without a resynchronisation nothing is garbage (the whole window is not cut off).
    TScanFixture clean;
    ASSERT_TRUE(clean.Open(testsupport::CorpusFile("mpeg2-mp2-576i.ts")));
    EXPECT_EQ(TStartEndChecks(*clean.state, clean.reader).FindResyncGarbageAtEnd(TRecordingState::GarbageSearchDepth), 0);
    EXPECT_EQ(clean.state->LastResyncPacket, -1);
}

TEST(StartEndChecks, ValidPesStartAfterABrokenPes)
{
    TScanFixture f;
    std::vector<Bytes> packets;
    int cc = 0;
    // PES 1 and 2 valid, PES 3 with a broken start code prefix, PES 4 to 7 valid.
    for (int pes = 0; pes < 7; ++pes) {
        Bytes start = PesPacket(0x100, 90'000 + pes * 3'600, -1, cc++ & 15);
        if (pes == 2)
            start[4] = 0x12;
        packets.push_back(start);
        packets.push_back(PayloadPacket(0x100, cc++ & 15));
        packets.push_back(NullPacket());
    }
    ASSERT_TRUE(f.OpenPackets(packets));
    TStartEndChecks checks(*f.state, f.reader);
    EXPECT_EQ(checks.FindValidPesStart(0x100, 0, 1'000), 9);
    EXPECT_EQ(f.Lines(), QStringList{QStringLiteral("$0100 3 valid PES packets found at 9")});
    EXPECT_EQ(checks.FindValidPesStart(0x200, 0, 1'000), 0);
    EXPECT_FALSE(f.state->QuietScan);
}

TEST(StartEndChecks, WindowsOfAShortFileStayInsideIt)
{
    // Ten packets against windows of 300,000 packets and garbage counts beyond the file.
    TScanFixture f;
    ASSERT_TRUE(f.OpenPackets(PcrRun(Regular(27'000'000'000, 5), 1)));
    f.state->GarbageAtEnd = 50;
    TStartEndChecks checks(*f.state, f.reader);
    EXPECT_EQ(checks.CountFillPacketsAtEnd(TRecordingState::GarbageSearchDepth), 0);
    EXPECT_EQ(checks.FindPcrGarbageAtEnd(TRecordingState::GarbageSearchDepth), 0);
    EXPECT_EQ(checks.FindResyncGarbageAtEnd(TRecordingState::GarbageSearchDepth), 0);
    EXPECT_EQ(checks.FindPcrDiscontinuityAtEnd(0x100), 0);
    EXPECT_EQ(checks.CountScrambledPacketsAtStart(0, TRecordingState::GarbageSearchDepth), 0);
}

} // namespace
