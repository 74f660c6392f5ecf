#include "tools/BandwidthBuckets.h"

#include "analysis/ClockLists.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t Second = 27'000'000;

struct Step {
    int64_t pcr;
    int64_t bytes;
};

// Feeds one packet per step (bytes first, then the PCR of that packet) and collects the closed buckets.
std::vector<TBWEntry> Feed(int64_t Start, const std::vector<Step>& Steps)
{
    TBandwidthBuckets buckets;
    buckets.Start(Start);
    std::vector<TBWEntry> entries;
    for (const Step& s : Steps) {
        buckets.AddBytes(s.bytes);
        TBWEntry e;
        if (buckets.Packet(s.pcr, e))
            entries.push_back(e);
    }
    return entries;
}

TEST(BandwidthBuckets, OneEntryPerSecondInKbit)
{
    const auto entries = Feed(0, {{Second / 2, 50'000}, {Second, 75'000}, {Second + Second / 2, 10'000}, {2 * Second, 0}});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Time, 1);
    EXPECT_EQ(entries[0].Value, 1'000);  // 125,000 bytes x 8 / 1000
    EXPECT_EQ(entries[1].Time, 2);
    EXPECT_EQ(entries[1].Value, 80);
}

TEST(BandwidthBuckets, AGapGivesOneEntryWithAllItsBytes)
{
    const auto entries = Feed(0, {{Second / 2, 1'000}, {5 * Second, 4'000}, {6 * Second, 500}});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Time, 5);
    EXPECT_EQ(entries[0].Value, 40);
    EXPECT_EQ(entries[1].Time, 6);
    EXPECT_EQ(entries[1].Value, 4);
}

TEST(BandwidthBuckets, AWrapOfTheClockStillClosesTheBucket)
{
    const int64_t nearEnd = TClockLists::PcrWrapPeriod - Second / 2;
    const auto entries = Feed(nearEnd, {{nearEnd + Second / 4, 1'000}, {Second / 2, 1'000}, {Second * 3 / 2, 1'000}});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Time, 1);
    EXPECT_EQ(entries[0].Value, 16);
    EXPECT_EQ(entries[1].Time, 2);
}

TEST(BandwidthBuckets, AJumpBackStartsTheBucketAgain)
{
    const auto entries = Feed(100 * Second, {{100 * Second + Second / 2, 1'000}, {10 * Second, 1'000}, {11 * Second, 1'000}});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Time, 1);
    EXPECT_EQ(entries[0].Value, 24);
}

} // namespace
