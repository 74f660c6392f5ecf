#include "repair/RunFixture.h"

#include "editing/CutPointAlignment.h"
#include "timeline/sTimeLine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::CorpusFile;
using testsupport::TempDir;

namespace {

struct TDecodedFrame {
    double Pts = 0;
    bool Key = false;
    char Type = '?';
};

// Every decoded video frame of a file in display order, and what the decoder complained about.
std::vector<TDecodedFrame> DecodeFrames(const fs::path& file, std::string& errors)
{
    TempDir dir;
    const fs::path out = dir / "frames.txt", err = dir / "errors.txt";
    const std::string cmd = "ffprobe -v error -select_streams v:0 -show_frames -show_entries frame=pts_time,key_frame,pict_type "
                            "-of csv=p=0 '" + file.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    std::system(cmd.c_str());
    std::vector<TDecodedFrame> frames;
    std::ifstream in(out);
    for (std::string l; std::getline(in, l);) {
        // key_frame,pts_time,pict_type[,side data]
        const size_t a = l.find(','), b = l.find(',', a + 1);
        if (a == std::string::npos || b == std::string::npos || l.compare(a + 1, 3, "N/A") == 0)
            continue;
        frames.push_back({std::stod(l.substr(a + 1, b - a - 1)), l[0] == '1', l[b + 1]});
    }
    std::ifstream e(err);
    errors.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    return frames;
}

struct FrameCutCase {
    const char* Capture;
    double Fps;
    bool Interlaced;
    double In1, Out1, In2, Out2;   // seconds from the start of the time line
};

// The decoder's notes on reference lists that an open group raises when decoding starts at its I picture
// (the capture itself starts that way); anything else means damaged pictures.
std::string WithoutReferenceNotes(const std::string& errors)
{
    static const char* const notes[] = {"mmco: unref short failure", "reference picture missing during reorder",
                                        "Missing reference picture", "co located POCs unavailable",
                                        "Last message repeated"};
    std::istringstream in(errors);
    std::string kept;
    for (std::string l; std::getline(in, l);) {
        bool note = false;
        for (const char* n : notes)
            note = note || l.find(n) != std::string::npos;
        if (!note)
            kept += l + "\n";
    }
    return kept;
}

} // namespace

class FrameAlignedCutTest : public ::testing::TestWithParam<FrameCutCase> {};

TEST_P(FrameAlignedCutTest, EachAreaStartsOnAnIPictureAndTheOutputDecodesClean)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    const FrameCutCase c = GetParam();
    TempDir dir;
    TRunFixture f({{QStringLiteral("IPFrameCutting"), 1}, {QStringLiteral("IPFrameCuttingRemoveBFrames"), 1}});
    ASSERT_TRUE(f.SetUpFromCapture(CorpusFile(c.Capture)));
    f.State.VideoFormat.FrameRate = c.Fps;
    f.State.VideoFormat.Interlaced = c.Interlaced;

    TsTimeLine line;
    line.SetMaxPCR(int64_t(600) * 27'000'000);
    line.Slices().AddSlice(QStringLiteral("1"), std::llround(c.In1 * 27e6), std::llround(c.Out1 * 27e6));
    line.Slices().AddSlice(QStringLiteral("2"), std::llround(c.In2 * 27e6), std::llround(c.Out2 * 27e6));
    TFrameScan& scan = f.Run->RemuxLoop.FrameScan;
    scan.SetRecordingFileName(f.Capture.string());
    scan.SetVideoPid(f.VideoPid);
    scan.SetH264Active(true);
    TCutPointAlignment(f.State, scan).AlignCutPoints(line);
    ASSERT_EQ(2, f.State.CutAreas.Count());
    EXPECT_FALSE(f.LogText().contains(QStringLiteral("alignment problems"))) << f.LogText().toStdString();
    const TCutArea a = f.State.CutAreas[0], b = f.State.CutAreas[1];
    EXPECT_GT(b.InPts, a.OutPts);
    for (const TCutArea& area : {a, b}) {
        const QString in = area.InFrameType.Text();
        EXPECT_TRUE(in.contains(QStringLiteral("IDR")) || in.contains(QStringLiteral("I-SLICE"))) << in.toStdString();
        const QString out = area.OutFrameType.Text();
        EXPECT_FALSE(out.contains(QStringLiteral("B-SLICE"))) << out.toStdString();
        EXPECT_LT(area.InPts, area.OutPts);
    }
    // The gap is closed with one frame duration (a field of interlaced video) between the areas.
    const int64_t d = std::llround(90000.0 / c.Fps / (c.Interlaced ? 2.0 : 1.0));
    EXPECT_EQ(a.OutPts - b.InPts + d, b.Offset);

    const fs::path out = dir / "cut.ts";
    ASSERT_TRUE(f.Fix(out)) << f.LogText().toStdString();
    EXPECT_TRUE(f.LogText().contains(QStringLiteral("Cutting areas (I/P-Frame aligned)")));

    std::string errors, sourceErrors;
    const std::vector<TDecodedFrame> frames = DecodeFrames(out, errors);
    DecodeFrames(f.Capture, sourceErrors);
    EXPECT_EQ("", WithoutReferenceNotes(errors));
    if (errors.find("mmco") != std::string::npos) {
        EXPECT_NE(std::string::npos, sourceErrors.find("mmco")) << errors;
    }
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.front().Key);
    EXPECT_EQ('I', frames.front().Type);
    EXPECT_NEAR(a.InPts / 90000.0, frames.front().Pts, 0.001);
    // The second area begins where the first one's offset puts it: on an I picture as well.
    const double second = static_cast<double>((b.InPts + b.Offset) & ((int64_t(1) << 33) - 1)) / 90000.0;
    bool found = false;
    for (const TDecodedFrame& fr : frames)
        if (std::fabs(fr.Pts - second) < 0.001) {
            found = true;
            EXPECT_EQ('I', fr.Type) << fr.Pts;
        }
    EXPECT_TRUE(found) << second;
    // Nothing shown before either area's first picture: display times never step back across the join.
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GT(frames[i].Pts, frames[i - 1].Pts) << i;
}

