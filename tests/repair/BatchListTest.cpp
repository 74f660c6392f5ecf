/*
 * Checks the batch list file format and the runner that works through such a list, with temporary
 * folders and a faked job run. The list tests append jobs, read the file back through a second
 * TBatchList and compare fields or raw bytes, and they feed malformed lines straight to the
 * parsers. The runner tests load a list, set OnRunJob in place of real processing, call
 * RunBatchJobs and compare row statuses, exit status and what is left on disk. The runner works on
 * the fixture's State, which callbacks inspect while a job runs.
 */
#include "timeline/sTimeLine.h"
#include "repair/BatchList.h"
#include "repair/BatchRunner.h"
#include "repair/UnattendedFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

using testsupport::Bytes;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// The worked example of one single-file job.
TBatchJob ExampleJob(const QString& Input, const QString& Output)
{
    TBatchJob job;
    job.OutputFileName = Output;
    // This is 2^31, one more than a signed 32-bit integer can hold, so a size narrowed to int
    // anywhere on the way would fail the comparison.
    job.SourceSize = 2147483648LL;
    job.InputLines << Input;
    job.VideoPid = 0x64;
    job.FirstPcr = 10'000'000'000LL;
    job.ClockOffset = 30000;
    // Cut times are 27 MHz ticks: 270,000,000 / 27,000,000 = 10 s, and 145,800,000,000 gives 5400
    // s, written to the file as 01:30:00.000.
    job.Cuts = {{270'000'000LL, 32'400'000'000LL}, {40'500'000'000LL, 145'800'000'000LL}};
    // Nine slots of four hex digits make the 36-character last line of the job. An unused slot
    // still takes its four zeros, so 0x66 keeps its place as the sixth.
    job.StreamPids = {0x64, 0x65, 0, 0, 0, 0x66, 0, 0, 0};
    return job;
}

// Encodes text as little-endian UTF-16 with the byte order mark FF FE in front, so 'Q' becomes 51
// 00. Setting the high byte to zero is only right for ASCII, which is what the tests pass.
Bytes Utf16(const std::string& Text)
{
    Bytes b{0xFF, 0xFE};
    for (const char c : Text) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(0);
    }
    return b;
}

} // namespace

TEST(BatchList, WritesTheWorkedExampleByteForByte)
{
    TempDir dir;
    TBatchList list(QPath(dir / "Batch.tsb"));
    ASSERT_TRUE(list.AppendBatchJob(ExampleJob(QStringLiteral("/rec/film.ts"), QStringLiteral("/out/film.ts"))));
    // The 1 and the 2 are the numbers of input lines and cut lines. FirstPcr 10,000,000,000 is
    // 2540BE400 in hex and the clock offset 30000 is 7530, both padded to 16 digits.
    const std::string expected = "QVTR_BATCH_V1.1.0\r\n1\r\n/out/film.ts\r\n2147483648\r\n/rec/film.ts\r\n2\r\nCUTLIST\r\n"
                                 "0064,00000002540BE400,0000000000007530\r\n00:00:10.000 - 00:20:00.000\r\n"
                                 "00:25:00.000 - 01:30:00.000\r\n006400650000000000000066000000000000\r\n";
    EXPECT_EQ(ReadFileBytes(dir / "Batch.tsb"), Utf16(expected));

    // A second job follows at once and both read back.
    ASSERT_TRUE(list.AppendBatchJob(ExampleJob(QStringLiteral("/rec/two.ts"), QStringLiteral("/out/two.ts"))));
    // A fresh object holds nothing from the appends, so the checks below see only what reached the
    // disk.
    TBatchList again(QPath(dir / "Batch.tsb"));
    ASSERT_TRUE(again.Load());
    const std::vector<TBatchEntry> jobs = TBatchList::ReadJobs(again.Lines);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].OutputFileName, QStringLiteral("/out/two.ts"));
    EXPECT_EQ(jobs[0].SourceSize, 2147483648LL);
    EXPECT_EQ(jobs[0].VideoPid, 0x64);
    ASSERT_EQ(jobs[0].CutCount, 2);
    EXPECT_EQ(jobs[0].CutStarts[0], 270'000'000LL);
    EXPECT_EQ(jobs[0].CutEnds[1], 145'800'000'000LL);
    EXPECT_EQ(jobs[0].StreamPidLine, QStringLiteral("006400650000000000000066000000000000"));
    EXPECT_FALSE(jobs[0].IsMultiFileJob());
}

