#include "repair/RunFixture.h"
#include "repair/ErrorAreas.h"

#include "editing/CutPointAlignment.h"
#include "timeline/sTimeLine.h"
#include "toolkit/OutputFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::CorpusFile;
using testsupport::FolderNames;
using testsupport::TempDir;

namespace {

fs::path CopyCapture(const TempDir& dir, const std::string& name)
{
    const fs::path copy = dir / name;
    fs::copy_file(CorpusFile(name), copy);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    return copy;
}

// ffprobe's complaints without those of the video decoder.
std::string ContainerErrors(const fs::path& file)
{
    std::istringstream in(FfprobeErrors(file));
    std::string kept;
    for (std::string l; std::getline(in, l);)
        if (l.rfind("[h264", 0) != 0 && l.find("Last message repeated") == std::string::npos)
            kept += l + "\n";
    return kept;
}

int PidOf(const testsupport::Bytes& b, size_t index)
{
    return ((b[index * 188 + 1] & 0x1F) << 8) | b[index * 188 + 2];
}

} // namespace

// ---- Every capture through a fix run -------------------------------------------------------------------------

class FixRunCaptureTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FixRunCaptureTest, OutputKeepsStreamsAndPayloadsAndTheSourceStaysUntouched)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TempDir dir;
    const fs::path source = CopyCapture(dir, GetParam());
    const uint64_t before = FileHash(source);
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(source));
    const fs::path out = dir / "out_fixed.ts";
    ASSERT_TRUE(f.Fix(out)) << f.LogText().toStdString();
    ASSERT_TRUE(fs::exists(out));
    for (const auto& e : fs::directory_iterator(dir.Path()))
        EXPECT_EQ(TOutputFile::TemporaryOwner(e.path().string()), 0) << e.path() << " is left";
    EXPECT_EQ(before, FileHash(source));

    // The streams of the programme that went out (a capture may list streams it does not carry).
    EXPECT_EQ(FfprobeStreams(source, f.State), FfprobeStreams(out, f.State));
    if (FfprobeErrors(source).empty()) {
        EXPECT_EQ("", FfprobeErrors(out));
    }

    // Every stream PID keeps each packet, byte for byte behind the header (no clock was shifted).
    const auto in = DigestPids(source);
    const auto outDigest = DigestPids(out);
    for (const TStreamTiming& t : f.State.StreamTimings) {
        ASSERT_TRUE(outDigest.count(t.Pid)) << "PID " << t.Pid;
        const bool damaged = GetParam().find("damaged") != std::string::npos;
        if (!damaged) {
            EXPECT_EQ(in.at(t.Pid).Packets, outDigest.at(t.Pid).Packets) << "PID " << t.Pid;
            EXPECT_EQ(in.at(t.Pid).Hash, outDigest.at(t.Pid).Hash) << "PID " << t.Pid;
        }
    }
    EXPECT_EQ(1, outDigest.at(0).Packets > 0);
    EXPECT_TRUE(f.LogText().contains(QStringLiteral("ERRORS : ")));
    EXPECT_EQ(f.Run->RemuxLoop.Run.OutputSize, static_cast<int64_t>(fs::file_size(out)));
}

INSTANTIATE_TEST_SUITE_P(Corpus, FixRunCaptureTest,
                         ::testing::Values("mpeg2-mp2-576i.ts", "h264-eac3-dvbsub-1080i.ts", "h264-ac3-dvbsub-1080i.ts",
                                           "h264-mp2-1080p.ts", "teletext-fr.ts", "dvbt-damaged-mp2-eit.ts"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// ---- Damage ---------------------------------------------------------------------------------------------------

TEST(FixRunDamageTest, DamagedCaptureLosesItsErrorPacketsAndDecodesClean)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TempDir dir;
    const fs::path source = CopyCapture(dir, "dvbt-damaged-mp2-eit.ts");
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(source));
    const fs::path out = dir / "out.ts";
    ASSERT_TRUE(f.Fix(out));
    const testsupport::Bytes b = testsupport::ReadFileBytes(out);
    for (size_t i = 0; i + 1 < b.size() / 188; ++i) {
        EXPECT_EQ(0x47, b[i * 188]);
        EXPECT_EQ(0, b[i * 188 + 1] & 0x80) << "transport_error_indicator in output packet " << i;
    }
    EXPECT_GT(f.Run->RemuxLoop.Run.InvalidPackets, 0);
    EXPECT_GT(f.Run->RemuxLoop.Run.Discontinuities, 0);
    EXPECT_EQ("", FfprobeErrors(out));
}

