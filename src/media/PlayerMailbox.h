#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

// The calls that worker threads hand to the thread an object lives on, run there in the order they came.
// The calls wait under a lock of their own, so that what a worker wrote before a call is visible, also
// to a race checker, to the call; a posted event per call wakes the receiving thread.
class TPlayerMailbox : public QObject {
public:
    // Any thread.
    void Put(std::function<void()> Call);

protected:
    bool event(QEvent* Event) override;

private:
    std::mutex lock_;
    std::deque<std::function<void()>> calls_;
};
