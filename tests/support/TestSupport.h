#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A real capture of ../shared/corpus; throws std::runtime_error when it is not there.
std::filesystem::path CorpusFile(const std::string& name);

// A folder of its own for one test, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

using Bytes = std::vector<uint8_t>;

Bytes ReadFileBytes(const std::filesystem::path& file);
// The names in a folder (hidden ones too), sorted: the temporaries of an output being written show here.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);
void WriteFileBytes(const std::filesystem::path& file, const Bytes& bytes);

// Runs a program with an argument vector (no shell); true when it exits with 0.
bool RunProgram(const std::vector<std::string>& argv);
bool HaveProgram(const std::string& name);
// The same, with the program's standard output and error going to a file (for tools that report there).
bool RunProgramToFile(const std::vector<std::string>& argv, const std::filesystem::path& output);

// ffmpeg with "-hide_banner -loglevel error -y" in front; false when ffmpeg is missing or fails.
bool RunFfmpeg(const std::vector<std::string>& args);
// The same, with what ffmpeg writes to stderr in errors (empty when it reported nothing).
bool RunFfmpegCapture(const std::vector<std::string>& args, std::string& errors);

// A recording of Capture played Loops times in a row (ffmpeg -stream_loop: clocks and counters run on as
// in one long broadcast); false when ffmpeg is missing or fails.
bool MakeLoopedRecording(const std::filesystem::path& Capture, int Loops, const std::filesystem::path& Output);
// Two captures of three seconds each (MPEG-2 video, 160 x 120 at 25 frames, and MP2 sound), the second one's
// clock moved by SecondClockOffset seconds (0: both begin alike), joined end to end as "cat a.ts b.ts"
// joins them; false when ffmpeg is missing or fails.
bool MakeJoinedCaptures(const std::filesystem::path& Output, double SecondClockOffset);
// Overwrites Count bytes of File from Offset with zeros or with random bytes, as a dropout of the signal
// leaves a recording.
void SpoilBytes(const std::filesystem::path& File, int64_t Offset, int64_t Count, bool Random);
// The bytes this process has read so far through read calls, whether from the disk or the page cache
// (/proc/self/io rchar); -1 when the kernel does not tell.
int64_t ProcessBytesRead();

// One 188-byte packet: header bytes from the arguments, an adaptation field of afLength bytes
// (afc 2 or 3 only; its flag byte is 0 unless given), the rest filled with fill.
struct PacketSpec {
    int pid = 0x100;
    bool payloadStart = false;
    bool transportError = false;
    int scrambling = 0;
    int afc = 1;
    int cc = 0;
    int afLength = -1;   // -1: no adaptation field byte
    uint8_t afFlags = 0;
    Bytes payload;       // copied behind the header and adaptation field
    uint8_t fill = 0xFF;
};
Bytes MakePacket(const PacketSpec& spec);

// The PCR of a packet whose adaptation field (from byte 4) is long enough for one: the six bytes behind
// its flag byte (the flag itself is left as it is).
void SetPacketPcr(Bytes& packet, int64_t pcr);
// The PCR of the 188 bytes at packet; -1 when they carry none.
int64_t PacketPcr(const uint8_t* packet);

// The packets of a capture with its whole clock, PCR, PTS and DTS, Ticks (90 kHz) later, modulo 2^33: what a
// later recording of the same programme carries.
Bytes WithClockLater(Bytes Data, int64_t Ticks);

// The MD5 of every decoded picture of a file's first video stream, in order (ffmpeg's framemd5, on one
// thread); Scratch takes ffmpeg's listing. Empty when ffmpeg cannot run.
std::vector<std::string> DecodedPictureHashes(const std::filesystem::path& File, const std::filesystem::path& Scratch);

// A PES header with a PTS (and a DTS when dts >= 0) as the start of a payload.
Bytes PesHeaderWithTimestamps(int64_t pts, int64_t dts = -1, uint8_t streamId = 0xE0);

} // namespace testsupport