TEST(FixRunDamageTest, InjectedErrorsAreRemovedAndCounted)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TempDir dir;
    const fs::path source = CopyCapture(dir, "h264-mp2-1080p.ts");
    TRunFixture probe;
    ASSERT_TRUE(probe.SetUpFromCapture(source));
    const int video = probe.VideoPid;
    testsupport::Bytes b = testsupport::ReadFileBytes(source);
    const size_t count = b.size() / 188;
    // Five video packets with transport_error_indicator, one destroyed sync byte, three audio packets gone.
    std::vector<size_t> tei;
    for (size_t i = 2000; i < count && tei.size() < 5; i += 37)
        if (PidOf(b, i) == video)
            tei.push_back(i);
    for (size_t i : tei)
        b[i * 188 + 1] |= 0x80;
    size_t sync = 4000;
    while (PidOf(b, sync) != video)
        ++sync;
    b[sync * 188] = 0x00;
    int removed = 0;
    for (size_t i = count - 2000; i < count && removed < 3; ++i)
        if (PidOf(b, i) != video && PidOf(b, i) != 0 && PidOf(b, i) != probe.PmtPid && PidOf(b, i) != 0x1FFF) {
            b.erase(b.begin() + static_cast<long>(i * 188), b.begin() + static_cast<long>(i * 188 + 188));
            ++removed;
            break;
        }
    testsupport::WriteFileBytes(source, b);

    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(source));
    const fs::path out = dir / "out.ts";
    ASSERT_TRUE(f.Fix(out));
    const TRemuxRunState& run = f.Run->RemuxLoop.Run;
    EXPECT_EQ(6, run.InvalidPackets);
    const auto& stats = f.State.PidStatistics[f.State.VideoEntryIndex];
    // Each invalid video packet is two errors of its PID: the reader's report and the loop's drop. A packet
    // without its sync byte has no PID to blame: it counts among the other errors.
    EXPECT_EQ(10, stats.Errors);
    EXPECT_GE(run.OtherErrors, 1);
    EXPECT_GE(run.Discontinuities, 1);
    EXPECT_TRUE(f.LogText().contains(QStringLiteral("Discarded invalid pakets : 6")));
    const auto in = DigestPids(source), o = DigestPids(out);
    // The sync-damaged packet is not counted by its sync byte; the TEI packets are.
    EXPECT_EQ(in.at(video).Packets - 5, o.at(video).Packets);
    const testsupport::Bytes ob = testsupport::ReadFileBytes(out);
    for (size_t i = 0; i < ob.size() / 188; ++i)
        ASSERT_EQ(0, ob[i * 188 + 1] & 0x80);
    EXPECT_EQ("", FfprobeErrors(out));
}

// The error areas of a check (positions in the source) and of a fix (positions in the written file) of the
// same recording name the same places: the fix writes the whole recording, so a place is where it was.
TEST(FixRunDamageTest, ErrorAreasOfACheckAndAFixAgree)
{
    TempDir dir;
    const fs::path source = CopyCapture(dir, "h264-mp2-1080p.ts");
    TRunFixture probe;
    ASSERT_TRUE(probe.SetUpFromCapture(source));
    testsupport::Bytes b = testsupport::ReadFileBytes(source);
    const size_t count = b.size() / 188;
    // Broken PES lengths in two stretches of video packets that start a PES packet.
    size_t broken = 0;
    for (size_t i = count / 4; i < count && broken < 12; ++i) {
        const size_t at = i * 188;
        if (PidOf(b, i) != probe.VideoPid || !(b[at + 1] & 0x40) || (b[at + 3] & 0x30) != 0x10)
            continue;
        if (b[at + 4] != 0 || b[at + 5] != 0 || b[at + 6] != 1)
            continue;
        b[at + 8] = 0x01;
        b[at + 9] = 0x01;
        ++broken;
        if (broken == 6)
            i += count / 3;
    }
    ASSERT_EQ(broken, 12u);
    testsupport::WriteFileBytes(source, b);

    auto areas = [](TRunFixture& f, bool check) {
        TErrorAreas built(f.State);
        built.BuildErrorAreas(check);
        return built.ProblemReportLines();
    };
    TRunFixture checked;
    ASSERT_TRUE(checked.SetUpFromCapture(source));
    ASSERT_TRUE(checked.Check());
    const QStringList checkAreas = areas(checked, true);
    TRunFixture fixed;
    ASSERT_TRUE(fixed.SetUpFromCapture(source));
    ASSERT_TRUE(fixed.Fix(dir / "out.ts"));
    const QStringList fixAreas = areas(fixed, false);
    ASSERT_FALSE(checkAreas.isEmpty()) << qPrintable(checked.LogText().right(2000));
    EXPECT_EQ(fixAreas.join(QLatin1Char('|')).toStdString(), checkAreas.join(QLatin1Char('|')).toStdString());
}

