#include "toolkit/WriteThread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

static_assert(sizeof(long) >= 8, "file positions beyond 2 GiB need a 64-bit long");

namespace {
// A stretch is compared with the source and copied in pieces of this size: small enough to stay in the
// processor's cache between the two.
constexpr size_t SourceCompareChunk = 256 * 1024;
} // namespace

TOutcome<TPacketOutput> OpenPacketOutput(const std::string& FileName, int64_t LeadInSize)
{
    namespace fs = std::filesystem;
    if (FileName.empty() || LeadInSize < 0)
        return TFailure{FileName, "no file name"};
    std::error_code ec;
    const bool exists = fs::exists(FileName, ec);
    const bool regular = !exists || fs::is_regular_file(FileName, ec);
    // "r+b" keeps the lead-in bytes of an existing file; the size is set right after.
    errno = 0;
    std::FILE* f = std::fopen(FileName.c_str(), !regular ? "wb" : exists ? "r+b" : "w+b");
    if (!f)
        return TFailure{FileName, errno != 0 ? std::strerror(errno) : "cannot be opened"};
    std::setvbuf(f, nullptr, _IONBF, 0);
    TPacketOutput output{f, 0};
    if (regular) {
        // Only a file of another size is cut: ext4 writes a file that was cut to nothing out to the disk
        // when it is closed, which would make the close of every new output wait for the whole file.
        const auto size = fs::file_size(FileName, ec);
        if (ec || size != static_cast<uintmax_t>(LeadInSize))
            fs::resize_file(FileName, static_cast<uintmax_t>(LeadInSize), ec);
        if (ec || !SeekPacketOutput(f, LeadInSize)) {
            std::fclose(f);
            return TFailure{FileName, ec ? ec.message() : "cannot be positioned"};
        }
        output.Size = LeadInSize;
    }
    return output;
}

bool SeekPacketOutput(std::FILE* File, int64_t Position)
{
    return std::fseek(File, static_cast<long>(Position), SEEK_SET) == 0;
}

bool OnNetworkFileSystem(int Descriptor)
{
    struct statfs status {};
    if (fstatfs(Descriptor, &status) != 0)
        return false;
    // The magic numbers of linux/magic.h and of the file systems that do not list theirs there.
    switch (static_cast<uint32_t>(status.f_type)) {
    case 0x6969:     // NFS
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x517B:     // SMB
    case 0x00C36400: // Ceph
    case 0x47504653: // GPFS
    case 0x0BD00BD0: // Lustre
        return true;
    default:
        return false;
    }
}

TWriteThread::TWriteThread(const std::string& FileName, int64_t LeadInSize)
    : fileName_(FileName), handOver_([this](std::unique_lock<std::mutex>& Lock) { WriteBlock(Lock); })
{
    TOutcome<TPacketOutput> output = OpenPacketOutput(FileName, LeadInSize);
    if (output.Ok()) {
        file_ = output.Value().File;
        fileSize_ = output.Value().Size;
    } else {
        failure_ = output.Failure();
    }
    position_ = LeadInSize;
    // The thread writes through the descriptor: it stands where the stream was placed.
    struct stat status {};
    if (file_ && fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode))
        lseek(fileno(file_), static_cast<off_t>(LeadInSize), SEEK_SET);
    stream_ = file_ && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    if (stream_) {
        const int flags = fcntl(fileno(file_), F_GETFL);
        if (flags < 0 || fcntl(fileno(file_), F_SETFL, flags | O_NONBLOCK) != 0)
            stream_ = false;
    }
    // Blocks go into the file through a pipe: the kernel then copies them from the pipe's pages into the
    // page cache, which costs a fraction of a write() from user memory on virtual machines. A pipe or socket
    // as the output takes plain writes.
    if (file_ && !stream_ && pipe2(pipe_, O_CLOEXEC) == 0) {
        fcntl(pipe_[1], F_SETPIPE_SZ, 1 << 20);
        const int size = fcntl(pipe_[1], F_GETPIPE_SZ);
        pipeSize_ = size > 0 ? static_cast<size_t>(size) : 0;
    }
    if (pipeSize_ == 0)
        ClosePipe();
}

