#include "mainwindow/ui/MediaCommands.h"

#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"
#include "media/QuorvinPlayerGraphSettings.h"
#include "media/ui/DSFilterForm.h"
#include "media/ui/ErrorListForm.h"
#include "media/ui/PreView.h"
#include "media/ui/QuorvinPlayer.h"
#include "shell/ui/Form3.h"
#include "support/DamagedRecording.h"
#include "support/FfmpegPictures.h"
#include "timeline/sTimeLine.h"
#include "toolkit/TimeHelpers.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>

class MediaCommandsTest : public MainWindowFixture {
protected:
    void Install()
    {
        open_.Install(hooks_);
        analysis_.Install(hooks_, open_);
        media_.Install(hooks_, analysis_);
    }
    TOpenCommands open_;
    TAnalysisCommands analysis_;
    TMediaCommands media_;
    TMainWindowHooks hooks_;
};

// The first activation gathers the system information: the log gets the framework's version and the
// supported elements of this machine, and every analysis writes them into its log head.
TEST_F(MediaCommandsTest, TheSystemInformationReachesTheLogAndTheAnalysis)
{
    Install();
    TForm1& form = Make("ENG", hooks_);
    form.show();
    form.FormActivate();
    ASSERT_TRUE(uitest::WaitUntil([&] { return !media_.SystemInformation.DirectXVersion.isEmpty(); }, 20000));
    EXPECT_TRUE(form.Log().Lines().contains(QStringLiteral("DirectX Version: ") + TDirectShowInfo::GetDirectXVersion()));
    EXPECT_TRUE(form.Log().Lines().contains(QStringLiteral("Supported splitter filter found   : tsdemux")));
    EXPECT_TRUE(media_.Muxers.HaaliMuxerFound) << "matroskamux is installed";

    std::filesystem::copy_file(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), dir_ / "film.ts");
    form.Hooks().DropFiles(form, {Path("film.ts")});
    ASSERT_TRUE(uitest::WaitUntil([&] { return Child<QPushButton>("sBitBtn1")->isEnabled(); }, 20000));
    const QStringList lines = form.Log().Lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Supported Mpeg video filter found : avdec_mpeg2video")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Supported H264 video filter found : avdec_h264, openh264dec")));
    Form.reset();
}

// Where the outside muxers are is found while the window is created: mkvmerge of the Debian package.
TEST_F(MediaCommandsTest, TheOutsideMuxersAreFoundAtStart)
{
    Install();
    Make("ENG", hooks_);
    if (testsupport::HaveProgram("mkvmerge")) {
        EXPECT_TRUE(media_.Muxers.MkvMergeFound);
        EXPECT_TRUE(media_.Muxers.MkvMergePath.endsWith(QLatin1String("/mkvmerge")));
    }
    EXPECT_EQ(media_.Muxers.TsMuxerFound, !media_.Muxers.TsMuxerPath.isEmpty());
    Form.reset();
}

// The preferences' entry points: the filter choices and the filter dialog.
TEST_F(MediaCommandsTest, ThePreferencesReachTheFilterChoicesAndTheDialog)
{
    Install();
    TForm1& form = Make("ENG", hooks_);
    ASSERT_TRUE(form.Hooks().FilterChoices);
    EXPECT_EQ(form.Hooks().FilterChoices(form, frSplitters), QStringList({"AUTOMATIC", "Windows default (Merit)", "tsdemux"}));
    int roots = -1;
    OnNextModal([&](QWidget* modal) {
        auto* tree = modal->findChild<QTreeWidget*>(QStringLiteral("DShowFilters"));
        roots = tree ? tree->topLevelItemCount() : 0;
        if (tree && !tree->findItems(QStringLiteral("tsdemux"), Qt::MatchExactly).isEmpty()) {
            QTreeWidgetItem* demux = tree->findItems(QStringLiteral("tsdemux"), Qt::MatchExactly).front();
            demux->setExpanded(true);
            tree->scrollToItem(demux, QAbstractItemView::PositionAtCenter);
        }
        uitest::SaveShot(modal->grab().toImage(), QStringLiteral("DSFilterForm-window.png"));
        modal->findChild<QPushButton*>(QStringLiteral("sBitBtn1"))->click();
    });
    form.Hooks().ShowDSFilterInfo(form);
    EXPECT_EQ(roots, media_.DirectShowInfo1.Count());
    EXPECT_GT(roots, 100);

    TPlayerGraphOptions player;
    media_.ConfigurePlayerGraph(form, &player, 2);
    EXPECT_EQ(player.GraphSettings.FileSource, QStringLiteral("tevarofilesrc"));
    EXPECT_EQ(player.GraphSettings.VideoFilter, QStringLiteral("avdec_h264"));
    Form.reset();
}

