#include "editing/FrameScan.h"

#include "analysis/RecordingState.h"
#include "shell/HeadlessHost.h"
#include "support/TestSupport.h"
#include "toolkit/TSH264Reader.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::CorpusFile;
using testsupport::TempDir;

namespace {

std::vector<std::string> ProgramLines(const std::vector<std::string>& argv)
{
    TempDir dir;
    const fs::path out = dir / "out.txt";
    testsupport::RunProgramToFile(argv, out);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.push_back(l);
    return lines;
}

int VideoPidOf(const fs::path& file)
{
    const auto lines = ProgramLines({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries", "stream=id",
                                     "-of", "csv=p=0", file.string()});
    return lines.empty() ? -1 : static_cast<int>(std::stol(lines[0], nullptr, 16));
}

// PTS (90 kHz) of the key-frame packets.
std::set<int64_t> KeyFramePts(const fs::path& file)
{
    std::set<int64_t> pts;
    for (const std::string& l : ProgramLines({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries",
                                              "packet=pts,flags", "-of", "csv=p=0", file.string()}))
        if (l.find(",K") != std::string::npos && l.rfind("N/A", 0) != 0)
            pts.insert(std::stoll(l.substr(0, l.find(','))));
    return pts;
}

// The picture types of the first group of pictures in display order ("IBBPBB..."), from ffprobe's frames.
std::string FirstGopInDisplayOrder(const fs::path& file)
{
    std::string types;
    for (const std::string& l : ProgramLines({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries",
                                              "frame=pict_type", "-of", "csv=p=0", file.string()}))
        types += l.substr(0, 1);
    const size_t first = types.find('I');
    if (first == std::string::npos)
        return {};
    const size_t next = types.find('I', first + 1);
    return types.substr(first, next == std::string::npos ? std::string::npos : next - first);
}

// Pictures coded from the first key frame up to the next one: ffprobe's packets in file order.
size_t FirstGopInCodingOrder(const fs::path& file)
{
    std::vector<bool> keys;
    for (const std::string& l : ProgramLines({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries",
                                              "packet=pos,flags", "-of", "csv=p=0", file.string()}))
        // Lines of side data carry no position.
        if (l.rfind("N/A", 0) != 0)
            keys.push_back(l.find('K') != std::string::npos);
    const auto first = std::find(keys.begin(), keys.end(), true);
    if (first == keys.end())
        return 0;
    const auto next = std::find(first + 1, keys.end(), true);
    return next == keys.end() ? 0 : static_cast<size_t>(next - first);
}

// What the analysis's H.264 reader knows after the first sequence parameter set.
TH264SPSParameters FirstSps(const fs::path& file, int pid)
{
    TTSPacketReader reader;
    TTSPesReader pes;
    TTSH264Reader h264;
    pes.SetTSPacketReader(&reader);
    pes.SetPID(pid);
    h264.SetTSPesReader(&pes);
    bool seen = false;
    h264.OnSequenceParameterSet = [&](TTSH264Reader&, int64_t) { seen = true; };
    reader.SetFileName(file.string());
    reader.SetActive(true);
    pes.SetActive(true);
    h264.SetActive(true);
    while (!reader.Eof() && !seen)
        reader.NextPacket();
    TH264SPSParameters sps = h264.SPSParameters();
    h264.SetTSPesReader(nullptr);
    return sps;
}

struct ScanFixture {
    THeadlessHost Host{nullptr};
    TRecordingState State{Host, [](const QString&) -> std::optional<int> { return std::nullopt; }};
    TFrameScan Scan{State};
};

int Count(const std::string& s, char c)
{
    return static_cast<int>(std::count(s.begin(), s.end(), c));
}

} // namespace

// ---- The frame-type list from the recording -----------------------------------------------------------------

struct FrameTypeCase {
    const char* Capture;
    bool H264;
    double Fps;
};

class FrameTypeScanTest : public ::testing::TestWithParam<FrameTypeCase> {};