void TWriteThread::SetSourceFile(const std::string& FileName, TSourceCopy Copy)
{
    if (handOver_.Running())
        return;
    CloseSource();
    if (!file_ || FileName.empty())
        return;
    source_ = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (source_ >= 0 && Copy == TSourceCopy::OnNetworkFileSystems &&
        !(OnNetworkFileSystem(source_) && OnNetworkFileSystem(fileno(file_))))
        CloseSource();
    if (source_ >= 0)
        sourceBytes_.resize(SourceCompareChunk);
}

void TWriteThread::CloseSource()
{
    if (source_ >= 0)
        close(source_);
    source_ = -1;
}

void TWriteThread::ClosePipe()
{
    for (int& fd : pipe_)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}

TWriteThread::~TWriteThread()
{
    Stop();
}

bool TWriteThread::Start()
{
    return file_ && !handOver_.Running() && handOver_.Start();
}

// Runs with the lock held on entry and exit; the write itself runs unlocked.
void TWriteThread::WriteBlock(std::unique_lock<std::mutex>& Lock)
{
    TReport report;
    report.PacketsWritten = packetsWritten_;
    report.PacketsDeleted = packetsDeleted_;
    if (failed_)
        return; // nothing goes behind a failed write; the failure was reported once
    const uint8_t* data = block_;
    const size_t n = bytes_;
    const std::vector<TSourceStretch>* stretches = stretches_;
    const int64_t before = position_;
    const bool seek = seek_;
    seek_ = false;
    Lock.unlock();
    writeError_ = 0;
    size_t written = 0;
    // The thread alone uses the file after it was opened, so its descriptor's position is the file's.
    bool positioned = !seek || lseek(fileno(file_), static_cast<off_t>(before), SEEK_SET) == static_cast<off_t>(before);
    if (!positioned)
        writeError_ = errno;
    if (positioned && n > 0)
        written = WriteBlockBytes(data, n, stretches);
    Lock.lock();

    position_ = before + static_cast<int64_t>(written);
    if (written == n && positioned) {
        if (position_ > fileSize_)
            fileSize_ = position_;
    } else {
        failed_ = true;
        std::error_code ec;
        const auto size = std::filesystem::file_size(fileName_, ec);
        fileSize_ = ec ? std::max(fileSize_, position_) : static_cast<int64_t>(size);
        report.Error = true;
        report.ErrorPosition = before;
        report.BytesWritten = static_cast<int64_t>(written);
        report.BytesShould = static_cast<int64_t>(n);
        report.ErrorCode = writeError_;
    }
    report.FileSize = fileSize_;
    report.Position = position_;
    reports_.push_back(report);
}

size_t TWriteThread::WriteBlockBytes(const uint8_t* Data, size_t Count, const std::vector<TSourceStretch>* Stretches)
{
    size_t done = 0;
    if (Stretches && source_ >= 0) {
        for (const TSourceStretch& s : *Stretches) {
            if (s.Offset < done || s.Offset > Count || s.Bytes > Count - s.Offset)
                continue;
            size_t n = WriteOut(Data + done, s.Offset - done);
            done += n;
            if (done < s.Offset)
                return done;
            n = CopyOut(Data + done, s.Bytes, s.SourcePosition);
            done += n;
            if (n < s.Bytes)
                return done;
        }
    }
    return done + WriteOut(Data + done, Count - done);
}

size_t TWriteThread::CopyOut(const uint8_t* Data, size_t Count, int64_t SourcePosition)
{
    size_t done = 0;
    while (done < Count) {
        const size_t chunk = std::min(Count - done, SourceCompareChunk);
        const int64_t at = SourcePosition + static_cast<int64_t>(done);
        size_t copied = 0;
        // Only bytes that are the source's own, compared here, are copied from it.
        if (source_ >= 0) {
            const ssize_t got = pread(source_, sourceBytes_.data(), chunk, static_cast<off_t>(at));
            if (got == static_cast<ssize_t>(chunk) && std::memcmp(sourceBytes_.data(), Data + done, chunk) == 0)
                copied = CopyFromSource(at, chunk);
        }
        // What the kernel did not copy is written from memory, which reports a failure as before.
        const size_t rest = chunk - copied;
        const size_t written = rest > 0 ? WriteOut(Data + done + copied, rest) : 0;
        done += copied + written;
        if (written < rest)
            break;
    }
    return done;
}

