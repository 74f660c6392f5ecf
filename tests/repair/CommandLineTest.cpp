/*
 * Feeds command lines to the option parser and to the command-line run, and checks what comes out:
 * flags, exit status, log text and the jobs handed on. No recording is processed, because
 * TCommandRun puts recorders in place of the callbacks that would open or analyse one. A test
 * copies captures into the run's temporary folder, sets the outcome the recorders are to answer
 * with, passes the words to Exec, and then compares the recorded calls with the expected files and
 * output names. Outcomes have to be set before Exec, since the callbacks read them while it runs.
 */
#include "platform/NativeFileName.h"
#include "repair/BatchList.h"
#include "repair/CommandLineRun.h"
#include "repair/UnattendedFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <limits>

using testsupport::Bytes;
using testsupport::CorpusFile;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

TEST(CommandLineOptions, WordsAndTheirCombinations)
{
    TempDir dir;
    // The slash at the end is part of the expected value: a folder given as a word comes back as
    // OutputFileName with it, whether or not it was typed.
    const QString folder = QPath(dir.Path()) + QLatin1Char('/');
    // The rows below fill these fields by position, and seven bools in a row convert silently, so
    // a new flag must go into the same place here and in each row.
    struct Case {
        QStringList Words;
        bool Fix, Check, Batch, Demux, Edl, Close, Log;
        int64_t Crop;
        QString Output;
        int Unknown;
    };
    constexpr int64_t MiB = TCommandLineOptions::MiB;
    // Case and surrounding blanks do not matter, but order does: AUTOBATCH after AUTOFIX clears
    // the closing, AUTOFIX after AUTOBATCH sets it again. AUTOEDL implies a fix and drops an
    // earlier check or demux. CROP counts in MiB and the last one wins; 99999999999999 MiB is
    // about 1.05e20 bytes, beyond 64 bits, and is held at the largest int64_t. The three unknown
    // words are an output in a folder that does not exist, a misspelt job and a name without a
    // dot.
    const Case cases[] = {
        {{"AUTOFIX"}, true, false, false, false, false, true, false, 0, {}, 0},
        {{"autofix"}, true, false, false, false, false, true, false, 0, {}, 0},
        {{" AutoCheck "}, false, true, false, false, false, true, false, 0, {}, 0},
        {{"AUTOFIX", "AUTOBATCH"}, true, false, true, false, false, false, false, 0, {}, 0},
        {{"AUTOBATCH", "AUTOFIX"}, true, false, true, false, false, true, false, 0, {}, 0},
        {{"AUTOCHECK", "AUTODEMUX", "AUTOEDL"}, true, false, false, false, true, true, false, 0, {}, 0},
        {{"AUTODEMUX", "log"}, false, false, false, true, false, true, true, 0, {}, 0},
        {{"CROP=3"}, false, false, false, false, false, false, false, 3 * MiB, {}, 0},
        {{"crop=abc"}, false, false, false, false, false, false, false, 0, {}, 0},
        {{"CROP=-2"}, false, false, false, false, false, false, false, 0, {}, 0},
        {{"CROP=4096"}, false, false, false, false, false, false, false, 4096 * MiB, {}, 0},
        {{"CROP=99999999999999"}, false, false, false, false, false, false, false, std::numeric_limits<int64_t>::max(), {}, 0},
        {{"CROP=1", "CROP=2"}, false, false, false, false, false, false, false, 2 * MiB, {}, 0},
        {{folder}, false, false, false, false, false, false, false, 0, folder, 0},
        // A folder named without its slash is the same folder.
        {{QPath(dir.Path())}, false, false, false, false, false, false, false, 0, folder, 0},
        {{folder + "out.ts", "AUTOFIX"}, true, false, false, false, false, true, false, 0, folder + "out.ts", 0},
        {{"/no/such/folder/out.ts", "AUTOFIXX", "nodot"}, false, false, false, false, false, false, false, 0, {}, 3},
        // A file name without a folder names an output in the current folder.
        {{"out.ts", "AUTOFIX"}, true, false, false, false, false, true, false, 0, "out.ts", 0},
    };
    for (const Case& c : cases) {
        TCommandLineOptions o;
        // The first word is taken as the source, so the words under test start at the second
        // place.
        o.Parse(QStringList{QStringLiteral("/rec/film.ts")} + c.Words);
        const QString name = c.Words.join(QLatin1Char(' '));
        EXPECT_EQ(o.Source, QStringLiteral("/rec/film.ts")) << name.toStdString();
        EXPECT_EQ(o.AutoFix, c.Fix) << name.toStdString();
        EXPECT_EQ(o.AutoCheck, c.Check) << name.toStdString();
        EXPECT_EQ(o.AutoBatch, c.Batch) << name.toStdString();
        EXPECT_EQ(o.AutoDemux, c.Demux) << name.toStdString();
        EXPECT_EQ(o.AutoEdl, c.Edl) << name.toStdString();
        EXPECT_EQ(o.CloseAfterRun, c.Close) << name.toStdString();
        EXPECT_EQ(o.Log, c.Log) << name.toStdString();
        EXPECT_EQ(o.CropSize, c.Crop) << name.toStdString();
        EXPECT_EQ(o.OutputFileName, c.Output) << name.toStdString();
        EXPECT_EQ(o.UnknownParameters.size(), c.Unknown) << name.toStdString();
    }
    // A malformed crop is kept to be refused by name; a good one after it wins.
    for (const auto& [words, bad] : std::vector<std::pair<QStringList, QString>>{
             {{"CROP=abc"}, "CROP=abc"}, {{"crop=-1"}, "crop=-1"}, {{"CROP="}, "CROP="}, {{"CROP=1.5"}, "CROP=1.5"},
             {{"CROP=x", "CROP=2"}, {}}, {{"CROP=0"}, {}}}) {
        TCommandLineOptions o;
        o.Parse(QStringList{QStringLiteral("/rec/film.ts")} + words);
        // The word is kept as typed, so "crop=-1" stays in lower case. CROP=0 is a valid number
        // and leaves BadCrop empty, although it crops nothing.
        EXPECT_EQ(o.BadCrop, bad) << words.join(' ').toStdString();
    }
    // One object takes several command lines in turn from here on, so these checks also need a
    // later Parse to replace the source of the earlier one.
    TCommandLineOptions o;
    o.Parse({QStringLiteral("/rec/film.ts")});
    EXPECT_FALSE(o.IsUnattendedJob());
    o.Parse({QStringLiteral("autobatch")});
    EXPECT_TRUE(o.IsUnattendedJob());
    o.Parse({QStringLiteral("/rec/film.ts"), QStringLiteral("/rec/film.ts")});
    EXPECT_TRUE(o.OutputFileName.isEmpty());   // the source itself is no output
    // A job word where the recording belongs is a job, to be refused by name; the batch run needs none.
    for (const char* first : {"AUTOFIX", "autocheck", "AutoDemux", "AUTOEDL"}) {
        o.Parse({QLatin1String(first), QStringLiteral("/rec/film.ts")});
        EXPECT_TRUE(o.SourceIsJobWord() && o.IsUnattendedJob()) << first;
    }
    o.Parse({QStringLiteral("AUTOBATCH")});
    EXPECT_FALSE(o.SourceIsJobWord());
}

