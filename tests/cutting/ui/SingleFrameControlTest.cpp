// The frame strip: its ring of slots, the selection by number and time, the border events of stepping
// and clicking, and what it paints.
#include "cutting/ui/SingleFrameControl.h"

#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <vector>

namespace {

// Writes frames First, First + 1, ... into the next slots, each Time = number x 40 ms and a picture of
// one colour (the frame number in the red channel).
void WriteFrames(TSingleFrameControl& Strip, int First, int Count)
{
    for (int n = First; n < First + Count; ++n) {
        TFrameBuffer& slot = Strip.Slot(Strip.NextWriteSlot());
        slot.FrameNumber = n;
        slot.Time = n * 0.04;
        slot.Bitmap = QImage(64, 48, QImage::Format_RGB888);
        slot.Bitmap.fill(QColor(n % 256, 200, 0));
    }
}

// The frame numbers from the oldest slot on, checking that each slot's position is its place.
std::vector<int> FramesInOrder(const TSingleFrameControl& Strip)
{
    std::vector<int> frames;
    for (int i = 0, s = Strip.OldestSlot(); i < Strip.Count(); ++i, s = (s + 1) % Strip.FrameBuffers()) {
        EXPECT_EQ(Strip.SlotPosition(s), i) << "slot " << s;
        frames.push_back(Strip.Slot(s).FrameNumber);
    }
    return frames;
}

void Mouse(TSingleFrameControl& Strip, QEvent::Type Type, QPoint At)
{
    QMouseEvent event(Type, At, Strip.mapToGlobal(At), Qt::LeftButton,
                      Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Strip, &event);
}

void Click(TSingleFrameControl& Strip, QPoint At)
{
    Mouse(Strip, QEvent::MouseButtonPress, At);
    Mouse(Strip, QEvent::MouseButtonRelease, At);
}

struct RingCase {
    int Buffers;
    int Written;
    int Oldest;
    int Newest;
    int WritePosition;
};

class RingTest : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingTest, WritingKeepsTheOrderOfTheFramesOverTheRing)
{
    const RingCase c = GetParam();
    TSingleFrameControl strip;
    strip.SetFrameBuffers(c.Buffers);
    WriteFrames(strip, 100, c.Written);
    EXPECT_EQ(strip.Count(), std::min(c.Written, strip.FrameBuffers()));
    EXPECT_EQ(strip.OldestSlot(), c.Oldest);
    EXPECT_EQ(strip.NewestSlot(), c.Newest);
    EXPECT_EQ(strip.WritePosition(), c.WritePosition);
    EXPECT_EQ(strip.SlotPosition(c.Oldest), 0);
    // Positions run over the frames still held, oldest first.
    const std::vector<int> frames = FramesInOrder(strip);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], 100 + c.Written - strip.Count() + static_cast<int>(i)) << i;
    EXPECT_EQ(strip.HoldsConsecutiveFrames(), c.Written >= strip.FrameBuffers());
    EXPECT_EQ(strip.Slot(strip.LowestFrameSlot()).FrameNumber, 100 + c.Written - strip.Count());
}

INSTANTIATE_TEST_SUITE_P(Cases, RingTest,
                         ::testing::Values(RingCase{20, 25, 5, 4, 5},   // wrapped: the oldest is behind the newest
                                           RingCase{20, 20, 0, 19, 0},  // exactly full
                                           RingCase{20, 7, 0, 6, 7},    // not full
                                           RingCase{0, 3, 0, 0, 0},     // no slots asked for: one is kept
                                           RingCase{-5, 1, 0, 0, 0}));

