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

// A recording with an AC-3 5.1, an AC-3 2/0, an MP2, an E-AC-3 5.1 and an AC-3 mono stream, set up as the
// analysis leaves it, for a fix run with InsertAC3Frames on.
struct LeadInRun {
    explicit LeadInRun(const fs::path& Source) : fx({{QStringLiteral("InsertAC3Frames"), 1}})
    {
        ok = fx.SetUpFromCapture(Source);
        // What the analysis learns of the audio: kinds, channel modes, stream_ids, the armed AC-3 readers.
        const struct {
            TAudioKind kind;
            const char* mode;
        } audio[] = {{ak_AC3, "5.1"}, {ak_AC3, "2.0"}, {ak_MPEG, ""}, {ak_EAC3, "5.1"}};
        for (int i = 0; i < 4 && ok; ++i) {
            TAudioInfo& a = fx.State.StreamSlots.AudioStreams[static_cast<size_t>(i)];
            a.Kind = audio[i].kind;
            a.ChannelMode = QString::fromLatin1(audio[i].mode);
            a.StreamId = audio[i].kind == ak_MPEG ? 0xC0 : 0xBD;
            fx.State.StreamSlots.AudioReaders[static_cast<size_t>(i)] = {a.Pid, true, IsAc3Kind(a.Kind)};
        }
    }
    TRunFixture fx;
    bool ok = false;
};

fs::path MakeLeadInSource(const TempDir& dir)
{
    const fs::path source = dir / "rec.ts";
    if (!RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=f=440:r=48000",
                    "-filter_complex",
                    "[1:a]asplit=5[s1][s2][s3][s4][s5];[s1]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a51];"
                    "[s2]pan=stereo|c0=c0|c1=c0[a20];[s4]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[e51];"
                    "[s5]pan=mono|c0=c0[a10]",
                    "-map", "0:v", "-map", "[a51]", "-map", "[a20]", "-map", "[s3]", "-map", "[e51]", "-map", "[a10]", "-t",
                    "2", "-c:v", "mpeg2video", "-c:a:0", "ac3", "-c:a:1", "ac3", "-c:a:2", "mp2", "-c:a:3", "eac3", "-c:a:4",
                    "ac3", "-f", "mpegts", "-mpegts_start_pid", "0x100", source.string()}))
        return {};
    return source;
}

} // namespace

// Only the AC-3 5.1 stream gets the two lead-in frames: written before the loop with the PTS 64 and 32 ms before
// the stream's start; the 2/0, MP2, E-AC-3 5.1 and mono streams keep exactly their own frames.
TEST(RunSideOutputs, FixRunStartsEach51StreamWithTwoLeadInFrames)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg missing";
    TempDir dir;
    const fs::path source = MakeLeadInSource(dir);
    ASSERT_FALSE(source.empty());
    std::vector<std::vector<Frame>> original;
    for (int i = 0; i < 5; ++i)
        original.push_back(AudioFrames(source, i));
    ASSERT_FALSE(original[0].empty());
    ASSERT_EQ(original[4].front().layout, "mono");
    ASSERT_EQ(original[3].front().layout, "5.1(side)");

    LeadInRun run(source);
    ASSERT_TRUE(run.ok);
    // Every fix run carries its side outputs: nothing to attach here.
    const fs::path output = dir / "out.ts";
    ASSERT_TRUE(run.fx.Fix(output)) << run.fx.LogText().toStdString();
    EXPECT_EQ(run.fx.LogText().count(QStringLiteral("AC3 5.1 packets (32ms) inserted for PID ")), 2)
        << run.fx.LogText().toStdString();

    const std::vector<Frame> surround = AudioFrames(output, 0);
    ASSERT_EQ(surround.size(), original[0].size() + 2);
    // Both lead-in frames decode as 5.1; their PTS come from the stream's start as the analysis knows it.
    const int64_t start = run.fx.State.PidStatistics[run.fx.State.VideoEntryIndex].FirstPts;
    EXPECT_EQ(surround[0].layout, "5.1(side)");
    EXPECT_EQ(surround[1].layout, "5.1(side)");
    EXPECT_EQ(surround[0].pts, start - 5'760);
    EXPECT_EQ(surround[1].pts, start - 2'880);
    EXPECT_EQ(surround[2].pts, original[0].front().pts);
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        const std::vector<Frame> frames = AudioFrames(output, i);
        ASSERT_EQ(frames.size(), original[static_cast<size_t>(i)].size());
        EXPECT_EQ(frames.front().pts, original[static_cast<size_t>(i)].front().pts);
        EXPECT_EQ(frames.front().layout, original[static_cast<size_t>(i)].front().layout);
    }
    std::string errors;
    EXPECT_TRUE(RunFfmpegCapture({"-err_detect", "crccheck", "-i", output.string(), "-map", "0:a:0", "-f", "null",
                                  "-"},
                                 errors));
    EXPECT_EQ(errors, "");
}

// A 5.1 stream written under another PID gets its lead-in frames under that PID, where the PMT lists it.
TEST(RunSideOutputs, TheLeadInOfARemappedStreamGoesUnderItsNewPid)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg missing";
    TempDir dir;
    const fs::path source = MakeLeadInSource(dir);
    ASSERT_FALSE(source.empty());
    const size_t frames = AudioFrames(source, 0).size();
    LeadInRun run(source);
    ASSERT_TRUE(run.ok);
    const int pid = run.fx.State.StreamSlots.AudioStreams[0].Pid;
    const int found = run.fx.State.FoundPidIndex(pid);
    ASSERT_GE(found, 0);
    run.fx.State.FoundPids[found].RemappedPid = 0x1A0;
    run.fx.State.PidRemappingCount = 1;
    const fs::path output = dir / "out.ts";
    ASSERT_TRUE(run.fx.Fix(output)) << run.fx.LogText().toStdString();
    const std::map<int, TPidDigest> pids = DigestPids(output);
    EXPECT_EQ(pids.count(pid), 0u);
    ASSERT_EQ(pids.count(0x1A0), 1u);
    const std::vector<Frame> surround = AudioFrames(output, 0);
    ASSERT_EQ(surround.size(), frames + 2);
    EXPECT_EQ(surround[0].layout, "5.1(side)");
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
