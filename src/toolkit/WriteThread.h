#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Opens a packet output: an existing file is replaced, cut (or extended) to exactly LeadInSize bytes so that
// no old bytes stay behind the new packets; a missing one is created. A device (such as /dev/full) is opened
// as it is. The stream is unbuffered and stands at LeadInSize. Returns nullptr when it cannot be opened.
std::FILE* OpenPacketOutput(const std::string& FileName, int64_t LeadInSize, int64_t& FileSize);

// Writes one 64-bit position; false when the stream cannot be moved there.
bool SeekPacketOutput(std::FILE* File, int64_t Position);

// The background writer of TTSPacketWriter's ring: takes one block at a time from the owning thread and
// writes it to its own file handle. What it did is queued as reports that the owner takes on its own thread.
// After a write that delivered fewer bytes than asked, nothing more is written.
class TWriteThread {
public:
    struct TReport {
        bool Error = false;
        int PacketsWritten = 0;
        int PacketsDeleted = 0;
        int64_t FileSize = 0;
        int64_t Position = 0;
        // Of a failed write.
        int64_t ErrorPosition = 0;
        int64_t BytesWritten = 0;
        int64_t BytesShould = 0;
    };

    TWriteThread(const std::string& FileName, int64_t LeadInSize);
    ~TWriteThread();
    TWriteThread(const TWriteThread&) = delete;
    TWriteThread& operator=(const TWriteThread&) = delete;

    bool Opened() const { return file_ != nullptr; }
    const std::string& FileName() const { return fileName_; }
    // Starts the thread; false when it could not be created.
    bool Start();

    // Blocks until no block is pending.
    void WaitWhileBusy();
    // Only after WaitWhileBusy: the block stays untouched by the owner until the next WaitWhileBusy returns.
    void HandOver(const uint8_t* Block, size_t Bytes, int PacketsWritten, int PacketsDeleted);
    // Moves the queued reports, oldest first, behind those in Reports.
    void TakeReports(std::vector<TReport>& Reports);

    bool Failed() const;
    int64_t FileSize() const;
    int64_t Position() const;
    // Only while no block is pending.
    void SetPosition(int64_t Position);

    // Writes what is pending, ends the thread and closes the file; false when the file did not close cleanly.
    bool Stop();

private:
    void Execute();
    void WriteBlock(std::unique_lock<std::mutex>& Lock);
    // Writes Count bytes at the file's position; the bytes that reached the file.
    size_t WriteOut(const uint8_t* Data, size_t Count);
    // Moves up to Count bytes through the pipe into the file; the bytes moved. On a failure the pipe is closed
    // (its rest dropped) and -1 returned when nothing was moved.
    int64_t SpliceOut(const uint8_t* Data, size_t Count);
    void ClosePipe();

    std::string fileName_;
    std::FILE* file_ = nullptr;
    // The pipe through which blocks are spliced into the file; -1 once the file takes only plain writes.
    int pipe_[2] = {-1, -1};
    size_t pipeSize_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool pending_ = false;
    bool terminate_ = false;
    bool failed_ = false;
    bool seek_ = false;
    const uint8_t* block_ = nullptr;
    size_t bytes_ = 0;
    int packetsWritten_ = 0;
    int packetsDeleted_ = 0;
    int64_t fileSize_ = 0;
    int64_t position_ = 0;
    std::vector<TReport> reports_;
    std::thread thread_;
};