namespace {

// A command-line run over a fake open dispatcher that records what it was asked and answers as told.
struct TCommandRun {
    // Members are built in this order and destroyed in reverse: Run takes F.State and a path
    // inside Dir, so both have to stand before it.
    TempDir Dir;
    TUnattendedFixture F;
    // The batch list does not exist at first; a test that needs one appends a job under this same
    // path.
    TCommandLineRun Run{F.State, QPath(Dir / "Batch.tsb")};
    struct TCall {
        QString File;
        QString Output;
        bool Fix, Check, Edl;
        // The value -1 means that no crop range was recorded. Only OnRunAnalysis fills these two,
        // so a real range also shows which callback the run went through.
        int64_t CropStart = -1, CropEnd = -1;
    };
    std::vector<TCall> Calls;
    TRunOutcome Answer;
    std::vector<TRunOutcome> Answers;   // per call, when given
    bool ShowLogCalled = false;

    // The callbacks capture this, so a TCommandRun has to stay where it was built; a copy would
    // still record into the first object. The default answer is a finished run with no errors and
    // one warning, which the log test looks for.
    TCommandRun()
    {
        Answer.Ran = true;
        Answer.Errors = 0;
        Answer.Warnings = 1;
        Run.OnOpenRecording = [this](TCommandLineRun& Sender, const QString& File) {
            // The call is stored before Reply is asked, because Reply finds its answer by the
            // number of calls so far.
            Calls.push_back(Call(File, Sender.Job()));
            return Reply();
        };
        Run.OnRunAnalysis = [this](TCommandLineRun& Sender) {
            // This callback is given no file name, so name and byte range come from the first
            // entry of MultiFiles, which the run must have filled by now.
            TCall c = Call(F.State.MultiFiles[0].FileName, Sender.Job());
            c.CropStart = F.State.MultiFiles[0].StartByte;
            c.CropEnd = F.State.MultiFiles[0].EndByte;
            Calls.push_back(c);
            return Reply();
        };
        Run.OnShowLog = [this](TCommandLineRun&, const QString&) { ShowLogCalled = true; };
    }
    // What a file was opened for: the job and its output name.
    static TCall Call(const QString& File, const TUnattendedRun& Job)
    {
        // Job holds a single value, so at most one of the three flags is true; a job of another
        // kind shows as all false. The crop fields keep their -1.
        return {File, Job.OutputName, Job.Job == TUnattendedJob::Fix, Job.Job == TUnattendedJob::Check, Job.Job == TUnattendedJob::Edl};
    }
    // With one entry in Answers the first call gets Answers[0], and the second, with two calls
    // against one entry, falls back to Answer. An empty list gives Answer each time.
    TRunOutcome Reply() const { return Calls.size() <= Answers.size() ? Answers[Calls.size() - 1] : Answer; }
    QString Copy(const std::string& Name, const std::string& Capture = "mpeg2-mp2-576i.ts")
    {
        // copy_file throws when the target exists, so a name can be used once per run folder.
        std::filesystem::copy_file(CorpusFile(Capture), Dir / Name);
        return QPath(Dir / Name);
    }
    int Exec(const QStringList& Parameters) { return Run.RunCommandLine(Parameters, Parameters.join(QLatin1Char(' '))).ExitStatus(); }
};

} // namespace

