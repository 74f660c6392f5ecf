// How far a fix run, a check run and a demux run are from the speed of the disk, measured as a user runs
// them: the program on the command line against a plain copy, a plain read, an ffmpeg copy remux and an
// ffmpeg extraction of the streams of the same recording, all in one run so that the ratios share the
// machine's state; then the analysis of a 2 GB
// recording (everything before the run starts, timed in this process) and the peak memory of a fix run.
// Each job runs --runs times (default 3), the best time counts; --program times another build of the
// program. The recordings are made once from a real capture by ffmpeg (-stream_loop, so clocks and
// counters stay continuous) and kept in $TEVARO_BENCH_DIR (default /tmp). First, the start-up: a fix and a
// check run of the 1.7 MB capture itself, at least 10 times each, best and median (--start-up measures only
// that). --damaged measures instead recordings spoiled as dropouts of the signal leave them against their
// clean originals. --export measures the exports of the windows (the Matroska remux, the format converter
// to Matroska and to MP4) against the tools a user would take instead, mkvmerge and ffmpeg.
#include "analysis/RecordingState.h"
#include "media/DemuxRun.h"
#include "media/FormatConverter.h"
#include "repair/CommandLineDriver.h"
#include "repair/FixCheckRun.h"
#include "shell/HeadlessHost.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct TJobResult {
    double Seconds = 0;
    double CpuSeconds = 0;
    long PeakKiB = 0;
    int Status = -1;
};

std::string BenchDir()
{
    const char* dir = std::getenv("TEVARO_BENCH_DIR");
    return dir && *dir ? dir : "/tmp";
}

int64_t FileSize(const std::string& Path)
{
    struct stat s {};
    return stat(Path.c_str(), &s) == 0 ? static_cast<int64_t>(s.st_size) : -1;
}

// Runs Argv with stdout into StdoutFile (nullptr: /dev/null) and stderr to /dev/null; the wall time, the CPU
// time and the peak resident memory of the child.
std::optional<TJobResult> RunJob(const std::vector<std::string>& Argv, const char* StdoutFile = nullptr)
{
    std::vector<char*> args;
    for (const std::string& a : Argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, StdoutFile ? StdoutFile : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(spawned));
        return std::nullopt;
    }
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return std::nullopt;
    TJobResult r;
    r.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.CpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.PeakKiB = usage.ru_maxrss;
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Reads a file once so that every job finds it in the page cache.
void WarmUp(const std::string& Path)
{
    RunJob({"cat", Path});
}

// The capture played Loops times in a row, remuxed by ffmpeg; made once.
std::string MakeRecording(const std::string& Capture, int Loops, const std::string& Name)
{
    const std::string path = BenchDir() + "/" + Name;
    if (FileSize(path) > 0)
        return path;
    const std::string part = path + ".part";
    std::printf("making %s (%d loops of %s)\n", path.c_str(), Loops, Capture.c_str());
    std::fflush(stdout);
    const auto r = RunJob({"ffmpeg", "-v", "error", "-y", "-stream_loop", std::to_string(Loops - 1), "-i", Capture,
                           "-map", "0", "-c", "copy", "-f", "mpegts", part});
    if (!r || r->Status != 0 || FileSize(part) <= 0 || std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg could not make %s\n", path.c_str());
        std::remove(part.c_str());
        return {};
    }
    return path;
}

// The time from the start of a command-line check run until its loop is about to take the first packet:
// the opening and the whole analysis. The run is aborted there.
std::optional<double> AnalysisSeconds(const std::string& Recording)
{
    TCommandLineDriver driver(nullptr);
    std::optional<Clock::time_point> handedOver;
    driver.FixRun.OnPlaySound = [](TFixCheckRun&, const QString&) {};
    TRemuxLoop& loop = driver.FixRun.RemuxLoop;
    auto wire = loop.Hooks.WireReaderEvents;
    loop.Hooks.WireReaderEvents = [&](TRemuxLoop& Sender) {
        if (wire)
            wire(Sender);
        handedOver = Clock::now();
        driver.Host.SetAbortRequested(true);
    };
    const auto start = Clock::now();
    driver.Execute({QString::fromStdString(Recording), QStringLiteral("AUTOCHECK")});
    if (!handedOver)
        return std::nullopt;
    return std::chrono::duration<double>(*handedOver - start).count();
}

