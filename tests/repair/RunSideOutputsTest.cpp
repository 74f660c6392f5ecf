#include "repair/RunSideOutputs.h"

#include "repair/RunFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

struct Frame {
    int64_t pts;
    std::string layout;
};

// ffprobe's frames of one audio stream: PTS and channel layout.
std::vector<Frame> AudioFrames(const fs::path& file, int stream)
{
    TempDir dir;
    EXPECT_TRUE(RunProgramToFile({"ffprobe", "-v", "error", "-select_streams", "a:" + std::to_string(stream),
                                  "-show_entries", "frame=pts,channel_layout", "-of", "csv=p=0", file.string()},
                                 dir / "frames.txt"));
    std::ifstream in(dir / "frames.txt");
    std::vector<Frame> frames;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string pts, layout;
        if (std::getline(fields, pts, ',') && !pts.empty() && std::isdigit(static_cast<unsigned char>(pts[0]))) {
            std::getline(fields, layout, ',');
            frames.push_back({std::stoll(pts), layout});
        }
    }
    return frames;
}

} // namespace

TEST(RunSideOutputs, FixRunStartsEach51StreamWithTwoLeadInFrames)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg missing";
    TempDir dir;
    const fs::path source = dir / "rec.ts";
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                           "sine=f=440:r=48000", "-filter_complex",
                           "[1:a]asplit=3[s1][s2][s3];[s1]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a51];"
                           "[s2]pan=stereo|c0=c0|c1=c0[a20]",
                           "-map", "0:v", "-map", "[a51]", "-map", "[a20]", "-map", "[s3]", "-t", "2", "-c:v",
                           "mpeg2video", "-c:a:0", "ac3", "-c:a:1", "ac3", "-c:a:2", "mp2", "-f", "mpegts",
                           "-mpegts_start_pid", "0x100", source.string()}));
    const auto before = {AudioFrames(source, 0), AudioFrames(source, 1), AudioFrames(source, 2)};
    std::vector<std::vector<Frame>> original(before);
    ASSERT_FALSE(original[0].empty());

    TRunFixture fx({{QStringLiteral("InsertAC3Frames"), 1}});
    ASSERT_TRUE(fx.SetUpFromCapture(source));
    // What the analysis learns of the audio: kinds, channel modes, stream_ids, the armed AC-3 readers.
    const struct {
        uint8_t kind;
        const char* mode;
    } audio[] = {{2, "5.1"}, {2, "2.0"}, {1, ""}};
    for (int i = 0; i < 3; ++i) {
        TAudioInfo& a = fx.State.StreamSlots.AudioStreams[static_cast<size_t>(i)];
        a.Kind = audio[i].kind;
        a.ChannelMode = QString::fromLatin1(audio[i].mode);
        a.StreamId = audio[i].kind == 2 ? 0xBD : 0xC0;
        fx.State.StreamSlots.AudioReaders[static_cast<size_t>(i)] = {a.Pid, true, a.Kind == 2};
    }
    // Every fix run carries its side outputs: nothing to attach here.
    const fs::path output = dir / "out.ts";
    ASSERT_TRUE(fx.Fix(output)) << fx.LogText().toStdString();
    EXPECT_EQ(fx.LogText().count(QStringLiteral("AC3 5.1 packets (32ms) inserted for PID ")), 2)
        << fx.LogText().toStdString();

    const std::vector<Frame> surround = AudioFrames(output, 0);
    const std::vector<Frame> stereo = AudioFrames(output, 1);
    const std::vector<Frame> mp2 = AudioFrames(output, 2);
    ASSERT_GE(surround.size(), 3u);
    // Both lead-in frames decode as 5.1 and sit 64 and 32 ms before the stream's first own frame.
    EXPECT_EQ(surround[0].layout, "5.1(side)");
    EXPECT_EQ(surround[1].layout, "5.1(side)");
    EXPECT_EQ(surround[1].pts - surround[0].pts, 2'880);
    EXPECT_EQ(surround[2].pts - surround[1].pts, 2'880);
    EXPECT_EQ(surround.size(), original[0].size() + 2);
    // None for 2/0 or MP2.
    EXPECT_EQ(stereo.size(), original[1].size());
    EXPECT_EQ(mp2.size(), original[2].size());
    ASSERT_FALSE(stereo.empty());
    EXPECT_EQ(stereo[0].layout, "stereo");
    std::string errors;
    EXPECT_TRUE(RunFfmpegCapture({"-err_detect", "crccheck", "-i", output.string(), "-map", "0:a:0", "-f", "null",
                                  "-"},
                                 errors));
    EXPECT_EQ(errors, "");
}

TEST(RunSideOutputs, FixRunWritesTheReceiverIndexOfItsOutput)
{
    TempDir dir;
    const fs::path source = dir / "rec.ts";
    fs::copy_file(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), source);
    TRunFixture fx({{QStringLiteral("OutputPostprocessing"), 1}});
    ASSERT_TRUE(fx.SetUpFromCapture(source));
    const fs::path output = dir / "out.ts";
    ASSERT_TRUE(fx.Fix(output)) << fx.LogText().toStdString();
    const fs::path ap = dir / "out.ts.ap";
    ASSERT_TRUE(fs::exists(ap)) << fx.LogText().toStdString();
    EXPECT_GT(fs::file_size(ap), 0u);
    // Every entry points at a whole packet of the output.
    const testsupport::Bytes bytes = testsupport::ReadFileBytes(ap);
    ASSERT_EQ(bytes.size() % 16, 0u);
    const auto outputSize = fs::file_size(output);
    for (size_t i = 0; i + 16 <= bytes.size(); i += 16) {
        uint64_t offset = 0;
        for (int b = 0; b < 8; ++b)
            offset = (offset << 8) | bytes[i + b];
        EXPECT_EQ(offset % 188, 0u);
        EXPECT_LT(offset, outputSize);
    }
}