// A recording of more than 4,000,000,000 bytes is asked about only where a file stops below 4 GB.
TEST(FixRunTargetTest, TheLargeFileQuestionIsForFileSystemsWithoutLargeFiles)
{
    const std::pair<const char*, bool> cases[] = {{"FAT32", true}, {"FAT", true},   {"vfat", true},  {"UMSDOS", true},
                                                  {"HFS", true},   {"NTFS", false}, {"exFAT", false}, {"EXT4", false},
                                                  {"XFS", false},  {"BTRFS", false}, {"HFSPLUS", false}, {"", false}};
    for (const auto& [system, asked] : cases)
        EXPECT_EQ(TFixCheckRun::LimitsFilesBelow4GB(QString::fromLatin1(system)), asked) << system;
}

// Too little room for the recording (asked before a run of the window and before a demultiplexer run) is a
// question that an unattended run answers in the form of every other, and goes on: a disk that really fills
// fails the write, and no output is left.
TEST(FixRunTargetTest, TooLittleRoomIsAQuestionAnsweredUnattended)
{
    TempDir dir;
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(CorpusFile("mpeg2-mp2-576i.ts")));
    f.Run->FreeSpaceOf = [](const QString&) { return int64_t{0}; };
    EXPECT_TRUE(f.Run->CheckTargetFileSystem(QString::fromStdString((dir / "out.ts").string())));
    EXPECT_EQ(f.Host.Notices(),
              QStringList{QStringLiteral("Unattended run: AbortOnLowDiskSpace \"Not enought disk space! Abort?\" -> No")});
    EXPECT_TRUE(f.Host.Messages().empty());
}

// ---- Check run and safety ------------------------------------------------------------------------------------

TEST(FixRunSafetyTest, CheckRunWritesOnlyItsResultAndKeepsTheFixRunsValues)
{
    TempDir dir;
    const fs::path source = CopyCapture(dir, "mpeg2-mp2-576i.ts");
    const uint64_t before = FileHash(source);
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(source));
    f.State.TimerPatchMode = 2;
    f.State.TrimEndPts = f.State.VideoDuration - 9000;
    ASSERT_TRUE(f.Check());
    EXPECT_EQ((std::vector<std::string>{"mpeg2-mp2-576i.ts", "mpeg2-mp2-576i_check.log"}), FolderNames(dir.Path()));
    EXPECT_EQ(before, FileHash(source));
    // What a later fix run starts from is unchanged.
    EXPECT_TRUE(f.Run->RemuxLoop.TrimByPcr());
    EXPECT_EQ(2, f.State.TimerPatchMode);
    EXPECT_EQ(f.State.VideoDuration - 9000, f.State.TrimEndPts);
    EXPECT_TRUE(f.LogText().contains(QStringLiteral("WARNINGS : ")));
}

// A cancel from the progress window asks once; answered No (the headless default) the run goes on to the
// end and writes what a run without the cancel writes.
TEST(FixRunSafetyTest, ACancelAnsweredNoAsksOnceAndChangesNothing)
{
    TempDir dir;
    TRunFixture plain;
    ASSERT_TRUE(plain.SetUpFromCapture(CorpusFile("mpeg2-mp2-576i.ts")));
    ASSERT_TRUE(plain.Fix(dir / "plain.ts"));
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(CorpusFile("mpeg2-mp2-576i.ts")));
    // The progress window opens (and clears the flag) before the side outputs are prepared.
    auto& hook = f.Run->RemuxLoop.Hooks.PrepareSideOutputs;
    hook = [&f, side = hook](TRemuxLoop& Loop, const QString& Name) {
        if (side)
            side(Loop, Name);
        f.Host.SetCancelRequested(true);
    };
    ASSERT_TRUE(f.Fix(dir / "cancelled.ts"));
    int asked = 0;
    for (const auto& [text, error] : f.Host.Messages())
        asked += text.contains(QStringLiteral("abort the process")) ? 1 : 0;
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(f.Host.CancelRequested());
    EXPECT_FALSE(f.Run->RemuxLoop.Run.RunAborted);
    EXPECT_EQ(FileHash(dir / "plain.ts"), FileHash(dir / "cancelled.ts"));
}