TEST(BatchList, RecognisesHeadersAndVersions)
{
    TempDir dir;
    // Both the extension and the first line decide: case does not matter in either, but a correct
    // header in a .txt file is not enough, nor is a .tsb file without content.
    WriteFileBytes(dir / "jobs.TSB", Utf16("qvtr_batch_v1.1.0\r\n"));
    WriteFileBytes(dir / "jobs.txt", Utf16("QVTR_BATCH_V1.1.0\r\n"));
    WriteFileBytes(dir / "empty.tsb", {});
    EXPECT_TRUE(TBatchList::IsBatchFile(QPath(dir / "jobs.TSB")));
    EXPECT_FALSE(TBatchList::IsBatchFile(QPath(dir / "jobs.txt")));
    EXPECT_FALSE(TBatchList::IsBatchFile(QPath(dir / "empty.tsb")));

    // The second number counts as thousandths and the third is ignored: 1.1.0 gives 1 + 1/1000 =
    // 1.001, while 1.0.9 gives 1.0. Letters in front of the digits are skipped.
    EXPECT_DOUBLE_EQ(TBatchList::BatchFileVersion(QStringLiteral("QVTR_BATCH_V1.1.0")), 1.001);
    EXPECT_DOUBLE_EQ(TBatchList::BatchFileVersion(QStringLiteral("QVTR_BATCH_V1.0.9")), 1.0);
    EXPECT_DOUBLE_EQ(TBatchList::BatchFileVersion(QStringLiteral("QVTR_BATCH_Vx2.x5")), 2.005);

    TUnattendedFixture f;
    WriteFileBytes(dir / "old.tsb", Utf16("QVTR_BATCH_V1.0.9\r\n1\r\n/o.ts\r\n1\r\n/i.ts\r\n0\r\nCUTLIST\r\n0064\r\n"
                                          "006400650000000000000000000000000000\r\n"));
    TBatchRunner runner(f.State, QPath(dir / "old.tsb"));
    bool versionError = false;
    // An old version is reported twice, through the flag for the caller and as a message to the
    // host, so both are checked.
    EXPECT_FALSE(runner.LoadBatchList(&versionError));
    EXPECT_TRUE(versionError);
    ASSERT_FALSE(f.Host.Messages().empty());
    EXPECT_EQ(f.Host.Messages().back().first, QStringLiteral("Wrong file version!"));
}

// Jobs whose counts or lines do not fit are not read; the walk stops there.
TEST(BatchList, RefusesJobsThatDoNotFit)
{
    // One job in file order: input count, output name, size, input, cut count, CUTLIST marker,
    // video PID line, one cut line, stream PIDs. The two counts decide where the later lines are
    // found.
    const QString good[] = {QStringLiteral("1"), QStringLiteral("/o.ts"), QStringLiteral("100"), QStringLiteral("/i.ts"),
                            QStringLiteral("1"), QStringLiteral("CUTLIST"), QStringLiteral("0064,0,0"),
                            QStringLiteral("00:00:01.000 - 00:00:02.000"), QStringLiteral("0064")};
    // Line is the position inside the job, with 0 for the input count. The file header is not
    // counted, hence the 1 added when a line is replaced.
    struct Case {
        const char* Name;
        int Line;
        QString Value;
    };
    // Each case breaks one line. An input count of 40 is below the limit of 100 but runs past the
    // 19 lines present, and a cut count of 3 puts "0064" where a second cut line is due.
    const Case cases[] = {
        {"input count above 100", 0, QStringLiteral("101")},
        {"negative input count", 0, QStringLiteral("-1")},
        {"input count past the end", 0, QStringLiteral("40")},
        {"size no number", 2, QStringLiteral("12x")},
        {"cut count above 100", 4, QStringLiteral("101")},
        {"cut count past the end", 4, QStringLiteral("3")},
        {"no CUTLIST", 5, QStringLiteral("CUTS")},
        {"video PID no number", 6, QStringLiteral("zz64")},
        {"short cut line", 7, QStringLiteral("00:00:01.000")},
        {"cut line no time", 7, QStringLiteral("aa:00:01.000 - 00:00:02.000")},
    };
    QStringList base{QString::fromLatin1(TBatchList::Header)};
    for (const QString& l : good)
        base << l;
    TBatchEntry entry;
    ASSERT_TRUE(TBatchList::ParseBatchJob(0, base, entry));
    // The cut ends at 00:00:02.000, which is 2 x 27,000,000 ticks.
    EXPECT_EQ(entry.CutEnds[0], 54'000'000);
    for (const Case& c : cases) {
        QStringList lines = base;
        lines[1 + c.Line] = c.Value;
        lines << base.mid(1);   // a good job behind the bad one cannot be found either
        EXPECT_FALSE(TBatchList::ParseBatchJob(0, lines, entry)) << c.Name;
        EXPECT_TRUE(TBatchList::ReadJobs(lines).empty()) << c.Name;
    }
    // The base list holds only job 0, so asking for the next index must fail rather than read past
    // the end.
    EXPECT_FALSE(TBatchList::ParseBatchJob(1, base, entry));
}

