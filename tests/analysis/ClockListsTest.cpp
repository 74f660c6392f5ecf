#include "ScanFixture.h"

#include "analysis/ClockLists.h"

#include "support/TestSupport.h"
#include "toolkit/TSPmtReader.h"
#include "toolkit/TimeHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace scans;

struct TPcrCase {
    const char* file;
    int pcrPid;
    int64_t firstPcr;         // read from the bytes by a separate script
    int64_t lastPcr;
    double ffprobeDuration;   // seconds of the video (audio for the radio capture); 0 where ffprobe gives none
};

const TPcrCase PcrCases[] = {
    {"mpeg2-mp2-576i.ts", 0x100, 518'603'407'302, 518'681'638'406, 3.12},
    {"h264-eac3-dvbsub-1080i.ts", 0x78, 1'042'307'203'368, 1'042'336'497'765, 0},
    {"h264-ac3-dvbsub-1080i.ts", 0x3F2, 1'191'521'413'086, 1'191'612'118'469, 0},
    {"h264-mp2-1080p.ts", 0x100, 20'070'600, 287'370'600, 9.966667},
    {"dvbt-damaged-mp2-eit.ts", 0x28C, 425'370'678'380, 426'101'077'985, 27.072},
};

// The PCR span leaves out the first PCR's lead on the first picture and the last picture's own duration;
// both stay well below this.
constexpr double DurationTolerance = 0.25;

TEST(ClockLists, FirstAndLastPcrAndDurationOfRealCaptures)
{
    for (const TPcrCase& c : PcrCases) {
        SCOPED_TRACE(c.file);
        TScanFixture f;
        ASSERT_TRUE(f.Open(testsupport::CorpusFile(c.file)));
        TClockLists clocks(*f.state, f.reader);
        int64_t runStart = -5, firstPacket = -5;
        const int64_t first = clocks.FindFirstPcr(c.pcrPid, runStart, firstPacket, TRecordingState::PcrSearchLimit, 1);
        EXPECT_EQ(first, c.firstPcr);
        EXPECT_EQ(runStart, 0);
        EXPECT_GE(firstPacket, 0);
        const int64_t last = clocks.FindLastPcr(c.pcrPid, TRecordingState::PcrSearchLimit);
        EXPECT_EQ(last, c.lastPcr);
        f.state->FirstPcr = first;
        f.state->LastPcr = last;
        const int64_t duration = clocks.ComputeVideoDuration();
        EXPECT_EQ(duration, RoundDivHalfEven(c.lastPcr - c.firstPcr, 300));
        EXPECT_FALSE(f.state->PcrWrapDetected);
        if (c.ffprobeDuration > 0) {
            EXPECT_NEAR(static_cast<double>(duration) / 90'000.0, c.ffprobeDuration, DurationTolerance);
        }

        // Some captures carry fewer PCRs than the list has places.
        clocks.BuildPcrList(TClockLists::PcrListSamples, c.pcrPid);
        ASSERT_GT(f.state->PcrList.Count, 20);
        EXPECT_TRUE(clocks.HasSinglePcrWrap());
        // Every sample maps back to its own packet.
        for (int i = 0; i < f.state->PcrList.Count; ++i) {
            const TPCRListEntry& e = f.state->PcrList.Entries[static_cast<size_t>(i)];
            if (i + 1 < f.state->PcrList.Count && f.state->PcrList.Entries[static_cast<size_t>(i + 1)].Pcr > e.Pcr) {
                EXPECT_EQ(clocks.PacketIndexOfPcr(e.Pcr), e.PacketIndex);
            }
        }
        EXPECT_FALSE(f.state->LogLimitReached);
    }
}

TEST(ClockLists, RecordingAcrossThePcrWrapGetsItsDuration)
{
    TScanFixture f;
    const auto file = f.dir / "wrap.ts";
    // 4 s of video whose clocks start 95,442 s in, 1.06 s before the 33-bit clock wraps.
    if (!testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=duration=4:size=160x120:rate=25", "-c:v", "mpeg2video",
                                 "-output_ts_offset", "95442", "-f", "mpegts", file.string()}))
        GTEST_SKIP() << "ffmpeg not available";
    ASSERT_TRUE(f.Open(file));
    TClockLists clocks(*f.state, f.reader);
    int64_t runStart = 0, firstPacket = 0;
    f.state->FirstPcr = clocks.FindFirstPcr(0x100, runStart, firstPacket, TRecordingState::PcrSearchLimit, 1);
    f.state->LastPcr = clocks.FindLastPcr(0x100, TRecordingState::PcrSearchLimit);
    // As the bytes hold them.
    EXPECT_EQ(f.state->FirstPcr, 2'576'951'820'000);
    EXPECT_EQ(f.state->LastPcr, 77'282'400);
    f.ClearLog();
    const int64_t duration = clocks.ComputeVideoDuration();
    EXPECT_EQ(duration, PtsModulus - 2'576'951'820'000 / 300 + 77'282'400 / 300);
    EXPECT_TRUE(f.state->PcrWrapDetected);
    EXPECT_EQ(f.Lines(), QStringList{QStringLiteral("PCR wrap at 00:00:01.058 detected!")});
    // ffprobe gives 4.000 s for the video; the PCR span misses the last frames' time.
    EXPECT_NEAR(static_cast<double>(duration) / 90'000.0, 4.0, 3 * 0.04);

    clocks.BuildPcrList(TClockLists::PcrListSamples, 0x100);
    ASSERT_GT(f.state->PcrList.Count, 10);
    EXPECT_TRUE(clocks.HasSinglePcrWrap());
    EXPECT_TRUE(clocks.UnwrapPcrList());
    for (int i = 1; i < f.state->PcrList.Count; ++i)
        EXPECT_GT(f.state->PcrList.Entries[static_cast<size_t>(i)].Pcr,
                  f.state->PcrList.Entries[static_cast<size_t>(i - 1)].Pcr);
    EXPECT_TRUE(f.state->PcrList.Entries[static_cast<size_t>(f.state->PcrList.Count - 1)].Wrapped);
}