TEST(CommandLineRun, FixesOneRecordingBesideTheSource)
{
    TCommandRun r;
    const QString film = r.Copy("film.ts");
    // A second folder keeps the places apart: were the log or the fix to land in the wrong one,
    // the paths below would differ.
    TempDir out;
    const QString outFolder = QPath(out.Path()) + QLatin1Char('/');
    EXPECT_EQ(r.Exec({film, outFolder, QStringLiteral("AUTOFIX"), QStringLiteral("LOG")}), TRunOutcome::ExitDone);
    ASSERT_EQ(r.Calls.size(), 1u);
    EXPECT_EQ(r.Calls[0].File, film);
    // A folder alone is no output name: the fix goes beside the source, the log into the folder.
    EXPECT_EQ(r.Calls[0].Output, QPath(r.Dir / "film_fixed.ts"));
    EXPECT_TRUE(r.Calls[0].Fix);
    EXPECT_TRUE(r.Run.CloseAfterRun());
    EXPECT_EQ(r.Run.LogFileName(), outFolder + QStringLiteral("Tevaro_cmd.log"));
    // The log is read from disk straight after Exec, so its text has to be written out by the time
    // the run returns.
    QFile log(r.Run.LogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.startsWith("Tevaro Command Line Log\r\n\r\nCommand: "));
    EXPECT_TRUE(text.contains(" start processing " + film.toUtf8() + ", filesize: "));
    EXPECT_TRUE(text.contains("\r\nERRORS : 0\r\nWARNINGS : 1\r\n"));
    EXPECT_TRUE(text.contains(" end processing\r\n"));
    EXPECT_TRUE(r.ShowLogCalled);
}

