/*
 * Helpers that let tests run outside programs, handle whole files, and build or alter MPEG
 * transport stream packets byte by byte. The process helpers start a child without a shell, wait
 * for it and reduce its end to success or failure; the recordings are made by ffmpeg runs on top
 * of them. The packet functions share one bit layout: what SetPacketPcr and PutTimestamp write is
 * what PacketPcr and ShiftTimestamp read, and WithClockLater joins them to move the clock of a
 * whole capture. How a failure shows differs: the process helpers return false, CorpusFile and
 * TempDir throw, and SpoilBytes fails the running test.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

std::filesystem::path CorpusFile(const std::string& name)
{
    std::filesystem::path path = std::filesystem::path(TEVARO_CORPUS_DIR) / name;
    // Without the captures a test would wait for a reader that never opened, until ctest's time-out: it
    // fails at once, and says why.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw std::runtime_error("The corpus capture " + path.string() + " is missing");
    return path;
}

TempDir::TempDir()
{
    std::random_device rd;
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path root = base ? base : "/tmp";
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = root / ("tevaro-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns false both for an error and for a folder that already exists,
        // so a name in use is not shared: the loop draws another one, up to 100 times.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    // The overloads with an error code do not throw for a file system error, which would end the
    // process when it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // A directory_iterator gives the names in no particular order, so tests can compare the list
    // only once it is sorted.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes ReadFileBytes(const std::filesystem::path& file)
{
    // Opened at its end, so tellg gives the size at once. A file that cannot be opened gives -1
    // and so an empty result, the same as an empty file.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return {};
    // One read: a byte at a time takes seconds for the recordings of the tests under the sanitizers.
    Bytes bytes(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // gcount is what really arrived: a file that shrank after its size was taken gives fewer
    // bytes, not a tail of zeros.
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

void WriteFileBytes(const std::filesystem::path& file, const Bytes& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool RunProgram(const std::vector<std::string>& argv)
{
    // The pointers lead into the strings of argv, which must hold at least the program's name and
    // stay unchanged until the spawn. The const_cast is only for the C signature; the null pointer
    // ends the list.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks the name up in PATH and returns the error number itself, 0 for success,
    // so errno plays no part here.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return false;
    // A child ended by a signal has no exit status; testing WIFEXITED first makes a crash count as
    // a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunProgramToFile(const std::vector<std::string>& argv, const std::filesystem::path& output)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order of the two actions matters: descriptor 1 is opened on the file first, then 2
    // becomes a duplicate of it. Both share one file offset, so output and errors follow each
    // other and do not overwrite one another.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HaveProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string p = path;
    size_t start = 0;
    // The comparison includes p.size() so that an empty entry after a last colon is looked at too:
    // for "a:" start becomes 2, equal to the size, and the entry is empty. An empty entry leaves
    // just the name, which is looked up in the current folder.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        auto candidate = std::filesystem::path(p.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool RunFfmpeg(const std::vector<std::string>& args)
{
    // -nostdin keeps ffmpeg from reading the input of the test run. The caller's arguments come
    // last, so a later -v among them overrides the level given here.
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

bool RunFfmpegCapture(const std::vector<std::string>& args, std::string& errors)
{
    errors.clear();
    // Must outlive the read of errFile below: its destructor deletes the folder with the file in
    // it.
    TempDir dir;
    const std::string errFile = (dir / "stderr.txt").string();
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (const auto& a : argv)
        cargs.push_back(const_cast<char*>(a.c_str()));
    cargs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 2 is redirected; the standard output stays that of the test.
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return false;
    const Bytes text = ReadFileBytes(errFile);
    errors.assign(text.begin(), text.end());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// -stream_loop counts the repeats after the first pass, so 3 loops pass 2 and 1 loop passes 0.
// Loops must be at least 1, since 0 would pass -1, which ffmpeg takes as endless. The streams are
// copied, not encoded again.
bool MakeLoopedRecording(const std::filesystem::path& Capture, int Loops, const std::filesystem::path& Output)
{
    // Quiet: the looped capture makes the probing decoder complain at every joint.
    return RunFfmpeg({"-v", "fatal", "-stream_loop", std::to_string(Loops - 1), "-i", Capture.string(), "-map", "0", "-c", "copy", "-f",
                      "mpegts", Output.string()});
}

bool MakeJoinedCaptures(const std::filesystem::path& Output, double SecondClockOffset)
{
    // The two parts lie beside Output under fixed names until they are joined, so calls that run
    // at the same time need folders of their own.
    const std::filesystem::path dir = Output.parent_path();
    const std::filesystem::path parts[] = {dir / "joined-first.ts", dir / "joined-second.ts"};
    const char* pictures[] = {"testsrc=size=160x120:rate=25:duration=3", "testsrc2=size=160x120:rate=25:duration=3"};
    for (int i = 0; i < 2; ++i) {
        // The parts can be told apart by picture and by tone: 440 Hz for i = 0 and 880 Hz for i =
        // 1.
        std::vector<std::string> args{"-v", "error", "-f", "lavfi", "-i", pictures[i], "-f", "lavfi", "-i",
                                      "sine=frequency=" + std::to_string(440 * (i + 1)) + ":duration=3", "-c:v", "mpeg2video", "-g", "12",
                                      "-bf", "2", "-c:a", "mp2", "-b:a", "64k"};
        // An output option applies to the output file named after it, so the offset has to go in
        // before the last group of arguments.
        if (i == 1)
            args.insert(args.end(), {"-output_ts_offset", std::to_string(SecondClockOffset)});
        args.insert(args.end(), {"-f", "mpegts", parts[i].string()});
        if (!RunFfmpeg(args))
            return false;
    }
    std::ofstream out(Output, std::ios::binary);
    for (const std::filesystem::path& part : parts) {
        std::ifstream in(part, std::ios::binary);
        // Inserting a stream buffer that yields no character sets the failbit of out, so an empty
        // or unreadable part makes the result false.
        out << in.rdbuf();
        std::filesystem::remove(part);
    }
    return out.good();
}

void SpoilBytes(const std::filesystem::path& File, int64_t Offset, int64_t Count, bool Random)
{
    // Opening for both reading and writing keeps the existing content and fails when the file is
    // missing; opening for writing alone would cut it to nothing.
    std::fstream f(File, std::ios::in | std::ios::out | std::ios::binary);
    // A failed ASSERT returns from this function only. The calling test runs on unless it checks
    // for a fatal failure itself.
    ASSERT_TRUE(f) << File;
    f.seekp(Offset);
    // Seeded with the offset, so the same call spoils a file with the same bytes in every run.
    std::mt19937 random(static_cast<unsigned>(Offset));
    std::vector<char> block(1 << 16);
    for (int64_t left = Count; left > 0;) {
        // Written in blocks of up to 65536 bytes: a Count of 100000 goes out as 65536 and then
        // 34464.
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
        for (size_t i = 0; i < n; ++i)
            block[i] = Random ? static_cast<char>(random()) : 0;
        f.write(block.data(), static_cast<std::streamsize>(n));
        left -= static_cast<int64_t>(n);
    }
    ASSERT_TRUE(f.good()) << File;
}

int64_t ProcessBytesRead()
{
    std::ifstream io("/proc/self/io");
    // The file holds pairs of a key with its colon and a number, so reading word by word stays in
    // step. A file that cannot be opened ends the loop at once and gives -1.
    for (std::string key; io >> key;) {
        int64_t value = 0;
        io >> value;
        if (key == "rchar:")
            return value;
    }
    return -1;
}

Bytes MakePacket(const PacketSpec& spec)
{
    Bytes p(188, spec.fill);
    p[0] = 0x47;
    // The 13 bits of the pid are split over two bytes: 0x100 with payloadStart gives 0x41 here and
    // 0x00 in the next one.
    p[1] = static_cast<uint8_t>((spec.transportError ? 0x80 : 0) | (spec.payloadStart ? 0x40 : 0) | ((spec.pid >> 8) & 0x1F));
    p[2] = static_cast<uint8_t>(spec.pid & 0xFF);
    p[3] = static_cast<uint8_t>(((spec.scrambling & 3) << 6) | ((spec.afc & 3) << 4) | (spec.cc & 0x0F));
    size_t pos = 4;
    // Where the payload begins depends on afLength: -1 puts it at byte 4, 0 at byte 5 behind the
    // length byte, and 7 at byte 12. afc is not derived from this, so the caller has to set both
    // to match. Bytes of the field behind its flags keep the fill value.
    if (spec.afLength >= 0) {
        p[4] = static_cast<uint8_t>(spec.afLength);
        pos = 5;
        // A length above 183 does not fit into the packet: only the length byte is written and the
        // payload starts at byte 5, which lets a test build a malformed packet.
        if (spec.afLength > 0 && spec.afLength <= 183) {
            p[5] = spec.afFlags;
            pos = 5 + static_cast<size_t>(spec.afLength);
        }
    }
    for (size_t i = 0; i < spec.payload.size() && pos + i < p.size(); ++i)
        p[pos + i] = spec.payload[i];
    return p;
}

void SetPacketPcr(Bytes& packet, int64_t pcr)
{
    // A PCR counts 27 MHz ticks as a 90 kHz base of 33 bits and a remainder of 9 bits. 27000001
    // splits into 90000 and 1 and is stored as 00 00 AF C8 7E 01, the 0x7E being the six reserved
    // bits between the two.
    const int64_t base = pcr / 300, ext = pcr % 300;
    packet[6] = static_cast<uint8_t>(base >> 25);
    packet[7] = static_cast<uint8_t>(base >> 17);
    packet[8] = static_cast<uint8_t>(base >> 9);
    packet[9] = static_cast<uint8_t>(base >> 1);
    packet[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | ((ext >> 8) & 1));
    packet[11] = static_cast<uint8_t>(ext & 0xFF);
}

int64_t PacketPcr(const uint8_t* p)
{
    // The length must be at least 7, the flag byte and six bytes of PCR. A shorter field is
    // refused even with its PCR flag set, since the bytes behind it belong to the payload.
    if (!(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10))
        return -1;
    const int64_t base = (int64_t(p[6]) << 25) | (int64_t(p[7]) << 17) | (int64_t(p[8]) << 9) | (int64_t(p[9]) << 1) | (p[10] >> 7);
    return base * 300 + (((p[10] & 1) << 8) | p[11]);
}

// Spreads the 33 bits as 3, 15 and 15, each group closed by a marker bit of 1. 90000 with prefix 2
// becomes 21 00 05 BF 21.
static void PutTimestamp(Bytes& b, size_t at, uint8_t prefix, int64_t v)
{
    b[at] = static_cast<uint8_t>((prefix << 4) | (((v >> 30) & 7) << 1) | 1);
    b[at + 1] = static_cast<uint8_t>((v >> 22) & 0xFF);
    b[at + 2] = static_cast<uint8_t>((((v >> 15) & 0x7F) << 1) | 1);
    b[at + 3] = static_cast<uint8_t>((v >> 7) & 0xFF);
    b[at + 4] = static_cast<uint8_t>(((v & 0x7F) << 1) | 1);
}

Bytes PesHeaderWithTimestamps(int64_t pts, int64_t dts, uint8_t streamId)
{
    const bool withDts = dts >= 0;
    Bytes b = {0x00, 0x00, 0x01, streamId, 0x00, 0x00, 0x80, static_cast<uint8_t>(withDts ? 0xC0 : 0x80),
               static_cast<uint8_t>(withDts ? 10 : 5)};
    // Nine fixed bytes and five for each time stamp: 14 in all, or 19 with a DTS. The size must be
    // set before PutTimestamp, which writes into existing bytes.
    b.resize(9 + (withDts ? 10 : 5));
    // The prefix tells a reader what follows: 2 for a PTS alone, 3 for a PTS with a DTS behind it,
    // and 1 for that DTS.
    PutTimestamp(b, 9, withDts ? 3 : 2, pts);
    if (withDts)
        PutTimestamp(b, 14, 1, dts);
    return b;
}

namespace {

// A time stamp of a PES header (5 bytes at At) moved by Ticks, its prefix and marker bits kept.
void ShiftTimestamp(uint8_t* At, int64_t Ticks)
{
    constexpr int64_t modulus = int64_t(1) << 33;
    int64_t t = (int64_t(At[0] >> 1) & 7) << 30 | int64_t(At[1]) << 22 | int64_t(At[2] >> 1) << 15 | int64_t(At[3]) << 7 | At[4] >> 1;
    // The remainder of a negative number is negative in C++, hence the second round: 5 moved by
    // -10 gives -5 and then 2^33 - 5.
    t = ((t + Ticks) % modulus + modulus) % modulus;
    At[0] = uint8_t((At[0] & 0xF1) | ((t >> 29) & 0x0E));
    At[1] = uint8_t(t >> 22);
    At[2] = uint8_t(((t >> 14) & 0xFE) | 1);
    At[3] = uint8_t(t >> 7);
    At[4] = uint8_t(((t << 1) & 0xFE) | 1);
}

} // namespace

Bytes WithClockLater(Bytes Data, int64_t Ticks)
{
    constexpr int64_t pcrModulus = (int64_t(1) << 33) * 300;
    // Packets are taken to start at byte 0 and every 188 bytes from there; a shorter rest at the
    // end is left unchanged.
    for (size_t at = 0; at + 188 <= Data.size(); at += 188) {
        uint8_t* p = &Data[at];
        if (const int64_t pcr = PacketPcr(p); pcr >= 0) {
            Bytes packet(p, p + 188);
            // Ticks are of 90 kHz and the PCR is of 27 MHz, hence the factor 300.
            SetPacketPcr(packet, ((pcr + Ticks * 300) % pcrModulus + pcrModulus) % pcrModulus);
            std::copy(packet.begin(), packet.end(), p);
        }
        size_t payload = 4;
        if (p[3] & 0x20)
            payload += 1 + p[4];
        // Only a packet that starts a PES header with room for a PTS (9 + 5 bytes) goes on. The
        // room is tested before the start code is read, because a large adaptation field length
        // can point beyond the packet.
        if (!(p[1] & 0x40) || !(p[3] & 0x10) || payload + 14 > 188 || p[payload] != 0 || p[payload + 1] != 0 || p[payload + 2] != 1)
            continue;
        const int flags = p[payload + 7] >> 6;
        if (flags >= 2)
            ShiftTimestamp(p + payload + 9, Ticks);
        // The DTS sits behind the PTS and ends at byte 19 of the header, so it needs its own test
        // for room.
        if (flags == 3 && payload + 19 <= 188)
            ShiftTimestamp(p + payload + 14, Ticks);
    }
    return Data;
}

std::vector<std::string> DecodedPictureHashes(const std::filesystem::path& File, const std::filesystem::path& Scratch)
{
    std::vector<std::string> hashes;
    // The listing and ffmpeg's messages go to the same file, so the quiet level is needed: a
    // message would be taken for a line of the listing below.
    if (!RunProgramToFile({"ffmpeg", "-v", "quiet", "-threads", "1", "-i", File.string(), "-map", "0:v:0", "-f", "framemd5", "-"},
                          Scratch))
        return hashes;
    std::ifstream in(Scratch);
    // Lines with # are the header of the listing. In the others the hash is the last field, so the
    // text behind the last comma is kept.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

} // namespace testsupport
