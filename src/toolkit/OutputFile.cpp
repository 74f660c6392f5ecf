#include "toolkit/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Small writes are gathered to this size before they go to the system.
constexpr size_t WriteBufferSize = 64 * 1024;
// The blocks that a writing thread of its own writes (two of them: one being written, one being filled).
constexpr size_t WriteBehindBlockSize = 1024 * 1024;
constexpr char TemporaryMark[] = ".tevaro-";
constexpr size_t TagLength = 6;
// The longest extension kept at the end of a temporary name; a longer "extension" is part of the name.
constexpr size_t LongestExtension = 16;
constexpr size_t LongestFileName = 255;

std::string Reason(int Error)
{
    return std::strerror(Error);
}

// Writes Count bytes at the descriptor's position; the bytes that reached it. Error gets the system's error
// number of the write that failed (ENOSPC for one that took nothing, as a full device does), else 0.
size_t WriteAll(int Descriptor, const uint8_t* Data, size_t Count, int& Error)
{
    Error = 0;
    size_t done = 0;
    while (done < Count) {
        const ssize_t n = ::write(Descriptor, Data + done, std::min<size_t>(Count - done, size_t{1} << 30));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

std::string FolderOf(const std::string& Name)
{
    const size_t slash = Name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : Name.substr(0, slash);
}

std::string LastPartOf(const std::string& Name)
{
    const size_t slash = Name.rfind('/');
    return slash == std::string::npos ? Name : Name.substr(slash + 1);
}

std::string RandomTag()
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32)};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(Letters)) - 2);
    std::string tag;
    for (size_t i = 0; i < TagLength; ++i)
        tag += Letters[pick(generator)];
    return tag;
}

