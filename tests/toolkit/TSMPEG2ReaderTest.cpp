#include "toolkit/TSMPEG2Reader.h"

#include "VideoTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace videotest;
using testsupport::CorpusFile;
using testsupport::TempDir;

namespace {

// 720 x 576, aspect_ratio_information 3, frame_rate_code 3.
const Bytes SequenceHeader = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0xFF, 0xFF, 0xE0, 0x18};
// Sequence extension: Main profile, Main level (0x48), interlaced.
const Bytes SequenceExtension = {0, 0, 1, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00};
const Bytes Picture = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
const Bytes SliceUnit = {0, 0, 1, 0x01, 0x12, 0x34, 0x56};

void FeedMpeg2(TTSMPEG2Reader& r, const Bytes& es, int64_t index = 0)
{
    r.ProcessPES(es.data(), static_cast<int>(es.size()), 0, static_cast<int>(es.size()), 0, index);
}

} // namespace

TEST(MPEG2Reader, SequenceHeaderAndExtensionGiveTheVideoProperties)
{
    TTSMPEG2Reader r;
    r.SetActive(true);
    std::vector<std::string> names;
    std::vector<int> sizes;
    r.OnNewSequence = [&](TTSMPEG2Reader&, int, int size, const std::string& name) {
        names.push_back(name);
        sizes.push_back(size);
    };
    FeedMpeg2(r, {0x11, 0x22, 0x33}); // before the first picture: skipped
    EXPECT_EQ(r.BytesBeforeSyncMark(), 2);
    FeedMpeg2(r, Cat({SequenceHeader, SequenceExtension, Picture, SliceUnit}));
    // The slice is complete only when the next start code arrives.
    EXPECT_EQ(names, (std::vector<std::string>{"sequence_header_code", "extension_start_code", "picture_start_code"}));
    EXPECT_EQ(sizes, (std::vector<int>{12, 10, 8}));
    FeedMpeg2(r, Cat({Bytes{0, 0, 1, 0xE0, 0, 0}, Picture}));
    EXPECT_EQ(names.at(3), "slice_start_code_01");
    EXPECT_EQ(names.at(4), "system_start_code_28");

    const TTSMPEG2VideoInfo& v = r.MPEG2VideoInfo();
    EXPECT_EQ(v.Resolution_H(), 720);
    EXPECT_EQ(v.Resolution_V(), 576);
    EXPECT_DOUBLE_EQ(v.FramesPerSecond(), 25.0);
    EXPECT_EQ(v.AspectRatio(), "16/9");
    EXPECT_DOUBLE_EQ(v.AspectRatioFloat(), 16.0 / 9.0);
    EXPECT_TRUE(v.Interlaced());
    EXPECT_EQ(r.ProfileLevelText(), "Main@Main");
}

