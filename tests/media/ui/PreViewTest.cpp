#include "media/ui/PreView.h"

#include "analysis/ClockLists.h"

#include "media/MediaFramework.h"
#include "media/ui/QuorvinPlayer.h"
#include "platform/FailureText.h"
#include "shell/ui/UiTestApp.h"
#include "support/DamagedRecording.h"
#include "support/FfmpegPictures.h"
#include "support/TestSupport.h"
#include "toolkit/TimeHelpers.h"
#include "timeline/ui/sTimeLineView.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTimer>
#include <QToolButton>


namespace {

// The capture is 3.3 s long; areas are on the 90 kHz clock of its time line.
class PreViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitMediaFramework());
        preview.English = true;
        preview.DirectShowPlayer1().SetFileName(QString::fromStdString(testsupport::CorpusFile("mpeg2-mp2-576i.ts").string()));
    }
    void ShowAndOpen()
    {
        preview.show();
        ASSERT_TRUE(uitest::WaitUntil([&] { return preview.DirectShowPlayer1().IsOpen(); }, 20'000));
    }
    QMenu* Submenu(const QString& Title)
    {
        for (QAction* a : preview.PopupMenu1().actions())
            if (a->menu() && a->text() == Title)
                return a->menu();
        return nullptr;
    }

    TPreView preview;
};

TEST_F(PreViewTest, OpensTheAreaWithItsSliceMenusAndVolume)
{
    preview.AreaStart = 90'000;  // 1 s: not above 2 s, so no early seek
    preview.AreaEnd = 180'000;
    ASSERT_NO_FATAL_FAILURE(ShowAndOpen());
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("Preview"));
    EXPECT_EQ(preview.sStickyLabel1().text(), QStringLiteral("Current position "));
    ASSERT_EQ(preview.TimeLine().Slices().Count(), 1);
    EXPECT_EQ(preview.TimeLine().Slices().GetSlice(0)->Slice_In_PCR(), 27'000'000);
    EXPECT_EQ(preview.TimeLine().Slices().GetSlice(0)->Slice_Out_PCR(), 54'000'000);
    EXPECT_GT(preview.TimeLine().MaxPCR(), 54'000'000);
    // The seek 2 s before the area waits for an area that starts later than 2 s: this one plays from the start.
    ASSERT_TRUE(uitest::WaitUntil([&] { return !preview.ThreadedTimer2().isActive(); }, 5000));
    EXPECT_EQ(preview.PlayButtonImage(), 1);
    EXPECT_LT(preview.DirectShowPlayer1().MovieTime(), 1000u);

    QMenu* audio = Submenu(QStringLiteral("Audio Streams"));
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->actions().size(), 1);
    EXPECT_EQ(audio->actions()[0]->text(), QStringLiteral("Audio Stream 1"));
    EXPECT_TRUE(audio->actions()[0]->isChecked());
    QMenu* filters = Submenu(QStringLiteral("Filters"));
    ASSERT_NE(filters, nullptr);
    QStringList names;
    for (QAction* a : filters->actions())
        names << a->text();
    EXPECT_TRUE(names.contains(QStringLiteral("FileSource (Async.)"))) << names.join(QLatin1Char(',')).toStdString();

    // No stored volume: full volume, the loudest at the slider's top.
    EXPECT_EQ(preview.DirectShowPlayer1().Volume(), 100);
    EXPECT_EQ(preview.sTrackBar1().value(), 0);
    preview.sTrackBar1().setValue(50);
    EXPECT_EQ(preview.DirectShowPlayer1().Volume(), 50);
    preview.close();
}