TEST(FixRunSafetyTest, OutputThatIsTheSourceIsRefused)
{
    TempDir dir;
    const fs::path source = CopyCapture(dir, "mpeg2-mp2-576i.ts");
    fs::create_hard_link(source, dir / "link.ts");
    fs::create_directory(dir / "sub");
    const uint64_t before = FileHash(source);
    for (const fs::path& target : {source, dir / "link.ts", dir / "sub" / ".." / "mpeg2-mp2-576i.ts"}) {
        TRunFixture f;
        ASSERT_TRUE(f.SetUpFromCapture(source));
        EXPECT_FALSE(f.Fix(target)) << target;
        EXPECT_EQ(before, FileHash(source)) << target;
        EXPECT_TRUE(f.Run->Outcome().Failed);
        EXPECT_FALSE(f.Run->Succeeded());
        ASSERT_FALSE(f.Host.Messages().empty());
        EXPECT_TRUE(f.Host.Messages().back().first.contains(QStringLiteral("source file")));
    }
    EXPECT_EQ((std::vector<std::string>{"link.ts", "mpeg2-mp2-576i.ts", "sub"}), FolderNames(dir.Path()));
}

TEST(FixRunSafetyTest, SourceThatDoesNotOpenLeavesNoOutput)
{
    TempDir dir;
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(CorpusFile("mpeg2-mp2-576i.ts")));
    f.Run->SetRecordingFileName(QString::fromStdString((dir / "missing.ts").string()));
    EXPECT_FALSE(f.Fix(dir / "out.ts"));
    EXPECT_TRUE(f.Run->RemuxLoop.Run.RunFailed);
    // The loop only gathers why; the run shows it once, as an error, and keeps nothing to show again.
    ASSERT_EQ(f.Host.Messages().size(), 1u);
    EXPECT_EQ(f.Host.Messages()[0].first, QStringLiteral("File not found: \"") +
                                              QString::fromStdString((dir / "missing.ts").string()) + QStringLiteral("\""));
    EXPECT_TRUE(f.Host.Messages()[0].second);
    EXPECT_TRUE(f.Run->RemuxLoop.Run.Failures.empty());
    EXPECT_FALSE(f.LogText().contains(QStringLiteral("ERRORS : ")));
    EXPECT_EQ(std::vector<std::string>{}, FolderNames(dir.Path()));
}

TEST(FixRunSafetyTest, UnwritableTargetIsAFailure)
{
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(CorpusFile("mpeg2-mp2-576i.ts")));
    EXPECT_FALSE(f.Fix("/dev/full"));
    EXPECT_TRUE(f.Run->RemuxLoop.Run.RunFailed);
    // The run's side files go beside its output.
    std::error_code ec;
    fs::remove("/dev/full.log", ec);
    fs::remove("/dev/full.txt", ec);
}

TEST(FixRunSafetyTest, FileSizeLimitMidRunIsAFailureAndLeavesNoHalfFile)
{
    TempDir dir;
    const fs::path out = dir / "out.ts";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{200'000, 200'000};
        setrlimit(RLIMIT_FSIZE, &limit);
        TRunFixture f;
        if (!f.SetUpFromCapture(CorpusFile("h264-mp2-1080p.ts")))
            _exit(3);
        const bool ok = f.Fix(out);
        _exit(ok ? 0 : (f.Run->RemuxLoop.Run.RunFailed ? 1 : 2));
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_FALSE(fs::exists(out));
    // Only the run's log, which tells what went wrong.
    EXPECT_EQ(std::vector<std::string>{"out.log"}, FolderNames(dir.Path()));
}

// ---- Cut areas and the split plan ----------------------------------------------------------------------------

namespace {

// Two slices of the time line (seconds from the start), aligned to PES starts.
void AlignTwoSlices(TRunFixture& f, TsTimeLine& line, double in1, double out1, double in2, double out2)
{
    line.SetMaxPCR(int64_t(600) * 27'000'000);
    line.Slices().AddSlice(QStringLiteral("1"), static_cast<int64_t>(in1 * 27e6), static_cast<int64_t>(out1 * 27e6));
    line.Slices().AddSlice(QStringLiteral("2"), static_cast<int64_t>(in2 * 27e6), static_cast<int64_t>(out2 * 27e6));
    TFrameScan& scan = f.Run->RemuxLoop.FrameScan;
    scan.SetRecordingFileName(f.Capture.string());
    scan.SetVideoPid(f.VideoPid);
    TCutPointAlignment(f.State, scan).AlignCutPoints(line);
}

} // namespace

