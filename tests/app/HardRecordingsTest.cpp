// Every unattended job of the program, run as a person runs it, on the recordings that break readers: two
// captures joined in both orders, a radio capture joined to itself, a clock that wraps at 2^33, 20 MB of zeros
// and of random bytes in the middle of a loop, a cut-off last packet, leading garbage, a programme without a
// PCR PID, teletext alone, a scrambled capture, 192-byte units. Whatever the recording, a job ends with 0, 1 or
// 2 (and says why on stderr when it fails), never by a signal; it leaves no hidden file beside its output or its
// source, never changes its source, and what it writes shows the source's pictures.
#include "support/TestSupport.h"
#include "toolkit/DvbCrc32.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace testsupport;

extern char** environ;

namespace {

// ---- The recordings --------------------------------------------------------------------------------------

Bytes Join(const std::vector<Bytes>& Parts)
{
    Bytes all;
    for (const Bytes& p : Parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A loop of the MPEG-2 capture with Count bytes of zeros or of random bytes put in at a packet boundary in its
// middle, as a dropout of the signal leaves a recording (the pictures on either side stay whole).
bool MakeDropout(const fs::path& Folder, const fs::path& Recording, bool Random)
{
    const fs::path loop = Folder / "loop.ts";
    if (!MakeLoopedRecording(CorpusFile("mpeg2-mp2-576i.ts"), 4, loop))
        return false;
    Bytes bytes = ReadFileBytes(loop);
    fs::remove(loop);
    Bytes dropout(size_t{20} << 20, 0);
    if (Random) {
        std::mt19937 random(61);
        for (uint8_t& b : dropout)
            b = static_cast<uint8_t>(random());
    }
    const auto middle = static_cast<long>(bytes.size() / 2 / 188 * 188);
    bytes.insert(bytes.begin() + middle, dropout.begin(), dropout.end());
    WriteFileBytes(Recording, bytes);
    return true;
}

int PidOf(const uint8_t* Packet)
{
    return (Packet[1] & 0x1F) << 8 | Packet[2];
}

// Where the section of a packet that starts one begins; 0 when it does not.
size_t SectionAt(const uint8_t* Packet)
{
    if (!(Packet[1] & 0x40) || !(Packet[3] & 0x10))
        return 0;
    size_t at = 4 + ((Packet[3] & 0x20) ? 1 + Packet[4] : 0);
    at += 1 + (at < 188 ? Packet[at] : 188);
    return at + 12 < 188 ? at : 0;
}

// The capture with the PCR_PID of each of its PMTs set to 0x1FFF (no PCR), the CRC made to fit.
bool MakeWithoutPcrPid(const fs::path& Recording)
{
    Bytes b = ReadFileBytes(CorpusFile("mpeg2-mp2-576i.ts"));
    std::set<int> pmtPids;
    for (size_t i = 0; i + 188 <= b.size(); i += 188) {
        const uint8_t* p = &b[i];
        const size_t s = SectionAt(p);
        if (PidOf(p) != 0 || s == 0)
            continue;
        const size_t length = (p[s + 1] & 0x0F) << 8 | p[s + 2];
        for (size_t k = s + 8; k + 4 <= s + 3 + length - 4 && k + 4 <= 188; k += 4)
            if ((p[k] << 8 | p[k + 1]) != 0)
                pmtPids.insert((p[k + 2] & 0x1F) << 8 | p[k + 3]);
    }
    int patched = 0;
    for (size_t i = 0; i + 188 <= b.size(); i += 188) {
        uint8_t* p = &b[i];
        const size_t s = SectionAt(p);
        if (!pmtPids.count(PidOf(p)) || s == 0)
            continue;
        const size_t length = (p[s + 1] & 0x0F) << 8 | p[s + 2];
        if (s + 3 + length > 188)
            return false;
        p[s + 8] |= 0x1F;
        p[s + 9] = 0xFF;
        const uint32_t crc = DvbCrc32(p + s, 0xFFFFFFFF, length - 1);
        for (int k = 0; k < 4; ++k)
            p[s + 3 + length - 4 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
        ++patched;
    }
    WriteFileBytes(Recording, b);
    return patched > 0;
}

struct THardRecording {
    const char* Name;
    const char* Extension;
    std::function<bool(const fs::path& Folder, const fs::path& Recording)> Make;
    // The share of the source's pictures a repaired copy keeps at least. Of two programmes joined, the run
    // keeps the one it chose.
    double Kept = 0.95;
};

void PrintTo(const THardRecording& Recording, std::ostream* Out)
{
    *Out << Recording.Name;
}

const std::vector<THardRecording>& HardRecordingTable()
{
    auto capture = [](const char* Name) { return ReadFileBytes(CorpusFile(Name)); };
    static const std::vector<THardRecording> recordings = {
        {"two captures joined", ".ts",
         [=](const fs::path&, const fs::path& R) {
             WriteFileBytes(R, Join({capture("mpeg2-mp2-576i.ts"), capture("h264-ac3-dvbsub-1080i.ts")}));
             return true;
         },
         0.45},
        {"two captures joined the other way", ".ts",
         [=](const fs::path&, const fs::path& R) {
             WriteFileBytes(R, Join({capture("h264-ac3-dvbsub-1080i.ts"), capture("mpeg2-mp2-576i.ts")}));
             return true;
         },
         0.45},
        {"a radio capture joined to itself", ".ts",
         [=](const fs::path&, const fs::path& R) {
             WriteFileBytes(R, Join({capture("dvbt-damaged-mp2-eit.ts"), capture("dvbt-damaged-mp2-eit.ts")}));
             return true;
         }},
        {"a clock that wraps at 2^33", ".ts",
         [](const fs::path&, const fs::path& R) {
             // Two rounds of the capture from 95,440 s: the clock wraps in the second.
             return RunFfmpeg({"-stream_loop", "1", "-i", CorpusFile("mpeg2-mp2-576i.ts").string(), "-map", "0", "-c", "copy",
                               "-output_ts_offset", "95440", "-f", "mpegts", R.string()});
         }},
        {"20 MB of zeros in the middle", ".ts", [](const fs::path& F, const fs::path& R) { return MakeDropout(F, R, false); }},
        {"20 MB of random bytes in the middle", ".ts", [](const fs::path& F, const fs::path& R) { return MakeDropout(F, R, true); }},
        {"a cut-off last packet", ".ts",
         [=](const fs::path&, const fs::path& R) {
             Bytes b = capture("mpeg2-mp2-576i.ts");
             b.resize(b.size() - 100);
             WriteFileBytes(R, b);
             return true;
         }},
        {"leading garbage", ".ts",
         [=](const fs::path&, const fs::path& R) {
             Bytes garbage(5'000);
             std::mt19937 random(7);
             for (uint8_t& g : garbage)
                 g = static_cast<uint8_t>(random());
             WriteFileBytes(R, Join({garbage, capture("mpeg2-mp2-576i.ts")}));
             return true;
         }},
        {"a programme without a PCR PID", ".ts", [](const fs::path&, const fs::path& R) { return MakeWithoutPcrPid(R); }},
        {"teletext only", ".ts", [](const fs::path&, const fs::path& R) { return fs::copy_file(CorpusFile("teletext-fr.ts"), R); }},
        {"a scrambled capture", ".ts",
         [](const fs::path&, const fs::path& R) { return fs::copy_file(CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts"), R); }},
        {"192-byte units", ".m2ts",
         [=](const fs::path&, const fs::path& R) {
             const Bytes ts = capture("mpeg2-mp2-576i.ts");
             Bytes units;
             for (size_t i = 0; i + 188 <= ts.size(); i += 188) {
                 units.insert(units.end(), {0, 0, 0, 0});
                 units.insert(units.end(), ts.begin() + static_cast<long>(i), ts.begin() + static_cast<long>(i + 188));
             }
             WriteFileBytes(R, units);
             return true;
         }},
    };
    return recordings;
}

// ---- Running a job ---------------------------------------------------------------------------------------

struct TJobEnd {
    bool Signalled = false;
    int Signal = 0;
    int Status = -1;
    std::string Errors;  // what it wrote to stderr
};

// The program with the words, its settings and data folders in Home, stdout to nowhere, stderr kept.
TJobEnd RunProgramJob(const std::vector<std::string>& Words, const fs::path& Home)
{
    std::vector<std::string> argv = {TEVARO_PROGRAM};
    argv.insert(argv.end(), Words.begin(), Words.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        for (const char* mine : {"XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "TEVARO_REGISTRY=", "LSAN_OPTIONS=", "DISPLAY=", "WAYLAND_DISPLAY="})
            if (entry.rfind(mine, 0) == 0)
                goto skip;
        env.push_back(entry);
    skip:;
    }
    fs::create_directories(Home);
    {
        // Leaks inside the libraries the program loads are not the program's.
        std::ofstream(Home / "lsan.supp") << "leak:libfontconfig\nleak:libQt6\nleak:libglib\nleak:libgobject\nleak:libgstreamer\nleak:libsrt\n";
    }
    env.push_back("XDG_CONFIG_HOME=" + (Home / "config").string());
    env.push_back("XDG_DATA_HOME=" + (Home / "data").string());
    env.push_back("TEVARO_REGISTRY=" + (Home / "registry.reg").string());
    const char* lsan = std::getenv("LSAN_OPTIONS");
    env.push_back(std::string("LSAN_OPTIONS=") + (lsan ? std::string(lsan) + ":" : "") + "suppressions=" + (Home / "lsan.supp").string());

    std::vector<char*> args, envp;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const fs::path errors = Home / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    TJobEnd end;
    if (spawned != 0)
        return end;
    int status = 0;
    waitpid(pid, &status, 0);
    end.Signalled = WIFSIGNALED(status);
    end.Signal = end.Signalled ? WTERMSIG(status) : 0;
    end.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errors);
    std::ostringstream text;
    text << in.rdbuf();
    end.Errors = text.str();
    fs::remove(errors);
    return end;
}

uint64_t Digest(const fs::path& File)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : ReadFileBytes(File))
        h = (h ^ b) * 1099511628211ull;
    return h;
}

std::vector<std::string> HiddenNames(const fs::path& Folder)
{
    std::vector<std::string> hidden;
    for (const std::string& name : FolderNames(Folder))
        if (!name.empty() && name[0] == '.')
            hidden.push_back(name);
    return hidden;
}

// The digests of the frames ffmpeg decodes from the file's video streams (or audio streams), in the order
// they are shown.
std::vector<std::string> DecodedFrames(const fs::path& File, const char* Kind, const fs::path& Scratch)
{
    std::vector<std::string> frames;
    if (!RunProgramToFile({"ffmpeg", "-threads", "1", "-v", "quiet", "-i", File.string(), "-map", std::string("0:") + Kind,
                           "-f", "framemd5", "-"},
                          Scratch))
        return frames;
    std::ifstream in(Scratch);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            frames.push_back(line.substr(line.rfind(',') + 1));
    fs::remove(Scratch);
    return frames;
}

// How a written file's frames stand to the source's: how many of the source's it holds, how many it holds
// that the source has not (pictures decoded from broken references, garbage shown as a picture). Sound frames
// are counted only: the repair of a damaged frame makes it another one.
struct TFrameMatch {
    size_t Source = 0;
    size_t Shared = 0;
    size_t Foreign = 0;
};

TFrameMatch MatchFrames(const std::multiset<std::string>& Source, const std::multiset<std::string>& Written, bool Pictures)
{
    TFrameMatch m;
    m.Source = Source.size();
    if (!Pictures) {
        m.Shared = std::min(Source.size(), Written.size());
        return m;
    }
    std::vector<std::string> shared;
    std::set_intersection(Source.begin(), Source.end(), Written.begin(), Written.end(), std::back_inserter(shared));
    m.Shared = shared.size();
    m.Foreign = Written.size() - m.Shared;
    return m;
}

std::string Describe(const TJobEnd& End)
{
    std::ostringstream text;
    if (End.Signalled)
        text << "killed by signal " << End.Signal;
    else
        text << "status " << End.Status;
    text << ", stderr: " << End.Errors.substr(0, 2'000);
    return text.str();
}

class HardRecordings : public ::testing::TestWithParam<THardRecording> {};

TEST_P(HardRecordings, EveryJobEndsWithItsResultAndKeepsTheSourceAndItsPictures)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const THardRecording& recording = GetParam();
    TempDir dir;
    const fs::path sourceFolder = dir / "source";
    fs::create_directories(sourceFolder);
    const fs::path source = sourceFolder / (std::string("recording") + recording.Extension);
    ASSERT_TRUE(recording.Make(dir.Path(), source)) << "the recording could not be made";
    const uint64_t digest = Digest(source);
    const uintmax_t size = fs::file_size(source);
    // Pictures where the recording has them, else sound.
    std::vector<std::string> shown = DecodedFrames(source, "v", dir / "frames.txt");
    const bool pictures = !shown.empty();
    const char* kind = pictures ? "v" : "a";
    if (!pictures)
        shown = DecodedFrames(source, kind, dir / "frames.txt");
    const std::multiset<std::string> sourceFrames(shown.begin(), shown.end());

    // Each job with the output named on its command line (in a folder of the job's own), the file it writes
    // there when it does not fail, and the files of what it writes whose frames are judged (none for a job
    // that writes no pictures or sound). An elementary stream begins at the first usable picture without the
    // pictures of an open group shown before it; the first pictures behind it that refer to those decode
    // otherwise than in the source (where those references are broken too): Leading of them are not judged.
    struct TJob {
        const char* Word;
        std::string Output;
        bool Writes;
        std::function<std::vector<fs::path>(const fs::path& Out)> Judged;
        size_t Leading = 0;
    };
    // The demultiplexer's elementary files of the kind judged: pictures where the source has them, else sound.
    const auto elementary = [pictures](const fs::path& Out) {
        static const std::set<std::string> video = {".m2v", ".264"};
        static const std::set<std::string> sound = {".mp2", ".ac3", ".eac3", ".aac"};
        std::vector<fs::path> files;
        for (const std::string& name : FolderNames(Out))
            if ((pictures ? video : sound).count(fs::path(name).extension().string()))
                files.push_back(Out / name);
        return files;
    };
    const std::vector<TJob> jobs = {
        {"AUTOCHECK", "check.ts", false, nullptr},
        {"AUTOFIX", "fixed.ts", true, [](const fs::path& Out) { return std::vector<fs::path>{Out / "fixed.ts"}; }},
        {"AUTODEMUX", "", false, elementary, 8},
        {"AUTOEDL", "cuts.edl", true, nullptr},
    };
    for (const TJob& job : jobs) {
        SCOPED_TRACE(job.Word);
        const fs::path out = dir / job.Word;
        fs::create_directories(out);
        const fs::path named = job.Output.empty() ? out : out / job.Output;
        const TJobEnd end = RunProgramJob({source.string(), job.Word, named.string()}, dir / "home");
        ASSERT_FALSE(end.Signalled) << Describe(end);
        EXPECT_TRUE(end.Status == 0 || end.Status == 1 || end.Status == 2) << Describe(end);
        if (end.Status == 2) {
            EXPECT_NE(end.Errors.find_first_not_of(" \r\n"), std::string::npos) << "a failed job says why";
        }
        EXPECT_EQ(HiddenNames(out), std::vector<std::string>{});
        EXPECT_EQ(HiddenNames(sourceFolder), std::vector<std::string>{});
        EXPECT_EQ(fs::file_size(source), size) << "the job changed its source";
        EXPECT_EQ(Digest(source), digest) << "the job changed its source";
        if (job.Writes) {
            EXPECT_EQ(fs::exists(named), end.Status != 2) << (end.Status == 2 ? "a failed job leaves no output: " : "")
                                                         << named << ", " << Describe(end);
        }

        if (!job.Judged || end.Status == 2 || sourceFrames.empty())
            continue;
        const std::vector<fs::path> judged = job.Judged(out);
        EXPECT_FALSE(judged.empty()) << "a job that did not fail wrote none of the source's streams: " << Describe(end);
        std::multiset<std::string> writtenFrames;
        for (const fs::path& written : judged) {
            const std::vector<std::string> frames = DecodedFrames(written, kind, dir / "frames.txt");
            for (size_t i = 0; i < frames.size(); ++i)
                if (i >= job.Leading || sourceFrames.count(frames[i]))
                    writtenFrames.insert(frames[i]);
        }
        const TFrameMatch frames = MatchFrames(sourceFrames, writtenFrames, pictures);
        EXPECT_GE(double(frames.Shared), recording.Kept * double(frames.Source))
            << frames.Shared << " of the source's " << frames.Source << " frames kept";
        // A picture or two at a dropout decodes from references the source broke.
        EXPECT_LE(frames.Foreign, 2u) << frames.Foreign << " frames that the source does not show";
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, HardRecordings, ::testing::ValuesIn(HardRecordingTable()),
                         [](const ::testing::TestParamInfo<THardRecording>& Info) {
                             std::string name;
                             for (const char c : std::string(Info.param.Name))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

} // namespace