// A unit that never ends fills the collect buffer; the reader must drop it and find the pictures after it.
TEST(MPEG2Reader, RecoversAfterAnOverflow)
{
    TTSMPEG2Reader r;
    r.SetActive(true);
    int pictures = 0, overflows = 0;
    r.OnNewSequence = [&](TTSMPEG2Reader&, int value, int, const std::string&) { pictures += value == 0; };
    r.OnMpeg2BufferOverflowError = [&](TTSMPEG2Reader&, int64_t, int size, int max) {
        ++overflows;
        EXPECT_GT(size, max - 1);
    };
    FeedMpeg2(r, Picture);
    const Bytes junk(500'000, 0x5A);
    for (int i = 0; i < 8; ++i)
        FeedMpeg2(r, junk, i);
    EXPECT_EQ(overflows, 1);
    for (int i = 0; i < 3; ++i)
        FeedMpeg2(r, Cat({Picture, SliceUnit}));
    EXPECT_EQ(pictures, 3); // the picture in front of the junk is lost with it
    EXPECT_TRUE(r.Synched());
}

// Zero bytes may stand before a start code and belong to the unit in front of it; 00 00 or 00 01 without
// the rest of a start code starts nothing; a start code may be split between two PES. Each case: what is
// fed, PES by PES, and the sizes of the units reported.
TEST(MPEG2Reader, UnitsEndWhereTheNextStartCodeBegins)
{
    const Bytes inner = {0, 0, 1, 0x01, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
    const struct {
        const char* Name;
        std::vector<Bytes> Feeds;
        std::vector<int> Sizes;
    } cases[] = {
        {"three zeros before a slice", {Cat({Picture, Bytes{0, 0, 0}, SliceUnit, Picture})}, {11, 7}},
        {"one zero before a picture", {Cat({Picture, SliceUnit, Bytes{0}, Picture})}, {8, 8}},
        {"zero pairs inside a slice", {Cat({Picture, inner, Picture})}, {8, 10}},
        {"a start code across two PES", {Cat({Picture, Bytes{0x55, 0}}), Cat({Bytes{0, 1, 0x02, 0x66}, Picture})}, {9, 5}},
    };
    for (const auto& c : cases) {
        TTSMPEG2Reader r;
        r.SetActive(true);
        std::vector<int> sizes;
        r.OnNewSequence = [&](TTSMPEG2Reader&, int, int size, const std::string&) { sizes.push_back(size); };
        for (const Bytes& es : c.Feeds)
            FeedMpeg2(r, es);
        EXPECT_EQ(sizes, c.Sizes) << c.Name << ": the last picture ends only with the next start code";
        FeedMpeg2(r, Picture);
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(sizes.back(), 8) << c.Name;
    }
}

TEST(MPEG2Reader, BadElementaryRangeIsReportedAndNotRead)
{
    TTSMPEG2Reader r;
    r.SetActive(true);
    int errors = 0;
    r.OnMpeg2BufferError = [&](TTSMPEG2Reader&, int64_t index, int, int) {
        ++errors;
        EXPECT_EQ(index, 77);
    };
    const Bytes es = Picture;
    r.ProcessPES(es.data(), static_cast<int>(es.size()), 4, static_cast<int>(es.size()), 0, 77);
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(r.Synched());
}

// The capture's video against ffprobe's reading of the same elementary stream: properties and pictures.
TEST(MPEG2Reader, CorpusStreamMatchesFfprobe)
{
    TempDir dir;
    const auto ts = CorpusFile("mpeg2-mp2-576i.ts");
    ASSERT_TRUE(DemuxVideo(ts, dir / "v.m2v", "mpeg2video"));
    ASSERT_TRUE(testsupport::RunProgramToFile({"ffprobe", "-v", "error", "-select_streams", "v", "-count_packets",
                                               "-show_entries", "stream=width,height,display_aspect_ratio,profile,level,field_order,r_frame_rate,nb_read_packets",
                                               "-of", "default=nw=1", (dir / "v.m2v").string()},
                                              dir / "probe.txt"));
    std::map<std::string, std::string> probe;
    std::ifstream in(dir / "probe.txt");
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos)
            probe.emplace(line.substr(0, eq), line.substr(eq + 1));

    TTSMPEG2Reader r;
    r.SetActive(true);
    int pictures = 0;
    r.OnNewSequence = [&](TTSMPEG2Reader&, int value, int, const std::string&) { pictures += value == 0; };
    const Bytes es = testsupport::ReadFileBytes(dir / "v.m2v");
    // Pieces of any size: the reader collects across them.
    for (size_t at = 0; at < es.size(); at += 7'001) {
        const size_t n = std::min<size_t>(7'001, es.size() - at);
        r.ProcessPES(es.data() + at, static_cast<int>(n), 0, static_cast<int>(n), 0, 0);
    }
    const TTSMPEG2VideoInfo& v = r.MPEG2VideoInfo();
    EXPECT_EQ(std::to_string(v.Resolution_H()), probe["width"]);
    EXPECT_EQ(std::to_string(v.Resolution_V()), probe["height"]);
    EXPECT_EQ(v.AspectRatio(), probe["display_aspect_ratio"] == "16:9" ? "16/9" : "4/3");
    EXPECT_EQ(probe["r_frame_rate"], "25/1");
    EXPECT_DOUBLE_EQ(v.FramesPerSecond(), 25.0);
    EXPECT_EQ(v.Interlaced(), probe["field_order"] != "progressive");
    EXPECT_EQ(probe["profile"], "Main");
    EXPECT_EQ(std::to_string(v.Level()), probe["level"]);
    // Only the last slice waits for a start code that never comes; every picture header is complete.
    EXPECT_EQ(pictures, std::stoi(probe["nb_read_packets"]));
}