INSTANTIATE_TEST_SUITE_P(Corpus, FrameAlignedCutTest,
                         ::testing::Values(FrameCutCase{"h264-ac3-dvbsub-1080i.ts", 25.0, true, 0.6, 1.1, 2.3, 3.0},
                                           FrameCutCase{"h264-mp2-1080p.ts", 30.0, false, 0.3, 3.0, 8.1, 9.6},
                                           // The second cut-in is as near to the I picture that ends the first
                                           // area as to the next one.
                                           FrameCutCase{"h264-ac3-dvbsub-1080i.ts", 25.0, true, 0.7, 1.4, 1.9, 3.0}),
                         [](const auto& info) {
                             return std::string(info.param.Interlaced ? "Interlaced" : "Progressive") + "_" +
                                    std::to_string(info.index);
                         });

namespace {

// The slices of a time line aligned in frame mode on a recording; by default the capture of 1080p at 30
// frames per second, which has I pictures only at 0 s and 8.333 s of its time line.
struct TFrameAlignment {
    TRunFixture Fixture{{{QStringLiteral("IPFrameCutting"), 1}}};
    QStringList Progress;

    bool Align(const std::vector<std::pair<double, double>>& Seconds, const fs::path& Recording = CorpusFile("h264-mp2-1080p.ts"),
               double FrameRate = 30)
    {
        if (!Fixture.SetUpFromCapture(Recording))
            return false;
        Fixture.State.VideoFormat.FrameRate = FrameRate;
        TsTimeLine line;
        line.SetMaxPCR(int64_t(600) * 27'000'000);
        for (const auto& [in, out] : Seconds)
            line.Slices().AddSlice(QString::number(line.Slices().Count() + 1), std::llround(in * 27e6), std::llround(out * 27e6));
        TFrameScan& scan = Fixture.Run->RemuxLoop.FrameScan;
        scan.SetRecordingFileName(Fixture.Capture.string());
        scan.SetVideoPid(Fixture.VideoPid);
        scan.SetH264Active(true);
        TCutPointAlignment alignment(Fixture.State, scan);
        alignment.OnProgress = [this](TCutPointAlignment&, const QString& Text) { Progress << Text; };
        alignment.AlignCutPoints(line);
        return true;
    }
    // Seconds of the time line at a PTS of the capture.
    double OnTimeLine(int64_t Pts) const { return (Pts - Fixture.State.TimeLineStartPts) / 90000.0; }
};

} // namespace

// Each cut-in and cut-out is announced with the slice's number and time; a slice whose windows hold no
// picture keeps its own times, and the person hears one beep for it and reads the problem in the log.
TEST(FrameAlignedCutNoticesTest, EachCutIsAnnouncedAndASliceWithoutPicturesBeeps)
{
    TFrameAlignment a;
    ASSERT_TRUE(a.Align({{0.3, 3.0}, {100.0, 110.0}}));
    EXPECT_EQ(a.Progress, (QStringList{QStringLiteral("Processing CutIn[1] 00:00:00.300"),
                                       QStringLiteral("Processing CutOut[1] 00:00:03.000"),
                                       QStringLiteral("Processing CutIn[2] 00:01:40.000"),
                                       QStringLiteral("Processing CutOut[2] 00:01:50.000")}));
    EXPECT_EQ(a.Fixture.Host.BeepCount(), 1);
    EXPECT_EQ(a.Fixture.LogText().count(QStringLiteral("I/P frame alignment problems")), 1);
    EXPECT_TRUE(a.Fixture.LogText().contains(QStringLiteral("Nearest I-Frame not found (in)!")));
    ASSERT_EQ(a.Fixture.State.CutAreas.Count(), 2);
    EXPECT_NEAR(a.OnTimeLine(a.Fixture.State.CutAreas[1].InPts), 100.0, 0.001);
}

