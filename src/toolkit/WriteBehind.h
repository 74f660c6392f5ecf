#pragma once

#include "toolkit/BlockHandOver.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

// Writes one block at a time on a thread of its own while the owner fills the next. The write
// function must be safe to call from that thread while the owner runs (a descriptor that the owner leaves
// alone meanwhile). The first failure stays: no block is written after it. All members belong to the
// owning thread.
class TWriteBehind {
public:
    // Writes all Count bytes; 0, or the system's error number of the write that failed.
    using TWriteFunction = std::function<int(const uint8_t* Data, size_t Count)>;

    explicit TWriteBehind(TWriteFunction Write);
    // Waits for the block being written.
    ~TWriteBehind();
    TWriteBehind(const TWriteBehind&) = delete;
    TWriteBehind& operator=(const TWriteBehind&) = delete;

    // Starts the thread; false when it could not be started.
    bool Start();
    // Waits for the block before, then hands this one over: it stays untouched by the owner until the next
    // Wait or HandOver returns. The error number of the first failed write, 0 while none failed (a block
    // handed over after a failure is dropped).
    int HandOver(const uint8_t* Data, size_t Count);
    // Waits until the block handed over is written; the error number of the first failed write, or 0.
    int Wait();

private:
    // On the thread, with Lock held.
    void WriteBlock(std::unique_lock<std::mutex>& Lock);

    TWriteFunction write_;
    // Under handOver_'s mutex.
    int error_ = 0;
    const uint8_t* data_ = nullptr;
    size_t count_ = 0;
    TBlockHandOver handOver_;
};
