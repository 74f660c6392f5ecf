#include "toolkit/WriteBehind.h"

#include <utility>

TWriteBehind::TWriteBehind(TWriteFunction Write)
    : write_(std::move(Write)), handOver_([this](std::unique_lock<std::mutex>& Lock) { WriteBlock(Lock); })
{
}

TWriteBehind::~TWriteBehind()
{
    handOver_.Stop();
}

bool TWriteBehind::Start()
{
    return handOver_.Start();
}

int TWriteBehind::HandOver(const uint8_t* Data, size_t Count)
{
    std::unique_lock<std::mutex> lock(handOver_.Mutex());
    handOver_.WaitUntilDone(lock);
    if (error_ != 0 || Count == 0)
        return error_;
    data_ = Data;
    count_ = Count;
    handOver_.HandOver(lock);
    return 0;
}

int TWriteBehind::Wait()
{
    std::unique_lock<std::mutex> lock(handOver_.Mutex());
    handOver_.WaitUntilDone(lock);
    return error_;
}

void TWriteBehind::WriteBlock(std::unique_lock<std::mutex>& Lock)
{
    const uint8_t* data = data_;
    const size_t count = count_;
    Lock.unlock();
    const int error = write_(data, count);
    Lock.lock();
    if (error_ == 0)
        error_ = error;
}
