#include "cutting/SeekAnswer.h"

#include <gtest/gtest.h>

namespace {

// One frame answers a seek: the first noted after it; frames noted before it, and further frames of the
// same seek, are passed over.
TEST(SeekAnswerTest, OneFrameNotedAfterTheSeekAnswersIt)
{
    TSeekAnswer seeks;
    const int before = seeks.Count();
    seeks.Seek(0, 60'000, true);
    const int first = seeks.Count();
    EXPECT_FALSE(seeks.Take(before, 0)) << "a frame of the seek before";
    EXPECT_TRUE(seeks.Take(first, 0));
    EXPECT_FALSE(seeks.Take(first, 0)) << "a second frame for the same seek";
    seeks.Seek(120'000, 60'000, false);
    EXPECT_FALSE(seeks.Take(first, 120'000)) << "a late frame of the last seek";
    EXPECT_TRUE(seeks.Take(seeks.Count(), 120'000));
}

// A frame noted with the seek's count that shows another place: the one the streaming thread delivered
// while the seek was under way. Within a capture only a frame far before the place is such a one; on the
// capture's first seek, from wherever the player stood, one far after it too.
TEST(SeekAnswerTest, AFrameOfThePlaceBeforeIsPassedOverAndTheSeeksOwnTaken)
{
    const struct {
        const char* Name;
        bool First;
        double StaleMs;  // the frame delivered while the seek to 240,000 ms was under way
        bool StaleTaken;
    } cases[] = {
        {"the thumbnail before, 4 ms on", false, 120'004, false},
        {"a frame before the place, within half an interval", false, 190'000, true},
        {"the first frame behind a stretch without pictures", false, 400'000, true},
        {"first seek, the player stood far before", true, 10'000, false},
        {"first seek, the player stood far after", true, 900'000, false},
        {"first seek, a frame within half an interval", true, 260'000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSeekAnswer seeks;
        seeks.Seek(240'000, 60'000, c.First);
        const int noted = seeks.Count();
        EXPECT_EQ(seeks.Take(noted, c.StaleMs), c.StaleTaken);
        // The seek's own frame, a hair before the place (its start), comes after the flush.
        EXPECT_EQ(seeks.Take(noted, 239'990), !c.StaleTaken);
    }
}

} // namespace