TEST(CommandLineRun, ExitStatusSaysHowItWent)
{
    // Statuses are plain numbers here instead of the TRunOutcome constants, so renumbering those,
    // which scripts would notice, fails this test.
    struct Case {
        const char* Name;
        TRunOutcome Outcome;
        int Status;
    };
    // Each outcome differs from the finished one in a single field, so the status can come from
    // nothing else. The last row's empty outcome stands for a job that never ran and gives 4.
    TRunOutcome done;
    done.Ran = true;
    TRunOutcome errors = done;
    errors.Errors = 3;
    TRunOutcome failed = done;
    failed.Failed = true;
    TRunOutcome aborted = done;
    aborted.Aborted = true;
    const Case cases[] = {{"done", done, 0}, {"errors", errors, 1}, {"failed", failed, 2}, {"aborted", aborted, 3}, {"not run", {}, 4}};
    for (const Case& c : cases) {
        TCommandRun r;
        const QString film = r.Copy("film.ts");
        r.Answer = c.Outcome;
        EXPECT_EQ(r.Exec({film, QStringLiteral("AUTOCHECK")}), c.Status) << c.Name;
    }
    // One run takes all the refused command lines, so the final check that Calls is empty covers
    // each of them: the missing file, the empty list and the unsuitable name.
    TCommandRun r;
    EXPECT_EQ(r.Exec({QPath(r.Dir / "missing.ts"), QStringLiteral("AUTOFIX")}), TRunOutcome::ExitBadArguments);
    EXPECT_TRUE(r.Calls.empty());
    EXPECT_TRUE(r.Run.EndedAtMissingSource());
    EXPECT_TRUE(r.Run.CommandLog.contains(QStringLiteral("File not found : ") + QPath(r.Dir / "missing.ts")));
    EXPECT_EQ(r.Exec({}), TRunOutcome::ExitBadArguments);
    // A file the dispatcher does not take is refused, not run.
    const QString text = r.Copy("notes.txt");
    // The text file is a copy of the same capture that runs as film.ts, so its name alone gets it
    // refused.
    EXPECT_EQ(r.Exec({text, QStringLiteral("AUTOFIX")}), TRunOutcome::ExitBadArguments);
    EXPECT_TRUE(r.Calls.empty());
}

