// Filling the cut editor's frame strip from a player that plays frames in order from where it was sent:
// which frames are collected around a position, before the oldest and after the newest frame, what a fill
// that gets nothing or hits the end keeps, and that frames arriving after a fill change nothing.
#include "cutting/ui/StripFiller.h"

#include "cutting/ui/SingleFrameControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double FrameTime = 0.04;

// Plays 25 frames a second from the frame of the last seek (plus Overshoot) up to LastFrame, where the
// media ends. As the real player does, it hands the first frame after a seek over twice: once shown
// paused, once more when it starts playing.
class FakePlayer {
public:
    explicit FakePlayer(TStripFiller& Fill, int LastFrame = 1'000'000) : fill_(Fill), lastFrame_(LastFrame)
    {
        Fill.Pause = [this] { playing_ = false; };
        Fill.SeekAndPlay = [this](uint32_t Ms) {
            Seeks.push_back(Ms);
            next_ = static_cast<int>(std::lround(Ms / 1000.0 / FrameTime)) + Overshoot;
            repeat_ = true;
            playing_ = true;
        };
    }
    // Delivers frames while the player plays, as the editor hands them on, then Late frames more.
    void Run(int Late = 0)
    {
        for (int guard = 0; playing_ && guard < 10'000; ++guard)
            Deliver();
        for (int i = 0; i < Late; ++i)
            Deliver();
    }
    // Frames First.. still queued from before the last seek, handed over late.
    void Stale(int First, int Count)
    {
        for (int n = First; n < First + Count; ++n) {
            fill_.NoteFrame(n, n * FrameTime);
            fill_.Frame(n, n * FrameTime, static_cast<uint32_t>(n * 40), [](QImage& Bitmap) {
                Bitmap = QImage(8, 6, QImage::Format_RGB888);
                return true;
            });
        }
    }
    std::vector<uint32_t> Seeks;
    int Overshoot = 0;
    bool ConvertFails = false;

private:
    void Deliver()
    {
        if (next_ > lastFrame_) {
            playing_ = false;
            if (fill_.StripFilling)
                fill_.EndFill();
            return;
        }
        const int n = repeat_ ? next_ : next_++;
        repeat_ = false;
        fill_.NoteFrame(n, n * FrameTime);
        fill_.Frame(n, n * FrameTime, static_cast<uint32_t>(n * 40), [this](QImage& Bitmap) {
            if (ConvertFails)
                return false;
            Bitmap = QImage(8, 6, QImage::Format_RGB888);
            return true;
        });
    }

    TStripFiller& fill_;
    int lastFrame_;
    int next_ = 0;
    bool repeat_ = false;
    bool playing_ = false;
};

class StripFillerTest : public ::testing::Test {
protected:
    StripFillerTest()
    {
        strip_.SetFrameBuffers(80);
        strip_.SetFrameTime(FrameTime);
        strip_.resize(800, 400);
        strip_.SetFrameLineHeight(120);
    }
    // The frame numbers from the oldest to the newest.
    std::vector<int> Held() const
    {
        std::vector<int> frames;
        for (int i = 0, s = strip_.OldestSlot(); i < strip_.Count(); ++i, s = (s + 1) % strip_.FrameBuffers())
            frames.push_back(strip_.Slot(s).FrameNumber);
        return frames;
    }
    static std::vector<int> Range(int First, int Last)
    {
        std::vector<int> frames;
        for (int n = First; n <= Last; ++n)
            frames.push_back(n);
        return frames;
    }
    void Open(FakePlayer& Player, int A)
    {
        strip_.ResetSlots(true);
        fill_.FillAround(A, A * FrameTime, false);
        Player.Run(3);
    }

    TSingleFrameControl strip_;
    TStripFiller fill_{strip_};
};

struct AroundCase {
    int A;
    uint32_t Seek;
    int First;
    int Selected;
};

class FillAroundTest : public StripFillerTest, public ::testing::WithParamInterface<AroundCase> {};

TEST_P(FillAroundTest, OpeningCollectsTheFramesAroundThePosition)
{
    const AroundCase c = GetParam();
    FakePlayer player(fill_);
    Open(player, c.A);
    ASSERT_EQ(player.Seeks, std::vector<uint32_t>{c.Seek});
    EXPECT_FALSE(fill_.StripFilling);
    EXPECT_FALSE(strip_.Updating());
    EXPECT_EQ(fill_.FramesStored, 80);
    // The three frames the player delivered while its pause took effect join behind the newest, and the
    // selection stays.
    EXPECT_EQ(Held(), Range(c.First + 3, c.First + 82));
    EXPECT_TRUE(strip_.HoldsConsecutiveFrames());
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), c.Selected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FillAroundTest,
                         ::testing::Values(AroundCase{10, 0, 0, 10},           // from the start; frame 0 goes in
                                           AroundCase{1000, 34'800, 960, 1000},  // 2 s and the strip's span before
                                           AroundCase{30, 0, 0, 30},
                                           AroundCase{0, 0, 0, 40}));         // frame 0 is no selection: the middle

TEST_F(StripFillerTest, ScrollingToTheRightEndCollectsTheNext54Frames)
{
    FakePlayer player(fill_);
    Open(player, 1000);
    strip_.SetFrameIndexFrameNumber(1040);
    strip_.CheckBorders();
    ASSERT_TRUE(fill_.StripFilling);
    EXPECT_TRUE(strip_.Updating());
    EXPECT_EQ(fill_.FillFirst, 1043);
    EXPECT_EQ(fill_.FillLast, 1096);
    EXPECT_EQ(player.Seeks.back(), 1042u * 40 - 1000);
    // Frames the player decoded before the seek, in the range asked for, come too late to count.
    player.Stale(1043, 2);
    EXPECT_EQ(fill_.FramesStored, 0);
    player.Run(2);
    EXPECT_EQ(fill_.FramesStored, 54);
    EXPECT_EQ(Held(), Range(1019, 1098));
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 1040);

