#include "media/PlayerMailbox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <thread>
#include <vector>

namespace {

// A worker's calls run on the receiver's thread, in the order they were put, with what the worker wrote
// before each call.
TEST(PlayerMailboxTest, CallsOfAWorkerRunOnTheReceiverInOrder)
{
    TPlayerMailbox mailbox;
    std::vector<int> ran;
    std::vector<bool> onReceiver;
    std::vector<int> written(3, 0);
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            written[static_cast<size_t>(i)] = 10 + i;
            mailbox.Put([&, i] {
                ran.push_back(written[static_cast<size_t>(i)]);
                onReceiver.push_back(QThread::currentThread() == mailbox.thread());
            });
        }
    });
    worker.join();
    const QDeadlineTimer deadline(5000);
    while (ran.size() < 3 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(ran, (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(onReceiver, (std::vector<bool>{true, true, true}));
}

} // namespace
