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

// After an accurate seek the demuxer hands over the pictures from the I picture before the target, ahead of
// the segment's start: they are reported at their times on the stream's time line like the later ones (the
// player's step back to the previous I picture needs them).
TEST_F(TevaroFrameTypeDetectTest, PicturesBeforeTheSegmentStartAreReportedAtTheirStreamTimes)
{
    GstElement* detect = gst_element_factory_make("tevaroframetypedetect", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    ASSERT_TRUE(detect && sink);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    gst_bin_add_many(GST_BIN(pipeline), detect, sink, nullptr);
    ASSERT_TRUE(gst_element_link(detect, sink));
    std::vector<TReport> reports;
    TevaroFrameTypeDetector(detect)->SetFrameTypeCallback([&](int64_t& Start, int64_t& Stop, TTSVideoFrameType Type) {
        reports.push_back({Start, Stop, Type});
        return GST_FLOW_OK;
    });
    GstPad* src = gst_pad_new("src", GST_PAD_SRC);
    GstPad* detectSink = gst_element_get_static_pad(detect, "sink");
    ASSERT_EQ(gst_pad_link(src, detectSink), GST_PAD_LINK_OK);
    gst_object_unref(detectSink);
    gst_pad_set_active(src, TRUE);
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    gst_pad_push_event(src, gst_event_new_stream_start("video"));
    gst_pad_push_event(src, gst_event_new_caps(GST_CAPS(gst_caps_from_string("video/mpeg, mpegversion=(int)2, systemstream=(boolean)false"))));
    // A segment of a seek to 12 s of a stream whose time line begins 10 s before its timestamps.
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.start = 22 * GST_SECOND;
    segment.time = 12 * GST_SECOND;
    gst_pad_push_event(src, gst_event_new_segment(&segment));
    // An I picture header (picture_coding_type 1), then a P picture header, 40 ms each.
    const auto picture = [&](GstClockTime Pts, uint8_t CodingByte) {
        const uint8_t bytes[] = {0x00, 0x00, 0x01, 0x00, 0x00, CodingByte, 0x00, 0x00};
        GstBuffer* buffer = gst_buffer_new_memdup(bytes, sizeof bytes);
        GST_BUFFER_PTS(buffer) = Pts;
        GST_BUFFER_DURATION(buffer) = 40 * GST_MSECOND;
        return gst_pad_push(src, buffer);
    };
    EXPECT_EQ(picture(21'500 * GST_MSECOND, 0x08), GST_FLOW_OK);
    EXPECT_EQ(picture(22'500 * GST_MSECOND, 0x10), GST_FLOW_OK);
    // Before the stream's time line begins there is no time to tell.
    EXPECT_EQ(picture(9 * GST_SECOND, 0x08), GST_FLOW_OK);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_pad_set_active(src, FALSE);
    gst_object_unref(src);
    gst_object_unref(pipeline);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].Type, vft_I);
    EXPECT_EQ(reports[0].Start, 115'000'000);  // 11.5 s in 100 ns
    EXPECT_EQ(reports[0].Stop, 115'400'000);
    EXPECT_EQ(reports[1].Type, vft_P);
    EXPECT_EQ(reports[1].Start, 125'000'000);
    EXPECT_EQ(reports[2].Start, -1);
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
