#include "repair/AnalysisPipeline.h"
#include "repair/CommandLineDriver.h"
#include "shell/RegistrySettingLookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// A settings store and a data folder of the test's own, so no real user's settings take part.
class CliDriverEnvironment {
public:
    CliDriverEnvironment()
    {
        setenv("TEVARO_REGISTRY", (dir / "registry.reg").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }
    ~CliDriverEnvironment()
    {
        unsetenv("TEVARO_REGISTRY");
        unsetenv("XDG_DATA_HOME");
    }
    TempDir dir;
};

std::map<std::string, std::string> StreamPacketCounts(const fs::path& File, const fs::path& Probe)
{
    std::map<std::string, std::string> counts;
    if (!RunProgramToFile({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=codec_name,nb_read_packets",
                           "-of", "csv=p=0", File.string()},
                          Probe))
        return counts;
    std::ifstream in(Probe);
    for (std::string line; std::getline(in, line);)
        if (auto comma = line.find(','); comma != std::string::npos && line.find("side_data") == std::string::npos)
            counts[line.substr(0, comma)] = line.substr(comma + 1);
    return counts;
}

} // namespace

TEST(CommandLineDriver, FixesARealCaptureWithoutAPerson)
{
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    CliDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("mpeg2-mp2-576i.ts"), source);
    const Bytes before = ReadFileBytes(source);

    std::FILE* terminal = std::tmpfile();
    {
        TCommandLineDriver driver(terminal);
        EXPECT_EQ(driver.Execute({QString::fromStdString(source.string()), QStringLiteral("AUTOFIX")}), 0);
    }
    const fs::path fixed = env.dir / "rec_fixed.ts";
    ASSERT_TRUE(fs::exists(fixed));
    EXPECT_TRUE(fs::exists(env.dir / "rec_fixed.log"));
    EXPECT_EQ(ReadFileBytes(source), before);
    const auto expected = StreamPacketCounts(source, env.dir / "a.txt");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(StreamPacketCounts(fixed, env.dir / "b.txt"), expected);
    // The window's recent-file menus list what the command line opened and wrote.
    TRecentFiles recent(RegistrySettingLookup());
    recent.LoadHistoryLists();
    ASSERT_FALSE(recent.FileOpenedHistory.isEmpty());
    EXPECT_EQ(recent.FileOpenedHistory[0], QString::fromStdString(source.string()));
    ASSERT_FALSE(recent.FileResultHistory.isEmpty());
    EXPECT_EQ(fs::path(recent.FileResultHistory[0].toStdString()), fixed);

    // A check run of the same recording leaves its log and nothing else.
    fs::remove(fixed);
    {
        TCommandLineDriver driver(terminal);
        EXPECT_EQ(driver.Execute({QString::fromStdString(source.string()), QStringLiteral("autocheck")}), 0);
    }
    EXPECT_TRUE(fs::exists(env.dir / "rec_fixed_check.log")); // named after the output a fix run would write
    EXPECT_FALSE(fs::exists(fixed));
    std::fclose(terminal);
}

// A crop leaves the cut-off ends out of the repaired copy, not only out of the analysis.
// A job ends with its recording: the same state then opens a recording as the window does, analysed and
// shown to the person, with nothing fixed, checked or exported behind their back.
TEST(CommandLineDriver, AJobLeavesNothingForTheNextOpen)
{
    CliDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("mpeg2-mp2-576i.ts"), source);
    const fs::path next = env.dir / "next.ts";
    fs::copy_file(CorpusFile("mpeg2-mp2-576i.ts"), next);
    std::FILE* terminal = std::tmpfile();
    for (const char* word : {"AUTOFIX", "AUTOCHECK", "AUTOEDL"}) {
        SCOPED_TRACE(word);
        TCommandLineDriver driver(terminal);
        ASSERT_EQ(driver.Execute({QString::fromStdString(source.string()), QString::fromLatin1(word)}), 0);
        const std::set<fs::path> written = [&] {
            std::set<fs::path> files;
            for (const auto& entry : fs::directory_iterator(env.dir.Path()))
                files.insert(entry.path());
            return files;
        }();

        driver.State.ResetRecordingState();
        TAnalysisPipeline pipeline(driver.State, driver.sTimeLine1);
        pipeline.SetFixCheckRun(&driver.FixRun);
        pipeline.SetFileName(QString::fromStdString(next.string()));
        const TAnalysisOutcome outcome = pipeline.RunAnalysis(false);
        EXPECT_EQ(outcome.End, TAnalysisEnd::Completed) << outcome.Reason.toStdString();
        EXPECT_EQ(outcome.Continuation, TContinuation::None);
        for (const auto& entry : fs::directory_iterator(env.dir.Path()))
            EXPECT_TRUE(written.count(entry.path())) << entry.path();
    }
    std::fclose(terminal);
}

