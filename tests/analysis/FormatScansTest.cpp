#include "analysis/FormatScans.h"
#include "analysis/FormatTexts.h"
#include "platform/SettingsCatalogue.h"

#include "DetailFixture.h"

#include <gtest/gtest.h>

namespace {

using testsupport::CorpusFile;

TEST(FormatScans, PlaceCount)
{
    // Setting, span, window, places.
    const struct {
        std::optional<int> setting;
        int64_t span, window;
        int expected;
    } cases[] = {
        {std::nullopt, 100'000'000, 300'000, 18}, {150, 100'000'000, 300'000, 99}, {5, 100'000'000, 300'000, 5},
        {18, 1'000'000, 300'000, 3},  {18, 500'000, 300'000, 1},              {18, 10, 300'000, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFormatScans::PlaceCount(c.setting, c.span, c.window), c.expected) << c.span;
    EXPECT_EQ(TFormatScans::PlaceStart(1, 3, 1000, 1'000'000, 300'000), 1000 + 233'333 - 100);
    EXPECT_EQ(TFormatScans::PlaceStart(1, 50, 0, 60, 10), 0);
}

TEST(FormatScans, ChooseChannelCount)
{
    // Samples 5.1, 2.0, 5.1, 2.0, 2.0.
    std::array<int, 100> samples{};
    samples[6] = 2;
    samples[2] = 3;
    EXPECT_EQ(TFormatScans::ChooseChannelCount(samples, 1), 2);
    EXPECT_EQ(TFormatScans::ChooseChannelCount(samples, 0), 6);
    samples[2] = 2;  // a tie goes to the higher count
    EXPECT_EQ(TFormatScans::ChooseChannelCount(samples, 1), 6);
    EXPECT_EQ(TFormatScans::ChooseChannelCount(std::array<int, 100>{}, 1), 0);
}

struct VideoCase {
    const char* file;
    int pid;
    bool h264;
    const char* text;
};

TEST(FormatScans, VideoFormatOfTheCaptures)
{
    // Heights are the coded heights that the readers report (1080 lines are coded as 1088).
    const VideoCase cases[] = {
        {"h264-ac3-dvbsub-1080i.ts", 0x3F2, true, "High@4.0\r25 FPS interlaced\r1920 x 1088 (16:9)"},
        {"h264-mp2-1080p.ts", 0x100, true, "Baseline@4.0\r30 FPS progressive\r1920 x 1088 (16:9)"},
        {"mpeg2-mp2-576i.ts", 0x1000, false, "Main@Main\r25 FPS interlaced\r720 x 576 (16:9)"},
    };
    for (const VideoCase& c : cases) {
        TDetailFixture f;
        ASSERT_TRUE(f.Open(CorpusFile(c.file))) << c.file;
        f.settings[QString::fromLatin1(c.h264 ? Setting::H264ARDetectionPreScanCount
                                               : Setting::MPEG2ARDetectionPreScanCount)] = 4;
        TFormatScans scans(f.state, f.readers);
        const int64_t end = f.reader.PacketCount();
        const bool found = c.h264 ? scans.ScanH264VideoFormat(c.pid, end, 0, end / 4)
                                  : scans.ScanMpeg2VideoFormat(c.pid, end, 0, end / 4);
        ASSERT_TRUE(found) << c.file;
        const TVideoInfo& v = f.state.VideoFormat;
        EXPECT_EQ(v.Kind, c.h264 ? 2 : 1);
        QString text;
        TFormatTexts::VideoFormatText(v.Width, v.Height, text, v.Profile, v.Aspect, c.h264 ? v.Level : 0, v.FrameRate,
                                      v.Interlaced);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.file;
        EXPECT_FALSE(f.state.VideoFormatChanges) << c.file;
        EXPECT_FALSE(f.readers.TSPesReader_Scan.Active());
        EXPECT_EQ(f.readers.TSPesReader_Scan.PID(), 0);
    }
}

TEST(FormatScans, ScrambledVideoGivesNoFormat)
{
    TDetailFixture f;
    ASSERT_TRUE(f.Open(CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts")));
    TFormatScans scans(f.state, f.readers);
    const int64_t end = f.reader.PacketCount();
    EXPECT_FALSE(scans.ScanH264VideoFormat(0x78, end, 0, end));
    EXPECT_EQ(f.state.VideoFormat.Kind, 0);
    EXPECT_EQ(f.state.VideoFormat.Aspect, 1.0);
    EXPECT_EQ(f.state.VideoFormat.Level, 1.0);
}

TEST(FormatScans, FirstIFrameOfTheCapture)
{
    TDetailFixture f;
    ASSERT_TRUE(f.Open(CorpusFile("h264-ac3-dvbsub-1080i.ts")));
    TFormatScans scans(f.state, f.readers);
    ASSERT_TRUE(scans.FindFirstIFramePts(0x3F2, true, 25, f.reader.PacketCount()));
    EXPECT_GT(f.state.FirstIFramePts, 0);
    EXPECT_LE(f.state.LowestVideoPts, f.state.FirstIFramePts);
    EXPECT_EQ(f.state.IFrameOffset, f.state.FirstIFramePts - f.state.LowestVideoPts);
    EXPECT_TRUE(f.Logged(QStringLiteral("First I-Frame PTS at ")));
    EXPECT_FALSE(f.readers.TSFrameTypeReader1.Active());
}

TEST(FormatScans, NoIFrameFallsBackToTheFirstVideoPts)
{
    TDetailFixture f;
    ASSERT_TRUE(f.Open(CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts")));
    TPidStatistics& video = *f.state.PidStatistics.Add();
    video.Pid = 0x78;
    video.Video = true;
    video.FirstPts = 900'000;
    TFormatScans scans(f.state, f.readers);
    EXPECT_FALSE(scans.FindFirstIFramePts(0x78, true, 25, f.reader.PacketCount()));
    EXPECT_EQ(f.state.FirstIFramePts, 900'000);
    EXPECT_EQ(f.state.LowestVideoPts, 900'000);
    EXPECT_EQ(f.state.IFrameOffset, 0);
    EXPECT_TRUE(f.Logged(QStringLiteral("First I-Frame not found !!!")));
    EXPECT_TRUE(f.Logged(QStringLiteral("Use instead first I-Frame PTS at 00:00:10.000 [00:00:00.000]")));
}

TEST(FormatScans, Ac3ModeOfAStereoThenSurroundRecording)
{
    testsupport::TempDir dir;
    const auto file = dir / "joined.ts";
    ASSERT_TRUE(MakeAc3Recording(dir, {2, 6, 6}, file));
    for (const int rule : {0, 1}) {
        TDetailFixture f;
        ASSERT_TRUE(f.Open(file));
        f.settings[QString::fromLatin1(Setting::AC3PreferedModeDetection)] = rule;
        f.settings[QString::fromLatin1(Setting::AC3ModeDetectionPreScanCount)] = 6;
        TAudioInfo audio;
        audio.Pid = 0x101;
        TFormatScans scans(f.state, f.readers);
        const int64_t end = f.reader.PacketCount();
        ASSERT_TRUE(scans.PrescanAc3Mode(audio, end, 0, end / 6)) << rule;
        // Two thirds of the recording are 5.1: both rules choose it.
        EXPECT_EQ(audio.ChannelMode, QStringLiteral("5.1")) << rule;
        EXPECT_EQ(audio.Kind, ak_AC3);
        EXPECT_EQ(audio.SampleRate, 48000);
        EXPECT_GT(audio.BitRate, 0);
        EXPECT_EQ(audio.StreamId, 0xBD);
        EXPECT_TRUE(audio.ModeChanges);
        EXPECT_TRUE(f.Logged(QStringLiteral("AC3 2 channels: ")));
        EXPECT_TRUE(f.Logged(QStringLiteral("AC3 6 channels: ")));
        EXPECT_TRUE(f.Logged(QStringLiteral("$0101 2 different AC3 types detected! ")));
        EXPECT_TRUE(f.Logged(QStringLiteral("$0101 selecting AC3 type with mode 5.1")));
        EXPECT_TRUE(f.Logged(rule == 1 ? QStringLiteral("AC3 detection mode: Count")
                                       : QStringLiteral("AC3 detection mode: Prefer 5.1")));
    }
}

} // namespace