TEST_P(FrameTypeScanTest, FirstGopIsLoggedWithThePicturesFfprobeShows)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    const FrameTypeCase c = GetParam();
    const fs::path file = CorpusFile(c.Capture);
    const int pid = VideoPidOf(file);
    ASSERT_GT(pid, 0);
    ScanFixture f;
    f.State.VideoFormat.FrameRate = c.Fps;
    f.Scan.SetRecordingFileName(file.string());
    if (c.H264)
        f.Scan.LoadSPSParameters(FirstSps(file, pid));
    f.Scan.ScanFrameTypes(pid, c.H264, 200, 200'000, 0);
    ASSERT_GT(f.Scan.FrameTypeCount, 10);
    EXPECT_LE(f.Scan.FrameTypeCount, 200);
    // Open groups: the I picture is followed by B pictures that lean on the group before it.
    EXPECT_FALSE(f.Scan.HasCompleteFirstGop());

    f.Scan.LogFirstGop();
    const QStringList lines = f.Host.Log().Lines().filter(QStringLiteral("First GOP = "));
    ASSERT_EQ(1, lines.size());
    // "First GOP = <n> frames : I<o> P<o> B<o> ..."
    const std::string line = lines[0].toStdString();
    const std::string gop = FirstGopInDisplayOrder(file);
    const std::string listed = line.substr(line.find(" : ") + 3);
    std::string letters;
    std::istringstream words(listed);
    for (std::string w; words >> w;)
        letters += w.substr(0, 1);
    // Counted in coding order, so the B pictures shown before the I belong to its group.
    const size_t coded = FirstGopInCodingOrder(file);
    EXPECT_EQ(QStringLiteral("First GOP = %1 frames : ").arg(coded).toStdString(), line.substr(0, line.find(" : ") + 3));
    EXPECT_EQ(coded, letters.size());
    EXPECT_EQ('I', letters[0]);
    EXPECT_EQ('B', letters[1]);
    EXPECT_EQ(1, Count(letters, 'I'));
    EXPECT_EQ(Count(gop, 'P'), Count(letters, 'P'));
}

INSTANTIATE_TEST_SUITE_P(Corpus, FrameTypeScanTest,
                         ::testing::Values(FrameTypeCase{"mpeg2-mp2-576i.ts", false, 25.0},
                                           FrameTypeCase{"h264-ac3-dvbsub-1080i.ts", true, 25.0}),
                         [](const auto& info) { return std::string(info.param.H264 ? "H264" : "Mpeg2"); });

TEST(FrameTypeScanTest, H264IPicturesAreTheKeyFramesOfTheRecording)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    for (const char* name : {"h264-mp2-1080p.ts", "h264-ac3-dvbsub-1080i.ts"}) {
        const fs::path file = CorpusFile(name);
        const int pid = VideoPidOf(file);
        ScanFixture f;
        f.State.VideoFormat.FrameRate = 25.0;
        f.Scan.SetRecordingFileName(file.string());
        f.Scan.LoadSPSParameters(FirstSps(file, pid));
        f.Scan.ScanFrameTypes(pid, true, 0, 1'000'000, 0);
        std::set<int64_t> iPts;
        std::set<int64_t> all;
        for (int i = 0; i < f.Scan.FrameTypeCount; ++i) {
            const TiFrameListEntry& e = f.Scan.FrameTypeList[static_cast<size_t>(i)];
            all.insert(e.Pts);
            if (e.FrameType == vft_I)
                iPts.insert(e.Pts);
            if (i > 0) {
                EXPECT_GE(e.PacketIndex, f.Scan.FrameTypeList[static_cast<size_t>(i - 1)].PacketIndex) << name;
            }
        }
        // One entry per picture: the second field of a picture is not listed again.
        EXPECT_EQ(all.size(), static_cast<size_t>(f.Scan.FrameTypeCount)) << name;
        std::set<int64_t> keys = KeyFramePts(file);
        // The last picture of the file completes no PES and is not classified.
        EXPECT_FALSE(iPts.empty()) << name;
        for (int64_t p : iPts)
            EXPECT_TRUE(keys.count(p)) << name << " I picture at " << p;
        for (int64_t p : keys)
            if (p < *all.rbegin()) {
                EXPECT_TRUE(iPts.count(p)) << name << " key frame at " << p;
            }
    }
}