TEST(BatchList, FindsUsedOutputNamesAndDeletesJobs)
{
    TempDir dir;
    TBatchList list(QPath(dir / "Batch.tsb"));
    // Nothing has been written yet, so a missing list file has to count as one without jobs.
    EXPECT_FALSE(list.IsOutputInBatchList(QStringLiteral("/out/film.ts")));
    ASSERT_TRUE(list.AppendBatchJob(ExampleJob(QStringLiteral("/rec/a.ts"), QStringLiteral("/out/Film.ts"))));
    ASSERT_TRUE(list.AppendBatchJob(ExampleJob(QStringLiteral("/rec/b.ts"), QStringLiteral("/out/b.ts"))));
    // Names are compared without regard to case: /OUT/film.ts clashes with the stored
    // /out/Film.ts.
    EXPECT_TRUE(list.IsOutputInBatchList(QStringLiteral("/OUT/film.ts")));

    ASSERT_TRUE(list.Load());
    // Indexes count the jobs that are left. Once job 0 is gone, b.ts moves up to index 0, which is
    // why the second delete below also passes 0.
    ASSERT_TRUE(list.DeleteBatchJob(0));
    TBatchList again(list.FileName());
    ASSERT_TRUE(again.Load());
    const std::vector<TBatchEntry> jobs = TBatchList::ReadJobs(again.Lines);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].OutputFileName, QStringLiteral("/out/b.ts"));
    // Deleting the only job deletes the file.
    ASSERT_TRUE(again.DeleteBatchJob(0));
    EXPECT_FALSE(QFileInfo::exists(list.FileName()));
}

TEST(BatchList, ReadsMultiFileLinesAndBackslashPaths)
{
    QString name;
    int64_t start = 0, end = 0;
    // Four leading digits come first, then 16 hex digits for the start, 16 for the end and the
    // quoted path. Here the start is 0x10 = 16, and sixteen F digits read as the signed value -1.
    ASSERT_TRUE(TBatchList::ParseMultiFileLine(QStringLiteral("00000000000000000010FFFFFFFFFFFFFFFF\"D:\\rec\\a.ts\""), name, start, end));
    EXPECT_EQ(name, QStringLiteral("D:/rec/a.ts"));
    EXPECT_EQ(start, 16);
    EXPECT_EQ(end, -1);
    // The first line has too few digits before the quote, and the second has ZZ inside its start
    // field; both must be refused.
    EXPECT_FALSE(TBatchList::ParseMultiFileLine(QStringLiteral("0000000000000000001\"a.ts\""), name, start, end));
    EXPECT_FALSE(TBatchList::ParseMultiFileLine(QStringLiteral("0000ZZ000000000000100000000000000020\"a.ts\""), name, start, end));
}

// ---- The batch runner over a fake job ------------------------------------------------------------------

namespace {

// Holds a list on disk and a runner for it. Members are destroyed in reverse order, so the runner
// goes before the State it works on.
struct TBatchRun {
    TempDir Dir;
    TUnattendedFixture F;
    std::unique_ptr<TBatchRunner> Runner;
    std::vector<QString> RanFiles;

    // Jobs on real (empty) input files a.ts, b.ts, c.ts ...
    explicit TBatchRun(int Jobs)
    {
        TBatchList list(QPath(Dir / "Batch.tsb"));
        for (int i = 0; i < Jobs; ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i)) + ".ts";
            // The input has to exist on disk, because the runner leaves a job waiting when its
            // file is missing.
            WriteFileBytes(Dir / name, Bytes(188, 0x47));
            list.AppendBatchJob(ExampleJob(QPath(Dir / name), QPath(Dir / ("out_" + name))));
        }
        Runner = std::make_unique<TBatchRunner>(F.State, list.FileName());
    }
    std::vector<QString> Statuses() const
    {
        std::vector<QString> s;
        for (const TBatchJobRow& r : Runner->Rows)
            s.push_back(r.Status);
        return s;
    }
};

// Result of a job that ran to its end. The fixed 2 warnings let a test find them in the row, and
// they do not turn the exit status away from ExitDone.
TRunOutcome Done(int64_t Errors = 0)
{
    TRunOutcome o;
    o.Ran = true;
    o.Errors = Errors;
    o.Warnings = 2;
    return o;
}

} // namespace

