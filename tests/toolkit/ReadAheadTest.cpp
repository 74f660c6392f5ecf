#include "toolkit/ReadAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr int Block = 16;
constexpr int64_t FileSize = 100;

// Reads from a virtual file of FileSize bytes whose byte p is p mod 256.
struct TFakeFile {
    std::atomic<int> Reads {0};
    std::atomic<bool> OffOwner {true};
    std::thread::id Owner = std::this_thread::get_id();

    TReadAhead::TReadFunction Function()
    {
        return [this](int64_t Position, uint8_t* Buffer, int Count) {
            ++Reads;
            if (std::this_thread::get_id() == Owner)
                OffOwner = false;
            const int n = static_cast<int>(std::clamp<int64_t>(FileSize - Position, 0, Count));
            for (int i = 0; i < n; ++i)
                Buffer[i] = static_cast<uint8_t>(Position + i);
            return n;
        };
    }
};

} // namespace

// A block is handed over only for the position it was started at, and never after it was dropped; the
// owner's buffer comes back as the spare of the next block.
TEST(ReadAhead, TakesOnlyTheBlockStartedAtThePosition)
{
    TFakeFile file;
    TReadAhead ahead(file.Function(), Block);
    auto buffer = MakeBlockBuffer(Block);
    uint8_t* const mine = buffer.get();
    std::fill_n(mine, Block, 0xAA);

    ASSERT_TRUE(ahead.Start(32));
    EXPECT_EQ(ahead.Take(16, buffer), -1);
    EXPECT_EQ(buffer.get(), mine);
    EXPECT_EQ(buffer[0], 0xAA) << "a refused take leaves the buffer alone";
    ASSERT_EQ(ahead.Take(32, buffer), Block);
    ASSERT_NE(buffer.get(), mine);
    for (int i = 0; i < Block; ++i)
        EXPECT_EQ(buffer[i], 32 + i);
    EXPECT_EQ(ahead.Take(32, buffer), -1) << "a block is taken once";

    // The last block of the file is short; the spare it was read into is the owner's old buffer.
    ASSERT_TRUE(ahead.Start(90));
    ASSERT_EQ(ahead.Take(90, buffer), 10);
    EXPECT_EQ(buffer.get(), mine);
    EXPECT_EQ(buffer[9], 99);

    // A dropped block is gone, and a new start replaces one not taken.
    ASSERT_TRUE(ahead.Start(48));
    ahead.Cancel();
    EXPECT_EQ(ahead.Take(48, buffer), -1);
    ASSERT_TRUE(ahead.Start(0));
    ASSERT_TRUE(ahead.Start(64));
    EXPECT_EQ(ahead.Take(0, buffer), -1);
    ASSERT_EQ(ahead.Take(64, buffer), Block);
    EXPECT_EQ(buffer[0], 64);

    EXPECT_EQ(file.Reads.load(), 5);
    EXPECT_TRUE(file.OffOwner.load()) << "blocks are read on the thread of their own";
}