TEST(CommandLineRun, PatternOverCopiesOfRealCaptures)
{
    TCommandRun r;
    const QString a = r.Copy("a.ts");
    const QString b = r.Copy("b.ts", "h264-mp2-1080p.ts");
    const QString c = r.Copy("c.ts", "h264-ac3-dvbsub-1080i.ts");
    // This name does not match *.ts and must not add a fourth call.
    r.Copy("skip.m2v");
    TempDir out;
    const QString outFolder = QPath(out.Path()) + QLatin1Char('/');
    TRunOutcome e;
    e.Ran = true;
    e.Errors = 2;
    // Only the middle file has errors. The status still reports them after a clean last file, so a
    // pattern's result is not simply that of its last recording.
    r.Answers = {r.Answer, e, r.Answer};
    EXPECT_EQ(r.Exec({QPath(r.Dir / "*.ts"), outFolder, QStringLiteral("LOG")}), TRunOutcome::ExitStreamErrors);
    ASSERT_EQ(r.Calls.size(), 3u);
    EXPECT_EQ(r.Calls[0].File, a);
    EXPECT_EQ(r.Calls[1].File, b);
    EXPECT_EQ(r.Calls[2].File, c);
    // Neither AUTOFIX nor AUTOCHECK: the pattern fixes, each file into the output folder under its name.
    for (const auto& call : r.Calls)
        EXPECT_TRUE(call.Fix);
    EXPECT_EQ(r.Calls[1].Output, outFolder + QStringLiteral("b.ts"));
    EXPECT_EQ(r.Run.CommandLog.count(QStringLiteral("ERRORS : 2")), 1);
    EXPECT_TRUE(QFileInfo::exists(outFolder + QStringLiteral("Tevaro_cmd.log")));

    // Into the source folder the names get "_fixed.ts", with AUTOEDL ".edl".
    TCommandRun s;
    s.Copy("a.ts");
    EXPECT_EQ(s.Exec({QPath(s.Dir / "*.ts"), QStringLiteral("AUTOEDL")}), TRunOutcome::ExitDone);
    ASSERT_EQ(s.Calls.size(), 1u);
    // The extension is replaced, not appended: a.ts gives a.edl.
    EXPECT_EQ(s.Calls[0].Output, QPath(s.Dir / "a.edl"));
    EXPECT_TRUE(s.Calls[0].Edl);

    // A user abort stops the loop after the current file.
    TCommandRun t;
    t.Copy("a.ts");
    t.Copy("b.ts");
    TRunOutcome aborted = t.Answer;
    aborted.Aborted = true;
    // Only the first call is answered with the abort. Were the loop to go on, b.ts would get the
    // default answer and make a second call.
    t.Answers = {aborted};
    EXPECT_EQ(t.Exec({QPath(t.Dir / "*.ts"), QStringLiteral("AUTOFIX")}), TRunOutcome::ExitAborted);
    EXPECT_EQ(t.Calls.size(), 1u);
    EXPECT_TRUE(t.Run.CommandLog.contains(QStringLiteral("ABORTED")));

    // A pattern that matches nothing logs only the header.
    TCommandRun n;
    EXPECT_EQ(n.Exec({QPath(n.Dir / "*.ts"), QStringLiteral("AUTOFIX")}), TRunOutcome::ExitBadArguments);
    EXPECT_EQ(n.Run.CommandLog.size(), 4);
}

// A pattern lists recordings named in Latin-1 bytes too, under the same bytes, in name order.
TEST(CommandLineRun, PatternFindsRecordingsWhoseNamesAreNotUtf8)
{
    TCommandRun r;
    // The byte E9 on its own is not valid UTF-8. In these literals the hex escape ends at the dot
    // or the underscore; a following letter from a to f would be read as part of it.
    r.Copy("b\xe9.ts");
    r.Copy("a.TS");
    r.Copy(".hidden.ts");
    // A folder whose name matches is no recording, so three calls are expected from four matching
    // names.
    std::filesystem::create_directory(r.Dir / "folder.ts");
    EXPECT_EQ(r.Exec({QPath(r.Dir / "*.ts"), QStringLiteral("AUTOFIX")}), TRunOutcome::ExitDone);
    const QByteArray dir = QByteArray::fromStdString(r.Dir.Path().string());
    // Names sort by their bytes: the dot (2E) comes before a (61) and a before b (62). The
    // upper-case extension of a.TS matches the pattern as well.
    ASSERT_EQ(r.Calls.size(), 3u);
    EXPECT_EQ(r.Calls[0].File, QPath(r.Dir / ".hidden.ts"));
    EXPECT_EQ(r.Calls[1].File, QPath(r.Dir / "a.TS"));
    // The comparison is made on raw bytes, since it is the file name on disk that has to survive
    // the way through QString.
    EXPECT_EQ(FileNameBytes(r.Calls[2].File), dir + "/b\xe9.ts");
    EXPECT_EQ(FileNameBytes(r.Calls[2].Output), dir + "/b\xe9_fixed.ts");
}