struct TJob {
    TJob(const char* Name, std::vector<std::string> Argv, std::string Output = {}, bool OutputIsStdout = false,
         bool ErrorsAllowed = false, std::string Folder = {})
        : Name(Name), Argv(std::move(Argv)), Output(std::move(Output)), OutputIsStdout(OutputIsStdout),
          ErrorsAllowed(ErrorsAllowed), Folder(std::move(Folder))
    {
    }

    const char* Name;
    std::vector<std::string> Argv;
    // The file the job writes (its stdout with OutputIsStdout); none for a check run.
    std::string Output;
    bool OutputIsStdout;
    // Exit status 1 of the program: done, with stream errors (the looped capture has some at its joints).
    bool ErrorsAllowed;
    // A folder the job writes into (Output one of its files): emptied before and after the job.
    std::string Folder;
};

void EmptyFolder(const std::string& Folder)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

struct TJobStats {
    std::optional<TJobResult> Best;
    long PeakKiB = 0;
};

// Runs each job once per round, in turn; the best time and the highest peak of each.
std::optional<std::vector<TJobStats>> RunRounds(const std::vector<TJob>& Jobs, int Runs)
{
    std::vector<TJobStats> stats(Jobs.size());
    for (int round = 0; round < Runs; ++round) {
        for (size_t j = 0; j < Jobs.size(); ++j) {
            const TJob& job = Jobs[j];
            if (!job.Output.empty())
                std::remove(job.Output.c_str());
            if (!job.Folder.empty())
                EmptyFolder(job.Folder);
            const auto r = RunJob(job.Argv, job.OutputIsStdout ? job.Output.c_str() : nullptr);
            // Dropped before the next job, so that no job pays for the dirty pages of another.
            const bool written = job.Output.empty() || FileSize(job.Output) > 0;
            if (!job.Output.empty())
                std::remove(job.Output.c_str());
            if (!job.Folder.empty())
                EmptyFolder(job.Folder);
            if (!r || !(r->Status == 0 || (job.ErrorsAllowed && r->Status == 1)) || !written) {
                std::fprintf(stderr, "%s failed (exit status %d)\n", job.Name, r ? r->Status : -1);
                return std::nullopt;
            }
            std::printf("  %-22s %7.3f s  cpu %7.3f s  peak %6ld MB\n", job.Name, r->Seconds, r->CpuSeconds, r->PeakKiB / 1024);
            std::fflush(stdout);
            TJobStats& s = stats[j];
            if (!s.Best || r->Seconds < s.Best->Seconds)
                s.Best = r;
            s.PeakKiB = std::max(s.PeakKiB, r->PeakKiB);
        }
    }
    return stats;
}

// A fix and a check run of the small capture, Runs times each: what a run costs before and after its
// packets (the program's start, the analysis set-up, its end), as wall and processor time, best and median.
bool MeasureStartUp(const std::string& Program, const std::string& Capture, const std::string& Out, int Runs)
{
    std::printf("start-up: %s (%.1f MB), %d runs of each job\n", Capture.c_str(), FileSize(Capture) / 1e6, Runs);
    WarmUp(Capture);
    const std::vector<TJob> jobs{
        {"fix run", {Program, Capture, "AUTOFIX", Out + "-small.ts"}, Out + "-small.ts", false, true},
        {"check run", {Program, Capture, "AUTOCHECK", Out + "-small.ts"}, "", false, true},
    };
    for (const TJob& job : jobs) {
        std::vector<double> wall;
        std::vector<double> cpu;
        for (int round = 0; round < Runs; ++round) {
            const auto r = RunJob(job.Argv);
            if (!r || !(r->Status == 0 || (job.ErrorsAllowed && r->Status == 1))) {
                std::fprintf(stderr, "%s of the small capture failed (exit status %d)\n", job.Name, r ? r->Status : -1);
                return false;
            }
            wall.push_back(r->Seconds);
            cpu.push_back(r->CpuSeconds);
        }
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        std::printf("  %-22s best %6.3f s  median %6.3f s  cpu best %6.3f s  median %6.3f s\n", job.Name,
                    *std::min_element(wall.begin(), wall.end()), median(wall), *std::min_element(cpu.begin(), cpu.end()),
                    median(cpu));
    }
    for (const char* side : {"-small.ts", "-small.log", "-small.txt", "-small_check.log", "-small_check.txt"})
        std::remove((Out + side).c_str());
    return true;
}