// The job's cut list becomes the time line's slices; without one the whole time line is kept rather than
// an empty one, and no slice of the recording before is left over.
TEST(BatchList, LoadsTheJobCutListIntoTheTimeLine)
{
    struct TCase {
        const char* Name;
        bool HasJob;
        std::vector<std::pair<int64_t, int64_t>> Cuts;
        bool Loaded;
        std::vector<std::pair<int64_t, int64_t>> Slices;
    };
    constexpr int64_t Max = 2'700'000'000LL;
    const TCase cases[] = {
        {"no job", false, {}, false, {{0, Max}}},
        {"no cut lines", true, {}, false, {{0, Max}}},
        {"two areas", true, {{270'000'000LL, 900'000'000LL}, {1'350'000'000LL, 2'000'000'000LL}}, true,
         {{270'000'000LL, 900'000'000LL}, {1'350'000'000LL, 2'000'000'000LL}}},
    };
    for (const TCase& c : cases) {
        TUnattendedFixture F;
        TsTimeLine line;
        line.SetMaxPCR(Max);
        // A leftover from an earlier recording; every case expects it to be gone, including those
        // where no cut list is loaded.
        line.NewSlice(QStringLiteral("old"), 100, 200);
        TBatchEntry job;
        job.CutCount = static_cast<int32_t>(c.Cuts.size());
        for (size_t i = 0; i < c.Cuts.size(); ++i) {
            // The arrays are filled by index, and CutCount alone tells how many entries are valid.
            job.CutStarts[i] = c.Cuts[i].first;
            job.CutEnds[i] = c.Cuts[i].second;
        }
        // The result is false both for a null job and for a job without cuts. The time line then
        // gets one slice from 0 to its maximum, so SetMaxPCR has to come first.
        EXPECT_EQ(TBatchList::LoadJobCutList(F.State, line, c.HasJob ? &job : nullptr), c.Loaded) << c.Name;
        std::vector<std::pair<int64_t, int64_t>> slices;
        for (int i = 0; i < line.Slices().Count(); ++i)
            if (const TSliceItem* slice = line.Slices().GetSlice(i))
                slices.emplace_back(slice->Slice_In_PCR(), slice->Slice_Out_PCR());
        EXPECT_EQ(slices, c.Slices) << c.Name;
    }
}

TEST(BatchRunner, RunsEveryJobAndDeletesTheListAfterwards)
{
    TBatchRun b(3);
    ASSERT_TRUE(b.Runner->LoadBatchList());
    EXPECT_EQ(b.Statuses(), (std::vector<QString>{"Waiting", "Waiting", "Waiting"}));
    int finished = -1;
    b.Runner->OnFinished = [&](TBatchRunner&, int Action) { finished = Action; };
    b.Runner->EndAction = TBatchRunner::EndCloseApplication;
    // The callback returns a value, so it can use EXPECT but not ASSERT, which needs a void
    // function.
    b.Runner->OnRunJob = [&](TBatchRunner& Sender, const TBatchEntry& Job, const QString& File) {
        EXPECT_TRUE(b.F.State.BatchJobRunning);
        EXPECT_EQ(Sender.BatchOutputFileName, Job.OutputFileName);
        b.RanFiles.push_back(File);
        // Only the second of the three jobs reports errors, yet the total below must end as
        // ExitStreamErrors: one job is enough to mark the whole batch.
        return Done(b.RanFiles.size() == 2 ? 5 : 0);
    };
    const TRunOutcome total = b.Runner->RunBatchJobs();
    EXPECT_EQ(b.RanFiles.size(), 3u);
    EXPECT_EQ(b.Statuses(), (std::vector<QString>{"Done", "Done", "Done"}));
    EXPECT_EQ(b.Runner->Rows[1].Errors, QStringLiteral("5"));
    EXPECT_EQ(b.Runner->Rows[1].Warnings, QStringLiteral("2"));
    EXPECT_EQ(total.ExitStatus(), TRunOutcome::ExitStreamErrors);
    EXPECT_EQ(finished, TBatchRunner::EndCloseApplication);
    // With all jobs done nothing is left to repeat, so the list file itself is removed.
    EXPECT_FALSE(QFileInfo::exists(QPath(b.Dir / "Batch.tsb")));
    EXPECT_FALSE(b.F.State.BatchJobRunning);
}

