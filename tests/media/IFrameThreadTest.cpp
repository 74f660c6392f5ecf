#include "media/IFrameThread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// The handler is held inside its first call while more positions come in, as when the player's thread
// is busy; what it is handed next is the merged signal.
TEST(IFrameThreadTest, AnIPictureAmongMergedSignalsIsHandedOn)
{
    struct TCase {
        std::vector<bool> WhileBusy;
        bool Handed;
    };
    const TCase cases[] = {
        {{true, false}, true},
        {{false, false}, false},
        {{false, true}, true},
    };
    for (const TCase& c : cases) {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<bool> handed;
        bool release = false;
        {
            TIFrameThread notifier([&](bool IsIFrame) {
                std::unique_lock guard(lock);
                handed.push_back(IsIFrame);
                changed.notify_all();
                changed.wait(guard, [&] { return release; });
            });
            notifier.Signal(false);
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return handed.size() == 1; });
            }
            for (bool flag : c.WhileBusy)
                notifier.Signal(flag);
            {
                std::lock_guard guard(lock);
                release = true;
            }
            changed.notify_all();
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return handed.size() == 2; });
        }
        ASSERT_EQ(handed.size(), 2u);
        EXPECT_EQ(handed[1], c.Handed);
    }
}

} // namespace