TEST_F(PreViewTest, PlaysTheAreaAndPausesTwoSecondsPastItsEnd)
{
    preview.AreaStart = 9'000;  // 0.1 s .. 0.4 s: pauses at 2.4 s, before the pictures end at 2.5 s
    preview.AreaEnd = 36'000;
    ASSERT_NO_FATAL_FAILURE(ShowAndOpen());
    TQuorvinPlayer& player = preview.DirectShowPlayer1();
    // It plays by itself.
    ASSERT_TRUE(uitest::WaitUntil([&] { return preview.PlayButtonImage() == 1; }, 20'000));
    ASSERT_TRUE(uitest::WaitUntil([&] { return preview.PlayButtonImage() == 0; }, 20'000)) << player.MovieTime();
    // Back 2 s before the area, which is the start of the time line here: its first picture.
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() == 0; }, 20'000)) << player.MovieTime();
    EXPECT_EQ(preview.TimeLabel().text(), TQuorvinPlayerCore::MsToTimeText(player.MovieTime()));
    preview.close();
}

TEST_F(PreViewTest, TimeLineClickPausesAndSeeksAndTheSpeedFollowsTheGraph)
{
    ASSERT_NO_FATAL_FAILURE(ShowAndOpen());
    TQuorvinPlayer& player = preview.DirectShowPlayer1();
    preview.sComboBox1().setCurrentIndex(4);
    preview.sComboBox1Change();
    EXPECT_EQ(preview.sComboBox1().currentIndex(), 4);
    EXPECT_DOUBLE_EQ(player.PlaybackRate(), 2.0);

    EXPECT_EQ(preview.PlayButtonImage(), 1);  // playing by itself: no area to go to first
    preview.sTimeLine1Position(27'000'000LL * 2);  // 2 s
    EXPECT_EQ(preview.PlayButtonImage(), 0);
    EXPECT_EQ(preview.sComboBox1().currentIndex(), 2);  // pausing puts the speed back to 1 x
    EXPECT_DOUBLE_EQ(player.PlaybackRate(), 1.0);
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() == 2000; }, 20'000)) << player.MovieTime();
    EXPECT_EQ(preview.TimeLabel().text(), QStringLiteral("00:00:02.000"));
    uitest::SaveShot(preview.grab().toImage(), QStringLiteral("PreView-window.png"));
    preview.close();
}

// A preview that cannot be built (a file with no stream in it) says why in its picture area, in place of the
// building diagram.
TEST_F(PreViewTest, APreviewThatCannotBeBuiltSaysWhy)
{
    testsupport::TempDir dir;
    const std::filesystem::path file = dir / "noise.ts";
    testsupport::Bytes noise(188 * 2000);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    testsupport::WriteFileBytes(file, noise);
    TQuorvinPlayer& player = preview.DirectShowPlayer1();
    player.SetFileName(QString::fromStdString(file.string()));
    preview.AreaStart = 90'000;
    preview.AreaEnd = 180'000;
    preview.show();
    ASSERT_TRUE(uitest::WaitUntil([&] { return !FailureText(player.Failure()).isEmpty() && !player.Building(); }, 20'000))
        << player.Stage();
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(preview.PlayButtonImage(), 0);
    uitest::SaveShot(preview.grab().toImage(), QStringLiteral("PreView-cannot-play.png"));
    preview.close();
}

using testsupport::MeanDifference;

QImage FfmpegPictureAt(const std::string& File, double Seconds, const testsupport::TempDir& Dir)
{
    return testsupport::FfmpegPictureAt(File, Seconds, Dir, 320, 240);
}

// The error area of a recording whose clock leads its pictures by 0.81 s: its start is its PTS less the first
// picture's, on the time line the preview plays. While it plays from before the area, a click at the area's
// start pauses there and shows ffmpeg's picture of that place.
TEST_F(PreViewTest, TheAreaPlaysWhereItsDamageIs)
{
    testsupport::TempDir dir;
    const std::string file = (dir / "damaged.ts").string();
    ASSERT_TRUE(testsupport::MakeDamagedRecording(file, {{4.6, 4.61}}));
    // The area a check run finds there (PTS 4.6067 s, the first picture at 1.7 s).
    const int64_t begin = TimeTextToPcr("00:00:02.906");
    TPreView window;
    window.English = true;
    TQuorvinPlayerGraphSettings graph;
    graph.Demuxer = QStringLiteral("tsdemux");
    graph.VideoFilter = QStringLiteral("avdec_h264");
    TQuorvinPlayer& player = window.DirectShowPlayer1();
    player.SetGraphSettings(graph);
    player.SetFileName(QString::fromStdString(file));
    window.AreaStart = TClockLists::PcrToPts90k(begin);
    window.AreaEnd = TClockLists::PcrToPts90k(begin + 27'000'000LL / 5);
    window.show();
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsOpen() && window.PlayButtonImage() == 1; }, 20'000));
    const auto shows = [&](uint32_t Ms) {
        const QImage expected = FfmpegPictureAt(file, Ms / 1000.0, dir);
        QImage shown;
        return !expected.isNull() &&
               uitest::WaitUntil(
                   [&] {
                       // The picture the player holds, and the one it paints.
                       return player.GrabFrame(shown) && shown.size() == expected.size() && MeanDifference(shown, expected) < 3 &&
                              player.CurrentFrame().size() == expected.size() && MeanDifference(player.CurrentFrame(), expected) < 3;
                   },
                   10'000);
    };
    window.sTimeLine1Position(begin);
    EXPECT_EQ(window.PlayButtonImage(), 0);
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() == 2920; }, 20'000)) << player.MovieTime();
    EXPECT_TRUE(shows(2920));
    // The neighbouring pictures differ: a picture one frame off would not pass.
    QImage next = FfmpegPictureAt(file, 2.960, dir), shown;
    ASSERT_TRUE(player.GrabFrame(shown));
    EXPECT_GT(MeanDifference(shown, next), 3);
    EXPECT_EQ(window.TimeLabel().text(), QStringLiteral("00:00:02.920"));
    uitest::SaveShot(window.grab().toImage(), QStringLiteral("PreView-area-start.png"));
    window.close();
}

} // namespace
