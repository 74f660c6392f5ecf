#include "analysis/CutAreaDetection.h"
#include "timeline/sTimeLine.h"
#include "platform/SettingsCatalogue.h"
#include "toolkit/TimeHelpers.h"

#include "DetailFixture.h"
#include "TimeLineSlices.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using analysistest::SlicesOf;
using testsupport::Bytes;
using testsupport::CorpusFile;
using Change = TCutAreaDetection::TAc3Change;

constexpr int64_t OneSecond = 27'000'000;

TEST(CutAreaDetection, MergeOfShortAc3Changes)
{
    // 6, then 2 eight seconds later, then 6 two minutes later, with a filter of 10 s.
    std::vector<Change> changes{{0, 0, 6}, {8 * 90'000, 10, 2}, {128 * 90'000, 20, 6}};
    EXPECT_TRUE(TCutAreaDetection::MergeAc3Changes(changes, 900'000));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].Channels, 2);
    EXPECT_EQ(changes[0].Pts, 0);
    EXPECT_EQ(changes[1].Channels, 6);

    // Changes far apart are kept; one that repeats the count before it goes.
    std::vector<Change> apart{{0, 0, 2}, {20 * 90'000, 1, 6}, {40 * 90'000, 2, 6}, {60 * 90'000, 3, 2}};
    EXPECT_FALSE(TCutAreaDetection::MergeAc3Changes(apart, 900'000));
    ASSERT_EQ(apart.size(), 3u);
    EXPECT_EQ(apart[2].Pts, 60 * 90'000);

    // A PTS wrap between two changes is no negative distance.
    std::vector<Change> wrap{{PtsModulus - 90'000, 0, 2}, {90'000, 1, 6}};
    EXPECT_TRUE(TCutAreaDetection::MergeAc3Changes(wrap, 900'000));
    ASSERT_EQ(wrap.size(), 1u);
    EXPECT_EQ(wrap[0].Channels, 6);
}

// The first PTS of the AC-3 stream at or after the start of each 3-second stretch, as 27 MHz positions.
struct TAc3CutFixture : TDetailFixture {
    TsTimeLine timeLine;
    TAc3CutFixture() { timeLine.SetMaxPCR(60 * OneSecond); }
};

TEST(CutAreaDetection, Ac3ModeCutsOfJoinedStretches)
{
    testsupport::TempDir dir;
    const auto twoThenSix = dir / "26.ts";
    const auto sixOneTwo = dir / "612.ts";
    ASSERT_TRUE(MakeAc3Recording(dir, {2, 6}, twoThenSix));
    ASSERT_TRUE(MakeAc3Recording(dir, {6, 1, 2}, sixOneTwo));

    // Positions count from the lowest video PTS; ffmpeg starts at 1.4 s, the stretches are 3 s long.
    const int64_t lowest = 126'000;
    const auto near = [](int64_t position, double seconds) {
        return std::llabs(position - static_cast<int64_t>(seconds * OneSecond)) < OneSecond / 5;
    };
    const struct {
        const std::filesystem::path* file;
        int wanted;
        std::vector<std::pair<double, double>> slices;  // seconds; -1 is the end of the time line
    } cases[] = {
        {&twoThenSix, 6, {{3, -1}}},
        {&twoThenSix, 2, {{0, 3}}},
        // Three different counts: only the stretches of the wanted count stay.
        {&sixOneTwo, 6, {{0, 3}}},
        {&sixOneTwo, 1, {{3, 6}}},
        {&sixOneTwo, 2, {{6, -1}}},
    };
    for (const auto& c : cases) {
        TAc3CutFixture f;
        ASSERT_TRUE(f.Open(*c.file));
        f.state.LowestVideoPts = lowest;
        f.settings[QString::fromLatin1(Setting::AudioChangeFilterTime_ms)] = 1000;
        TCutAreaDetection detection(f.state, f.readers);
        EXPECT_TRUE(detection.DetectAC3ModeCuts(f.timeLine, 0x101, c.wanted));
        const auto slices = SlicesOf(f.timeLine);
        ASSERT_EQ(slices.size(), c.slices.size()) << c.file->filename() << " " << c.wanted;
        for (size_t i = 0; i < slices.size(); ++i) {
            EXPECT_TRUE(near(slices[i].first, c.slices[i].first)) << slices[i].first << " wanted " << c.wanted;
            if (c.slices[i].second < 0)
                EXPECT_EQ(slices[i].second, f.timeLine.MaxPCR());
            else
                EXPECT_TRUE(near(slices[i].second, c.slices[i].second)) << slices[i].second << " wanted " << c.wanted;
        }
        EXPECT_TRUE(f.Logged(QStringLiteral("AC3 change cut: ")));
        EXPECT_FALSE(f.readers.TSAC3Reader_Scan.Active());
    }
}

TEST(CutAreaDetection, ScrambledThroughoutGivesNoSlice)
{
    TAc3CutFixture f;
    ASSERT_TRUE(f.Open(CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts")));
    TCutAreaDetection detection(f.state, f.readers);
    EXPECT_FALSE(detection.SearchScrambledAreas(f.timeLine, 0x78));
    EXPECT_EQ(f.timeLine.Slices().Count(), 0);
}

TEST(CutAreaDetection, ScrambledAreaInsideAReadableRecording)
{
    // The clear capture with the scrambled capture's packets 1500 .. 3499 in place of its own.
    testsupport::TempDir dir;
    const Bytes clear = testsupport::ReadFileBytes(CorpusFile("h264-eac3-dvbsub-1080i.ts"));
    const Bytes scrambled = testsupport::ReadFileBytes(CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts"));
    ASSERT_EQ(clear.size(), scrambled.size());
    Bytes spliced = clear;
    std::copy(scrambled.begin() + 1500 * 188, scrambled.begin() + 3500 * 188, spliced.begin() + 1500 * 188);
    const auto file = dir / "spliced.ts";
    testsupport::WriteFileBytes(file, spliced);

    // The video PTS of the last clear PES start before the scrambled stretch and of the first one after it.
    TAc3CutFixture f;
    ASSERT_TRUE(f.Open(file));
    int64_t lowest = -1, before = -1, after = -1;
    for (f.reader.GotoFirstPacket(); !f.reader.Eof(); f.reader.NextPacket()) {
        const TTSPacketHeader& h = f.reader.TSPacketHeader();
        bool s = true, e = false, d = false, p = false;
        int64_t escr, dts, pts;
        if (h.PID() != 0x78 || !h.PayloadStart() ||
            !TTSPacketReader::ReadPESTimestamps(f.reader.CurrentPacket, h, s, e, d, p, escr, dts, pts) || !p)
            continue;
        lowest = lowest < 0 ? pts : std::min(lowest, pts);
        if (f.reader.PacketIndex() < 1500)
            before = pts;
        else if (after < 0)
            after = pts;
    }
    ASSERT_GT(before, 0);
    ASSERT_GT(after, before);
    f.state.LowestVideoPts = lowest;
    f.timeLine.SetMaxPCR((after - lowest) * 300 + 10 * OneSecond);

    TCutAreaDetection detection(f.state, f.readers);
    ASSERT_TRUE(detection.SearchScrambledAreas(f.timeLine, 0x78));
    const auto slices = SlicesOf(f.timeLine);
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0], std::make_pair(int64_t(0), (before - lowest) * 300));
    EXPECT_EQ(slices[1], std::make_pair((after - lowest) * 300, f.timeLine.MaxPCR()));
    EXPECT_EQ(f.timeLine.Slices().GetSlice(1)->Caption(), QStringLiteral("2"));
    EXPECT_TRUE(f.Logged(QStringLiteral("Scramble area cut: 00:00:00.000-")));
}

TEST(CutAreaDetection, VideoChangeCutsKeepThePrevailingAspect)
{
    testsupport::TempDir dir;
    std::string list;
    const char* aspects[] = {"16:9", "4:3", "16:9"};
    for (int i = 0; i < 3; ++i) {
        const auto part = dir / ("part" + std::to_string(i) + ".ts");
        ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", "3", "-c:v",
                                            "mpeg2video", "-aspect", aspects[i], "-f", "mpegts", part.string()}));
        list += "file '" + part.string() + "'\n";
    }
    const auto listFile = dir / "parts.txt";
    testsupport::WriteFileBytes(listFile, Bytes(list.begin(), list.end()));
    const auto file = dir / "aspects.ts";
    ASSERT_TRUE(testsupport::RunFfmpeg(
        {"-f", "concat", "-safe", "0", "-i", listFile.string(), "-c", "copy", "-f", "mpegts", file.string()}));

    TAc3CutFixture f;
    ASSERT_TRUE(f.Open(file));
    f.state.LowestVideoPts = 126'000;
    TCutAreaDetection detection(f.state, f.readers);
    ASSERT_TRUE(detection.DetectVideoChangeCuts(f.timeLine, 0x100, 1, 16.0 / 9.0));
    const auto slices = SlicesOf(f.timeLine);
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0].first, 0);
    EXPECT_NEAR(static_cast<double>(slices[0].second) / OneSecond, 3.0, 0.6);
    EXPECT_NEAR(static_cast<double>(slices[1].first) / OneSecond, 6.0, 0.6);
    EXPECT_EQ(slices[1].second, f.timeLine.MaxPCR());
    EXPECT_FALSE(f.readers.TSMPEG2Reader_Scan.Active());
    EXPECT_EQ(f.readers.TSPesReader_Scan.PID(), 0);

    // An unknown kind does nothing.
    EXPECT_FALSE(detection.DetectVideoChangeCuts(f.timeLine, 0x100, 3, 16.0 / 9.0));
}

} // namespace