TEST(ClockLists, VideoDurationFromTheClocks)
{
    struct TCase {
        int64_t first;
        int64_t last;
        int64_t duration;
        bool wrap;
    };
    const int64_t second = 27'000'000;
    const TCase cases[] = {
        {10 * second, 70 * second, 60 * 90'000, false},
        {10 * second, 10 * second, 0, false},                 // equal clocks are no wrap
        {70 * second, 10 * second, 0, false},                 // a step back of a minute is no wrap either
        {8'589'000'000LL * 300, 1'000LL * 300, PtsModulus - 8'589'000'000 + 1'000, true},
        {301, 601, 1, false},                                 // 300 ticks: 1, rounded half to even
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.first);
        TScanFixture f;
        f.state->FirstPcr = c.first;
        f.state->LastPcr = c.last;
        TClockLists clocks(*f.state, f.reader);
        EXPECT_EQ(clocks.ComputeVideoDuration(), c.duration);
        EXPECT_EQ(f.state->PcrWrapDetected, c.wrap);
        EXPECT_EQ(f.Lines().size(), c.wrap ? 1 : 0);
    }
}

void FillPcrList(TRecordingState& State, const std::vector<std::pair<int64_t, int64_t>>& Entries, int Length)
{
    State.PcrList.SetLength(Length);
    for (const auto& [pcr, packet] : Entries)
        State.PcrList.Add({pcr, packet, false});
}

TEST(ClockLists, PacketIndexOfPcr)
{
    TScanFixture f;
    TClockLists clocks(*f.state, f.reader);
    FillPcrList(*f.state, {{10, 1000}, {20, 2000}}, 100);
    struct TCase {
        int64_t pcr;
        int64_t packet;
    };
    // A value on or past the last entry maps to the last entry, never to -1.
    for (const TCase& c : {TCase{5, 1000}, TCase{15, 1000}, TCase{20, 2000}, TCase{25, 2000}}) {
        SCOPED_TRACE(c.pcr);
        EXPECT_EQ(clocks.PacketIndexOfPcr(c.pcr), c.packet);
    }
    FillPcrList(*f.state, {{10, 1000}}, 100);
    EXPECT_EQ(clocks.PacketIndexOfPcr(5), 1000);
    EXPECT_EQ(clocks.PacketIndexOfPcr(10), 1000);
    FillPcrList(*f.state, {}, 100);
    EXPECT_EQ(clocks.PacketIndexOfPcr(10), -1);
}

