#include "toolkit/BlockHandOver.h"

#include <exception>
#include <utility>

TBlockHandOver::TBlockHandOver(TTake Take) : take_(std::move(Take)) {}

TBlockHandOver::~TBlockHandOver()
{
    Stop();
}

bool TBlockHandOver::Start()
{
    if (thread_.joinable())
        return true;
    try {
        thread_ = std::thread(&TBlockHandOver::Execute, this);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void TBlockHandOver::WaitUntilDone(std::unique_lock<std::mutex>& Lock)
{
    done_.wait(Lock, [this] { return !pending_; });
}

void TBlockHandOver::WaitUntilDone(std::unique_lock<std::mutex>& Lock, std::chrono::milliseconds Interval,
                                   const std::function<bool()>& Poll)
{
    bool polling = true;
    while (!done_.wait_for(Lock, Interval, [this] { return !pending_; })) {
        if (!polling)
            continue;
        Lock.unlock();
        polling = !Poll();
        Lock.lock();
    }
}

void TBlockHandOver::HandOver(std::unique_lock<std::mutex>& Lock)
{
    pending_ = true;
    Lock.unlock();
    wake_.notify_one();
}

void TBlockHandOver::Stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        terminate_ = true;
    }
    wake_.notify_one();
    thread_.join();
    terminate_ = false;
}

void TBlockHandOver::Execute()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Woken by a hand-over or the end; the time-out only guards against a lost wake-up.
        wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return pending_ || terminate_; });
        if (pending_) {
            take_(lock);
            pending_ = false;
            done_.notify_all();
        } else if (terminate_) {
            return;
        }
    }
}
