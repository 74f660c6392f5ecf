#include "media/ui/PreView.h"

#include "media/MediaFramework.h"
#include "media/ui/QuorvinPlayer.h"
#include "shell/ui/UiTestApp.h"
#include "support/TestSupport.h"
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
    // The seek 2 s before the area waits for an area that starts later than 2 s.
    ASSERT_TRUE(uitest::WaitUntil([&] { return !preview.ThreadedTimer2().isActive(); }, 5000));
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
    preview.sBitBtn4().click();
    EXPECT_EQ(preview.PlayButtonImage(), 1);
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

    preview.sBitBtn4Click();  // playing
    preview.sTimeLine1Position(27'000'000LL * 2);  // 2 s
    EXPECT_EQ(preview.PlayButtonImage(), 0);
    EXPECT_EQ(preview.sComboBox1().currentIndex(), 2);  // pausing puts the speed back to 1 x
    EXPECT_DOUBLE_EQ(player.PlaybackRate(), 1.0);
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() == 2000; }, 20'000)) << player.MovieTime();
    EXPECT_EQ(preview.TimeLabel().text(), QStringLiteral("00:00:02.000"));
    uitest::SaveShot(preview.grab().toImage(), QStringLiteral("PreView-window.png"));
    preview.close();
}

} // namespace
