#pragma once

// What the fuzz targets share: the input as a file for the units that read files, a folder of the process's
// own for those that read several files by name, and fields taken off the front of the input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class TTSPacketReader;

namespace fuzzsupport {

// A unit broke a rule it promises (what it wrote does not read back as it was): says which and aborts, so
// that the fuzzer keeps the input as it keeps a crash.
[[noreturn]] void Broken(const char* Rule);

// The input as an anonymous memory file, opened by its /proc/self/fd name: nothing is left on a disk, and
// the unit opens, sizes and reads it as a regular file.
class TInputFile {
public:
    TInputFile(const uint8_t* Data, size_t Size);
    ~TInputFile();
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// A folder of this process (made at the first call, removed at its exit), emptied at every call, for units
// that find their files by name. The settings store and the data and configuration folders of the process
// point into it as well, so that no target reads or writes a person's settings.
std::filesystem::path FreshFolder();
void WriteFile(const std::filesystem::path& File, std::string_view Bytes);

// Opens the packet reader on what it was given (a file name, a list of files) and reads every packet, as a
// pass of the analysis does, so that the readers registered with it see them all; false when it does not open.
bool ReadEveryPacket(TTSPacketReader& Packets);

// Takes fields off the front of the input: a mode byte, a length, a piece. Past the end every field is
// zero and every piece empty, so that any input is a valid one.
class TInputFields {
public:
    TInputFields(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16()
    {
        const uint16_t high = Byte();
        return static_cast<uint16_t>(high << 8 | Byte());
    }
    // Up to Count bytes; fewer at the end of the input.
    std::string_view Take(size_t Count)
    {
        const size_t n = Count < size_ - at_ ? Count : size_ - at_;
        const std::string_view piece(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return piece;
    }
    std::string_view Rest() { return Take(size_ - at_); }
    size_t Left() const { return size_ - at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace fuzzsupport
