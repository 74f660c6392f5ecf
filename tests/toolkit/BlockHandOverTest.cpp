#include "toolkit/BlockHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Every block is done once, in the order handed over, each before the next is set up; what the thread
// writes under the mutex is what the owner reads after the wait.
TEST(BlockHandOver, BlocksAreDoneOneAtATimeInOrder)
{
    int block = 0;
    std::vector<int> done;
    bool overlapped = false;
    bool busy = false;
    TBlockHandOver handOver([&](std::unique_lock<std::mutex>& Lock) {
        const int mine = block;
        overlapped = overlapped || busy;
        busy = true;
        Lock.unlock();
        std::this_thread::sleep_for(1ms);
        Lock.lock();
        busy = false;
        done.push_back(mine);
    });
    ASSERT_TRUE(handOver.Start());
    for (int i = 1; i <= 20; ++i) {
        std::unique_lock<std::mutex> lock(handOver.Mutex());
        handOver.WaitUntilDone(lock);
        block = i;
        handOver.HandOver(lock);
    }
    std::unique_lock<std::mutex> lock(handOver.Mutex());
    handOver.WaitUntilDone(lock);
    EXPECT_FALSE(handOver.Pending());
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(done.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(done[static_cast<size_t>(i)], i + 1);
}

// Stop does the pending block before the thread ends, so a last block is never lost.
TEST(BlockHandOver, StopDoesThePendingBlockFirst)
{
    std::atomic<int> done{0};
    TBlockHandOver handOver([&](std::unique_lock<std::mutex>& Lock) {
        Lock.unlock();
        std::this_thread::sleep_for(20ms);
        Lock.lock();
        ++done;
    });
    ASSERT_TRUE(handOver.Start());
    {
        std::unique_lock<std::mutex> lock(handOver.Mutex());
        handOver.HandOver(lock);
    }
    handOver.Stop();
    EXPECT_FALSE(handOver.Running());
    EXPECT_EQ(done.load(), 1);
}

// While a block is stuck the owner is asked in between; once it answers yes it is not asked again, and the
// wait still lasts until the block is done (the thread ends it on its own).
TEST(BlockHandOver, TheOwnerIsAskedUntilItGivesUp)
{
    std::atomic<bool> givenUp{false};
    TBlockHandOver handOver([&](std::unique_lock<std::mutex>& Lock) {
        Lock.unlock();
        while (!givenUp.load())
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(30ms);
        Lock.lock();
    });
    ASSERT_TRUE(handOver.Start());
    std::unique_lock<std::mutex> lock(handOver.Mutex());
    handOver.HandOver(lock);
    lock.lock();
    int asked = 0;
    handOver.WaitUntilDone(lock, 5ms, [&] {
        ++asked;
        if (asked == 3)
            givenUp.store(true);
        return asked == 3;
    });
    EXPECT_TRUE(lock.owns_lock());
    EXPECT_FALSE(handOver.Pending());
    EXPECT_EQ(asked, 3);
}

} // namespace