TEST(SingleFrameControlTest, AFreshRingAndAResetOneHoldNothing)
{
    TSingleFrameControl strip;
    EXPECT_EQ(strip.FrameBuffers(), 20);
    EXPECT_EQ(strip.FrameIndex(), -1);
    EXPECT_EQ(strip.FrameIndexFrameNumber(), -1);
    EXPECT_EQ(strip.FrameIndexTimeInMs(), 0u);
    EXPECT_FALSE(strip.HoldsConsecutiveFrames());
    WriteFrames(strip, 0, 20);
    strip.SetFrameIndex(3);
    ASSERT_TRUE(strip.HoldsConsecutiveFrames());

    strip.ResetSlots(true);
    EXPECT_EQ(strip.Count(), 0);
    EXPECT_EQ(strip.FrameIndex(), -1);
    EXPECT_EQ(strip.WritePosition(), 0);
    EXPECT_FALSE(strip.HoldsConsecutiveFrames());
    // The placeholder: black with white diagonals, of the picture's size.
    const QImage& placeholder = strip.Slot(7).Bitmap;
    ASSERT_EQ(placeholder.size(), QSize(64, 48));
    EXPECT_EQ(placeholder.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(placeholder.pixelColor(32, 2), QColor(Qt::black));

    // A new size empties the ring; one slot still takes frames.
    WriteFrames(strip, 0, 5);
    strip.SetFrameBuffers(0);
    EXPECT_EQ(strip.FrameBuffers(), 1);
    EXPECT_EQ(strip.Count(), 0);
    WriteFrames(strip, 40, 3);
    EXPECT_EQ(strip.Slot(0).FrameNumber, 42);
    EXPECT_EQ(strip.SlotOfFrameNumber(-1000), 0);
    EXPECT_EQ(strip.MoveWritePositionBack(5), 1);
}

// The owner fills earlier frames into the slots where their numbers belong and then moves the write
// position back over them: the ring then runs from the earliest frame again.
TEST(SingleFrameControlTest, EarlierFramesGoInFrontOfTheOldest)
{
    TSingleFrameControl strip;
    WriteFrames(strip, 100, 23);  // holds 103..122, the oldest in slot 3
    ASSERT_EQ(strip.Slot(strip.WritePosition()).FrameNumber, 103);
    const struct {
        int Frame;
        int Slot;
    } places[] = {{103, 3}, {104, 4}, {102, 2}, {100, 0}, {99, 19}, {90, 10}, {73, 13}, {63, 3}, {43, 3}, {123, 3}};
    for (const auto& p : places)
        EXPECT_EQ(strip.SlotOfFrameNumber(p.Frame), p.Slot) << p.Frame;

    for (int n = 90; n <= 102; ++n) {
        TFrameBuffer& slot = strip.Slot(strip.SlotOfFrameNumber(n));
        slot.FrameNumber = n;
        slot.Time = n * 0.04;
    }
    strip.MoveWritePositionBack(102 - 90);
    EXPECT_EQ(strip.Slot(strip.OldestSlot()).FrameNumber, 90);
    EXPECT_EQ(strip.Slot(strip.NewestSlot()).FrameNumber, 109);
    EXPECT_TRUE(strip.HoldsConsecutiveFrames());
    const std::vector<int> frames = FramesInOrder(strip);
    EXPECT_EQ(frames.front(), 90);
    EXPECT_EQ(frames.back(), 109);
    EXPECT_EQ(strip.Slot(strip.LowestFrameSlot()).FrameNumber, 90);
}

TEST(SingleFrameControlTest, FrameNumberAndExactTimeSelectTheirSlot)
{
    TSingleFrameControl strip;
    WriteFrames(strip, 20, 20);
    strip.Slot(strip.SlotOfFrameNumber(26)).Time = 1.04;
    int changes = 0;
    strip.OnChangeIndex = [&](TSingleFrameControl&) { ++changes; };
    strip.SetFrameIndexTimeInMs(1040);
    ASSERT_EQ(strip.FrameIndexFrameNumber(), 26);
    EXPECT_EQ(strip.FrameIndexTimeInMs(), 1040u);
    EXPECT_EQ(changes, 1);
    strip.SetFrameIndexTimeInMs(1040);
    EXPECT_EQ(changes, 1);

    // A time that differs from every slot's by rounding selects none.
    strip.Slot(strip.SlotOfFrameNumber(30)).Time = 1.2000001;
    strip.SetFrameIndexTimeInMs(1200);
    EXPECT_EQ(strip.FrameIndexFrameNumber(), 26);

    strip.SetFrameIndexFrameNumber(33);
    EXPECT_EQ(strip.FrameIndexFrameNumber(), 33);
    EXPECT_EQ(strip.FrameIndexTimeInMs(), 1320u);
    strip.SetFrameIndexFrameNumber(5);
    EXPECT_EQ(strip.FrameIndexFrameNumber(), 33);
    EXPECT_EQ(changes, 2);
}

class StripWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        strip_.resize(800, 420);
        strip_.SetFrameLineHeight(120);
        strip_.OnReachLeftBorder = [this](TSingleFrameControl&) { ++left_; };
        strip_.OnReachRightBorder = [this](TSingleFrameControl&) { ++right_; };
    }
    // The centre of thumbnail I (0 the current one) in the frame line.
    QPoint Thumbnail(int I) const
    {
        const int g = ((120 * 2 / 3) * 4 / 3) / 2;
        return QPoint(strip_.width() / 2 + I * (g + 4) * 2, strip_.height() - 60);
    }

    TSingleFrameControl strip_;
    int left_ = 0, right_ = 0;
};