TEST(CommandLineDriver, ACroppedRunWritesOnlyTheKeptRange)
{
    CliDriverEnvironment env;
    const Bytes part = ReadFileBytes(CorpusFile("h264-mp2-1080p.ts"));
    Bytes recording;
    for (int i = 0; i < 3; ++i)
        recording.insert(recording.end(), part.begin(), part.end());
    const fs::path source = env.dir / "long.ts";
    WriteFileBytes(source, recording);
    std::FILE* terminal = std::tmpfile();
    {
        TCommandLineDriver driver(terminal);
        EXPECT_EQ(driver.Execute({QString::fromStdString(source.string()), QStringLiteral("AUTOFIX"),
                                  QStringLiteral("CROP=1")}),
                  0);
    }
    std::fclose(terminal);
    const fs::path fixed = env.dir / "long_fixed.ts";
    ASSERT_TRUE(fs::exists(fixed));
    const auto kept = static_cast<uintmax_t>(recording.size() - 2 * 1'048'576);
    EXPECT_GT(fs::file_size(fixed), kept / 2);
    EXPECT_LE(fs::file_size(fixed), kept);
    EXPECT_EQ(ReadFileBytes(source), recording);
}

TEST(CommandLineDriver, AnEncryptedRecordingIsAFailedRun)
{
    CliDriverEnvironment env;
    const fs::path source = env.dir / "enc.ts";
    fs::copy_file(CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts"), source);
    std::FILE* terminal = std::tmpfile();
    TCommandLineDriver driver(terminal);
    EXPECT_EQ(driver.Execute({QString::fromStdString(source.string()), QStringLiteral("AUTOFIX")}), 2);
    EXPECT_FALSE(fs::exists(env.dir / "enc_fixed.ts"));
    std::fclose(terminal);
}

TEST(CommandLineDriver, AFailedWriteIsAFailedJob)
{
    CliDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-mp2-1080p.ts"), source);
    std::FILE* terminal = std::tmpfile();
    {
        TCommandLineDriver driver(terminal);
        // /dev/full takes the output and refuses every byte.
        EXPECT_EQ(driver.Execute({QString::fromStdString(source.string()), QStringLiteral("AUTOFIX"),
                                  QStringLiteral("/dev/full")}),
                  2);
    }
    std::fclose(terminal);
    // Side files go beside an output that is a regular file only; these are left over from older builds.
    std::error_code ec;
    fs::remove("/dev/full.log", ec);
    fs::remove("/dev/full.txt", ec);
}

namespace {

// What a job wrote on the terminal.
std::string TerminalText(std::FILE* Terminal)
{
    std::fflush(Terminal);
    std::rewind(Terminal);
    std::string text;
    for (int c; (c = std::fgetc(Terminal)) != EOF;)
        text.push_back(static_cast<char>(c));
    return text;
}

} // namespace

// Every job that is refused says why on the terminal, and never succeeds; nothing is written beside the
// source.
TEST(CommandLineDriver, EveryRefusalSaysWhy)
{
    CliDriverEnvironment env;
    const fs::path small = env.dir / "small.ts";
    fs::copy_file(CorpusFile("teletext-fr.ts"), small);
    fs::create_directory(env.dir / "folder.ts");
    const fs::path fifo = env.dir / "pipe.ts";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const QString s = QString::fromStdString(small.string());
    const fs::path recording = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-mp2-1080p.ts"), recording);
    const QString rec = QString::fromStdString(recording.string());
    auto p = [&](const char* Name) { return QString::fromStdString((env.dir / Name).string()); };
    struct Case {
        const char* name;
        QStringList parameters;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"malformed crop", {s, "AUTOFIX", "CROP=abc"}, 4, "Malformed crop size (a whole number of MiB, 0 or more): CROP=abc"},
        {"negative crop", {s, "AUTOFIX", "CROP=-1"}, 4, "Malformed crop size"},
        {"crop leaves nothing", {s, "AUTOFIX", "CROP=1"}, 4, "leaves nothing of " + small.string()},
        {"pattern without a match", {p("*.mkv"), "AUTOFIX"}, 4, "No file matches " + (env.dir / "*.mkv").string()},
        {"pattern in a missing folder", {p("none/*.ts"), "AUTOFIX"}, 4, "Folder not found: "},
        {"no batch list", {"AUTOBATCH"}, 4, "No batch file found: "},
        {"a folder as the source", {p("folder.ts"), "AUTOFIX"}, 4, "Not a recording file (a folder): "},
        {"a pipe as the source", {QString::fromStdString(fifo.string()), "AUTOFIX"}, 4, "Not a recording file (a pipe): "},
        {"a device as the source", {"/dev/zero", "AUTOCHECK"}, 4, "Not a recording file (a device): /dev/zero"},
        {"a missing source", {p("missing.ts"), "AUTOFIX"}, 4, "File not found : " + (env.dir / "missing.ts").string()},
        {"an output pipe nobody reads", {rec, "AUTOFIX", QString::fromStdString(fifo.string())}, 2, "no process reads the pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* terminal = std::tmpfile();
        {
            TCommandLineDriver driver(terminal);
            EXPECT_EQ(driver.Execute(c.parameters), c.status);
        }
        const std::string text = TerminalText(terminal);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        std::fclose(terminal);
        EXPECT_FALSE(fs::exists(env.dir / "small_fixed.ts"));
        EXPECT_FALSE(fs::exists(env.dir / "rec_fixed.ts"));
    }
}

// A check run lives for its log: one that cannot be saved is a failed run, and says so.
TEST(CommandLineDriver, ACheckWhoseLogCannotBeSavedFails)
{
    CliDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("mpeg2-mp2-576i.ts"), source);
    fs::create_directory(env.dir / "rec_fixed_check.log");   // the log's place is taken
    std::FILE* terminal = std::tmpfile();
    {
        TCommandLineDriver driver(terminal);
        EXPECT_EQ(driver.Execute({QString::fromStdString(source.string()), QStringLiteral("AUTOCHECK")}), 2);
    }
    EXPECT_NE(TerminalText(terminal).find("Error while saving log file!"), std::string::npos);
    std::fclose(terminal);
}

