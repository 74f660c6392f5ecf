#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The notifier of the play thread: each time the position changes it is told whether the position is on
// a reported I picture, and hands that on (OnIFrame, on its own thread; the handler queues the work for
// the player's thread). Signals that arrive while one is handed on merge into one, as an auto-reset event;
// the merged signal is on an I picture when any of them was.
class TIFrameThread {
public:
    explicit TIFrameThread(std::function<void(bool IsIFrame)> OnIFrame);
    ~TIFrameThread();
    TIFrameThread(const TIFrameThread&) = delete;
    TIFrameThread& operator=(const TIFrameThread&) = delete;

    void Signal(bool IsIFrame);

private:
    void Execute();

    std::function<void(bool)> onIFrame_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool signalled_ = false;
    bool isIFrame_ = false;
    bool ending_ = false;
    std::thread thread_;
};
