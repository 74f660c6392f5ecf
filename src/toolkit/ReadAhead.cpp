#include "toolkit/ReadAhead.h"

#include <exception>
#include <system_error>
#include <utility>

TReadAhead::TReadAhead(TReadFunction Read, int BlockSize, int Margin)
    : read_(std::move(Read)), blockSize_(BlockSize), margin_(Margin > 0 ? Margin : 0)
{
}

TReadAhead::~TReadAhead()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        terminate_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

bool TReadAhead::Start(int64_t Position)
{
    if (!thread_.joinable()) {
        try {
            spare_ = MakeBlockBuffer(static_cast<size_t>(margin_) + static_cast<size_t>(blockSize_));
            thread_ = std::thread(&TReadAhead::Execute, this);
        } catch (const std::exception&) {
            // Without the thread the owner reads every block itself, as it would without read-ahead.
            spare_.reset();
            return false;
        }
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitWhileReading(lock);
        position_ = Position;
        got_ = 0;
        pending_ = started_ = true;
    }
    wake_.notify_one();
    return true;
}

int64_t TReadAhead::StartedAt()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return started_ ? position_ : -1;
}

int TReadAhead::Take(int64_t Position, TBlockBuffer& Buffer)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_ || position_ != Position)
        return -1;
    WaitWhileReading(lock);
    started_ = false;
    std::swap(Buffer, spare_);
    return got_;
}

void TReadAhead::Cancel()
{
    std::unique_lock<std::mutex> lock(mutex_);
    WaitWhileReading(lock);
    started_ = false;
}

void TReadAhead::WaitWhileReading(std::unique_lock<std::mutex>& Lock)
{
    done_.wait(Lock, [this] { return !pending_; });
}

void TReadAhead::Execute()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || terminate_; });
        if (terminate_)
            return;
        const int64_t position = position_;
        uint8_t* buffer = spare_.get() + margin_;
        // The spare is the thread's alone until the read is done: the owner waits before it touches it.
        lock.unlock();
        const int got = read_(position, buffer, blockSize_);
        lock.lock();
        got_ = got;
        pending_ = false;
        done_.notify_all();
    }
}