// A file name without a folder is the output, in the current folder.
TEST(CommandLineDriver, ABareOutputNameIsWrittenInTheCurrentFolder)
{
    CliDriverEnvironment env;
    const fs::path source = env.dir / "src" / "rec.ts";
    fs::create_directories(source.parent_path());
    fs::copy_file(CorpusFile("h264-mp2-1080p.ts"), source);
    fs::create_directory(env.dir / "work");
    const fs::path before = fs::current_path();
    fs::current_path(env.dir / "work");
    std::FILE* terminal = std::tmpfile();
    {
        TCommandLineDriver driver(terminal);
        EXPECT_EQ(driver.Execute({QString::fromStdString(source.string()), QStringLiteral("AUTOFIX"), QStringLiteral("plain.ts")}), 0);
    }
    std::fclose(terminal);
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(env.dir / "work" / "plain.ts"));
    EXPECT_FALSE(fs::exists(env.dir / "src" / "rec_fixed.ts"));
}

namespace {

// A pipe whose read end the test holds, as the output of a job: its path and both ends.
struct TOutputPipe {
    TOutputPipe() { EXPECT_EQ(pipe2(Ends, O_CLOEXEC), 0); }
    ~TOutputPipe()
    {
        for (int& fd : Ends)
            if (fd >= 0)
                close(fd);
    }
    QString Path() const { return QStringLiteral("/proc/self/fd/%1").arg(Ends[1]); }
    int Queued() const
    {
        int n = 0;
        return Ends[0] >= 0 && ioctl(Ends[0], FIONREAD, &n) == 0 ? n : -1;
    }
    int Ends[2] = {-1, -1};
};

// Runs Act on a thread of its own once Ready says so (asked every 50 ms, for at most two minutes).
class TWatcher {
public:
    TWatcher(std::function<bool()> Ready, std::function<void()> Act)
        : thread_([this, Ready = std::move(Ready), Act = std::move(Act)] {
              for (int i = 0; i < 2'400 && !done_; ++i) {
                  if (Ready()) {
                      Act();
                      acted_ = true;
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {
    }
    ~TWatcher() { Stop(); }
    void Stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool Acted() const { return acted_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> acted_{false};
    std::thread thread_;
};

} // namespace

// A job ends with status 3 on SIGTERM wherever the signal finds it: in the analysis, while the output pipe's
// reader has stalled (the writer waits in the kernel), and before the job's handlers were installed (the
// program catches the signals from its start). It leaves no output.
TEST(CommandLineDriver, ATerminationSignalAbortsTheJobWhereverItComes)
{
    CliDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    {
        const Bytes capture = ReadFileBytes(CorpusFile("h264-mp2-1080p.ts"));
        Bytes file;
        while (file.size() < 8'000'000)
            file.insert(file.end(), capture.begin(), capture.end());
        WriteFileBytes(source, file);
    }
    const QString rec = QString::fromStdString(source.string());
    const QString out = QString::fromStdString((env.dir / "out.ts").string());

    std::FILE* terminal = std::tmpfile();
    {
        SCOPED_TRACE("in the analysis");
        TCommandLineDriver driver(terminal);
        driver.Host.StartOneShot(QStringLiteral("signal"), 0, [] { raise(SIGTERM); });
        EXPECT_EQ(driver.Execute({rec, QStringLiteral("AUTOFIX"), out}), 3);
        EXPECT_NE(TerminalText(terminal).find("Analysis aborted by the user"), std::string::npos) << TerminalText(terminal);
        EXPECT_FALSE(fs::exists(env.dir / "out.ts"));
    }
    {
        SCOPED_TRACE("a stalled pipe");
        TOutputPipe pipe;
        const int capacity = fcntl(pipe.Ends[0], F_GETPIPE_SZ);
        ASSERT_GT(capacity, 0);
        // The pipe is full and the writer has been waiting for a moment.
        TWatcher signal([&] { return pipe.Queued() >= capacity - 4096; },
                        [] {
                            std::this_thread::sleep_for(std::chrono::milliseconds(300));
                            kill(getpid(), SIGTERM);
                        });
        TCommandLineDriver driver(terminal);
        EXPECT_EQ(driver.Execute({rec, QStringLiteral("AUTOFIX"), pipe.Path()}), 3);
        signal.Stop();
        EXPECT_TRUE(signal.Acted());
    }
    {
        SCOPED_TRACE("before the job");
        // As the program does first; the handler of a job that follows must not lose the signal. Last here: from
        // now on this process keeps the handlers, and the signal has set them back to their default.
        TCommandLineDriver::CatchTerminationSignals();
        raise(SIGTERM);
        TCommandLineDriver driver(terminal);
        EXPECT_EQ(driver.Execute({rec, QStringLiteral("AUTOFIX"), out}), 3);
        EXPECT_FALSE(fs::exists(env.dir / "out.ts"));
    }
    std::fclose(terminal);
}

// A signal that comes once the output stands complete under its own name finds the job done: its own status
// and its output, never the status of an aborted job beside a kept output.
TEST(CommandLineDriver, ASignalAfterTheOutputTookItsNameLeavesTheJobDone)
{
    CliDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-mp2-1080p.ts"), source);
    const fs::path out = env.dir / "out";
    fs::create_directory(out);
    // The signal lands in this test's own handler should the job have ended before it came.
    struct sigaction quiet {}, previous {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &quiet, &previous), 0);
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, out.c_str(), IN_MOVED_TO | IN_CREATE), 0);
    std::atomic<bool> stop{false}, signalled{false};
    std::thread watcher([&] {
        alignas(inotify_event) char events[4096];
        while (!stop) {
            pollfd ready{watch, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0)
                continue;
            const ssize_t n = read(watch, events, sizeof(events));
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0 && std::string(event->name) == "rec_fixed.ts") {
                    kill(getpid(), SIGTERM);
                    signalled = true;
                    return;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    });
    std::FILE* terminal = std::tmpfile();
    int status = -1;
    {
        TCommandLineDriver driver(terminal);
        status = driver.Execute({QString::fromStdString(source.string()), QStringLiteral("AUTOFIX"),
                                 QString::fromStdString((out / "rec_fixed.ts").string())});
    }
    stop = true;
    watcher.join();
    close(watch);
    sigaction(SIGTERM, &previous, nullptr);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(status, 0) << TerminalText(terminal);
    std::fclose(terminal);
    EXPECT_GT(fs::file_size(out / "rec_fixed.ts"), 0u);
    EXPECT_TRUE(fs::exists(out / "rec_fixed.log"));
}

// An output pipe whose reader goes away is a failed job that names the system's reason, not a full disk; a
// check run named after a pipe or a device writes no side file beside it.
TEST(CommandLineDriver, PipesAndDevicesAsTheOutput)
{
    CliDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-mp2-1080p.ts"), source);
    const QString rec = QString::fromStdString(source.string());
    std::FILE* terminal = std::tmpfile();
    {
        TOutputPipe pipe;
        // The reader takes a look at the first bytes and leaves.
        TWatcher leave([&] { return pipe.Queued() > 0; }, [&] {
            close(pipe.Ends[0]);
            pipe.Ends[0] = -1;
        });
        TCommandLineDriver driver(terminal);
        EXPECT_EQ(driver.Execute({rec, QStringLiteral("AUTOFIX"), pipe.Path()}), 2);
        leave.Stop();
        const std::string text = TerminalText(terminal);
        EXPECT_NE(text.find("Broken pipe"), std::string::npos) << text;
        EXPECT_EQ(text.find("Out of disk space"), std::string::npos) << text;
    }
    {
        const fs::path fifo = env.dir / "pipe.ts";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        TCommandLineDriver driver(terminal);
        EXPECT_EQ(driver.Execute({rec, QStringLiteral("AUTOCHECK"), QString::fromStdString(fifo.string())}), 0);
        for (const auto& entry : fs::directory_iterator(env.dir.Path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "rec.ts" || name == "pipe.ts" || name.rfind("registry.reg", 0) == 0 || name == "data") << name;
        }
    }
    std::fclose(terminal);
}
