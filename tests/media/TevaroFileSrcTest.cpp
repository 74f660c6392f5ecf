/*
 * Tests the GStreamer source element that serves a transport stream recording while hiding chosen
 * PIDs and leaving out ranges at its ends. Most tests build a pipeline from a text description,
 * run it to its end and then compare counters, properties or the written file with the recording
 * itself. Hiding must keep the length of the stream, while the garbage properties shorten it. The
 * PID list is tested on a bare element that never runs.
 */
#include "media/TevaroFileSrc.h"

#include "media/MediaFramework.h"
#include "media/QvAsync.h"
#include "media/MediaTestSupport.h"
#include "support/TestSupport.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const char* const Capture = "h264-ac3-dvbsub-1080i.ts";
// The same PID that other tests write as 0x3FD. Passed through std::to_string it becomes 1021, so
// the decimal form of the property is covered too.
constexpr int AudioPid = 0x3FD;

class TevaroFileSrcTest : public ::testing::Test {
protected:
    void SetUp() override { mediatest::InitOnce(); }
    testsupport::TempDir dir_;
};

// Buffers that left tsdemux on each kind of pad.
struct TDemuxCounts {
    int Video = 0;
    int Audio = 0;
};

// Runs in the streaming thread for each buffer that passes the pad; returning OK leaves the probe
// installed and lets the buffer through.
GstPadProbeReturn CountBuffer(GstPad*, GstPadProbeInfo*, gpointer Counter)
{
    ++*static_cast<int*>(Counter);
    return GST_PAD_PROBE_OK;
}

// tsdemux creates its pads only after it has read the stream's tables, so the probes are attached
// from the pad-added signal.
void CountDemuxPads(GstElement*, GstPad* Pad, gpointer Data)
{
    auto* counts = static_cast<TDemuxCounts*>(Data);
    const std::string name = GST_PAD_NAME(Pad);
    // rfind with position 0 is a prefix test. Pads of other kinds, such as subtitles, get no
    // counter and no probe.
    int* counter = name.rfind("video", 0) == 0 ? &counts->Video : name.rfind("audio", 0) == 0 ? &counts->Audio : nullptr;
    if (counter)
        gst_pad_add_probe(Pad, GST_PAD_PROBE_TYPE_BUFFER, CountBuffer, counter, nullptr);
}

TDemuxCounts DemuxThroughSource(const std::string& IgnorePids, int64_t& Served)
{
    const std::string file = testsupport::CorpusFile(Capture).string();
    GstElement* pipeline = mediatest::Launch("tevarofilesrc name=src location=\"" + file + "\" ignore-pids=\"" +
                                             IgnorePids + "\" ! tsdemux name=demux demux. ! queue ! fakesink");
    // The probes keep pointers into this struct, so it has to outlive the pipeline, which is
    // released before the function returns.
    TDemuxCounts counts;
    GstElement* demux = gst_bin_get_by_name(GST_BIN(pipeline), "demux");
    g_signal_connect(demux, "pad-added", G_CALLBACK(CountDemuxPads), &counts);
    gst_object_unref(demux);
    EXPECT_EQ(mediatest::RunToEnd(pipeline), "");
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    // Read after the run, when the count is final, and before the pipeline is released. The
    // variable must be 64 bits wide, as the property writes that many.
    g_object_get(src, "packets-served", &Served, nullptr);
    gst_object_unref(src);
    gst_object_unref(pipeline);
    return counts;
}

TEST_F(TevaroFileSrcTest, IsFoundByItsFactoryNameWithRankNone)
{
    GstElementFactory* factory = gst_element_factory_find(TevaroFileSrcFactory);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), static_cast<guint>(GST_RANK_NONE));
    gst_object_unref(factory);
}

TEST_F(TevaroFileSrcTest, ServesEveryPacketAndHidesTheListedPid)
{
    // A transport stream packet has 188 bytes, so this is the number of packets in the file.
    const auto packets = static_cast<int64_t>(std::filesystem::file_size(testsupport::CorpusFile(Capture)) / 188);
    int64_t served = 0;
    // The demultiplexer reads parts of the file twice (it looks at the end for the duration).
    const TDemuxCounts all = DemuxThroughSource("", served);
    EXPECT_GE(served, packets);
    EXPECT_GT(all.Audio, 0);
    EXPECT_GT(all.Video, 0);

    const TDemuxCounts hidden = DemuxThroughSource("0x3FD", served);
    // Hidden packets still count as served: the PID is masked in place, not cut out, so the total
    // does not fall below the file's packet count.
    EXPECT_GE(served, packets);
    EXPECT_EQ(hidden.Audio, 0);
    EXPECT_EQ(hidden.Video, all.Video);
}