TEST(ClockLists, SinglePcrWrapAndUnwrap)
{
    struct TCase {
        std::vector<int64_t> pcrs;
        bool single;
    };
    const TCase cases[] = {
        {{100, 200, 50, 300, 400}, true},    // one outlier
        {{100, 200, 5, 10, 20}, true},       // one wrap
        {{100, 200, 5, 10, 20, 3, 4}, false},
    };
    for (const TCase& c : cases) {
        TScanFixture f;
        std::vector<std::pair<int64_t, int64_t>> entries;
        for (size_t i = 0; i < c.pcrs.size(); ++i)
            entries.push_back({c.pcrs[i], static_cast<int64_t>(i) * 100});
        FillPcrList(*f.state, entries, 100);
        EXPECT_EQ(TClockLists(*f.state, f.reader).HasSinglePcrWrap(), c.single);
    }

    TScanFixture f;
    FillPcrList(*f.state, {{100, 0}, {200, 10}, {5, 20}}, 100);
    TClockLists clocks(*f.state, f.reader);
    EXPECT_TRUE(clocks.UnwrapPcrList());
    EXPECT_EQ(f.state->PcrList.Entries[1].Pcr, 200);
    EXPECT_EQ(f.state->PcrList.Entries[2].Pcr, 5 + TClockLists::PcrWrapPeriod);
    EXPECT_TRUE(f.state->PcrList.Entries[2].Wrapped);
    // The entries behind the filled ones stay as they were.
    EXPECT_EQ(f.state->PcrList.Entries[3].Pcr, -1);
    EXPECT_FALSE(f.state->PcrList.Entries[3].Wrapped);
}