TEST(FrameTypeScanTest, ScanStopsAtItsWindowAndAtMaxFrames)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    const fs::path file = CorpusFile("mpeg2-mp2-576i.ts");
    ScanFixture f;
    f.State.VideoFormat.FrameRate = 25.0;
    f.Scan.SetRecordingFileName(file.string());
    const int video = VideoPidOf(file);
    f.Scan.ScanFrameTypes(video, false, 0, 1'000'000, 0);
    const int all = f.Scan.FrameTypeCount;
    ASSERT_GT(all, 40);
    f.Scan.ScanFrameTypes(video, false, 20, 1'000'000, 0);
    EXPECT_EQ(20, f.Scan.FrameTypeCount);
    // From the middle on, over a few packets only.
    const int64_t middle = f.Scan.FrameTypeList[10].PacketIndex;
    f.Scan.ScanFrameTypes(video, false, 0, 2'000, middle);
    EXPECT_GT(f.Scan.FrameTypeCount, 0);
    EXPECT_LT(f.Scan.FrameTypeCount, all);
    for (int i = 0; i < f.Scan.FrameTypeCount; ++i)
        EXPECT_GE(f.Scan.FrameTypeList[static_cast<size_t>(i)].PacketIndex, middle);
}

TEST(FrameTypeScanTest, MissingRecordingIsReportedAndLeavesAnEmptyList)
{
    TempDir dir;
    ScanFixture f;
    f.Scan.SetRecordingFileName((dir / "missing.ts").string());
    f.Scan.ScanFrameTypes(0x100, true, 200, 200'000, 0);
    EXPECT_EQ(0, f.Scan.FrameTypeCount);
    ASSERT_FALSE(f.Host.Messages().empty());
    EXPECT_TRUE(f.Host.Messages().back().first.startsWith(QStringLiteral("Error opening ")));
}

// ---- The first group of pictures ----------------------------------------------------------------------------

TEST(FirstGopTest, ListOfIPBBPBBIIsCompleteAndLoggedWithSevenPictures)
{
    ScanFixture f;
    f.Scan.ClearFrameTypeList();
    const std::vector<std::pair<uint8_t, int>> pictures{{vft_B, 9}, {vft_I, 2}, {vft_P, 5}, {vft_B, 3}, {vft_B, 4},
                                                        {vft_P, 8}, {vft_B, 6}, {vft_B, 7}, {vft_I, 2}};
    for (size_t i = 0; i < pictures.size(); ++i)
        f.Scan.AppendMpeg2Frame(pictures[i].first, pictures[i].second, static_cast<int64_t>(i), 0);
    EXPECT_TRUE(f.Scan.HasCompleteFirstGop());
    f.Scan.LogFirstGop();
    EXPECT_TRUE(f.Host.Log().Lines().contains(QStringLiteral("First GOP = 7 frames : I2 P5 B3 B4 P8 B6 B7 ")));
}

TEST(FirstGopTest, IncompleteListsAreToldApart)
{
    struct Case {
        std::vector<uint8_t> Types;
        bool Complete;
    };
    const std::vector<Case> cases{
        {{vft_I, vft_P, vft_B, vft_B, vft_I}, true},
        {{vft_I, vft_B, vft_B, vft_P, vft_I}, false},   // no P right after the I
        {{vft_I, vft_P, vft_B, vft_B, vft_P}, false},   // no second I
        {{vft_I, vft_P, vft_I}, false},                 // the I too near the end
        {{}, false},
    };
    for (const Case& c : cases) {
        ScanFixture f;
        f.Scan.ClearFrameTypeList();
        for (size_t i = 0; i < c.Types.size(); ++i)
            f.Scan.AppendMpeg2Frame(c.Types[i], static_cast<int>(i), static_cast<int64_t>(i), 0);
        EXPECT_EQ(c.Complete, f.Scan.HasCompleteFirstGop()) << c.Types.size();
        f.Scan.LogFirstGop();
        const bool logged = !f.Host.Log().Lines().filter(QStringLiteral("First GOP")).isEmpty();
        EXPECT_EQ(c.Types.size() >= 3 && c.Types.back() == vft_I, logged);
    }
}

TEST(FirstGopTest, SecondFieldOfAPictureIsNotListedAgain)
{
    ScanFixture f;
    f.Scan.ClearFrameTypeList();
    f.Scan.AppendH264Frame(vft_I, 0, 0, 100, 9000);
    f.Scan.AppendH264Frame(vft_I, 0, 1, 100, 9000);
    f.Scan.AppendH264Frame(vft_P, 1, 4, 140, 12600);
    EXPECT_EQ(2, f.Scan.FrameTypeCount);
    EXPECT_EQ(vft_P, f.Scan.FrameTypeList[1].FrameType);
    EXPECT_EQ(4, f.Scan.FrameTypeList[1].Order);
    EXPECT_EQ(1, f.Scan.FrameTypeList[1].FrameNr);
}