void Verdict(const char* What, double Value, const char* Goal, bool Met)
{
    std::printf("%-44s %7.2f   goal %-12s %s\n", What, Value, Goal, Met ? "met" : "MISSED");
}

// A copy of Recording with Count bytes from Offset (or from there to the end, Count < 0) overwritten by
// zeros or random bytes, as a dropout of the signal leaves a recording; made once.
std::string SpoiledCopy(const std::string& Recording, const std::string& Name, int64_t Offset, int64_t Count, bool Random)
{
    const std::string path = BenchDir() + "/" + Name;
    if (FileSize(path) == FileSize(Recording))
        return path;
    std::printf("making %s\n", path.c_str());
    std::fflush(stdout);
    const std::string part = path + ".part";
    const auto copied = RunJob({"cp", Recording, part});
    const int fd = open(part.c_str(), O_WRONLY);
    bool ok = copied && copied->Status == 0 && fd >= 0;
    const int64_t end = Count < 0 ? FileSize(Recording) : std::min(FileSize(Recording), Offset + Count);
    std::vector<uint8_t> block(1 << 20);
    uint32_t seed = 46;
    for (int64_t at = Offset; ok && at < end;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(end - at, static_cast<int64_t>(block.size())));
        for (size_t i = 0; i < n; ++i)
            block[i] = Random ? static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24) : 0;
        ok = pwrite(fd, block.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
        at += static_cast<int64_t>(n);
    }
    if (fd >= 0)
        ok = close(fd) == 0 && ok;
    if (!ok || std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "could not make %s\n", path.c_str());
        std::remove(part.c_str());
        return {};
    }
    return path;
}

// The side files a fix run (Output.log, .txt) or a check run (Output_check.log, .txt) writes beside Output.
void RemoveSideFiles(const std::string& Output)
{
    const std::string base = Output.substr(0, Output.size() - 3);
    for (const char* side : {".log", ".txt", "_check.log", "_check.txt"})
        std::remove((base + side).c_str());
}

