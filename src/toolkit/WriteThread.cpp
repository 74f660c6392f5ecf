#include "toolkit/WriteThread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

static_assert(sizeof(long) >= 8, "file positions beyond 2 GiB need a 64-bit long");

std::FILE* OpenPacketOutput(const std::string& FileName, int64_t LeadInSize, int64_t& FileSize, std::string& Error)
{
    namespace fs = std::filesystem;
    Error.clear();
    if (FileName.empty() || LeadInSize < 0) {
        Error = "no file name";
        return nullptr;
    }
    std::error_code ec;
    const bool exists = fs::exists(FileName, ec);
    const bool regular = !exists || fs::is_regular_file(FileName, ec);
    // "r+b" keeps the lead-in bytes of an existing file; the size is set right after.
    errno = 0;
    std::FILE* f = std::fopen(FileName.c_str(), !regular ? "wb" : exists ? "r+b" : "w+b");
    if (!f) {
        Error = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return nullptr;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    FileSize = 0;
    if (regular) {
        fs::resize_file(FileName, static_cast<uintmax_t>(LeadInSize), ec);
        if (ec || !SeekPacketOutput(f, LeadInSize)) {
            Error = ec ? ec.message() : "cannot be positioned";
            std::fclose(f);
            return nullptr;
        }
        FileSize = LeadInSize;
    }
    return f;
}

bool SeekPacketOutput(std::FILE* File, int64_t Position)
{
    return std::fseek(File, static_cast<long>(Position), SEEK_SET) == 0;
}

TWriteThread::TWriteThread(const std::string& FileName, int64_t LeadInSize) : fileName_(FileName)
{
    file_ = OpenPacketOutput(FileName, LeadInSize, fileSize_, openError_);
    position_ = LeadInSize;
}

TWriteThread::~TWriteThread()
{
    Stop();
}

bool TWriteThread::Start()
{
    if (!file_ || thread_.joinable())
        return false;
    try {
        thread_ = std::thread(&TWriteThread::Execute, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void TWriteThread::Execute()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Woken by a hand-over or the end; the time-out only guards against a lost wake-up.
        wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return pending_ || terminate_; });
        if (pending_) {
            WriteBlock(lock);
            pending_ = false;
            done_.notify_all();
        } else if (terminate_) {
            return;
        }
    }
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
    const int64_t before = position_;
    const bool seek = seek_;
    seek_ = false;
    Lock.unlock();
    size_t written = 0;
    bool positioned = !seek || SeekPacketOutput(file_, before);
    if (positioned && n > 0)
        written = std::fwrite(data, 1, n, file_);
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
    }
    report.FileSize = fileSize_;
    report.Position = position_;
    reports_.push_back(report);
}

void TWriteThread::WaitWhileBusy()
{
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !pending_; });
}

void TWriteThread::HandOver(const uint8_t* Block, size_t Bytes, int PacketsWritten, int PacketsDeleted)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        block_ = Block;
        bytes_ = Bytes;
        packetsWritten_ = PacketsWritten;
        packetsDeleted_ = PacketsDeleted;
        pending_ = true;
    }
    wake_.notify_one();
}

void TWriteThread::TakeReports(std::vector<TReport>& Reports)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Reports.insert(Reports.end(), reports_.begin(), reports_.end());
    reports_.clear();
}

bool TWriteThread::Failed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

int64_t TWriteThread::FileSize() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fileSize_;
}

int64_t TWriteThread::Position() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return position_;
}

void TWriteThread::SetPosition(int64_t Position)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_) {
        position_ = Position;
        seek_ = true;
    }
}

bool TWriteThread::Stop()
{
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            terminate_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    if (!file_)
        return true;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
}