// Cuts Text to at most Length bytes without leaving a UTF-8 sequence open at its end.
void CutBytes(std::string& Text, size_t Length)
{
    if (Text.size() <= Length)
        return;
    Text.resize(Length);
    size_t start = Text.size();
    while (start > 0 && (static_cast<unsigned char>(Text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start > 0 && static_cast<unsigned char>(Text[start - 1]) >= 0xC0) {
        const unsigned char lead = static_cast<unsigned char>(Text[start - 1]);
        const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (Text.size() - (start - 1) < need)
            Text.resize(start - 1);
    }
}

bool ProcessIsGone(int Pid)
{
    return ::kill(Pid, 0) != 0 && errno == ESRCH;
}

void SyncFolder(const std::string& Folder)
{
    const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

TOutputFile::TOutputFile() = default;

TOutputFile::~TOutputFile()
{
    Discard();
}

void TOutputFile::AddSource(const std::string& FileName)
{
    if (!FileName.empty())
        sources_.push_back(FileName);
}

bool TOutputFile::SameFile(const std::string& A, const std::string& B)
{
    struct stat a {}, b {};
    return !A.empty() && !B.empty() && ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

std::string TOutputFile::CheckTarget(const std::string& Target) const
{
    if (Target.empty())
        return "No file name given";
    struct stat st {};
    if (::stat(Target.c_str(), &st) != 0)
        return {};
    for (const std::string& source : sources_)
        if (SameFile(Target, source))
            return Target + " is the source file and is not written";
    if (S_ISDIR(st.st_mode))
        return "Cannot create " + Target + ": " + Reason(EISDIR);
    return {};
}

std::string TOutputFile::TemporaryNameFor(const std::string& Target)
{
    const std::string name = LastPartOf(Target);
    const size_t slash = Target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : Target.substr(0, slash + 1);
    std::string base = name;
    std::string extension;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot - 1 >= 1 && name.size() - dot - 1 <= LongestExtension) {
        base = name.substr(0, dot);
        extension = name.substr(dot);
    }
    const std::string mark = TemporaryMark + std::to_string(::getpid()) + "-" + RandomTag();
    const size_t room = LongestFileName - 1 - mark.size() - extension.size();
    CutBytes(base, room);
    return folder + "." + base + mark + extension;
}

int TOutputFile::TemporaryOwner(const std::string& Name)
{
    const std::string name = LastPartOf(Name);
    if (name.size() < 2 || name[0] != '.')
        return 0;
    const size_t mark = name.rfind(TemporaryMark);
    if (mark == std::string::npos || mark == 0)
        return 0;
    size_t at = mark + sizeof(TemporaryMark) - 1;
    int64_t pid = 0;
    const size_t digits = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - digits < 10)
        pid = pid * 10 + (name[at++] - '0');
    if (at == digits || pid <= 0 || pid > 0x7FFFFFFF || at >= name.size() || name[at] != '-')
        return 0;
    ++at;
    for (size_t i = 0; i < TagLength; ++i, ++at)
        if (at >= name.size() || !((name[at] >= 'a' && name[at] <= 'z') || (name[at] >= '0' && name[at] <= '9')))
            return 0;
    if (at != name.size() && (name[at] != '.' || at + 1 == name.size() || name.find('.', at + 1) != std::string::npos))
        return 0;
    return static_cast<int>(pid);
}

int TOutputFile::RemoveStaleTemporaries(const std::string& Folder)
{
    DIR* dir = ::opendir(Folder.empty() ? "." : Folder.c_str());
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const int owner = TemporaryOwner(name);
        if (owner <= 0 || owner == ::getpid() || !ProcessIsGone(owner))
            continue;
        // The lock tells a writer on another machine (a shared folder) whose process number means nothing here.
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat open {}, named {};
        if (::fstat(fd, &open) == 0 && (S_ISREG(open.st_mode) || S_ISDIR(open.st_mode)) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == open.st_dev && named.st_ino == open.st_ino) {
            // A staging folder (TOutputFolder) goes with everything in it; remove_all follows no link.
            std::error_code ec;
            if (S_ISDIR(open.st_mode))
                removed += std::filesystem::remove_all(std::filesystem::path(Folder.empty() ? "." : Folder) / name, ec) > 0;
            else
                removed += ::unlinkat(dirFd, name.c_str(), 0) == 0;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

bool TOutputFile::Create(const std::string& Target)
{
    return Make(Target);
}

bool TOutputFile::Reserve(const std::string& Target)
{
    if (!Make(Target))
        return false;
    reserved_ = external_ = !inPlace_;
    return Close();
}

bool TOutputFile::Make(const std::string& Target)
{
    if (made_)
        return Fail("Cannot create " + Target + ": the output is made already");
    target_ = Target;
    const std::string refused = CheckTarget(Target);
    if (!refused.empty())
        return Fail(refused);

    struct stat st {};
    if (::stat(Target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a pipe: written as it is. Opened without waiting, a pipe tells whether anyone reads it.
        const bool pipe = S_ISFIFO(st.st_mode);
        const int fd = ::open(Target.c_str(), O_WRONLY | O_CLOEXEC | (pipe ? O_NONBLOCK : 0));
        if (fd < 0)
            return Fail("Cannot create " + Target + ": " + (pipe && errno == ENXIO ? "no process reads the pipe" : Reason(errno)));
        if (pipe)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        fd_ = fd;
        inPlace_ = made_ = true;
        dev_ = static_cast<uint64_t>(st.st_dev);
        ino_ = static_cast<uint64_t>(st.st_ino);
        return true;
    }
    // A file replaced keeps who may read it.
    struct stat former {};
    const bool replaces = ::lstat(Target.c_str(), &former) == 0 && S_ISREG(former.st_mode);

    RemoveStaleTemporaries(FolderOf(Target));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = TemporaryNameFor(Target);
        const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Fail("Cannot create " + Target + ": " + Reason(errno));
        }
        // Held while the file is open, so that a later run never takes it for a stale one.
        ::flock(fd, LOCK_EX | LOCK_NB);
        if (replaces)
            ::fchmod(fd, former.st_mode & 0777);
        struct stat made {};
        ::fstat(fd, &made);
        fd_ = fd;
        temporary_ = temporary;
        made_ = true;
        dev_ = static_cast<uint64_t>(made.st_dev);
        ino_ = static_cast<uint64_t>(made.st_ino);
        return true;
    }
    return Fail("Cannot create " + Target + ": no free temporary name");
}

const std::string& TOutputFile::FileName() const
{
    return temporary_.empty() ? target_ : temporary_;
}

std::string TOutputFile::WritePath()
{
    Flush();
    external_ = true;
    return fd_ < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd_);
}

bool TOutputFile::Write(const void* Data, size_t Count)
{
    if (failed_ || fd_ < 0)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(Data);
    const size_t size = BufferSize();
    // Written behind, a write that does not fit begins the next block (one larger than a block is written
    // here, after the blocks before it).
    if (!inPlace_ && writeBehind_ && buffered_ + Count > size && Count <= size && !HandOverBuffer())
        return false;
    // A device or a pipe takes each write as it comes: its reader waits for it, and a full device says so at once.
    if (!inPlace_ && buffered_ + Count <= size) {
        if (!buffer_)
            buffer_ = std::make_unique_for_overwrite<uint8_t[]>(size);
        std::memcpy(buffer_.get() + buffered_, bytes, Count);
        buffered_ += Count;
        return true;
    }
    return Flush() && WriteOut(bytes, Count);
}

size_t TOutputFile::BufferSize() const
{
    return writeBehind_ ? WriteBehindBlockSize : WriteBufferSize;
}

bool TOutputFile::HandOverBuffer()
{
    if (!behind_) {
        const int fd = fd_;
        auto behind = std::make_unique<TWriteBehind>([fd](const uint8_t* Data, size_t Count) {
            int error = 0;
            WriteAll(fd, Data, Count, error);
            return error;
        });
        if (!behind->Start()) {
            // Without the thread every block is written here.
            writeBehind_ = false;
            return Flush();
        }
        behind_ = std::move(behind);
        spare_ = std::make_unique_for_overwrite<uint8_t[]>(WriteBehindBlockSize);
    }
    const size_t count = buffered_;
    buffered_ = 0;
    // Waits for the block before, whose buffer becomes the one to fill.
    const int error = behind_->HandOver(buffer_.get(), count);
    if (error != 0)
        return FailWrite(error);
    written_ += static_cast<int64_t>(count);
    std::swap(buffer_, spare_);
    return true;
}

bool TOutputFile::WaitForWriteBehind()
{
    const int error = behind_->Wait();
    return error == 0 || FailWrite(error);
}

bool TOutputFile::Flush()
{
    if (failed_ || fd_ < 0)
        return false;
    if (behind_)
        return HandOverBuffer() && WaitForWriteBehind();
    const size_t count = buffered_;
    buffered_ = 0;
    return count == 0 || WriteOut(buffer_.get(), count);
}

bool TOutputFile::WriteOut(const uint8_t* Data, size_t Count)
{
    int error = 0;
    written_ += static_cast<int64_t>(WriteAll(fd_, Data, Count, error));
    return error == 0 || FailWrite(error);
}

bool TOutputFile::WriteAt(int64_t Offset, const void* Data, size_t Count)
{
    if (!Flush())
        return false;
    if (inPlace_ || Offset < 0)
        return Fail("Cannot write " + target_ + ": " + Reason(ESPIPE));
    const auto* bytes = static_cast<const uint8_t*>(Data);
    while (Count > 0) {
        const ssize_t n = ::pwrite(fd_, bytes, Count, static_cast<off_t>(Offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return FailWrite(n < 0 ? errno : ENOSPC);
        bytes += n;
        Count -= static_cast<size_t>(n);
        Offset += n;
    }
    end_ = std::max(end_, Offset);
    return true;
}

bool TOutputFile::ReadAt(int64_t Offset, void* Data, size_t Count)
{
    if (!Flush() || inPlace_ || Offset < 0)
        return false;
    auto* bytes = static_cast<uint8_t*>(Data);
    while (Count > 0) {
        const ssize_t n = ::pread(fd_, bytes, Count, static_cast<off_t>(Offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        Count -= static_cast<size_t>(n);
        Offset += n;
    }
    return true;
}

int64_t TOutputFile::Size() const
{
    if (inPlace_)
        return written_ + static_cast<int64_t>(buffered_);
    if (!external_ && fd_ >= 0)
        return std::max(written_ + static_cast<int64_t>(buffered_), end_);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0)
        return static_cast<int64_t>(st.st_size) + static_cast<int64_t>(buffered_);
    if (reserved_ && !temporary_.empty() && ::lstat(temporary_.c_str(), &st) == 0)
        return static_cast<int64_t>(st.st_size);
    return closedSize_;
}

void TOutputFile::SetFailed(const std::string& Text)
{
    Fail(Text.empty() ? "Cannot write " + target_ : Text);
}

bool TOutputFile::Fail(const std::string& Text)
{
    if (!failed_)
        failure_ = {target_, Text};
    failed_ = true;
    return false;
}

bool TOutputFile::FailWrite(int Error)
{
    return Fail("Cannot write " + target_ + ": " + Reason(Error));
}

bool TOutputFile::Close()
{
    if (fd_ < 0)
        return !failed_;
    Flush();
    buffered_ = 0;
    if (behind_) {
        // After a failure Flush hands nothing over; what was handed over before is waited for all the same.
        WaitForWriteBehind();
        behind_.reset();
    }
    if (sync_ && !inPlace_ && !failed_ && ::fsync(fd_) != 0)
        FailWrite(errno);
    struct stat st {};
    if (!inPlace_ && ::fstat(fd_, &st) == 0)
        closedSize_ = static_cast<int64_t>(st.st_size);
    else if (inPlace_)
        closedSize_ = written_;
    const int fd = fd_;
    fd_ = -1;
    // Linux frees the descriptor even when close reports EINTR: it is never closed twice.
    if (::close(fd) != 0 && errno != EINTR)
        FailWrite(errno);
    return !failed_;
}

// Whether the temporary name still names the file this output made (nobody swapped it meanwhile). An
// outside program may make its reserved file anew: that one need only still be a plain file.
bool TOutputFile::IsOwnTemporary() const
{
    struct stat st {};
    if (temporary_.empty() || ::lstat(temporary_.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return reserved_ || (static_cast<uint64_t>(st.st_dev) == dev_ && static_cast<uint64_t>(st.st_ino) == ino_);
}

bool TOutputFile::Commit(bool RequireContent)
{
    if (committed_ || !made_)
        return committed_;
    if (!inPlace_ && !failed_ && !IsOwnTemporary())
        Fail("Cannot write " + target_ + ": its temporary file was replaced");
    Close();
    if (!failed_ && RequireContent && Size() <= 0)
        Fail(target_ + " is empty");
    if (failed_) {
        Discard();
        return false;
    }
    if (!inPlace_) {
        // rename(2) replaces the name in one step and does not follow a link standing there.
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            Fail("Cannot create " + target_ + ": " + Reason(errno));
            Discard();
            return false;
        }
        temporary_.clear();
        if (sync_)
            SyncFolder(FolderOf(target_));
    }
    committed_ = true;
    return true;
}

void TOutputFile::Discard()
{
    if (!made_ || committed_)
        return;
    buffered_ = 0;
    // The block being written is waited for before its descriptor goes.
    behind_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!inPlace_ && IsOwnTemporary())
        ::unlink(temporary_.c_str());
    temporary_.clear();
    made_ = false;
}