size_t TWriteThread::CopyFromSource(int64_t SourcePosition, size_t Count)
{
    loff_t from = static_cast<loff_t>(SourcePosition);
    size_t done = 0;
    while (done < Count) {
        const ssize_t n = copy_file_range(source_, &from, fileno(file_), nullptr, Count - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A target on another kind of file system, a full disk, a size limit or a source that shrank.
            CloseSource();
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t TWriteThread::WriteOut(const uint8_t* Data, size_t Count)
{
    size_t done = 0;
    while (done < Count) {
        const size_t rest = Count - done;
        int64_t n = pipe_[0] >= 0 ? SpliceOut(Data + done, rest) : -1;
        if (n < 0)
            n = write(fileno(file_), Data + done, rest);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && stream_ && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The reader has not taken what it was given yet: wait for room, or for the owner to give up.
            if (abandoned_.load()) {
                writeError_ = ECANCELED;
                break;
            }
            pollfd ready {fileno(file_), POLLOUT, 0};
            poll(&ready, 1, 200);
            continue;
        }
        if (n <= 0) {
            // A write that takes nothing without an error is a full device.
            writeError_ = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

int64_t TWriteThread::SpliceOut(const uint8_t* Data, size_t Count)
{
    // The pipe is empty here: every byte taken into it was moved into the file, or it was dropped.
    iovec chunk {const_cast<uint8_t*>(Data), std::min(Count, pipeSize_)};
    ssize_t taken = -1;
    do
        taken = vmsplice(pipe_[1], &chunk, 1, SPLICE_F_NONBLOCK);
    while (taken < 0 && errno == EINTR);
    // The pipe refers to the block's pages until they are moved out; the block stays untouched until the
    // hand-over ends, which is after this returns.
    size_t moved = 0;
    while (taken > 0 && moved < static_cast<size_t>(taken)) {
        const ssize_t r = splice(pipe_[0], nullptr, fileno(file_), nullptr, static_cast<size_t>(taken) - moved, SPLICE_F_MOVE);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            // A target that takes no splice, a full disk or a file-size limit: the pipe goes with what is
            // left in it, and the caller writes the rest of the block plainly (which reports the error).
            taken = -1;
            break;
        }
        moved += static_cast<size_t>(r);
    }
    if (taken <= 0) {
        ClosePipe();
        if (moved == 0)
            return -1;
    }
    return static_cast<int64_t>(moved);
}

void TWriteThread::WaitWhileBusy(const std::function<bool()>& GiveUp)
{
    std::unique_lock<std::mutex> lock(handOver_.Mutex());
    if (!GiveUp) {
        handOver_.WaitUntilDone(lock);
        return;
    }
    // Once given up, the owner is not asked again: the thread ends the block as soon as it notices.
    handOver_.WaitUntilDone(lock, std::chrono::milliseconds(200), [this, &GiveUp] {
        if (!abandoned_.load() && GiveUp())
            abandoned_.store(true);
        return abandoned_.load();
    });
}

void TWriteThread::HandOver(const uint8_t* Block, size_t Bytes, int PacketsWritten, int PacketsDeleted,
                            const std::vector<TSourceStretch>* Stretches)
{
    std::unique_lock<std::mutex> lock(handOver_.Mutex());
    block_ = Block;
    bytes_ = Bytes;
    stretches_ = Stretches;
    packetsWritten_ = PacketsWritten;
    packetsDeleted_ = PacketsDeleted;
    handOver_.HandOver(lock);
}

void TWriteThread::TakeReports(std::vector<TReport>& Reports)
{
    std::lock_guard<std::mutex> lock(handOver_.Mutex());
    Reports.insert(Reports.end(), reports_.begin(), reports_.end());
    reports_.clear();
}

bool TWriteThread::Failed() const
{
    std::lock_guard<std::mutex> lock(handOver_.Mutex());
    return failed_;
}

int64_t TWriteThread::FileSize() const
{
    std::lock_guard<std::mutex> lock(handOver_.Mutex());
    return fileSize_;
}

int64_t TWriteThread::Position() const
{
    std::lock_guard<std::mutex> lock(handOver_.Mutex());
    return position_;
}

void TWriteThread::SetPosition(int64_t Position)
{
    std::lock_guard<std::mutex> lock(handOver_.Mutex());
    if (!handOver_.Pending()) {
        position_ = Position;
        seek_ = true;
    }
}

bool TWriteThread::Stop()
{
    handOver_.Stop();
    ClosePipe();
    CloseSource();
    if (!file_)
        return true;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
}
