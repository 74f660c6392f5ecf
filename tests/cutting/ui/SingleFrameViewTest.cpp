// The cut editor's single-frame view with the real player: the view button, the strip filled from the
// frames the player's grabber hands over, scrolling to both ends, leaving it with Escape (not while frames
// are being collected) and closing the editor from it. The recording is made at test time: 20 s of a
// moving test picture, small enough to decode fast and with a key frame every half second, so that every
// frame the player shows can be compared with the one ffmpeg decodes.
#include "cutting/ui/TimeLineForm.h"
#include "cutting/ui/CutEditorDriving.h"

#include "cutting/ui/SingleFrameControl.h"
#include "cutting/ui/StripFiller.h"
#include "media/MediaFramework.h"
#include "media/QuorvinPlayerGraphSettings.h"
#include "media/ui/QuorvinPlayer.h"
#include "shell/ui/UiTestApp.h"
#include "support/FfmpegFrames.h"
#include "support/TestSupport.h"
#include "timeline/ui/sTimeLineView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <cmath>
#include <cstdlib>

namespace {

using cuteditor::Second;

class SingleFrameViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitMediaFramework());
        // ffmpeg's clock runs 0.7 s, 17.5 frames, ahead of the pictures: every frame lies half-way between
        // two points of the player's frame grid.
        ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-t", "20", "-c:v", "libx264",
                                            "-g", "12", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", recording_}));
    }

    // The editor over the recording, its player set up as Prepare Cutting does with the setting
    // "UseFastSampleGrabbing": the decoder by name and its frames grabbed.
    void Open(TTimeLineForm& Form)
    {
        Form.EnglishTexts = true;
        Form.TimeLine().SetMaxPCR(20 * Second);
        Form.TimeLine().Slices().AddSlice(QStringLiteral("1"), 0, 20 * Second);
        Form.Localize();
        Form.DirectShowPlayer1()->SetFileName(QString::fromStdString(recording_));
        TQuorvinPlayerGraphSettings graph;
        graph.Demuxer = QStringLiteral("tsdemux");
        graph.VideoFilter = QStringLiteral("avdec_h264");
        Form.DirectShowPlayer1()->SetGraphSettings(graph);
        Form.DirectShowPlayer1()->SetActivateBitmapSampling(true);
        Form.show();
        ASSERT_TRUE(uitest::WaitUntil([&] { return Form.Button(QStringLiteral("sBitBtn14"))->isEnabled(); }, 20'000));
    }
    static bool Filled(TTimeLineForm& Form)
    {
        return uitest::WaitUntil([&] { return !Form.StripFill().StripFilling; }, 30'000);
    }
    static void Key(TTimeLineForm& Form, int Key)
    {
        QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier);
        QApplication::sendEvent(&Form, &press);
    }
    static void Click(TSingleFrameControl& Strip, QPoint At)
    {
        QMouseEvent press(QEvent::MouseButtonPress, At, Strip.mapToGlobal(At), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Strip, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, At, Strip.mapToGlobal(At), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&Strip, &release);
    }
    // The outermost thumbnail on one side of the frame line.
    static QPoint OuterThumbnail(TSingleFrameControl& Strip, int Side)
    {
        const int g = ((Strip.FrameLineHeight() * 2 / 3) * 4 / 3) / 2;
        return QPoint(Strip.width() / 2 + Side * Strip.ShownPerSide() * (g + 4) * 2, Strip.height() - Strip.FrameLineHeight() / 2);
    }
    static int FrameOf(TSingleFrameControl& Strip, int Slot) { return Strip.Slot(Slot).FrameNumber; }
    // Clicks the outermost thumbnail on one side until the strip collects more frames.
    static bool ScrollToBorder(TTimeLineForm& Form, int Side)
    {
        TSingleFrameControl& strip = Form.SingleFrameControl1();
        for (int i = 0; i < 40 && !Form.StripFill().StripFilling; ++i)
            Click(strip, OuterThumbnail(strip, Side));
        return Form.StripFill().StripFilling;
    }
    // The frame of number N as ffmpeg decodes it: the one on screen at N frame times of the player's time
    // line (a frame half-way between two numbers has the upper one).
    QImage FfmpegFrame(int N)
    {
        const std::string png = (dir_ / ("frame" + std::to_string(N) + ".png")).string();
        if (!testsupport::RunFfmpeg({"-copyts", "-i", recording_, "-vf", testsupport::ShownAtFilter(recording_, N * 0.04, 0.04),
                                     "-fps_mode", "passthrough", "-frames:v", "1", png}))
            return {};
        return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB888);
    }
    // Of the pixels where frames A and B differ clearly, the share where Picture is closer to A.
    static double ShareCloserTo(const QImage& Picture, const QImage& A, const QImage& B)
    {
        const auto distance = [](QColor p, QColor q) {
            return std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        };
        int differing = 0, closer = 0;
        for (int y = 0; y < Picture.height(); ++y)
            for (int x = 0; x < Picture.width(); ++x) {
                const QColor p = Picture.pixelColor(x, y), a = A.pixelColor(x, y), b = B.pixelColor(x, y);
                if (distance(a, b) < 60)
                    continue;
                ++differing;
                closer += distance(p, a) < distance(p, b);
            }
        return differing > 100 ? double(closer) / differing : 0;
    }

    testsupport::TempDir dir_;
    const std::string recording_ = (dir_ / "testsrc.ts").string();
};

