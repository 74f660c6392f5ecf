#include "repair/RunFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// The audio order chosen for the output reorders the audio entries of the output's PMT, which players
// show in that order.
TEST(OutputTablesTest, ChosenAudioOrderReordersTheOutputPmt)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    testsupport::TempDir dir;
    fs::copy_file(testsupport::CorpusFile("h264-eac3-dvbsub-1080i.ts"), dir / "film.ts");
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(dir / "film.ts"));
    auto& audio = f.State.StreamSlots.AudioStreams;
    ASSERT_EQ(f.State.StreamSlots.AudioStreamCount, 3);
    audio[0].Order = 1;
    audio[1].Order = 2;
    audio[2].Order = 0;
    ASSERT_TRUE(f.Fix(dir / "fixed.ts"));

    ASSERT_TRUE(testsupport::RunProgramToFile({"ffprobe", "-v", "quiet", "-show_entries", "stream=id,codec_type", "-of",
                                               "csv=p=0", (dir / "fixed.ts").string()},
                                              dir / "streams.txt"));
    std::ifstream in(dir / "streams.txt");
    // The streams in the order of the PMT (ffprobe lists them per programme and once more overall).
    std::vector<int> audioPids;
    for (std::string line; std::getline(in, line) && audioPids.size() < 3;)
        if (line.rfind("audio,", 0) == 0)
            audioPids.push_back(std::stoi(line.substr(6), nullptr, 16));
    EXPECT_EQ(audioPids, (std::vector<int>{audio[2].Pid, audio[0].Pid, audio[1].Pid}));
}
