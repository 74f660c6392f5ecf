#include "cutting/SeekAnswer.h"

#include <gtest/gtest.h>

namespace {

// One frame answers a seek: the first noted after it; frames noted before it, and further frames of the
// same seek, are passed over.
TEST(SeekAnswerTest, OneFrameNotedAfterTheSeekAnswersIt)
{
    TSeekAnswer seeks;
    const int before = seeks.Count();
    seeks.Seek();
    const int first = seeks.Count();
    EXPECT_FALSE(seeks.Take(before)) << "a frame of the seek before";
    EXPECT_TRUE(seeks.Take(first));
    EXPECT_FALSE(seeks.Take(first)) << "a second frame for the same seek";
    seeks.Seek();
    EXPECT_FALSE(seeks.Take(first)) << "a late frame of the last seek";
    EXPECT_TRUE(seeks.Take(seeks.Count()));
}

} // namespace
