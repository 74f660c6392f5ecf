#pragma once

#include "toolkit/BlockBuffer.h"
#include "toolkit/BlockHandOver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// Reads the next block of a sequential pass on a thread of its own while the owner works on the block
// before it. The owner starts a block, later takes it (waiting only when it is not read yet) and gets its
// own buffer back as the next spare. The read function must be safe to call from that thread while the
// owner runs (positional reads, no shared file position). All members belong to the owning thread.
class TReadAhead {
public:
    // Reads up to Count bytes at Position into Buffer; the bytes read.
    using TReadFunction = std::function<int(int64_t Position, uint8_t* Buffer, int Count)>;

    // Blocks of BlockSize bytes, read into their buffers behind Margin bytes that the owner fills itself.
    TReadAhead(TReadFunction Read, int BlockSize, int Margin = 0);
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // Where a block was started and not yet taken or dropped; -1 when none.
    int64_t StartedAt();
    // Begins reading BlockSize bytes at Position (a block not taken is dropped first); false when the thread
    // could not be started, and nothing is read then.
    bool Start(int64_t Position);
    // The block started at Position: waits for it and swaps it into Buffer (whose old bytes become the spare);
    // the bytes read (behind the margin). -1, and Buffer untouched, when no block was started at Position.
    int Take(int64_t Position, TBlockBuffer& Buffer);
    // Waits for a read in progress and drops its block (before the file changes under it).
    void Cancel();

private:
    // On the thread, with Lock held.
    void ReadBlock(std::unique_lock<std::mutex>& Lock);

    TReadFunction read_;
    int blockSize_;
    int margin_;
    TBlockBuffer spare_;
    // Under handOver_'s mutex.
    bool started_ = false;   // a block was started and not taken or dropped
    int64_t position_ = 0;
    int got_ = 0;
    TBlockHandOver handOver_;
};
