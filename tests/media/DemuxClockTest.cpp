#include "media/DemuxClock.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t Second = 90'000;
constexpr int64_t Wrap = int64_t(1) << 33;
constexpr int Video = 0;
constexpr int Audio = 1;

// The clock of a recording whose video starts at Start, with 40 ms pictures; PCRs as a muxer sends them,
// a little behind the PTS.
struct Clock {
    explicit Clock(int64_t Start)
    {
        clock.SetOrigin(Start);
        clock.SetVideoStream(Video, 3'600);
    }
    int64_t Follow(int Stream, int64_t Pts)
    {
        clock.AddPcr(((Pts - Second / 2) % Wrap + Wrap) % Wrap * 300);
        return clock.Follow(Stream, Pts % Wrap).Time;
    }
    TDemuxClock clock;
};

TEST(DemuxClock, DifferencesAreTakenModulo2To33)
{
    EXPECT_EQ(TDemuxClock::Difference(100, Wrap - 100), 200);
    EXPECT_EQ(TDemuxClock::Difference(Wrap - 100, 100), -200);
    EXPECT_EQ(TDemuxClock::Difference(5 * Second, 2 * Second), 3 * Second);
}

TEST(DemuxClock, AWrapGoesOnInOneLine)
{
    const int64_t start = Wrap - 2 * Second;
    Clock c(start);
    // The audio starts before the wrap, the video's pictures go on across it.
    EXPECT_EQ(c.Follow(Audio, start - 100), start - 100);
    for (int64_t t = 0; t < 4 * Second; t += 3'600)
        EXPECT_EQ(c.Follow(Video, start + t), start + t);
    EXPECT_EQ(c.Follow(Audio, start + 4 * Second), start + 4 * Second);
}

// Two recordings joined: the second's clock 3 s behind. The video goes on after its last picture, the audio
// of the second part keeps its place against that part's video, also when it comes first.
TEST(DemuxClock, AResetIsPlacedByTheVideo)
{
    const int64_t start = 10 * Second;
    for (const bool audioFirst : {false, true}) {
        SCOPED_TRACE(audioFirst ? "audio first" : "video first");
        Clock c(start);
        int64_t t = 0;
        for (; t < 5 * Second; t += 3'600) {
            c.Follow(Video, start + t);
            c.Follow(Audio, start + t + 360);
        }
        const int64_t videoEnd = start + t;   // after the last picture
        const int64_t second = 7 * Second;    // where the second recording's clock starts
        if (audioFirst) {
            c.Follow(Audio, second - 1'800);
            EXPECT_FALSE(c.clock.Follow(Audio, second + 1'080).Reset);
        }
        EXPECT_TRUE(c.clock.Follow(Video, second).Reset);
        EXPECT_EQ(c.Follow(Video, second + 3'600), videoEnd + 3'600);
        // Placed once the video has shown where the part begins.
        EXPECT_EQ(c.Follow(Audio, second + 2'880), videoEnd + 2'880);
        int64_t pts = 0;
        EXPECT_FALSE(c.clock.Unfollowed(Audio, pts));
    }
}

// Leading pictures of an open group after a reset: the part moves on so that they follow the video before.
TEST(DemuxClock, PicturesShownBeforeAPartsFirstOneMoveThePartOn)
{
    Clock c(100 * Second);
    for (int64_t t = 0; t < 2 * Second; t += 3'600)
        c.Follow(Video, 100 * Second + t);
    c.Follow(Audio, 100 * Second);
    const int64_t videoEnd = 102 * Second;
    const int64_t second = 20 * Second;
    c.Follow(Video, second);
    c.Follow(Audio, second - 7'200);
    EXPECT_EQ(c.Follow(Video, second - 7'200), videoEnd);
    EXPECT_EQ(c.Follow(Video, second - 3'600), videoEnd + 3'600);
    EXPECT_EQ(c.Follow(Video, second + 7'200), videoEnd + 14'400);
    // The audio moves with it.
    EXPECT_EQ(c.Follow(Audio, second), videoEnd + 7'200);
}

// A stream that jumps back where the video goes on cannot be placed; a gap without a jump of the clock is
// no reset.
TEST(DemuxClock, AJumpTheVideoNeverFollowsIsUnfollowed)
{
    Clock c(0);
    for (int64_t t = 0; t < 3 * Second; t += 3'600) {
        c.Follow(Video, Second + t);
        c.Follow(Audio, Second + t);
    }
    TDemuxClock gap;
    gap.SetOrigin(0);
    gap.SetVideoStream(Video, 3'600);
    gap.Follow(Audio, Second);
    EXPECT_EQ(gap.Follow(Audio, 20 * Second).Time, 20 * Second);
    int64_t pts = 0;
    EXPECT_FALSE(gap.Unfollowed(Audio, pts));

    c.clock.Follow(Audio, 1'000);
    for (int64_t t = 3 * Second; t < 4 * Second; t += 3'600)
        c.clock.Follow(Video, Second + t);
    EXPECT_TRUE(c.clock.Unfollowed(Audio, pts));
    EXPECT_EQ(pts, 1'000);
    EXPECT_FALSE(c.clock.Unfollowed(Video, pts));
}

// A recording without video whose clock steps back (a radio capture joined to itself): each stream goes on
// at its own pace behind the reset, with nothing to wait for.
TEST(DemuxClock, WithoutVideoAResetKeepsTheStreamsPace)
{
    TDemuxClock c;
    c.SetOrigin(-1);
    int64_t t = 0;
    for (; t < 3 * Second; t += 2'160) {
        c.AddPcr((100 * Second + t) * 300);
        c.Follow(Audio, 100 * Second + t);
    }
    const int64_t end = 100 * Second + t;
    c.AddPcr(100 * Second * 300);
    EXPECT_TRUE(c.Follow(Audio, 100 * Second).Reset);
    EXPECT_EQ(c.Follow(Audio, 100 * Second + 2'160).Time, end + 2'160);
    EXPECT_EQ(c.Follow(Audio, 100 * Second + 4'320).Time, end + 4'320);
    int64_t pts = 0;
    EXPECT_FALSE(c.Unfollowed(Audio, pts));
}

// A dropout of the signal: the clock and the streams step 20 s on. A PES is handed on when the next one
// begins, so the streams may show the step before the first PCR behind it has come, or after; either way
// both are followed right behind what they had, together, and neither is left unplaced. A stream that only
// paused while the clock went on is no jump.
TEST(DemuxClock, ADropoutIsFollowedWhetherThePcrComesBeforeOrAfter)
{
    for (const bool pcrFirst : {true, false}) {
        SCOPED_TRACE(pcrFirst ? "PCR first" : "streams first");
        TDemuxClock c;
        c.SetOrigin(10 * Second);
        c.SetVideoStream(Video, 3'600);
        int64_t t = 0;
        for (; t < 5 * Second; t += 3'600) {
            c.AddPcr((10 * Second + t - Second / 2) * 300);
            c.Follow(Video, 10 * Second + t);
            c.Follow(Audio, 10 * Second + t + 360);
        }
        const int64_t videoEnd = 10 * Second + t;
        const int64_t gap = 20 * Second;
        if (pcrFirst)
            c.AddPcr((10 * Second + t + gap - Second / 2) * 300);
        EXPECT_TRUE(c.Follow(Audio, 10 * Second + t + gap + 360).Reset);
        EXPECT_TRUE(c.Follow(Video, 10 * Second + t + gap).Reset);
        c.AddPcr((10 * Second + t + gap - Second / 2) * 300);
        EXPECT_EQ(c.Follow(Video, 10 * Second + t + gap + 3'600).Time, videoEnd + 3'600);
        EXPECT_EQ(c.Follow(Audio, 10 * Second + t + gap + 3'960).Time, videoEnd + 3'960);
        int64_t pts = 0;
        EXPECT_FALSE(c.Unfollowed(Audio, pts));
    }
    Clock paused(0);
    for (int64_t t = 0; t < 20 * Second; t += 3'600) {
        paused.Follow(Video, Second + t);
        if (t < 2 * Second || t > 15 * Second)
            EXPECT_EQ(paused.Follow(Audio, Second + t + 360), Second + t + 360);
    }
    EXPECT_FALSE(paused.clock.WasReset(Audio));
}

} // namespace