// Dropouts of the signal against a clean recording, each run in the same rounds as its clean original: a
// 200 MB recording with 20 MB of zeros or of random bytes in its middle, or zeroed from 150 MB on (check
// runs, and a demux of the zeros), and a 1 GB recording with 100 MB zeroed in its middle (fix and check
// runs). Goal: none takes more than 3 times its clean original.
bool MeasureDamaged(const std::string& Program, const std::string& Capture, int Runs)
{
    const std::string small = MakeRecording(Capture, 117, "tevaro-speed-1080i-117.ts");
    const std::string large = MakeRecording(Capture, 600, "tevaro-speed-1080i-600.ts");
    if (small.empty() || large.empty())
        return false;
    constexpr int64_t MB = 1'000'000;
    const int64_t smallMiddle = FileSize(small) / 2 - 10 * MB + 7;
    const int64_t largeMiddle = FileSize(large) / 2 - 50 * MB + 7;
    const std::string zeros = SpoiledCopy(small, "tevaro-speed-zeros-20.ts", smallMiddle, 20 * MB, false);
    const std::string random = SpoiledCopy(small, "tevaro-speed-random-20.ts", smallMiddle, 20 * MB, true);
    const std::string tail = SpoiledCopy(small, "tevaro-speed-tail-150.ts", 150 * MB + 7, -1, false);
    const std::string largeZeros = SpoiledCopy(large, "tevaro-speed-zeros-100.ts", largeMiddle, 100 * MB, false);
    if (zeros.empty() || random.empty() || tail.empty() || largeZeros.empty())
        return false;
    const std::string out = BenchDir() + "/tevaro-speed-out.ts";
    const std::string folder = BenchDir() + "/tevaro-speed-demux/";
    mkdir(folder.c_str(), 0755);
    const auto check = [&](const char* Name, const std::string& Recording) {
        return TJob{Name, {Program, Recording, "AUTOCHECK", out}, "", false, true};
    };
    const auto fix = [&](const char* Name, const std::string& Recording) {
        return TJob{Name, {Program, Recording, "AUTOFIX", out}, out, false, true};
    };
    const auto demux = [&](const char* Name, const std::string& Recording) {
        return TJob{Name, {Program, Recording, "AUTODEMUX", folder}, "", false, true};
    };
    struct TGroup {
        std::vector<TJob> Jobs; // the clean original first
        std::vector<std::string> Recordings;
    };
    const std::vector<TGroup> groups{
        {{check("check clean 200 MB", small), check("check zeros 20 MB", zeros), check("check random 20 MB", random),
          check("check tail from 150 MB", tail)},
         {small, zeros, random, tail}},
        {{demux("demux clean 200 MB", small), demux("demux zeros 20 MB", zeros)}, {small, zeros}},
        {{check("check clean 1 GB", large), check("check zeros 100 MB", largeZeros), fix("fix clean 1 GB", large),
          fix("fix zeros 100 MB", largeZeros)},
         {large, largeZeros}},
    };
    std::vector<std::pair<std::string, double>> ratios;
    for (const TGroup& g : groups) {
        for (const std::string& r : g.Recordings)
            WarmUp(r);
        const auto stats = RunRounds(g.Jobs, Runs);
        RemoveSideFiles(out);
        RunJob({"sh", "-c", "rm -f '" + folder + "'*"});
        if (!stats)
            return false;
        // Each job against the clean job of its kind before it.
        double clean = 0;
        for (size_t j = 0; j < g.Jobs.size(); ++j) {
            const bool original = std::string(g.Jobs[j].Name).find("clean") != std::string::npos;
            const double seconds = (*stats)[j].Best->Seconds;
            if (original)
                clean = seconds;
            else
                ratios.push_back({std::string(g.Jobs[j].Name) + " / clean", clean > 0 ? seconds / clean : 0});
        }
    }
    rmdir(folder.c_str());
    for (const std::string& f : {zeros, random, tail, largeZeros})
        std::remove(f.c_str());
    std::printf("\nbest of %d, time against the clean original\n", Runs);
    for (const auto& [what, ratio] : ratios)
        Verdict(what.c_str(), ratio, "<= 3", ratio <= 3);
    return true;
}

