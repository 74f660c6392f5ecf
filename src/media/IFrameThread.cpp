#include "media/IFrameThread.h"

TIFrameThread::TIFrameThread(std::function<void(bool IsIFrame)> OnIFrame)
    : onIFrame_(std::move(OnIFrame)), thread_([this] { Execute(); })
{
}

TIFrameThread::~TIFrameThread()
{
    {
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TIFrameThread::Signal(bool IsIFrame)
{
    {
        std::lock_guard guard(lock_);
        // A position on an I picture that was not handed on yet is not lost to the next position: the
        // search that waits for it would play on to the picture after.
        isIFrame_ = (signalled_ && isIFrame_) || IsIFrame;
        signalled_ = true;
    }
    wake_.notify_one();
}

void TIFrameThread::Execute()
{
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return signalled_ || ending_; });
        if (ending_)
            return;
        signalled_ = false;
        const bool flag = isIFrame_;
        guard.unlock();
        onIFrame_(flag);
        guard.lock();
    }
}
