#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>

#include "shell/ui/UiTestApp.h"

#include <filesystem>

class AnalysisCommandsTest : public MainWindowFixture {};

TEST_F(AnalysisCommandsTest, OpeningACaptureShowsItsStreamsAndEnablesTheRuns)
{
    TOpenCommands open;
    TAnalysisCommands analysis;
    TMainWindowHooks hooks;
    open.Install(hooks);
    analysis.Install(hooks, open);
    TForm1& form = Make("ENG", hooks);
    std::filesystem::copy_file(testsupport::CorpusFile("h264-ac3-dvbsub-1080i.ts"), dir_ / "film.ts");
    form.Hooks().DropFiles(form, {Path("film.ts")});

    EXPECT_TRUE(Child<QPushButton>("sBitBtn1")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>("sBitBtn5")->isEnabled());
    EXPECT_TRUE(form.State.StreamSlots.VideoPanel.On);
    EXPECT_TRUE(form.State.StreamSlots.AudioPanels[0].On);
    EXPECT_GT(form.State.VideoDuration, 0);
    EXPECT_GT(form.sTimeLine1.Slices().Count(), 0);
    EXPECT_NE(Child<QLabel>("DurationBeforeEdit")->text(), QStringLiteral("00:00:00.000"));
    // The recording is in the recent-file menu.
    ASSERT_FALSE(form.FileOpenedHistory().isEmpty());
    EXPECT_EQ(form.FileOpenedHistory()[0], Path("film.ts"));
    uitest::SaveShot(form.grab().toImage(), QStringLiteral("mainwindow-analysed.png"));
    Form.reset();
}

// A recording that starts scrambled, with the virtual cut answered yes in the settings: the window reads it
// again without the scrambled start once the first analysis has returned.
TEST_F(AnalysisCommandsTest, AScrambledStartIsCutAndReadAgain)
{
    TOpenCommands open;
    TAnalysisCommands analysis;
    TMainWindowHooks hooks;
    open.Install(hooks);
    analysis.Install(hooks, open);
    WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::DialogCorrectScrambledProblemsRestart), 1);
    TForm1& form = Make("ENG", hooks);

    const auto scrambled = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts"));
    auto file = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-eac3-dvbsub-1080i.ts"));
    file.insert(file.begin(), scrambled.begin(), scrambled.begin() + 2000 * 188);
    testsupport::WriteFileBytes(dir_ / "film.ts", file);
    form.Hooks().DropFiles(form, {Path("film.ts")});

    ASSERT_TRUE(uitest::WaitUntil([&] { return Child<QPushButton>("sBitBtn1")->isEnabled(); }, 20000));
    ASSERT_EQ(form.State.MultiFiles.Count(), 1);
    EXPECT_EQ(form.State.MultiFiles[0].FileName, Path("film.ts"));
    EXPECT_GE(form.State.MultiFiles[0].StartByte, 2000 * 188);
    EXPECT_TRUE(form.State.MultiFileMode);
    EXPECT_EQ(form.State.RecordingSize, form.State.MultiFiles[0].EndByte - form.State.MultiFiles[0].StartByte);
    Form.reset();
}

// "tevaro film.ts" without a job word opens the recording in the window, which stays open for the person.
TEST_F(AnalysisCommandsTest, ARecordingOnTheCommandLineIsOpenedInTheWindow)
{
    TOpenCommands open;
    TAnalysisCommands analysis;
    TMainWindowHooks hooks;
    open.Install(hooks);
    analysis.Install(hooks, open);
    std::filesystem::copy_file(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), dir_ / "film.ts");
    TForm1& form = Make("ENG", hooks, {Path("film.ts")});
    form.show();
    form.FormActivate();

    ASSERT_TRUE(uitest::WaitUntil([&] { return Child<QPushButton>("sBitBtn1")->isEnabled(); }, 20000));
    EXPECT_EQ(form.State.OpenDialogFileName, Path("film.ts"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(Child<QAction>("Open2")->isEnabled());
    Form.reset();
}
