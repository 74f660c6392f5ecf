// The logs of a fix and a check of every real capture, line by line against the logs kept in
// tests/data/run-logs (one file per capture, its lines checked by hand once). What differs from machine to
// machine or run to run is masked: the scratch folder, the system and version lines, the installed elements,
// the speed and the duration; the command line is left out (in a test it is the test program's). A recording
// whose analysis ends without a run has no log file: its log is what the log window shows.
// TEVARO_RUN_LOGS_OUT=<folder> writes the logs as they came out into that folder.
#include "repair/CommandLineDriver.h"

#include "repair/DriverEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "support/QtPath.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// A run's log file as lines; empty when there is none.
QStringList LogFileLines(const fs::path& File)
{
    QString text = ReadRunLog(File);
    if (text.isEmpty())
        return {};
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    return text.split(QStringLiteral("\r\n"));
}

// The job of the words; its log file's lines, or, when the job wrote no log, the lines the log window was
// given to show.
QStringList RunJob(const QStringList& Words, const fs::path& LogFile)
{
    QStringList lines;
    RunWords(Words, [&](TCommandLineDriver& Driver) {
        lines = LogFileLines(LogFile);
        if (lines.isEmpty())
            lines = Driver.Host.ShownLogText().split(QStringLiteral("\r\n"));
    });
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList Masked(const QStringList& Lines, const fs::path& Folder)
{
    const QString folder = Q(Folder);
    static const std::vector<std::pair<QRegularExpression, QString>> masks = {
        {QRegularExpression(QStringLiteral("^OS: .*$")), QStringLiteral("OS: <system>")},
        {QRegularExpression(QStringLiteral("^Tevaro V .*$")), QStringLiteral("Tevaro V <version>")},
        {QRegularExpression(QStringLiteral("^(Supported .* found *: ).*$")), QStringLiteral("\\1<installed elements>")},
        {QRegularExpression(QStringLiteral("^Speed: .*$")), QStringLiteral("Speed: <speed>")},
        {QRegularExpression(QStringLiteral("^Duration: .*$")), QStringLiteral("Duration: <duration>")},
    };
    QStringList out;
    for (QString line : Lines) {
        // The program's own command line, which here is the test program's.
        if (line.startsWith(QStringLiteral("Command: ")))
            continue;
        line.replace(folder, QStringLiteral("<DIR>"));
        for (const auto& [pattern, replacement] : masks)
            line.replace(pattern, replacement);
        out << line;
    }
    return out;
}

// The golden file's text: the fix log, then the check log, each behind a line that names it.
QStringList BothLogs(const std::string& Capture)
{
    TDriverEnvironment env;
    const fs::path source = env.dir / (Capture + ".ts");
    fs::copy_file(CorpusFile(Capture + ".ts"), source);
    const fs::path fixed = env.dir / (Capture + "_fixed.ts");
    const fs::path checked = env.dir / (Capture + "_checked.ts");
    const QStringList fix = RunJob({Q(source), QStringLiteral("AUTOFIX"), Q(fixed)}, env.dir / (Capture + "_fixed.log"));
    const QStringList check =
        RunJob({Q(source), QStringLiteral("AUTOCHECK"), Q(checked)}, env.dir / (Capture + "_checked_check.log"));
    return QStringList{QStringLiteral("=== fix")} + Masked(fix, env.dir.Path()) + QStringList{QStringLiteral("=== check")} +
           Masked(check, env.dir.Path());
}

QStringList ReadGolden(const fs::path& File)
{
    QFile file(Q(File));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

class RunLogGolden : public ::testing::TestWithParam<std::string> {};

} // namespace

TEST_P(RunLogGolden, FixAndCheckLogTheLinesKeptForTheCapture)
{
    const std::string capture = GetParam();
    const QStringList actual = BothLogs(capture);
    if (const char* out = std::getenv("TEVARO_RUN_LOGS_OUT")) {
        QFile file(Q(fs::path(out) / (capture + ".log")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((actual.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    const QStringList golden = ReadGolden(fs::path(TEVARO_TEST_DATA_DIR) / "run-logs" / (capture + ".log"));
    ASSERT_FALSE(golden.isEmpty()) << "no kept log for " << capture;
    const qsizetype common = std::min(golden.size(), actual.size());
    for (qsizetype i = 0; i < common; ++i)
        ASSERT_EQ(actual[i].toStdString(), golden[i].toStdString()) << "line " << i + 1 << " of " << capture << ".log";
    EXPECT_EQ(actual.size(), golden.size()) << "the logs differ in length from line " << common + 1;
}

INSTANTIATE_TEST_SUITE_P(Corpus, RunLogGolden,
                         ::testing::Values("mpeg2-mp2-576i", "h264-eac3-dvbsub-1080i",
                                           "h264-eac3-dvbsub-1080i-scrambled", "h264-ac3-dvbsub-1080i", "h264-mp2-1080p",
                                           "teletext-fr", "dvbt-damaged-mp2-eit"),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                             std::string name = Info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// A batch job that switches one of three audio streams off: the fix run takes its entry out of the PMT and
// says so, and the output's programme has every other stream and not that one.
TEST(RunLogs, AFixWithAnAudioStreamSwitchedOffLogsItsPmtEntryDeletion)
{
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-eac3-dvbsub-1080i.ts"), source);
    const fs::path output = env.dir / "rec_fixed.ts";
    TBatchJob job = BatchJobOf(source, output);
    job.VideoPid = 0x78;
    job.Cuts = {{0, 60 * int64_t{27'000'000}}};
    // Video, the first and the third audio stream, both subtitle streams: the second audio stream is off.
    job.StreamPids = {0x78, 0x82, 0x84, 0, 0, 0x8C, 0x8E, 0, 0};
    ASSERT_TRUE(AppendToBatchList(job));
    EXPECT_EQ(RunWords({QStringLiteral("AUTOBATCH")}), 0);
    const QStringList log = LogFileLines(env.dir / "rec_fixed.log");
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.filter(QStringLiteral("Deleting PMT entry: ")),
              QStringList{QStringLiteral("Deleting PMT entry: PID 0083 type 6 = ITU-T Rec. H.222.0 | ISO/IEC 13818-1 PES "
                                         "packets containing private data (E-AC3)")});
    // The rebuilt PMT follows in its block, without the entry.
    const qsizetype recreated = log.indexOf(QStringLiteral("Recreated PMT:"));
    ASSERT_GE(recreated, 0);
    ASSERT_LT(recreated + 2, log.size());
    EXPECT_EQ(log[recreated + 1], QString());
    EXPECT_EQ(log[recreated + 2], QStringLiteral("----------- PMT 0 -----------"));
    const qsizetype end = log.indexOf(QStringLiteral("-----------------------------"), recreated);
    ASSERT_GT(end, recreated);
    const QStringList block = log.mid(recreated, end - recreated);
    EXPECT_TRUE(block.contains(QStringLiteral("  Elementary PID : $0084")));
    EXPECT_FALSE(block.contains(QStringLiteral("  Elementary PID : $0083")));
    EXPECT_EQ(ProbeStreams(output, env.dir / "probe.json").Programmes,
              (std::vector<std::set<int>>{{0x78, 0x82, 0x84, 0x8C, 0x8E}}));
}
