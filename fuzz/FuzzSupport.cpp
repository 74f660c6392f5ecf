/*
 * Hands an input to the code under test either as one memory file per TInputFile or as named files
 * in a scratch folder. FreshFolder must come before the WriteFile calls of an input, since it
 * deletes what they wrote. Its first call also redirects the environment variables for home,
 * settings and temporary files.
 */
#include "FuzzSupport.h"

#include "toolkit/TSPacketReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fuzzsupport {

void Broken(const char* Rule)
{
    std::fprintf(stderr, "fuzz target: %s\n", Rule);
    std::abort();
}

TInputFile::TInputFile(const uint8_t* Data, size_t Size)
{
    fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "memfd_create");
    // write may take fewer bytes than asked, so each round goes on from done; an empty input
    // leaves an empty file.
    for (size_t done = 0; done < Size;) {
        const ssize_t n = write(fd_, Data + done, Size - done);
        if (n <= 0)
            throw std::system_error(errno, std::generic_category(), "write");
        done += static_cast<size_t>(n);
    }
    // Opening this name starts at offset 0, though fd_ itself stands at the end after the writes.
    // It holds only while fd_ is open.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

TInputFile::~TInputFile()
{
    if (fd_ >= 0)
        close(fd_);
}

namespace {

std::filesystem::path MakeScratchFolder()
{
    // A memory file system where there is one: the targets write their files at every input.
    std::string base = "/dev/shm";
    if (access(base.c_str(), W_OK) != 0)
        base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = base + "/tevaro-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    // mkdtemp has filled in the real name in pattern. Static, because the exit handler captures
    // nothing and runs after this function has returned.
    static const std::filesystem::path folder = pattern;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    const std::filesystem::path home = folder / "home";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("TEVARO_REGISTRY", (home / "registry.reg").c_str(), 1);
    return folder;
}

} // namespace

std::filesystem::path FreshFolder()
{
    static const std::filesystem::path folder = MakeScratchFolder();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
    // The loop removed home too, and the variables still point into it.
    std::filesystem::create_directories(folder / "home");
    return folder;
}

void WriteFile(const std::filesystem::path& File, std::string_view Bytes)
{
    // trunc drops the old content, so a shorter text leaves no tail of a longer one.
    std::ofstream out(File, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + File.string());
}

bool ReadEveryPacket(TTSPacketReader& Packets)
{
    Packets.SetActive(true);
    if (!Packets.Active())
        return false;
    while (!Packets.Eof())
        Packets.NextPacket();
    return true;
}

} // namespace fuzzsupport
