#include "media/IFrameList.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

void Merge(TIFrameList& List, const std::vector<int64_t>& Times)
{
    for (int64_t t : Times)
        List.Report(t);
    List.MergeIFrameReports();
}

TEST(IFrameListTest, PreviousAndNextAroundReportedPictures)
{
    TIFrameList list;
    Merge(list, {2000, 0, 1000});
    struct TCase {
        int64_t T;
        std::optional<int64_t> Previous, Next;
    };
    const TCase cases[] = {
        {1000, 0, 2000},
        {1500, 1000, 2000},
        {0, std::nullopt, 1000},
        {2000, 1000, std::nullopt},
        {2500, std::nullopt, std::nullopt},
        {-40, std::nullopt, std::nullopt},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(list.Previous(c.T), c.Previous) << c.T;
        EXPECT_EQ(list.Next(c.T), c.Next) << c.T;
    }
}

// A picture's time on the grid is the grid point inside the picture (the one a seek shows it from), the
// same whether it was reported with the frame duration known or snapped onto the grid afterwards.
TEST(IFrameListTest, APictureGoesToTheGridPointInsideIt)
{
    struct TCase {
        int64_t Ticks;
        int FrameDuration;
        int64_t Ms;
    };
    const TCase cases[] = {
        {8'800'000, 40, 880},     // on the grid
        {8'800'001, 40, 880},     // a tick after it: the rounding of its time
        {8'799'999, 40, 880},
        {7'800'000, 40, 800},     // half a frame after the grid
        {8'900'000, 40, 920},     // a quarter after it: the nearest point, 880, lies in the frame before
        {10'168'851, 40, 1040},   // the first I picture of the MPEG-2 capture
        {10'000'000, 33, 1023},   // 30 fps on its whole-ms grid: 990 shows the frame before
        {0, 40, 0},
        {10'168'851, 0, 1017},    // no frame duration yet: the ms at or after it
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Ticks);
        EXPECT_EQ(TIFrameList::GridPointShowing(c.Ticks, c.FrameDuration), c.Ms);
        if (c.FrameDuration == 0)
            continue;
        TIFrameList list;
        list.Report(TIFrameList::GridPointShowing(c.Ticks, 0));
        list.SnapToGrid(c.FrameDuration);
        list.MergeIFrameReports();
        ASSERT_EQ(list.Times().size(), 1u);
        EXPECT_EQ(list.Times()[0], c.Ms);
    }
}

TEST(IFrameListTest, MergeKeepsTheListSortedWithoutDuplicates)
{
    TIFrameList list;
    Merge(list, {1200, 600, 1200});
    Merge(list, {0, 600});
    EXPECT_EQ(list.Times(), (std::vector<int64_t>{0, 600, 1200}));
}

TEST(IFrameListTest, SlotsNeverWrittenAreNoPictureAtZero)
{
    // A recording whose first I picture is at 480 ms has none at 0; an empty slot must not invent one.
    TIFrameList list;
    Merge(list, {480, 1080});
    EXPECT_EQ(list.Times(), (std::vector<int64_t>{480, 1080}));
    EXPECT_FALSE(list.InRing(0));
    EXPECT_EQ(list.Previous(480), std::nullopt);
}

TEST(IFrameListTest, TheThirtyThirdReportOverwritesTheOldestButTheListKeepsIt)
{
    TIFrameList list;
    for (int i = 0; i < TIFrameList::RingSize; ++i)
        list.Report(int64_t(i) * 600);
    list.MergeIFrameReports();
    list.Report(99'000);
    EXPECT_EQ(list.ReportCount(), TIFrameList::RingSize + 1);
    EXPECT_FALSE(list.InRing(0));
    EXPECT_TRUE(list.InRing(600));
    EXPECT_TRUE(list.InRing(99'000));
    list.MergeIFrameReports();
    ASSERT_EQ(list.Times().size(), size_t(TIFrameList::RingSize + 1));
    EXPECT_EQ(list.Times().front(), 0);
    EXPECT_EQ(list.Times().back(), 99'000);
}

TEST(IFrameListTest, ResetEmptiesRingAndList)
{
    TIFrameList list;
    Merge(list, {0, 600});
    list.Reset();
    EXPECT_TRUE(list.Times().empty());
    EXPECT_EQ(list.ReportCount(), 0);
    EXPECT_FALSE(list.InRing(600));
    Merge(list, {1200});
    EXPECT_EQ(list.Times(), (std::vector<int64_t>{1200}));
}

// A poll that comes late skips frames: the pictures it played past still count, the one it started on not;
// a search that played past several stops at the first.
TEST(IFrameListTest, PicturesPlayedPastAndTheFirstOneReached)
{
    TIFrameList list;
    Merge(list, {1000, 1600, 2200});
    struct TCase {
        int64_t After, UpTo;
        bool Passed;
        std::optional<int64_t> First;
    };
    const TCase cases[] = {
        {1560, 1600, true, 1600},
        {1560, 1640, true, 1600},
        {1000, 1040, false, std::nullopt},
        {1040, 1560, false, std::nullopt},
        {960, 2240, true, 1000},
        {1000, 2240, true, 1600},
        {0, 960, false, std::nullopt},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(list.InRingBetween(c.After, c.UpTo), c.Passed) << c.After << ".." << c.UpTo;
        EXPECT_EQ(list.FirstAfter(c.After, c.UpTo), c.First) << c.After << ".." << c.UpTo;
    }
}

} // namespace
