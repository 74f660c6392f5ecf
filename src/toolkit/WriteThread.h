#pragma once

#include "toolkit/BlockHandOver.h"
#include "toolkit/Failure.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Opens a packet output: an existing file is replaced, cut (or extended) to exactly LeadInSize bytes so that
// no old bytes stay behind the new packets; a missing one is created. A device (such as /dev/full) or a pipe
// is opened as it is, for writing only (read-write, a pipe would never miss its reader). The stream is
// unbuffered and stands at LeadInSize. The failure's Why is the system's reason when it cannot be opened.
struct TPacketOutput {
    std::FILE* File = nullptr;
    int64_t Size = 0; // LeadInSize for a file; 0 for a device or pipe
};
TOutcome<TPacketOutput> OpenPacketOutput(const std::string& FileName, int64_t LeadInSize);

// Writes one 64-bit position; false when the stream cannot be moved there.
bool SeekPacketOutput(std::FILE* File, int64_t Position);

// Where the bytes of a source file may be copied into the output by the kernel instead of being written
// from memory. On a local file system that costs more than the write (the kernel copies the pages as well,
// after they were read and compared); a network file system's server copies them without their crossing the
// network.
enum class TSourceCopy { OnNetworkFileSystems, Always };

// True when the file of Descriptor lies on a network file system (NFS, SMB, Ceph and the like).
bool OnNetworkFileSystem(int Descriptor);

// The background writer of TTSPacketWriter's ring: takes one block at a time from the owning thread and
// writes it to its own file handle. What it did is queued as reports that the owner takes on its own thread.
// After a write that delivered fewer bytes than asked, nothing more is written. A pipe or socket is written
// without blocking inside the kernel, so that a reader that has stalled cannot hold the thread for ever:
// the owner may give the writing up while it waits.
class TWriteThread {
public:
    // Bytes Offset.. of a block that stood at SourcePosition of the source file before they were handed over.
    struct TSourceStretch {
        size_t Offset = 0;
        size_t Bytes = 0;
        int64_t SourcePosition = 0;
    };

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
        // The system's error number of a failed write (ENOSPC for a write that took nothing, ECANCELED when
        // the writing was given up).
        int ErrorCode = 0;
    };

    TWriteThread(const std::string& FileName, int64_t LeadInSize);
    ~TWriteThread();
    TWriteThread(const TWriteThread&) = delete;
    TWriteThread& operator=(const TWriteThread&) = delete;

    bool Opened() const { return file_ != nullptr; }
    // Why the file could not be opened; empty when it was.
    const TFailure& Failure() const { return failure_; }
    const std::string& FileName() const { return fileName_; }
    // Before Start: the file (the recording being repaired) that handed-over stretches may repeat. Where a
    // stretch's bytes are those of the file, the kernel copies them from file to file, where Copy says that
    // pays; nothing changes when the file cannot be opened.
    void SetSourceFile(const std::string& FileName, TSourceCopy Copy = TSourceCopy::OnNetworkFileSystems);
    // Before Start: whether stretches may be copied from the source; without, they are written from memory
    // like the rest.
    bool CopiesFromSource() const { return source_ >= 0; }
    // Starts the thread; false when it could not be created.
    bool Start();

    // Blocks until no block is pending. GiveUp, when set, is asked about every 200 ms while the thread is
    // still writing; once it says true, the thread gives the block up (the write fails with ECANCELED).
    void WaitWhileBusy(const std::function<bool()>& GiveUp = {});
    // Only after WaitWhileBusy: the block, and Stretches (in order of Offset, or nullptr), stay untouched by
    // the owner until the next WaitWhileBusy returns.
    void HandOver(const uint8_t* Block, size_t Bytes, int PacketsWritten, int PacketsDeleted,
                  const std::vector<TSourceStretch>* Stretches = nullptr);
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
    void WriteBlock(std::unique_lock<std::mutex>& Lock);
    // Writes Count bytes of the block at the file's position, its stretches copied from the source where
    // they are the source's bytes; the bytes that reached the file.
    size_t WriteBlockBytes(const uint8_t* Data, size_t Count, const std::vector<TSourceStretch>* Stretches);
    // Writes Count bytes that are said to stand at SourcePosition of the source; the bytes that reached the file.
    size_t CopyOut(const uint8_t* Data, size_t Count, int64_t SourcePosition);
    // Copies Count bytes from SourcePosition of the source to the file's position; the bytes copied. Closes
    // the source on the first failure: from then on everything is written from memory.
    size_t CopyFromSource(int64_t SourcePosition, size_t Count);
    void CloseSource();
    // Writes Count bytes at the file's position; the bytes that reached the file (why not all: writeError_).
    size_t WriteOut(const uint8_t* Data, size_t Count);
    // Moves up to Count bytes through the pipe into the file; the bytes moved. On a failure the pipe is closed
    // (its rest dropped) and -1 returned when nothing was moved.
    int64_t SpliceOut(const uint8_t* Data, size_t Count);
    void ClosePipe();

    std::string fileName_;
    std::FILE* file_ = nullptr;
    TFailure failure_;
    // A pipe, FIFO or socket: written without blocking, waiting for room in between.
    bool stream_ = false;
    std::atomic<bool> abandoned_{false};
    int writeError_ = 0; // the thread's own, read under the lock after a block
    // The pipe through which blocks are spliced into the file; -1 once the file takes only plain writes.
    int pipe_[2] = {-1, -1};
    size_t pipeSize_ = 0;
    // The source file (-1: none) and the buffer in which its bytes are compared with a stretch's.
    int source_ = -1;
    std::vector<uint8_t> sourceBytes_;

    // The rest is under handOver_'s mutex.
    bool failed_ = false;
    bool seek_ = false;
    const uint8_t* block_ = nullptr;
    size_t bytes_ = 0;
    const std::vector<TSourceStretch>* stretches_ = nullptr;
    int packetsWritten_ = 0;
    int packetsDeleted_ = 0;
    int64_t fileSize_ = 0;
    int64_t position_ = 0;
    std::vector<TReport> reports_;
    TBlockHandOver handOver_;
};
