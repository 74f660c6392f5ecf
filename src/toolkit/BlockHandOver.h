#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The hand-over of one block at a time from its owner to a thread of its own, which writes it while the
// owner fills the next. At most one block is pending: the owner waits until the one before is done, sets
// up the next under Mutex() and hands it over. What the thread and the owner share is guarded by Mutex().
class TBlockHandOver {
public:
    // Does the work of the pending block, on the thread. Called with Lock held; it may release the lock for
    // the slow part and holds it again when it returns.
    using TTake = std::function<void(std::unique_lock<std::mutex>& Lock)>;

    explicit TBlockHandOver(TTake Take);
    // Stop.
    ~TBlockHandOver();
    TBlockHandOver(const TBlockHandOver&) = delete;
    TBlockHandOver& operator=(const TBlockHandOver&) = delete;

    // Starts the thread unless it runs; false when it could not be started.
    bool Start();
    bool Running() const { return thread_.joinable(); }

    std::mutex& Mutex() const { return mutex_; }
    // With Mutex() held.
    bool Pending() const { return pending_; }
    // With Lock held on Mutex(): returns once no block is pending, Lock held again.
    void WaitUntilDone(std::unique_lock<std::mutex>& Lock);
    // The same; while the block is still pending, Poll is asked every Interval (with Lock released) until it
    // answers true, for the owner to give the block up.
    void WaitUntilDone(std::unique_lock<std::mutex>& Lock, std::chrono::milliseconds Interval,
                       const std::function<bool()>& Poll);
    // With Lock held on Mutex(), no block pending, and the block set up under it: hands the block over and
    // releases Lock.
    void HandOver(std::unique_lock<std::mutex>& Lock);

    // Lets the thread do the pending block, then ends it.
    void Stop();

private:
    void Execute();

    TTake take_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool pending_ = false;
    bool terminate_ = false;
    std::thread thread_;
};