// Without an I picture within 2 s of the cut-in, the area begins on the nearest I picture that lies
// within it, up to 32 s away; where none does (the one before belongs to the area before, the one after lies
// behind the area's end), on the middle picture of the 2 s window, as the areas neither overlap nor run
// backwards, and the person hears the beep and reads the problem in the log.
TEST(FrameAlignedCutNoticesTest, ACutInFarFromAnIPictureBeginsOnTheNearestOneWithinTheArea)
{
    const struct {
        const char* Name;
        std::vector<std::pair<double, double>> Slices;
        double AreaIn;  // the last area's start, seconds of the time line, within a frame
        bool IPicture;
    } cases[] = {
        {"the I picture 3.8 s later", {{4.5, 9.0}}, 8.333, true},
        {"the I picture 4.5 s earlier", {{4.5, 6.5}}, 0, true},
        // The window's middle picture: the capture's clock runs 0.7 s ahead of its pictures.
        {"neither lies within the area", {{0.3, 3.0}, {4.5, 6.5}}, 5.2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFrameAlignment a;
        ASSERT_TRUE(a.Align(c.Slices));
        ASSERT_EQ(a.Fixture.State.CutAreas.Count(), static_cast<int>(c.Slices.size()));
        const TCutArea& area = a.Fixture.State.CutAreas[a.Fixture.State.CutAreas.Count() - 1];
        EXPECT_NEAR(a.OnTimeLine(area.InPts), c.AreaIn, 1 / 30.0);
        const QString type = area.InFrameType.Text();
        EXPECT_EQ(type.contains(QStringLiteral("I-SLICE")) || type.contains(QStringLiteral("IDR")), c.IPicture) << type.toStdString();
        EXPECT_LT(area.InPts, area.OutPts);
        if (c.Slices.size() > 1) {
            EXPECT_GT(area.InPts, a.Fixture.State.CutAreas[0].OutPts);
        }
        EXPECT_EQ(a.Fixture.Host.BeepCount(), c.IPicture ? 0 : 1);
        EXPECT_EQ(a.Fixture.LogText().count(QStringLiteral("I/P frame alignment problems")), c.IPicture ? 0 : 1);
        EXPECT_EQ(a.Fixture.LogText().contains(QStringLiteral("Nearest I-Frame not found (in)!")), !c.IPicture);
    }
}

// At 50 frames per second the frame-scan list of 512 pictures holds 10 s: a wider window read in one piece
// ends before it gets far from the cut-in. With an I picture every 10 s and the areas 0-12 s and 14-30 s,
// the second area begins on the I picture at 20 s (ffprobe's key frame), 6 s after its cut-in.
TEST(FrameAlignedCutNoticesTest, ACutInFarFromAnIPictureReachesItAtFiftyFramesPerSecond)
{
    TempDir dir;
    const fs::path file = dir / "gop10.ts";
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=50", "-f", "lavfi", "-i", "sine", "-t", "40",
                                        "-c:v", "libx264", "-preset", "ultrafast", "-g", "500", "-keyint_min", "500", "-sc_threshold",
                                        "0", "-bf", "0", "-c:a", "mp2", "-f", "mpegts", file.string()}));
    std::string errors;
    std::vector<double> keys;
    for (const TDecodedFrame& f : DecodeFrames(file, errors))
        if (f.Key)
            keys.push_back(f.Pts);
    ASSERT_GE(keys.size(), 3u);
    TFrameAlignment a;
    ASSERT_TRUE(a.Align({{0.0, 12.0}, {14.0, 30.0}}, file, 50));
    ASSERT_EQ(a.Fixture.State.CutAreas.Count(), 2);
    const TCutArea& second = a.Fixture.State.CutAreas[1];
    const QString type = second.InFrameType.Text();
    EXPECT_TRUE(type.contains(QStringLiteral("I-SLICE")) || type.contains(QStringLiteral("IDR"))) << type.toStdString();
    EXPECT_NEAR(second.InPts / 90000.0, keys[2], 0.001);
    EXPECT_NEAR(a.OnTimeLine(second.InPts), 20.0, 0.1);
    EXPECT_EQ(a.Fixture.Host.BeepCount(), 0);
}
