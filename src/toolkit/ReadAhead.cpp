#include "toolkit/ReadAhead.h"

#include <exception>
#include <utility>

TReadAhead::TReadAhead(TReadFunction Read, int BlockSize, int Margin)
    : read_(std::move(Read)), blockSize_(BlockSize), margin_(Margin > 0 ? Margin : 0),
      handOver_([this](std::unique_lock<std::mutex>& Lock) { ReadBlock(Lock); })
{
}

TReadAhead::~TReadAhead()
{
    handOver_.Stop();
}

bool TReadAhead::Start(int64_t Position)
{
    if (!handOver_.Running()) {
        try {
            spare_ = MakeBlockBuffer(static_cast<size_t>(margin_) + static_cast<size_t>(blockSize_));
        } catch (const std::exception&) {
            return false;
        }
        if (!handOver_.Start()) {
            // Without the thread the owner reads every block itself, as it would without read-ahead.
            spare_.reset();
            return false;
        }
    }
    std::unique_lock<std::mutex> lock(handOver_.Mutex());
    handOver_.WaitUntilDone(lock);
    position_ = Position;
    got_ = 0;
    started_ = true;
    handOver_.HandOver(lock);
    return true;
}

int64_t TReadAhead::StartedAt()
{
    std::lock_guard<std::mutex> lock(handOver_.Mutex());
    return started_ ? position_ : -1;
}

int TReadAhead::Take(int64_t Position, TBlockBuffer& Buffer)
{
    std::unique_lock<std::mutex> lock(handOver_.Mutex());
    if (!started_ || position_ != Position)
        return -1;
    handOver_.WaitUntilDone(lock);
    started_ = false;
    std::swap(Buffer, spare_);
    return got_;
}

void TReadAhead::Cancel()
{
    std::unique_lock<std::mutex> lock(handOver_.Mutex());
    handOver_.WaitUntilDone(lock);
    started_ = false;
}

void TReadAhead::ReadBlock(std::unique_lock<std::mutex>& Lock)
{
    const int64_t position = position_;
    uint8_t* buffer = spare_.get() + margin_;
    // The spare is the thread's alone until the read is done: the owner waits before it touches it.
    Lock.unlock();
    const int got = read_(position, buffer, blockSize_);
    Lock.lock();
    got_ = got;
}