TEST(FixRunCutTest, TwoCutAreasKeepExactlyTheirStretchesWithMonotonicClocks)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TempDir dir;
    const fs::path source = CopyCapture(dir, "h264-mp2-1080p.ts");
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(source));
    TsTimeLine line;
    AlignTwoSlices(f, line, 1.0, 3.0, 6.0, 8.0);
    ASSERT_EQ(2, f.State.CutAreas.Count());
    const TCutArea a = f.State.CutAreas[0], b = f.State.CutAreas[1];
    EXPECT_EQ(a.OutPts - b.InPts, b.Offset);
    ASSERT_TRUE(f.State.StreamTimings.HasStreamTiming());
    const fs::path out = dir / "cut.ts";
    ASSERT_TRUE(f.Fix(out)) << f.LogText().toStdString();
    EXPECT_TRUE(f.Run->RemuxLoop.Run.CutMode);
    EXPECT_TRUE(f.LogText().contains(QStringLiteral("Cutting areas (PES aligned)")));
    // PES-aligned cuts may begin on a picture the decoder cannot start with; the container must be clean.
    EXPECT_EQ("", ContainerErrors(out));

    // The source's video PTS inside either area, against the output's.
    const std::vector<double> in = FfprobePts(source, "v");
    const double in1 = a.InPts / 90000.0, out1 = a.OutPts / 90000.0, in2 = b.InPts / 90000.0, out2 = b.OutPts / 90000.0;
    int64_t kept = 0;
    for (double p : in)
        kept += (p >= in1 && p <= out1) || (p >= in2 && p <= out2);
    const std::vector<double> o = FfprobePts(out, "v");
    EXPECT_NEAR(static_cast<double>(kept), static_cast<double>(o.size()), 2.0);
    ASSERT_FALSE(o.empty());
    // The second area follows the first without a gap: nothing of the stretch between them survives.
    const double span = *std::max_element(o.begin(), o.end()) - *std::min_element(o.begin(), o.end());
    EXPECT_NEAR((out1 - in1) + (out2 - in2), span, 0.5);
    for (double p : o)
        EXPECT_TRUE(p >= in1 - 0.5 && p <= in1 + (out1 - in1) + (out2 - in2) + 0.5) << p;
    // The PCR never runs backwards.
    const testsupport::Bytes bytes = testsupport::ReadFileBytes(out);
    int64_t last = -1;
    for (size_t i = 0; i < bytes.size() / 188; ++i) {
        const uint8_t* p = &bytes[i * 188];
        if (PidOf(bytes, i) != f.State.PcrPid || !(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10))
            continue;
        const int64_t base = (int64_t(p[6]) << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7);
        EXPECT_GE(base, last);
        last = base;
    }
}

TEST(FixRunCutTest, SplitPlanWritesThePlannedFiles)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TempDir dir;
    const fs::path source = CopyCapture(dir, "h264-mp2-1080p.ts");
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(source));
    TsTimeLine line;
    AlignTwoSlices(f, line, 1.0, 3.0, 6.0, 8.0);
    TFileSeparateEntry& plan = f.State.OutputFiles;
    plan = TFileSeparateEntry{};
    plan.CutAreaCount = 2;
    plan.AddFile({0, 0, QStringLiteral("part_1.ts"), 0, 0});
    plan.AddFile({1, 1, QStringLiteral("part_2.ts"), 0, 0});
    ASSERT_TRUE(f.Fix(dir / "part_1.ts")) << f.LogText().toStdString();
    for (const char* name : {"part_1.ts", "part_2.ts"}) {
        const fs::path part = dir / name;
        ASSERT_TRUE(fs::exists(part)) << name;
        EXPECT_EQ("", ContainerErrors(part)) << name;
        const testsupport::Bytes b = testsupport::ReadFileBytes(part);
        ASSERT_GE(b.size(), 376u);
        EXPECT_EQ(0, PidOf(b, 0)) << name;        // each part starts with its PAT
    }
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(dir / "part_1.ts")), plan.Files[0].FileSize);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(dir / "part_2.ts")), plan.Files[1].FileSize);
    EXPECT_TRUE(f.LogText().contains(QStringLiteral("Opening new file ")));
}
