#include "mainwindow/ui/MediaCommands.h"

#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"
#include "media/QuorvinPlayerGraphSettings.h"
#include "media/ui/DSFilterForm.h"
#include "shell/ui/Form3.h"

#include <QPushButton>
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