TEST_F(StripWidgetTest, SteppingRaisesTheBorderOfTheEndItNears)
{
    WriteFrames(strip_, 0, 20);
    ASSERT_EQ(strip_.ShownPerSide(), 3);  // (400 + 53 - 20) div 110
    strip_.SetFrameIndexFrameNumber(10);
    strip_.StepLeft();
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 9);
    EXPECT_EQ(left_ + right_, 0);

    strip_.SetFrameIndexFrameNumber(4);
    strip_.StepLeft();  // position 3, three shown to the left
    EXPECT_EQ(left_, 1);
    strip_.SetFrameIndexFrameNumber(0);
    strip_.StepLeft();  // the oldest stays current
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 0);
    EXPECT_EQ(left_, 2);

    strip_.SetFrameIndexFrameNumber(19);
    strip_.StepRight();
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 19);
    EXPECT_EQ(right_, 1);

    // Nothing moves while the owner updates the strip.
    strip_.BeginUpdate();
    strip_.StepLeft();
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 19);
    strip_.EndUpdate();

    left_ = right_ = 0;
    const struct {
        int Frame;
        int Left, Right;
    } borders[] = {{10, 0, 0}, {3, 1, 0}, {4, 0, 0}, {16, 0, 0}, {17, 0, 1}};
    for (const auto& b : borders) {
        left_ = right_ = 0;
        strip_.SetFrameIndexFrameNumber(b.Frame);
        strip_.CheckBorders();
        EXPECT_EQ(left_, b.Left) << b.Frame;
        EXPECT_EQ(right_, b.Right) << b.Frame;
    }
}

// In a ring not yet full the newest frame is the last one: stepping right never reaches a slot that holds
// nothing.
TEST_F(StripWidgetTest, StepRightStopsAtTheNewestOfARingNotFull)
{
    WriteFrames(strip_, 50, 12);
    strip_.SetFrameIndexFrameNumber(61);
    strip_.StepRight();
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 61);
    EXPECT_EQ(strip_.NextSlot(strip_.NewestSlot()), strip_.NewestSlot());
    EXPECT_EQ(right_, 1);
}

TEST_F(StripWidgetTest, ClicksOnThumbnailsAndScrollButtons)
{
    WriteFrames(strip_, 0, 20);
    strip_.SetFrameIndexFrameNumber(10);
    strip_.show();
    ASSERT_TRUE(uitest::WaitUntil([&] { return strip_.isVisible(); }));
    std::vector<std::pair<int, int>> clicked;
    strip_.OnFrameClick = [&](TSingleFrameControl&, int Slot, int Number, double Time) {
        clicked.emplace_back(Slot, Number);
        EXPECT_DOUBLE_EQ(Time, Number * 0.04);
    };
    int plainClicks = 0;
    strip_.OnClick = [&](TSingleFrameControl&) { ++plainClicks; };

    const struct {
        int Thumbnail;
        int Frame;
    } thumbs[] = {{0, 10}, {2, 12}, {-3, 7}};
    for (const auto& t : thumbs) {
        clicked.clear();
        Click(strip_, Thumbnail(t.Thumbnail));
        ASSERT_EQ(clicked.size(), 1u) << t.Thumbnail;
        EXPECT_EQ(clicked[0].second, t.Frame);
        EXPECT_EQ(strip_.Slot(clicked[0].first).FrameNumber, t.Frame);
    }
    // Between two thumbnails, and above the frame line, no frame is clicked.
    clicked.clear();
    Click(strip_, Thumbnail(1) - QPoint(56, 0));
    Click(strip_, QPoint(400, 100));
    EXPECT_TRUE(clicked.empty());
    EXPECT_EQ(plainClicks, 1);
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 10);  // a click only reports

    // The scroll buttons step and keep stepping while held.
    Mouse(strip_, QEvent::MouseButtonPress, QPoint(strip_.width() - 5, strip_.height() - 30));
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), 11);
    EXPECT_TRUE(uitest::WaitUntil([&] { return strip_.FrameIndexFrameNumber() >= 13; }, 3000));
    Mouse(strip_, QEvent::MouseButtonRelease, QPoint(strip_.width() - 5, strip_.height() - 30));
    const int held = strip_.FrameIndexFrameNumber();
    QApplication::processEvents();
    Click(strip_, QPoint(5, strip_.height() - 30));
    EXPECT_EQ(strip_.FrameIndexFrameNumber(), held - 1);
    EXPECT_TRUE(clicked.empty());
}