TEST(CommandLineRun, CropIsSixtyFourBitAndCheckedAgainstTheFileSize)
{
    TCommandRun r;
    const QString film = r.Copy("film.ts", "dvbt-damaged-mp2-eit.ts");
    const int64_t size = QFileInfo(film).size();
    // CROP=1 takes 1 MiB off each end, so the file must be longer than 2 MiB for anything to
    // remain between the two cuts.
    ASSERT_GT(size, 2 * TCommandLineOptions::MiB);
    EXPECT_EQ(r.Exec({film, QStringLiteral("AUTOFIX"), QStringLiteral("CROP=1")}), TRunOutcome::ExitDone);
    ASSERT_EQ(r.Calls.size(), 1u);
    EXPECT_EQ(r.Calls[0].CropStart, TCommandLineOptions::MiB);
    EXPECT_EQ(r.Calls[0].CropEnd, size - TCommandLineOptions::MiB);

    // 4096 MiB does not fit into 32 bits and not into this file: refused, nothing runs.
    for (const char* crop : {"CROP=4096", "CROP=99999999999999", "CROP=abc"}) {
        // 4096 MiB is exactly 2 to the power of 32, which cut down to 32 bits would be 0 and pass
        // for no crop at all.
        TCommandRun big;
        const QString small = big.Copy("film.ts");
        EXPECT_EQ(big.Exec({small, QStringLiteral("AUTOFIX"), QString::fromLatin1(crop)}), TRunOutcome::ExitBadArguments) << crop;
        EXPECT_TRUE(big.Calls.empty()) << crop;
    }
}

TEST(CommandLineRun, AutoBatchRunsTheBatchListOrSaysThereIsNone)
{
    TCommandRun r;
    EXPECT_EQ(r.Exec({QStringLiteral("AUTOBATCH")}), TRunOutcome::ExitBadArguments);
    EXPECT_TRUE(r.Run.CommandLog.last().endsWith(QStringLiteral("No batch file found")));
    EXPECT_TRUE(r.Run.CloseAfterRun());

    TBatchList list(QPath(r.Dir / "Batch.tsb"));
    TBatchJob job;
    job.OutputFileName = QStringLiteral("/out/a.ts");
    job.InputLines << QStringLiteral("/rec/a.ts");
    ASSERT_TRUE(list.AppendBatchJob(job));
    // The same run is asked again after the list was written, so it has to look for the file anew.
    // This time it stays open after the start, where the failed attempt closed.
    EXPECT_EQ(r.Exec({QStringLiteral("autobatch")}), TRunOutcome::ExitDone);
    ASSERT_EQ(r.Calls.size(), 1u);
    // The batch file itself is handed over, in one call, and not the recordings listed in it.
    EXPECT_EQ(r.Calls[0].File, list.FileName());
    EXPECT_TRUE(r.Run.CommandLog.last().endsWith(QStringLiteral("Batch file started")));
    EXPECT_FALSE(r.Run.CloseAfterRun());
}

TEST(CommandLineRun, DemuxNeedsTheFolderAndTheSource)
{
    TCommandRun r;
    const QString film = r.Copy("film.ts");
    // The expectations inside the callback prove nothing unless it is called, hence the counter.
    int demuxed = 0;
    r.Run.OnRunDemuxer = [&](TCommandLineRun&, const QString& Source, const QString& Folder) {
        EXPECT_EQ(Source, film);
        EXPECT_EQ(Folder, QPath(r.Dir.Path()) + QLatin1Char('/'));
        ++demuxed;
        return r.Answer;
    };
    // With no folder among the words, the demuxer gets the source's own folder, with the slash at
    // its end.
    EXPECT_EQ(r.Exec({film, QStringLiteral("AUTODEMUX")}), TRunOutcome::ExitDone);
    EXPECT_EQ(demuxed, 1);
    EXPECT_EQ(r.Exec({QPath(r.Dir / "none.ts"), QStringLiteral("AUTODEMUX")}), TRunOutcome::ExitBadArguments);
    EXPECT_TRUE(r.Run.CommandLog.contains(QStringLiteral("Source file not found: ") + QPath(r.Dir / "none.ts")));
}