namespace {

// A check run on a damaged capture shows its error areas; "Play" on area Row opens the preview window.
// Watch is asked at every round while the preview is shown, until it says that it has seen enough; the
// number of areas comes back (-1 when it did not come so far).
int PlayErrorArea(TForm1& form, const QString& File, int Row, const std::function<bool(TPreView&)>& Watch, QStringList& Seen)
{
    form.Hooks().DropFiles(form, {File});
    if (!uitest::WaitUntil([&] { return form.findChild<QPushButton*>(QStringLiteral("sBitBtn5"))->isEnabled(); }, 20000))
        return -1;
    int areas = -1;
    bool watched = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (modal->objectName() == QLatin1String("PreView")) {
            auto* view = static_cast<TPreView*>(modal);
            if (!watched && Watch(*view)) {
                watched = true;
                view->reject();
            }
        } else if (modal->objectName() == QLatin1String("ErrorListForm")) {
            auto* list = static_cast<TErrorListForm*>(modal);
            if (areas < 0) {
                areas = list->StringGrid1().rowCount();
                uitest::SaveShot(list->grab().toImage(), QStringLiteral("ErrorListForm-window.png"));
                list->StringGrid1().selectRow(Row);
                QTimer::singleShot(0, list, [list] { list->sBitBtn2().click(); });
            } else if (watched) {
                list->CloseButton().click();
            }
        } else if (!Seen.contains(modal->objectName())) {
            Seen << modal->objectName();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
        }
    });
    poll->start(10);
    form.findChild<QPushButton*>(QStringLiteral("sBitBtn5"))->click();
    const bool ended = uitest::WaitUntil([&] { return watched && !QApplication::activeModalWidget(); }, 120000);
    delete poll;
    return ended ? areas : -1;
}

} // namespace

// The audio-only capture: the preview opens, marks its second area (at 7 s) on a time line of the
// recording's length and plays from 2 s before it into it.
TEST_F(MediaCommandsTest, AnErrorAreaOfADamagedCapturePlaysInThePreview)
{
    Install();
    TForm1& form = Make("ENG", hooks_);
    form.show();
    std::filesystem::copy_file(testsupport::CorpusFile("dvbt-damaged-mp2-eit.ts"), dir_ / "film.ts");
    int64_t areaStart = -1, areaEnd = -1, maxPcr = -1;
    // The position before the seek was 0: the first one after it is the lowest but 0.
    uint32_t first = 0;
    QStringList seen;
    const int areas = PlayErrorArea(form, Path("film.ts"), 1, [&](TPreView& view) {
        TQuorvinPlayer& player = view.DirectShowPlayer1();
        if (!player.IsOpen() || view.PlayButtonImage() != 1)
            return false;
        if (player.MovieTime() > 0 && (first == 0 || player.MovieTime() < first))
            first = player.MovieTime();
        if (areaStart < 0) {
            const TSliceItem* slice = view.TimeLine().Slices().Count() == 1 ? view.TimeLine().Slices().GetSlice(0) : nullptr;
            areaStart = slice ? slice->Slice_In_PCR() : 0;
            areaEnd = slice ? slice->Slice_Out_PCR() : 0;
            maxPcr = view.TimeLine().MaxPCR();
        }
        // It moves on into the area.
        return MsToPcr(player.MovieTime()) > areaStart;
    }, seen);
    ASSERT_GT(areas, 1) << "other windows " << seen.join(QLatin1Char(',')).toStdString();
    EXPECT_GT(areaStart, 54'000'000);
    EXPECT_GT(areaEnd, areaStart);
    EXPECT_GT(maxPcr, areaEnd);
    // Played from 2 s before the area, not from the recording's start nor from the area's.
    EXPECT_NEAR(double(MsToPcr(first)), double(areaStart - 54'000'000), 27'000 * 500.0);
    Form.reset();
}

// A damaged H.264 capture whose clock leads its pictures: "Play" in the error-area window plays the area
// from 2 s before it, into it, pauses 2 s past its end and stands again before it, paused, on ffmpeg's
// picture of that place.
TEST_F(MediaCommandsTest, TheErrorAreaPreviewPlaysFromBeforeTheAreaIntoIt)
{
    Install();
    TForm1& form = Make("ENG", hooks_);
    form.show();
    const std::string file = (dir_ / "damaged.ts").string();
    ASSERT_TRUE(testsupport::MakeDamagedRecording(file, {{4.6, 4.61}}));
    // The damaged sound frame at PTS 4.6067 s is an area at 2.906 s of the time line (the first picture at
    // 1.7 s); 2 s before it is the picture at 0.92 s.
    const QImage expected = testsupport::FfmpegPictureAt(file, 0.920, dir_, 320, 240);
    ASSERT_FALSE(expected.isNull());
    bool reached = false;
    bool passed = false;
    QImage shown;
    QElapsedTimer back;
    QStringList seen;
    const int areas = PlayErrorArea(form, QString::fromStdString(file), 0, [&](TPreView& view) {
        TQuorvinPlayer& player = view.DirectShowPlayer1();
        if (!player.IsOpen())
            return false;
        if (!reached) {
            reached = view.PlayButtonImage() == 1 && player.MovieTime() >= 2906;
            return false;
        }
        if (!passed) {
            passed = view.PlayButtonImage() == 0;
            return false;
        }
        if (player.MovieTime() != 920)
            return false;
        // Back before the area: its picture comes a moment after the position.
        if (!back.isValid())
            back.start();
        shown = player.CurrentFrame();
        const bool alike = shown.size() == expected.size() && testsupport::MeanDifference(shown, expected) < 3;
        if (alike)
            uitest::SaveShot(view.grab().toImage(), QStringLiteral("PreView-error-area.png"));
        return alike || back.elapsed() > 10'000;
    }, seen);
    ASSERT_EQ(areas, 1) << "other windows " << seen.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(reached);
    ASSERT_TRUE(passed);
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_LT(testsupport::MeanDifference(shown, expected), 3);
    // A picture one frame off would not pass.
    EXPECT_GT(testsupport::MeanDifference(shown, testsupport::FfmpegPictureAt(file, 0.960, dir_, 320, 240)), 3);
    Form.reset();
}