TEST_F(StripWidgetTest, ThePaintingShowsTheCurrentFrameBetweenItsNeighbours)
{
    WriteFrames(strip_, 0, 20);
    strip_.SetFrameIndexFrameNumber(1);
    const QImage back = strip_.BackBitmap();
    uitest::SaveShot(back, QStringLiteral("strip-frames.png"));
    // The current picture fills the picture area (frame 1: red 1, green 200).
    EXPECT_EQ(back.pixelColor(400, 150), QColor(1, 200, 0));
    // Its thumbnail in a red frame in the middle, the next ones to the right in grey; the oldest frame
    // has none to its left.
    const QPoint centre = Thumbnail(0);
    const int g = 53, f = 40;
    EXPECT_EQ(back.pixelColor(centre.x() - g - 1, centre.y()), QColor(Qt::red));
    EXPECT_EQ(back.pixelColor(centre + QPoint(0, -10)), QColor(1, 200, 0));
    EXPECT_EQ(back.pixelColor(Thumbnail(1) + QPoint(-g - 1, 0)), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(back.pixelColor(Thumbnail(3) + QPoint(0, -10)), QColor(4, 200, 0));
    EXPECT_EQ(back.pixelColor(Thumbnail(-1) + QPoint(0, -10)), QColor(0, 200, 0));
    EXPECT_EQ(back.pixelColor(Thumbnail(-2) + QPoint(0, -10)), QColor(Qt::black));
    // White captions: the frame number above, the time on the frame's bar below.
    const QRect numberText = uitest::ColourBounds(back.copy(centre.x() - g, strip_.height() - 120, 2 * g, 20),
                                                  [](QRgb c) { return qGray(c) > 200; });
    EXPECT_FALSE(numberText.isEmpty());
    const QRect timeBar = uitest::ColourBounds(back.copy(centre.x() - g, centre.y() + f + 1, 2 * g, 16),
                                               [](QRgb c) { return c == qRgb(255, 0, 0); });
    EXPECT_FALSE(timeBar.isEmpty());
    // Scroll buttons at both ends: dark blue with their arrows.
    EXPECT_EQ(back.pixelColor(3, strip_.height() - 110), QColor(0, 0, 0x60));
    EXPECT_EQ(back.pixelColor(10, strip_.height() - 60), QColor(0x30, 0x30, 0xFF));
    EXPECT_EQ(back.pixelColor(strip_.width() - 10, strip_.height() - 60), QColor(0, 0, 0xFF));

    // While the owner updates, a banner covers the middle of the picture.
    strip_.show();
    strip_.BeginUpdate();
    const QImage updating = strip_.grab().toImage();
    uitest::SaveShot(updating, QStringLiteral("strip-update.png"));
    EXPECT_EQ(updating.pixelColor(400, 20), QColor(1, 200, 0));
    const QRect banner = uitest::ColourBounds(updating.copy(0, 0, 800, 300), [](QRgb c) { return c == qRgb(0, 0, 0); });
    ASSERT_FALSE(banner.isEmpty());
    EXPECT_TRUE(banner.contains(QPoint(400, 150)));
    EXPECT_FALSE(uitest::ColourBounds(updating.copy(banner), [](QRgb c) { return qGray(c) > 200; }).isEmpty());
    strip_.EndUpdate();
    EXPECT_EQ(strip_.grab().toImage().pixelColor(400, 150), QColor(1, 200, 0));
}

struct BoxCase {
    double Ratio;
    QRect Expected;  // in a picture area of 400 x 300
};

class LetterboxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(LetterboxTest, ThePictureKeepsItsRatioInsideTheArea)
{
    TSingleFrameControl strip;
    strip.SetAspectRatio(GetParam().Ratio);
    EXPECT_EQ(strip.LetterboxRect(QRect(0, 0, 400, 300)), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LetterboxTest,
                         ::testing::Values(BoxCase{16.0 / 9, QRect(0, 37, 400, 225)},  // bars above and below
                                           BoxCase{4.0 / 3, QRect(0, 0, 400, 300)},
                                           BoxCase{1.0, QRect(50, 0, 300, 300)},       // bars at the sides
                                           BoxCase{0.0, QRect(0, 0, 400, 300)}));      // not known yet

TEST(SingleFrameControlTest, AWidePictureGetsBlackBarsAboveAndBelow)
{
    TSingleFrameControl strip;
    strip.resize(400, 360);  // a picture area of 400 x 300
    WriteFrames(strip, 0, 3);
    strip.SetFrameIndex(0);
    strip.SetAspectRatio(16.0 / 9);
    const QImage back = strip.BackBitmap();
    EXPECT_EQ(back.pixelColor(200, 20), QColor(Qt::black));
    EXPECT_EQ(back.pixelColor(200, 280), QColor(Qt::black));
    EXPECT_EQ(back.pixelColor(200, 150), QColor(0, 200, 0));
    EXPECT_EQ(back.pixelColor(200, 40), QColor(0, 200, 0));
    // An unknown ratio paints the whole area.
    strip.SetAspectRatio(0);
    EXPECT_EQ(strip.BackBitmap().pixelColor(200, 20), QColor(0, 200, 0));
}

} // namespace