TEST(ClockLists, FirstPcrSkipsAnIrregularStart)
{
    const int64_t tenth = 2'700'000;
    TScanFixture f;
    std::vector<Bytes> packets;
    int cc = 0;
    for (int64_t t : {10, 20, 5, 6, 7, 8, 9, 10}) {
        packets.push_back(PcrPacket(0x100, t * tenth, cc++ & 15));
        packets.push_back(NullPacket());
    }
    ASSERT_TRUE(f.OpenPackets(packets));
    TClockLists clocks(*f.state, f.reader);
    int64_t runStart = 0, firstPacket = 0;
    EXPECT_EQ(clocks.FindFirstPcr(0x100, runStart, firstPacket, 1'000, 0), 5 * tenth);
    EXPECT_EQ(runStart, 4);
    EXPECT_EQ(firstPacket, 0);
    EXPECT_EQ(f.Lines(), QStringList{QStringLiteral(
                             "Stream is not starting with a correct PCR timer, timer skipped :00:00:02.000 > 00:00:00.500")});

    TScanFixture regular;
    packets.clear();
    for (int64_t t : {10, 20, 30, 40, 50})
        packets.push_back(PcrPacket(0x100, t * tenth, cc++ & 15));
    packets.push_back(NullPacket());
    ASSERT_TRUE(regular.OpenPackets(packets));
    EXPECT_EQ(TClockLists(*regular.state, regular.reader).FindFirstPcr(0x100, runStart, firstPacket, 1'000, 0),
              10 * tenth);
    EXPECT_EQ(runStart, 0);
    EXPECT_EQ(TClockLists(*regular.state, regular.reader).FindFirstPcr(0x200, runStart, firstPacket, 1'000, 0), -1);
    EXPECT_EQ(firstPacket, -1);
}

// A PCR off the run is damage at either end: a damaged PCR among the first ones is skipped without a new
// start (two time bases on the PCR PID leave the first one's run), and a damaged last PCR is not the last.
TEST(ClockLists, FirstAndLastPcrPassOverADamagedPcr)
{
    const int64_t tenth = 2'700'000;
    struct TCase {
        const char* Name;
        std::vector<int64_t> Pcrs;     // in tenths of a second
        int64_t First;
        int64_t Last;
    };
    const TCase cases[] = {
        {"a damaged second PCR", {10, 90'000, 11, 12, 13, 14, 15}, 10, 15},
        {"two interleaved time bases", {10, 500'000, 11, 500'001, 12, 500'002, 13, 500'003, 14}, 10, 14},
        {"a damaged last PCR", {10, 11, 12, 13, 14, 15, 3}, 10, 15},
        {"a last PCR one step on", {10, 11, 12, 13, 14, 15, 16}, 10, 16},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScanFixture f;
        std::vector<Bytes> packets;
        int cc = 0;
        for (int64_t t : c.Pcrs) {
            packets.push_back(PcrPacket(0x100, t * tenth, cc++ & 15));
            packets.push_back(NullPacket());
        }
        ASSERT_TRUE(f.OpenPackets(packets));
        TClockLists clocks(*f.state, f.reader);
        int64_t runStart = -1, firstPacket = -1, lastPacket = -1;
        EXPECT_EQ(clocks.FindFirstPcr(0x100, runStart, firstPacket, 1'000, 0), c.First * tenth);
        EXPECT_EQ(runStart, 0);
        EXPECT_TRUE(f.Lines().isEmpty()) << f.Lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(clocks.FindLastPcr(0x100, 1'000, &lastPacket), c.Last * tenth);
        // Each PCR packet has a null packet behind it.
        const auto at = std::find(c.Pcrs.rbegin(), c.Pcrs.rend(), c.Last);
        EXPECT_EQ(lastPacket, 2 * (c.Pcrs.rend() - at - 1));
    }
}

TEST(ClockLists, PcrListOfAFileShorterThanTheList)
{
    TScanFixture f;
    std::vector<Bytes> packets;
    for (int i = 0; i < 20; ++i)
        packets.push_back(PcrPacket(0x100, 27'000'000 + i * 1'080'000, i & 15));
    ASSERT_TRUE(f.OpenPackets(packets));
    TClockLists clocks(*f.state, f.reader);
    // The places lie one packet apart; the search still only goes forward and ends at the file's end.
    EXPECT_FALSE(clocks.BuildPcrList(TClockLists::PcrListSamples, 0x100));
    EXPECT_EQ(f.state->PcrList.Count, 19);
    EXPECT_EQ(f.state->PcrList.Entries[1].PacketIndex, 2);
    EXPECT_EQ(f.state->PcrList.Entries[18].PacketIndex, 19);
}

// The capture's own PMT, read with a PMT reader.
bool ReadPmt(TScanFixture& f, int PmtPid, TTSPmtReader& Pmt)
{
    Pmt.SetPID(PmtPid);
    Pmt.SetTSPacketReader(&f.reader);
    Pmt.SetActive(true);
    for (f.reader.GotoFirstPacket(); !f.reader.Eof() && Pmt.PMTEntryCount() == 0; f.reader.NextPacket()) {
    }
    Pmt.SetActive(false);
    Pmt.SetTSPacketReader(nullptr);
    return Pmt.PMTEntryCount() > 0;
}

TEST(ClockLists, VideoPtsListOfAClearAndAScrambledCapture)
{
    {
        TScanFixture f;
        ASSERT_TRUE(f.Open(testsupport::CorpusFile("h264-eac3-dvbsub-1080i.ts")));
        TTSPmtReader pmt;
        ASSERT_TRUE(ReadPmt(f, 0x6E, pmt));
        TClockLists clocks(*f.state, f.reader);
        TVideoPtsSearchResult result;
        clocks.BuildVideoPtsList(TClockLists::VideoPtsListSamples, result, pmt);
        EXPECT_EQ(result.FailedPlaces, 0);
        ASSERT_GT(f.state->VideoPtsList.Count, 10);
        for (int i = 0; i < f.state->VideoPtsList.Count; ++i) {
            const TPTSListEntry& e = f.state->VideoPtsList.Entries[static_cast<size_t>(i)];
            // The video's PTS as the bytes hold them lie within its first and largest PTS.
            EXPECT_GE(e.Pts, 3'474'411'120);
            EXPECT_LE(e.Pts, 3'474'537'120);
            EXPECT_FALSE(e.Scrambled);
        }
        EXPECT_EQ(result.LastPts, f.state->VideoPtsList.Entries[static_cast<size_t>(f.state->VideoPtsList.Count - 1)].Pts);
    }
    {
        TScanFixture f;
        ASSERT_TRUE(f.Open(testsupport::CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts")));
        TTSPmtReader pmt;
        ASSERT_TRUE(ReadPmt(f, 0x6E, pmt));
        TClockLists clocks(*f.state, f.reader);
        TVideoPtsSearchResult result;
        EXPECT_FALSE(clocks.BuildVideoPtsList(TClockLists::VideoPtsListSamples, result, pmt));
        EXPECT_FALSE(result.Ok);
        ASSERT_GT(f.state->VideoPtsList.Count, 0);
        EXPECT_EQ(result.FailedPlaces, f.state->VideoPtsList.Count);
        for (int i = 0; i < f.state->VideoPtsList.Count; ++i) {
            EXPECT_EQ(f.state->VideoPtsList.Entries[static_cast<size_t>(i)].Pts, -1);
            EXPECT_TRUE(f.state->VideoPtsList.Entries[static_cast<size_t>(i)].Scrambled);
        }
    }
}

} // namespace
