#include "toolkit/WriteBehind.h"

#include <exception>
#include <utility>

TWriteBehind::TWriteBehind(TWriteFunction Write) : write_(std::move(Write)) {}

TWriteBehind::~TWriteBehind()
{
    if (!thread_.joinable())
        return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !pending_; });
        terminate_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

bool TWriteBehind::Start()
{
    if (thread_.joinable())
        return true;
    try {
        thread_ = std::thread(&TWriteBehind::Execute, this);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

int TWriteBehind::HandOver(const uint8_t* Data, size_t Count)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !pending_; });
        if (error_ != 0 || Count == 0)
            return error_;
        data_ = Data;
        count_ = Count;
        pending_ = true;
    }
    wake_.notify_one();
    return 0;
}

int TWriteBehind::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !pending_; });
    return error_;
}

void TWriteBehind::Execute()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || terminate_; });
        if (!pending_)
            return;
        const uint8_t* data = data_;
        const size_t count = count_;
        lock.unlock();
        const int error = write_(data, count);
        lock.lock();
        if (error_ == 0)
            error_ = error;
        pending_ = false;
        done_.notify_all();
    }
}
