#include "media/TevaroFrameTypeDetect.h"

#include "media/MediaTestSupport.h"
#include "media/VROFrameTypeDetectClass.h"
#include "support/TestSupport.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct TReport {
    int64_t Start;
    int64_t Stop;
    TTSVideoFrameType Type;
};

class TevaroFrameTypeDetectTest : public ::testing::Test {
protected:
    void SetUp() override { mediatest::InitOnce(); }
};

// Runs source ! tsdemux ! parser ! detector ! fakesink and collects the detector's reports.
std::vector<TReport> Reports(const std::string& Capture, const std::string& Parser, const std::string& Extra,
                             guint* Kind = nullptr)
{
    const std::string file = testsupport::CorpusFile(Capture).string();
    GstElement* pipeline = mediatest::Launch("tevarofilesrc location=\"" + file + "\" " + Extra + " ! tsdemux ! " + Parser +
                                             " ! tevaroframetypedetect name=detect ! fakesink");
    GstElement* detect = gst_bin_get_by_name(GST_BIN(pipeline), "detect");
    std::vector<TReport> reports;
    std::mutex lock;
    TevaroFrameTypeDetector(detect)->SetFrameTypeCallback([&](int64_t& Start, int64_t& Stop, TTSVideoFrameType Type) {
        std::lock_guard guard(lock);
        reports.push_back({Start, Stop, Type});
        return GST_FLOW_OK;
    });
    EXPECT_EQ(mediatest::RunToEnd(pipeline), "");
    if (Kind)
        g_object_get(detect, "stream-kind", Kind, nullptr);
    gst_object_unref(detect);
    gst_object_unref(pipeline);
    return reports;
}

// ffprobe's picture types and presentation times (seconds) of the first video stream, in decoding order.
std::vector<std::pair<double, char>> ProbedFrames(const std::string& Capture, const testsupport::TempDir& Dir)
{
    std::vector<std::pair<double, char>> frames;
    const std::string out = (Dir / "frames.csv").string();
    testsupport::RunProgramToFile({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries",
                                   "frame=pts_time,pict_type", "-of", "csv=p=0",
                                   testsupport::CorpusFile(Capture).string()},
                                  out);
    FILE* f = std::fopen(out.c_str(), "r");
    char line[128];
    while (f && std::fgets(line, sizeof line, f)) {
        double t = 0;
        char type = 0;
        if (std::sscanf(line, "%lf,%c", &t, &type) == 2)
            frames.emplace_back(t, type);
    }
    if (f)
        std::fclose(f);
    return frames;
}

// Times of the I pictures relative to the first one, in ms.
std::vector<int64_t> RelativeIFrameTimes(const std::vector<int64_t>& Times)
{
    std::vector<int64_t> relative;
    for (int64_t t : Times)
        relative.push_back(t - Times.front());
    return relative;
}

void ExpectIFramesAsProbed(const std::string& Capture, const std::string& Parser, const std::string& Extra, uint8_t Kind)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    std::vector<int64_t> detected;
    guint kind = 0;
    for (const TReport& r : Reports(Capture, Parser, Extra, &kind)) {
        EXPECT_NE(r.Type, vft_unknown);
        EXPECT_GE(r.Stop, r.Start);
        if (r.Type == vft_I)
            detected.push_back(r.Start / 10'000);
    }
    testsupport::TempDir dir;
    std::vector<int64_t> probed;
    for (const auto& [time, type] : ProbedFrames(Capture, dir))
        if (type == 'I')
            probed.push_back(static_cast<int64_t>(std::llround(time * 1000)));
    ASSERT_FALSE(probed.empty());
    ASSERT_EQ(detected.size(), probed.size());
    // The stream time of the pipeline begins at the recording's first clock value, ffprobe's times are the
    // recording's own: the I pictures lie at the same distances.
    const std::vector<int64_t> a = RelativeIFrameTimes(detected), b = RelativeIFrameTimes(probed);
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 1) << "I picture " << i;
    // The parser was asked for the form the detector scans.
    EXPECT_EQ(kind, Kind);
}

TEST_F(TevaroFrameTypeDetectTest, ReportsTheIPicturesOfH264WhereFfprobeSeesThem)
{
    ExpectIFramesAsProbed("h264-ac3-dvbsub-1080i.ts", "h264parse", "ignore-pids=0x3FD", 1);
}

TEST_F(TevaroFrameTypeDetectTest, ReportsTheIPicturesOfMpeg2WhereFfprobeSeesThem)
{
    ExpectIFramesAsProbed("mpeg2-mp2-576i.ts", "mpegvideoparse", "", 2);
}

} // namespace