TEST(BatchRunner, AnAbortedJobStopsTheBatchAndKeepsWhatDidNotFinish)
{
    TBatchRun b(3);
    ASSERT_TRUE(b.Runner->LoadBatchList());
    bool finished = false;
    b.Runner->OnFinished = [&](TBatchRunner&, int) { finished = true; };
    b.Runner->OnRunJob = [&](TBatchRunner&, const TBatchEntry&, const QString& File) {
        b.RanFiles.push_back(File);
        TRunOutcome o = Done();
        // The second job is aborted although Ran stays true, so the abort flag has to win over a
        // completed run.
        o.Aborted = b.RanFiles.size() == 2;
        return o;
    };
    EXPECT_EQ(b.Runner->RunBatchJobs().ExitStatus(), TRunOutcome::ExitAborted);
    EXPECT_EQ(b.Statuses(), (std::vector<QString>{"Done", "Aborted", "Waiting"}));
    // An abort skips OnFinished, so the chosen end action is not triggered.
    EXPECT_FALSE(finished);
    // The list keeps the aborted job and the one that never ran.
    TBatchList left(QPath(b.Dir / "Batch.tsb"));
    ASSERT_TRUE(left.Load());
    const std::vector<TBatchEntry> jobs = TBatchList::ReadJobs(left.Lines);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].OutputFileName, QPath(b.Dir / "out_b.ts"));
    EXPECT_EQ(jobs[1].OutputFileName, QPath(b.Dir / "out_c.ts"));
}

TEST(BatchRunner, MissingInputWaitsAndFailedJobsStayInTheList)
{
    TBatchRun b(3);
    // Removed after the list was written but before it is loaded, so the job itself is still
    // valid.
    std::filesystem::remove(b.Dir / "b.ts");
    ASSERT_TRUE(b.Runner->LoadBatchList());
    b.Runner->OnRunJob = [&](TBatchRunner&, const TBatchEntry&, const QString& File) {
        b.RanFiles.push_back(File);
        TRunOutcome o = Done();
        // b.ts is never passed to the callback, so the second call is the one for c.ts.
        o.Ran = b.RanFiles.size() != 2;   // c.ts cannot be analysed
        return o;
    };
    bool finished = false;
    b.Runner->OnFinished = [&](TBatchRunner&, int) { finished = true; };
    const TRunOutcome total = b.Runner->RunBatchJobs();
    EXPECT_EQ(b.Statuses(), (std::vector<QString>{"Done", "Waiting", "Failed"}));
    // Unlike an abort, a missing or failed job does not stop the batch, and OnFinished is still
    // called.
    EXPECT_TRUE(finished);
    EXPECT_EQ(total.ExitStatus(), TRunOutcome::ExitFailed);
    TBatchList left(QPath(b.Dir / "Batch.tsb"));
    ASSERT_TRUE(left.Load());
    EXPECT_EQ(TBatchList::ReadJobs(left.Lines).size(), 2u);
}

TEST(BatchRunner, MultiFileJobsFillTheMultiFileTable)
{
    TempDir dir;
    WriteFileBytes(dir / "a.ts", Bytes(188 * 4, 0x47));
    TBatchJob job = ExampleJob({}, QPath(dir / "out.ts"));
    // The second part runs from 0xBC = 188 to 0x178 = 376, inside the 752 bytes of a.ts; the first
    // starts at 0 and has -1 as its end.
    job.InputLines = QStringList{QStringLiteral("00000000000000000000FFFFFFFFFFFFFFFF\"%1\"").arg(QPath(dir / "a.ts")),
                                 QStringLiteral("000100000000000000BC0000000000000178\"%1\"").arg(QPath(dir / "a.ts"))};
    TBatchList list(QPath(dir / "Batch.tsb"));
    ASSERT_TRUE(list.AppendBatchJob(job));
    TUnattendedFixture f;
    TBatchRunner runner(f.State, list.FileName());
    ASSERT_TRUE(runner.LoadBatchList());
    int parts = 0;
    runner.OnRunJob = [&](TBatchRunner&, const TBatchEntry&, const QString& File) {
        // A job with several inputs has no single file to hand over; the parts must already be in
        // the State's table when the callback starts.
        EXPECT_TRUE(File.isEmpty());
        EXPECT_TRUE(f.State.MultiFileMode);
        parts = f.State.MultiFiles.Count();
        EXPECT_EQ(f.State.MultiFiles[1].StartByte, 188);
        EXPECT_EQ(f.State.MultiFiles[1].EndByte, 376);
        EXPECT_EQ(f.State.MultiFiles[0].EndByte, -1);
        return Done();
    };
    EXPECT_EQ(runner.RunBatchJobs().ExitStatus(), TRunOutcome::ExitDone);
    // The count starts at 0 and is set only inside the callback, so this also proves that the job
    // was run.
    EXPECT_EQ(parts, 2);
}