TEST_F(SingleFrameViewTest, TheStripFillsAroundThePositionAndCollectsMoreAtBothEnds)
{
    TTimeLineForm form;
    ASSERT_NO_FATAL_FAILURE(Open(form));
    EXPECT_TRUE(form.Button(QStringLiteral("sBitBtn15"))->isEnabled());
    TSingleFrameControl& strip = form.SingleFrameControl1();
    EXPECT_NEAR(strip.FrameTime(), 1.0 / 25, 1e-6);
    form.StepTo(5000);
    ASSERT_TRUE(uitest::WaitUntil([&] { return std::abs(form.LastSampleTime() - 5.0) < 0.03; }, 10'000))
        << form.LastSampleTime() << " " << form.DirectShowPlayer1()->MovieTime() << " " << form.LastFrameNumber();
    const int a = form.LastFrameNumber();

    form.Button(QStringLiteral("sBitBtn14"))->click();
    EXPECT_TRUE(form.SingleFrameMode);
    EXPECT_TRUE(strip.isVisible());
    EXPECT_FALSE(form.DirectShowPlayer1()->isVisible());
    EXPECT_FALSE(form.sTimeLine1().isVisible());
    EXPECT_FALSE(form.Button(QStringLiteral("StepPlus1s"))->isVisible());
    EXPECT_FALSE(form.Button(QStringLiteral("sBitBtn15"))->isEnabled());
    ASSERT_TRUE(form.StripFill().StripFilling);
    // Escape while the strip fills is refused.
    Key(form, Qt::Key_Escape);
    EXPECT_TRUE(strip.isVisible());
    EXPECT_TRUE(form.isVisible());

    ASSERT_TRUE(Filled(form));
    EXPECT_EQ(strip.Count(), 80);
    EXPECT_TRUE(strip.HoldsConsecutiveFrames());
    EXPECT_EQ(form.StripFill().FillFirst, a - 40);
    EXPECT_EQ(form.StripFill().FramesStored, 80);
    EXPECT_EQ(strip.FrameIndexFrameNumber(), a);
    EXPECT_EQ(form.TimeLabel().text(), TQuorvinPlayerCore::MsToTimeText(strip.FrameIndexTimeInMs()));
    // The current picture is the recording's frame of that number, as ffmpeg decodes it, and not its
    // neighbour.
    const QImage& picture = strip.Slot(strip.FrameIndex()).Bitmap;
    ASSERT_EQ(picture.size(), QSize(352, 288));
    const QImage decoded = FfmpegFrame(a), neighbour = FfmpegFrame(a + 1);
    ASSERT_EQ(decoded.size(), picture.size());
    ASSERT_EQ(neighbour.size(), picture.size());
    EXPECT_GT(ShareCloserTo(picture, decoded, neighbour), 0.9);
    uitest::SaveShot(form.grab().toImage(), QStringLiteral("cut-editor-strip.png"));

    // Scrolling to the right end collects the next 54 frames.
    const int newest = FrameOf(strip, strip.NewestSlot());
    ASSERT_TRUE(ScrollToBorder(form, 1));
    EXPECT_TRUE(strip.Updating());
    ASSERT_TRUE(Filled(form));
    EXPECT_EQ(form.StripFill().FillLast, newest + 54);
    EXPECT_GE(FrameOf(strip, strip.NewestSlot()), newest + 54);
    EXPECT_TRUE(strip.HoldsConsecutiveFrames());
    uitest::SaveShot(form.grab().toImage(), QStringLiteral("cut-editor-strip-right.png"));

    // And to the left end the 54 before the oldest.
    const int oldest = FrameOf(strip, strip.OldestSlot());
    ASSERT_TRUE(ScrollToBorder(form, -1));
    ASSERT_TRUE(Filled(form));
    EXPECT_EQ(FrameOf(strip, strip.OldestSlot()), oldest - 54);
    EXPECT_TRUE(strip.HoldsConsecutiveFrames());

    // The scroll button steps one frame.
    const int before = strip.FrameIndexFrameNumber();
    const QPoint right(strip.width() - 4, strip.height() - 10);
    Click(strip, right);
    EXPECT_EQ(strip.FrameIndexFrameNumber(), before + 1);

    // Escape goes back to the player at the strip's frame.
    const uint32_t ms = strip.FrameIndexTimeInMs();
    const double chosen = strip.Slot(strip.FrameIndex()).Time;
    Key(form, Qt::Key_Escape);
    EXPECT_FALSE(form.SingleFrameMode);
    EXPECT_FALSE(strip.isVisible());
    EXPECT_TRUE(form.DirectShowPlayer1()->isVisible());
    EXPECT_TRUE(form.sTimeLine1().isVisible());
    EXPECT_TRUE(form.Button(QStringLiteral("StepPlus1s"))->isEnabled());
    EXPECT_TRUE(form.Button(QStringLiteral("sBitBtn15"))->isEnabled());
    EXPECT_FALSE(form.Button(QStringLiteral("sBitBtn14"))->isChecked());
    EXPECT_TRUE(form.isVisible());
    // The player shows the chosen frame, not the one before it (which the grid point nearest to the frame's
    // time shows here).
    EXPECT_TRUE(uitest::WaitUntil([&] { return std::abs(form.LastSampleTime() - chosen) < 0.001; }, 10'000))
        << form.LastSampleTime() << " " << chosen << " " << ms;
    form.Button(QStringLiteral("CancelButton"))->click();
    EXPECT_EQ(form.result(), 2);
}

TEST_F(SingleFrameViewTest, ClosingTheEditorLeavesTheViewEvenWhileItFills)
{
    TTimeLineForm form;
    ASSERT_NO_FATAL_FAILURE(Open(form));
    form.Button(QStringLiteral("sBitBtn14"))->click();
    ASSERT_TRUE(form.SingleFrameMode);
    form.Button(QStringLiteral("CancelButton"))->click();
    EXPECT_EQ(form.result(), 2);
    EXPECT_FALSE(form.SingleFrameMode);
    EXPECT_FALSE(form.StripFill().StripFilling);
    EXPECT_EQ(form.DirectShowPlayer1(), nullptr);
    // Frames still on their way find no strip.
    QApplication::processEvents();
    EXPECT_FALSE(form.SingleFrameControl1().isVisible());
}

} // namespace