// One export of Source into Output as its window runs it, in this process: "remux-mkv" (the Remultiplexer's
// Matroska page, mkvmerge on the demultiplexed streams), "convert-mkv" or "convert-mp4" (the format
// converter, the opening of the source included). Exit status 0 when it went through.
int RunExport(const std::string& Kind, const std::string& Source, const std::string& Output)
{
    THeadlessHost host(nullptr);
    TRecordingState state(host, [](const QString&) -> std::optional<int> { return std::nullopt; });
    const QString source = QString::fromStdString(Source), output = QString::fromStdString(Output);
    if (Kind == "remux-mkv") {
        TFixCheckRun fixRun(state, state.RebuildPat, state.RebuildPmt);
        TDemuxRun run(state, fixRun);
        run.TemporaryFolder = QFileInfo(output).absolutePath();
        run.Muxers.FindMkvMerge(state.Settings());
        run.OnSelectSource = [&source](TDemuxRun&, QString& Name) {
            Name = source;
            return true;
        };
        run.OnShowDialog = [&output](TDemuxRun&, TDemuxerDialogModel& Dialog) {
            Dialog.ActivePage = dpMKV;
            Dialog.Pages[dpMKV].FileName = output;
            return true;
        };
        const TRunOutcome outcome = run.RunDemuxer(false);
        return outcome.Failed || outcome.Aborted ? 1 : 0;
    }
    if (Kind != "convert-mkv" && Kind != "convert-mp4")
        return 2;
    TFormatConverter converter(state);
    bool fatal = false;
    converter.OpenSource(source, fatal);
    if (fatal)
        return 1;
    converter.ChooseAudio(converter.AudioList.value(0));
    return converter.Convert(Kind == "convert-mkv" ? TFormatConverter::tcMKV : TFormatConverter::tcMP4, output) ? 0 : 1;
}