    // After a fill before the oldest frame too.
    strip_.SetFrameIndexFrameNumber(1020);
    strip_.StepLeft();
    player.Run(2);
    ASSERT_EQ(Held(), Range(965, 1044));
    strip_.SetFrameIndexFrameNumber(1044);
    strip_.StepRight();
    ASSERT_TRUE(fill_.StripFilling);
    EXPECT_EQ(player.Seeks.back(), 1044u * 40 - 1000);
    player.Run();
    EXPECT_EQ(Held(), Range(1019, 1098));
}

TEST_F(StripFillerTest, ScrollingToTheLeftEndCollectsTheFramesBeforeTheOldest)
{
    FakePlayer player(fill_);
    Open(player, 1000);  // holds 963..1042
    strip_.SetFrameIndexFrameNumber(965);
    strip_.StepLeft();
    ASSERT_TRUE(fill_.StripFilling);
    EXPECT_FALSE(fill_.StripForward);
    EXPECT_EQ(fill_.FillFirst, 909);
    EXPECT_EQ(fill_.FillLast, 962);
    EXPECT_EQ(player.Seeks.back(), 963u * 40 - 53 * 40 - 2000);
    // Frames the player decoded before the seek come too late to count.
    player.Stale(1043, 2);
    EXPECT_EQ(fill_.FramesStored, 0);
    // Nor do those it delivers after the fill's end: they do not follow the newest frame.
    player.Run(2);
    EXPECT_EQ(Held(), Range(909, 988));
    EXPECT_TRUE(strip_.HoldsConsecutiveFrames());
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 964);
}

TEST_F(StripFillerTest, ScrollingLeftAtTheFirstFrameOfTheRecordingDoesNothing)
{
    FakePlayer player(fill_);
    strip_.ResetSlots(true);
    fill_.FillAround(10, 0.4, false);
    player.Run();
    ASSERT_EQ(Held(), Range(0, 79));
    ASSERT_EQ(fill_.FirstFrameSeen, 0);
    strip_.SetFrameIndexFrameNumber(1);
    strip_.StepLeft();
    strip_.StepLeft();
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 0);
    EXPECT_FALSE(fill_.StripFilling);
    EXPECT_EQ(player.Seeks.size(), 1u);
    EXPECT_FALSE(strip_.Updating());
}

TEST_F(StripFillerTest, TheEndOfTheMediaEndsTheFillWithWhatCame)
{
    FakePlayer player(fill_, 1020);
    Open(player, 1000);
    EXPECT_FALSE(fill_.StripFilling);
    EXPECT_EQ(Held(), Range(960, 1020));
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 1000);
    // At the newest frame the next fill gets nothing more and keeps the strip.
    strip_.SetFrameIndexFrameNumber(1020);
    strip_.StepRight();
    player.Run();
    EXPECT_FALSE(fill_.StripFilling);
    EXPECT_EQ(Held(), Range(960, 1020));
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 1020);
}

TEST_F(StripFillerTest, AFillThatGetsNoFrameInRangeStopsAfter100AndKeepsTheStrip)
{
    FakePlayer player(fill_);
    Open(player, 1000);
    // The player comes out far behind the range asked for.
    player.Overshoot = 400;
    strip_.SetFrameIndexFrameNumber(964);
    strip_.StepLeft();
    ASSERT_TRUE(fill_.StripFilling);
    player.Run();
    EXPECT_FALSE(fill_.StripFilling);
    EXPECT_EQ(fill_.FramesSkipped, fill_.SkipLimit);
    EXPECT_EQ(fill_.FramesStored, 0);
    EXPECT_EQ(Held(), Range(963, 1042));
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 963);

    fill_.Jump(60'000);
    player.Run();
    EXPECT_EQ(strip_.Count(), 0);
    EXPECT_FALSE(strip_.HasCurrentSlot());
}

TEST_F(StripFillerTest, AJumpCollectsTheFramesAroundItsTimeAndAFailedPictureEndsTheFill)
{
    FakePlayer player(fill_);
    fill_.Jump(20'000);
    EXPECT_EQ(player.Seeks.back(), 20'000u - 3200 - 2000);
    player.Run();
    EXPECT_EQ(Held(), Range(460, 539));
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 500);
    // Nothing while a fill runs.
    fill_.Jump(40'000);
    fill_.Jump(80'000);
    EXPECT_EQ(player.Seeks.size(), 2u);
    player.ConvertFails = true;
    player.Run();
    EXPECT_FALSE(fill_.StripFilling);
    EXPECT_EQ(fill_.FramesStored, 0);
}

} // namespace
