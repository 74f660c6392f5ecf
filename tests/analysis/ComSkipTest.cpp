#include "analysis/ComSkip.h"
#include "analysis/ComSkipCuts.h"
#include "timeline/sTimeLine.h"
#include "shell/HeadlessHost.h"
#include "toolkit/TSPacketReader.h"

#include "TimeLineSlices.h"
#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <fstream>

namespace {

using analysistest::SlicesOf;
using testsupport::TempDir;

constexpr int64_t Second = 27'000'000;

TEST(ComSkip, ParseEdlLine)
{
    const struct {
        const char* line;
        bool ok;
        double in, out;
        int state;
    } cases[] = {
        {"12.40\t95.12\t0", true, 12.4, 95.12, 0},
        {"12,40\t95,12\t0", true, 12.4, 95.12, 0},
        {"  12.40 \t 95.12 \t 3 ", true, 12.4, 95.12, 3},
        {"5", true, 0, 0, 5},
        {"1.0\t2.0\t-1", true, 1, 2, -1},
        {"", false, 0, 0, -1},
        {"abc\t95.12\t0", false, 0, 0, -1},
        {"12.40\t95.12", false, 0, 0, -1},
        {"12.40\t95.12\tx", false, 0, 0, -1},
        {"nan\t95.12\t0", false, 0, 0, -1},
    };
    for (const auto& c : cases) {
        double in = 7, out = 7;
        int state = 7;
        EXPECT_EQ(TComSkip::ParseEdlLine(QString::fromLatin1(c.line), in, out, state), c.ok) << c.line;
        EXPECT_DOUBLE_EQ(in, c.in) << c.line;
        EXPECT_DOUBLE_EQ(out, c.out) << c.line;
        EXPECT_EQ(state, c.state) << c.line;
    }
}

TEST(ComSkip, EdlLinesSkipBadLinesAndComeOutSortedAndClamped)
{
    TComSkip comskip;
    comskip.ParseEdlLines({QStringLiteral("600\t900\t0"), QStringLiteral("garbage"), QStringLiteral(""),
                           QStringLiteral("100\t50\t0"), QStringLiteral("1\t2\t-1"), QStringLiteral("0,5\t60\t0")});
    ASSERT_EQ(comskip.Cuts().Count(), 3);
    EXPECT_DOUBLE_EQ(comskip.Cuts().GetCut(0)->CutIn(), 0.5);
    EXPECT_DOUBLE_EQ(comskip.Cuts().GetCut(1)->CutIn(), 100);
    EXPECT_DOUBLE_EQ(comskip.Cuts().GetCut(1)->CutOut(), 100);  // never ends before it begins
    EXPECT_DOUBLE_EQ(comskip.Cuts().GetCut(2)->CutIn(), 600);
}

TEST(ComSkip, ParseProgressLine)
{
    EXPECT_EQ(TComSkip::ParseProgressLine(QStringLiteral("0:00:12 - 300 frames in 1.2 sec, 57%")), 57);
    EXPECT_EQ(TComSkip::ParseProgressLine(QStringLiteral("  x,  9% ")), 9);
    EXPECT_EQ(TComSkip::ParseProgressLine(QStringLiteral("57%")), 0);
    EXPECT_EQ(TComSkip::ParseProgressLine(QStringLiteral("a, b%")), 0);
    EXPECT_EQ(TComSkip::ParseProgressLine(QStringLiteral("a, 57")), 0);
}

TEST(ComSkip, ImportOfCuts)
{
    const struct {
        std::vector<std::pair<double, double>> cuts;
        int64_t seconds;
        std::vector<std::pair<int64_t, int64_t>> slices;  // seconds
    } cases[] = {
        {{{0, 60}, {600, 900}}, 1800, {{60, 600}, {900, 1800}}},
        {{{0, 60}, {600, 900}}, 905, {{60, 600}}},
        {{{10.0, 60}}, 1800, {{60, 1800}}},
        {{{20, 60}, {2000, 2100}}, 1800, {{0, 20}, {60, 1800}}},
        // Overlapping cuts give no slice that ends before it begins.
        {{{0, 100}, {50, 200}, {300, 400}}, 1800, {{200, 300}, {400, 1800}}},
    };
    for (const auto& c : cases) {
        TComSkip comskip;
        for (const auto& [in, out] : c.cuts)
            comskip.Cuts().AddCut(0, in, out);
        TsTimeLine timeLine;
        timeLine.SetMaxPCR(c.seconds * Second);
        EXPECT_TRUE(TComSkipCuts::ImportComSkipCuts(comskip, timeLine));
        std::vector<std::pair<int64_t, int64_t>> expected;
        for (const auto& [in, out] : c.slices)
            expected.emplace_back(in * Second, out * Second);
        EXPECT_EQ(SlicesOf(timeLine), expected) << c.seconds;
    }
    // 10.01 s is not near the start: the slice before it stays (in whole milliseconds).
    TComSkip comskip;
    comskip.Cuts().AddCut(0, 10.01, 60);
    TsTimeLine timeLine;
    timeLine.SetMaxPCR(1800 * Second);
    TComSkipCuts::ImportComSkipCuts(comskip, timeLine);
    ASSERT_EQ(timeLine.Slices().Count(), 2);
    EXPECT_EQ(timeLine.Slices().GetSlice(0)->Slice_Out_PCR(), 10'010 * 27'000);
}

QByteArray ExportOf(const std::vector<std::pair<int64_t, int64_t>>& slices, int64_t seconds, const TempDir& dir)
{
    TsTimeLine timeLine;
    timeLine.SetMaxPCR(seconds * Second);
    for (const auto& [in, out] : slices)
        timeLine.Slices().AddSlice(QStringLiteral("x"), in, out);
    const QString file = Q(dir / "out.edl");
    QFile::remove(file);
    if (!TComSkipCuts::ExportEdlCutList(timeLine, file).Ok())
        return "(not written)";
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

TEST(ComSkip, ExportOfSlices)
{
    TempDir dir;
    EXPECT_EQ(ExportOf({{30 * Second, 600 * Second}, {900 * Second, 1700 * Second}}, 1800, dir),
              QByteArray("0.00\t30.00\t0\r\n600.00\t900.00\t0\r\n1700.00\t1800.00\t0\r\n"));
    EXPECT_EQ(ExportOf({{Second * 3 / 2, 600 * Second}}, 1800, dir), QByteArray("600.00\t1800.00\t0\r\n"));
    EXPECT_EQ(ExportOf({{30 * Second, 1700 * Second}}, 1800, dir),
              QByteArray("0.00\t30.00\t0\r\n1700.00\t1800.00\t0\r\n"));
    EXPECT_EQ(ExportOf({}, 1800, dir), QByteArray("(not written)"));
}

TEST(ComSkip, EdlRoundTrip)
{
    TempDir dir;
    TsTimeLine source;
    source.SetMaxPCR(1800 * Second);
    source.Slices().AddSlice(QStringLiteral("1"), 30 * Second, 600 * Second);
    source.Slices().AddSlice(QStringLiteral("2"), 900 * Second + Second / 4, 1700 * Second);
    const QString file = Q(dir / "film.edl");
    ASSERT_TRUE(TComSkipCuts::ExportEdlCutList(source, file).Ok());

    TComSkip comskip;
    EXPECT_EQ(comskip.LoadCuts(file), 3);
    TsTimeLine back;
    back.SetMaxPCR(1800 * Second);
    TComSkipCuts::ImportComSkipCuts(comskip, back);
    EXPECT_EQ(SlicesOf(back), SlicesOf(source));
    EXPECT_EQ(back.Slices().GetSlice(1)->Caption(), QStringLiteral("2"));
    EXPECT_EQ(comskip.LoadCuts(Q(dir / "missing.edl")), 0);
    EXPECT_EQ(comskip.Cuts().Count(), 3);
}

TEST(ComSkip, RecordingFileOfASingleEntryList)
{
    TTSPacketReader reader;
    reader.SetFileName("/data/film.ts");
    EXPECT_EQ(TComSkipCuts::ComSkipRecordingFile(reader), QStringLiteral("/data/film.ts"));
    reader.AddListFile("/data/part1.ts", 0, -1);
    EXPECT_EQ(TComSkipCuts::ComSkipRecordingFile(reader), QStringLiteral("/data/part1.ts"));
    reader.AddListFile("/data/part2.ts", 0, -1);
    EXPECT_EQ(TComSkipCuts::ComSkipRecordingFile(reader), QString());
}

TEST(ComSkip, WriteIniValue)
{
    TempDir dir;
    TComSkip comskip;
    comskip.SetComSkipIni(Q(dir / "comskip.ini"));
    EXPECT_FALSE(comskip.WriteIniValue(QStringLiteral("thread_count"), QStringLiteral("4")));
    testsupport::WriteFileBytes(dir / "comskip.ini", {'a', '=', '1', '\n', 'T', 'h', 'r', 'e', 'a', 'd', '_', 'c',
                                                       'o', 'u', 'n', 't', '=', '1', '\n'});
    EXPECT_TRUE(comskip.WriteIniValue(QStringLiteral("thread_count"), QStringLiteral("4")));
    EXPECT_TRUE(comskip.WriteIniValue(QStringLiteral("output_edl"), QStringLiteral("1")));
    const auto bytes = testsupport::ReadFileBytes(dir / "comskip.ini");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "a=1\nthread_count=4 ;\noutput_edl=1;\n");
}

// A stand-in for comskip: prints its banner and progress, writes its files and fails.
std::filesystem::path FakeComSkip(const TempDir& dir, const std::string& body)
{
    const auto script = dir / "fake-comskip";
    std::ofstream(script) << "#!/bin/sh\nfor a; do rec=\"$a\"; done\nbase=\"${rec%.*}\"\n" << body;
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

TEST(ComSkip, RunReadsTheCutsAndCleansUpAfterAFailedRun)
{
    TempDir dir;
    const auto script = FakeComSkip(dir, "echo 'Comskip 9.99.1, made using ffmpeg'\n"
                                         "echo 'frame 10, 57%'\necho 'frame 20, 55%'\n"
                                         "printf '600\\t900\\t0\\nbroken\\n0.00\\t60,5\\t0\\n' > \"$base.edl\"\n"
                                         "for s in .log .txt _comskip.log .logo.txt; do echo x > \"$base$s\"; done\n"
                                         "exit 3\n");
    const auto recording = dir / "film.ts";
    testsupport::WriteFileBytes(recording, testsupport::Bytes(188 * 10, 0x47));
    // A log of the recording's name that was there before is the user's.
    testsupport::WriteFileBytes(dir / "other.ts", testsupport::Bytes(188, 0x47));
    testsupport::WriteFileBytes(dir / "other.log", {'u'});

    TComSkip comskip;
    comskip.SetComSkipApplication(Q(script));
    comskip.SetComSkipIni(QString());
    std::vector<int> progress;
    QStringList messages;
    comskip.OnProgress = [&](TComSkip&, int p) { progress.push_back(p); };
    comskip.OnMessage = [&](TComSkip&, const QString& t) { messages << t; };
    comskip.Run(Q(recording));
    EXPECT_EQ(progress, std::vector<int>{57});
    EXPECT_EQ(comskip.Version(), QStringLiteral("9.99.1"));
    EXPECT_TRUE(messages.contains(QStringLiteral("frame 20, 55%")));
    ASSERT_EQ(comskip.Cuts().Count(), 2);
    EXPECT_DOUBLE_EQ(comskip.Cuts().GetCut(0)->CutOut(), 60.5);
    EXPECT_DOUBLE_EQ(comskip.Cuts().GetCut(1)->CutIn(), 600);
    EXPECT_FALSE(comskip.IsRunning());
    EXPECT_GE(comskip.RunDuration(), 0);
    for (const char* s : {"film.edl", "film.log", "film.txt", "film_comskip.log", "film.logo.txt"})
        EXPECT_FALSE(std::filesystem::exists(dir / s)) << s;
    EXPECT_TRUE(std::filesystem::exists(recording));

    comskip.Run(Q(dir / "other.ts"));
    EXPECT_TRUE(std::filesystem::exists(dir / "other.log"));

    // A recording that does not exist: nothing happens.
    comskip.Run(Q(dir / "missing.ts"));
    EXPECT_EQ(comskip.Cuts().Count(), 2);
}

TEST(ComSkip, StopFromTheProgressEventAndFromTheHost)
{
    TempDir dir;
    const auto script = FakeComSkip(dir, "echo 'x, 10%'\nsleep 30\nprintf '1\\t2\\t0\\n' > \"$base.edl\"\n");
    const auto recording = dir / "film.ts";
    testsupport::WriteFileBytes(recording, testsupport::Bytes(188, 0x47));

    TComSkip comskip;
    comskip.SetComSkipApplication(Q(script));
    comskip.OnProgress = [](TComSkip& Sender, int) { Sender.Stop(); };
    comskip.Run(Q(recording));
    EXPECT_EQ(comskip.Cuts().Count(), 0);
    EXPECT_FALSE(comskip.IsRunning());

    // A command-line run's host does not wait; comskip is given its moment after the stop all the same.
    THeadlessHost host(nullptr);
    host.SetCancelRequested(true);
    comskip.OnProgress = nullptr;
    comskip.SetHost(&host);
    QElapsedTimer clock;
    clock.start();
    comskip.Run(Q(recording));
    EXPECT_GE(clock.elapsed(), 700);
    EXPECT_EQ(comskip.Cuts().Count(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "film.edl"));
}

TEST(ComSkip, RealComSkipOnAShortRecording)
{
    const QString program = TComSkip::LocateComSkip(QString());
    if (program.isEmpty())
        GTEST_SKIP() << "comskip is not installed (scripts/install-deps.sh installs it)";
    TempDir dir;
    const auto recording = dir / "film.ts";
    std::filesystem::copy_file(testsupport::CorpusFile("h264-mp2-1080p.ts"), recording);
    const auto size = std::filesystem::file_size(recording);
    std::ofstream(dir / "comskip.ini") << "output_edl=1\n";

    TComSkip comskip;
    comskip.SetComSkipApplication(program);
    comskip.SetComSkipIni(Q(dir / "comskip.ini"));
    EXPECT_FALSE(comskip.QueryVersion().isEmpty());
    comskip.Run(Q(recording));
    EXPECT_FALSE(comskip.Version().isEmpty());
    ASSERT_GE(comskip.Cuts().Count(), 1);
    EXPECT_LE(comskip.Cuts().GetCut(0)->CutOut(), 10.1);
    for (const char* s : {"film.edl", "film.log", "film.txt"})
        EXPECT_FALSE(std::filesystem::exists(dir / s)) << s;
    EXPECT_EQ(std::filesystem::file_size(recording), size);
}

TEST(ComSkip, LocateComSkipPrefersTheSetting)
{
    TempDir dir;
    const auto script = FakeComSkip(dir, "exit 0\n");
    EXPECT_EQ(TComSkip::LocateComSkip(Q(script)), Q(script));
    EXPECT_EQ(TComSkip::LocateComSkip(Q(dir / "missing")), TComSkip::LocateComSkip(QString()));
}

} // namespace