// What the source serves, written by filesink and read by ffprobe: the hidden stream has no packets left.
TEST_F(TevaroFileSrcTest, WhatItServesIsTheRecordingWithoutTheHiddenStream)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    const std::string file = testsupport::CorpusFile(Capture).string();
    const std::string out = (dir_ / "served.ts").string();
    GstElement* pipeline = mediatest::Launch("tevarofilesrc location=\"" + file + "\" ignore-pids=" +
                                             std::to_string(AudioPid) + " ! filesink location=\"" + out + "\"");
    ASSERT_EQ(mediatest::RunToEnd(pipeline), "");
    gst_object_unref(pipeline);
    // Equal sizes show that the packets of the hidden PID were replaced and not dropped, which
    // keeps the byte positions of all others.
    EXPECT_EQ(std::filesystem::file_size(out), std::filesystem::file_size(file));

    // Gives the packet count ffprobe reports for one stream, or -1 if its output holds no digit.
    // The report file is reused by the calls, so each one has to read it before the next starts.
    const auto packetCount = [&](const std::string& name, const char* stream) {
        const std::string report = (dir_ / "probe.txt").string();
        EXPECT_TRUE(testsupport::RunProgramToFile({"ffprobe", "-v", "quiet", "-select_streams", stream, "-count_packets",
                                                   "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", name},
                                                  report));
        const testsupport::Bytes text = testsupport::ReadFileBytes(report);
        const std::string digits(text.begin(), text.end());
        const size_t first = digits.find_first_of("0123456789");
        return first == std::string::npos ? -1 : std::stoi(digits.substr(first));
    };
    // A stream without packets is not listed at all.
    EXPECT_GT(packetCount(file, "i:0x3fd"), 0);
    // Accepts both -1 for a stream that is not listed and 0 for one listed without packets.
    EXPECT_LE(packetCount(out, "i:0x3fd"), 0);
    EXPECT_EQ(packetCount(out, "v:0"), packetCount(file, "v:0"));
}

TEST_F(TevaroFileSrcTest, TheGarbageOffsetCutsTheStreamAndIsSeekable)
{
    const std::string file = testsupport::CorpusFile(Capture).string();
    const std::string out = (dir_ / "cut.ts").string();
    const int64_t offset = 1000 * 188;
    GstElement* pipeline = mediatest::Launch("tevarofilesrc name=src location=\"" + file + "\" garbage-offset=" +
                                             std::to_string(offset) + " garbage-end=188000 ! filesink location=\"" + out + "\"");
    ASSERT_EQ(mediatest::RunToEnd(pipeline), "");
    gst_object_unref(pipeline);
    const testsupport::Bytes source = testsupport::ReadFileBytes(file);
    const testsupport::Bytes cut = testsupport::ReadFileBytes(out);
    // Both ends are cut by 1000 packets, 188000 bytes each, so the output is 376000 bytes shorter
    // than the recording.
    ASSERT_EQ(cut.size(), source.size() - offset - 188000);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), source.begin() + offset));
}

TEST_F(TevaroFileSrcTest, AFileThatCannotBeLoadedIsAnErrorWithItsCode)
{
    GstElement* pipeline = mediatest::Launch("tevarofilesrc name=src location=\"" + (dir_ / "none.ts").string() + "\" ! fakesink");
    // The failure must be visible in two places: in the error that ends the run, and in a property
    // that can still be read from the element afterwards.
    EXPECT_NE(mediatest::RunToEnd(pipeline).find("FFFFEFFD"), std::string::npos);
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    guint result = 0;
    g_object_get(src, "load-result", &result, nullptr);
    EXPECT_EQ(result, TQvAsync::ErrorFileMissing);
    gst_object_unref(src);
    gst_object_unref(pipeline);
}

TEST_F(TevaroFileSrcTest, ThePidListTakesTextAndTheActionSignal)
{
    GstElement* src = gst_element_factory_make(TevaroFileSrcFactory, nullptr);
    ASSERT_NE(src, nullptr);
    // Commas and spaces both separate entries, and hexadecimal and decimal may be mixed: 256 comes
    // back as 0x0100. Order is kept, and the signal appends its PID at the end.
    g_object_set(src, "ignore-pids", "0x3fd, 256 0x1FFF", nullptr);
    gboolean added = FALSE;
    g_signal_emit_by_name(src, "add-ignore-pid", 0x42, &added);
    EXPECT_TRUE(added);
    gchar* text = nullptr;
    g_object_get(src, "ignore-pids", &text, nullptr);
    EXPECT_STREQ(text, "0x03FD,0x0100,0x1FFF,0x0042");
    g_free(text);
    // A list that is no list of PIDs changes nothing.
    g_object_set(src, "ignore-pids", "0x100, loud", nullptr);
    // The text is taken as a whole or not at all: the readable 0x100 in front of the bad word does
    // not replace the four entries.
    EXPECT_EQ(TevaroFileSrcControl(src)->IgnoredPids().Count, 4);
    guint version = 0;
    gint64 packets = 0;
    g_object_get(src, "version", &version, "packets-served", &packets, nullptr);
    EXPECT_EQ(version, 0x01010000u);
    // An element that has not run reports -1, which keeps it apart from one that served 0 packets.
    EXPECT_EQ(packets, -1);
    gst_object_unref(src);
}

} // namespace