// The exports on 300 MB loops of an H.264 and an MPEG-2 capture, each in the same rounds as the tool a
// user would take instead: mkvmerge -o for Matroska, ffmpeg's copy into MP4 (MP4 holds no DVB subtitles,
// and MPEG-2 video only for ffmpeg). Every job is a process of its own, timed whole. Goal: none slower.
bool MeasureExports(const std::string& Self, int Runs)
{
    struct TLoop {
        const char* Capture;
        int Loops;
        const char* Name;
        const char* Label;
        bool Mp4;
    };
    const TLoop loops[] = {{"h264-ac3-dvbsub-1080i.ts", 175, "tevaro-speed-1080i-175.ts", "H.264", true},
                           {"mpeg2-mp2-576i.ts", 160, "tevaro-speed-576i-160.ts", "MPEG-2", false}};
    const std::string out = BenchDir() + "/tevaro-speed-export";
    std::vector<std::pair<std::string, double>> ratios;
    for (const TLoop& l : loops) {
        const std::string recording = MakeRecording(std::string(TEVARO_CORPUS_DIR) + "/" + l.Capture, l.Loops, l.Name);
        if (recording.empty())
            return false;
        std::vector<TJob> jobs{
            {"Matroska remux", {Self, "--export-job", "remux-mkv", recording, out + "-remux.mkv"}, out + "-remux.mkv"},
            {"converter to Matroska", {Self, "--export-job", "convert-mkv", recording, out + "-converted.mkv"}, out + "-converted.mkv"},
            // Exit status 1: mkvmerge only warned.
            {"mkvmerge -o", {"mkvmerge", "-q", "-o", out + "-mkvmerge.mkv", recording}, out + "-mkvmerge.mkv", false, true},
        };
        if (l.Mp4) {
            jobs.push_back({"converter to MP4", {Self, "--export-job", "convert-mp4", recording, out + "-converted.mp4"}, out + "-converted.mp4"});
            jobs.push_back({"ffmpeg copy to MP4",
                            {"ffmpeg", "-v", "error", "-y", "-i", recording, "-map", "0", "-sn", "-c", "copy", out + "-ffmpeg.mp4"},
                            out + "-ffmpeg.mp4"});
        }
        std::printf("%s (%.2f GB), %d runs of each job\n", recording.c_str(), FileSize(recording) / 1e9, Runs);
        WarmUp(recording);
        const auto stats = RunRounds(jobs, Runs);
        std::remove((out + "-remux_mkv_Remuxed.log").c_str());
        if (!stats)
            return false;
        const auto seconds = [&](size_t Job) { return (*stats)[Job].Best->Seconds; };
        const std::string label = std::string(l.Label) + ": ";
        ratios.push_back({label + "Matroska remux / mkvmerge -o", seconds(0) / seconds(2)});
        ratios.push_back({label + "converter to Matroska / mkvmerge -o", seconds(1) / seconds(2)});
        if (l.Mp4)
            ratios.push_back({label + "converter to MP4 / ffmpeg to MP4", seconds(3) / seconds(4)});
    }
    std::printf("\nbest of %d, time against the tool a user would take instead\n", Runs);
    for (const auto& [what, ratio] : ratios)
        Verdict(what.c_str(), ratio, "<= 1", ratio <= 1);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    std::string program = TEVARO_PROGRAM;
    bool startUpOnly = false;
    bool damagedOnly = false;
    bool exportsOnly = false;
    if (argc == 5 && std::strcmp(argv[1], "--export-job") == 0) {
        QCoreApplication application(argc, argv);
        return RunExport(argv[2], argv[3], argv[4]);
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
            program = argv[++i];
        } else if (std::strcmp(argv[i], "--start-up") == 0) {
            startUpOnly = true;
        } else if (std::strcmp(argv[i], "--damaged") == 0) {
            damagedOnly = true;
        } else if (std::strcmp(argv[i], "--export") == 0) {
            exportsOnly = true;
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--program TEVARO] [--start-up | --damaged | --export]\n", argv[0]);
            return 2;
        }
    }
    // Settings of their own, so that the user's preferences do not change what is measured.
    const std::string home = BenchDir() + "/tevaro-speed-home";
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    unsetenv("TEVARO_REGISTRY");
    QCoreApplication application(argc, argv);

    const std::string capture = std::string(TEVARO_CORPUS_DIR) + "/h264-ac3-dvbsub-1080i.ts";
    if (damagedOnly)
        return MeasureDamaged(program, capture, runs) ? 0 : 1;
    if (exportsOnly)
        return MeasureExports(std::filesystem::read_symlink("/proc/self/exe").string(), runs) ? 0 : 1;
    // The start-up is measured on the capture itself, often enough that the median means something.
    if (!MeasureStartUp(program, capture, BenchDir() + "/tevaro-speed-out", std::max(runs, 10)))
        return 1;
    if (startUpOnly)
        return 0;
    // 1.2 GB and 2.0 GB.
    const std::string recording = MakeRecording(capture, 700, "tevaro-speed-1080i-700.ts");
    const std::string large = MakeRecording(capture, 1200, "tevaro-speed-1080i-1200.ts");
    if (recording.empty() || large.empty())
        return 1;
    const std::string out = BenchDir() + "/tevaro-speed-out";
    // The demux run writes the elementary streams into a folder, as ffmpeg's extraction of the first video
    // and the first audio stream does; the copy remux gives the streams the PIDs from 0x100 on.
    const std::string folder = BenchDir() + "/tevaro-speed-demux/";
    mkdir(folder.c_str(), 0755);
    const std::string recordingName = recording.substr(recording.rfind('/') + 1);
    const std::string demuxedVideo = folder + recordingName.substr(0, recordingName.size() - 3) + "_PID_0100_.264";

    const std::vector<TJob> jobs{
        {"plain copy", {"cat", recording}, out + "-copy.ts", true, false},
        {"fix run", {program, recording, "AUTOFIX", out + "-fixed.ts"}, out + "-fixed.ts", false, true},
        {"check run", {program, recording, "AUTOCHECK", out + "-checked.ts"}, "", false, true},
        {"ffmpeg copy remux",
         {"ffmpeg", "-v", "error", "-y", "-i", recording, "-map", "0", "-c", "copy", "-f", "mpegts", out + "-ffmpeg.ts"},
         out + "-ffmpeg.ts", false, false},
        // What reading alone costs: the floor under a check run, which writes nothing.
        {"plain read", {"cat", recording}, "", false, false},
        {"demux run", {program, recording, "AUTODEMUX", folder}, demuxedVideo, false, true, folder},
        {"ffmpeg extraction",
         {"ffmpeg", "-v", "error", "-y", "-i", recording, "-map", "0:v:0", "-c", "copy", "-f", "h264", folder + "ffmpeg.264",
          "-map", "0:a:0", "-c", "copy", "-f", "ac3", folder + "ffmpeg.ac3"},
         folder + "ffmpeg.264", false, false, folder},
    };
    std::printf("%s (%.2f GB), %d runs of each job\n", recording.c_str(), FileSize(recording) / 1e9, runs);
    WarmUp(recording);
    const auto stats = RunRounds(jobs, runs);
    if (!stats)
        return 1;
    // The check run writes only its logs; they lie beside the named output.
    std::remove((out + "-fixed.log").c_str());
    std::remove((out + "-fixed.txt").c_str());
    std::remove((out + "-checked_check.log").c_str());
    std::remove((out + "-checked_check.txt").c_str());

    std::printf("%s (%.2f GB)\n", large.c_str(), FileSize(large) / 1e9);
    WarmUp(large);
    const auto largeFix = RunRounds({{"fix run", {program, large, "AUTOFIX", out + "-fixed.ts"}, out + "-fixed.ts", false, true}}, 1);
    if (!largeFix)
        return 1;
    std::remove((out + "-fixed.log").c_str());
    std::remove((out + "-fixed.txt").c_str());
    std::optional<double> analysis;
    for (int round = 0; round < runs; ++round) {
        const auto s = AnalysisSeconds(large);
        if (!s) {
            std::fprintf(stderr, "the analysis of %s did not hand over to a run\n", large.c_str());
            return 1;
        }
        std::printf("  %-22s %7.3f s\n", "analysis", *s);
        analysis = analysis ? std::min(*analysis, *s) : *s;
    }
    std::remove((large.substr(0, large.size() - 3) + "_check.log").c_str());
    std::remove((large.substr(0, large.size() - 3) + "_check.txt").c_str());

    const double copy = (*stats)[0].Best->Seconds;
    const double fix = (*stats)[1].Best->Seconds;
    const double check = (*stats)[2].Best->Seconds;
    const double ffmpeg = (*stats)[3].Best->Seconds;
    const double read = (*stats)[4].Best->Seconds;
    const double demux = (*stats)[5].Best->Seconds;
    const double extraction = (*stats)[6].Best->Seconds;
    const long peakMB = std::max((*stats)[1].PeakKiB, (*largeFix)[0].PeakKiB) / 1024;
    const long demuxPeakMB = (*stats)[5].PeakKiB / 1024;
    rmdir(folder.c_str());
    std::printf("\nbest of %d: plain copy %.3f s, fix run %.3f s, check run %.3f s, ffmpeg %.3f s, plain read %.3f s, demux run "
                "%.3f s, ffmpeg extraction %.3f s\n",
                runs, copy, fix, check, ffmpeg, read, demux, extraction);
    std::printf("check run time / plain read time: %.2f\n", read > 0 ? check / read : 0.0);
    Verdict("ffmpeg copy remux time / fix run time", ffmpeg / fix, ">= 2", ffmpeg / fix >= 2);
    Verdict("fix run time / plain copy time", fix / copy, "<= 3.5", fix / copy <= 3.5);
    Verdict("check run time / plain copy time", check / copy, "<= 2", check / copy <= 2);
    Verdict("analysis of the 2 GB recording (s)", *analysis, "< 1", *analysis < 1);
    Verdict("peak memory of a fix run (MB, 1.2 and 2 GB)", static_cast<double>(peakMB), "< 100", peakMB < 100);
    Verdict("ffmpeg extraction time / demux run time", extraction / demux, ">= 2", extraction / demux >= 2);
    Verdict("demux run time / plain copy time", demux / copy, "<= 3", demux / copy <= 3);
    Verdict("peak memory of a demux run (MB, 1.2 GB)", static_cast<double>(demuxPeakMB), "< 150", demuxPeakMB < 150);
    std::printf("peak memory of the fix run: %ld MB (1.2 GB), %ld MB (2 GB)\n", (*stats)[1].PeakKiB / 1024,
                (*largeFix)[0].PeakKiB / 1024);
    return 0;
}
