#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"

#include "analysis/ui/GetTTPageForm.h"
#include "tools/ui/FileMergerForm.h"
#include "media/ui/ErrorListForm.h"
#include "repair/FixCheckRun.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>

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
    // Shown, not activated: a desktop need not activate a window that opens.
    form.show();

    ASSERT_TRUE(uitest::WaitUntil([&] { return Child<QPushButton>("sBitBtn1")->isEnabled(); }, 20000));
    EXPECT_EQ(form.State.OpenDialogFileName, Path("film.ts"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(Child<QAction>("Open2")->isEnabled());
    Form.reset();
}

// A check run over a damaged capture reports its stream-error areas beside the recording and, when the
// person asks for it, opens the recording again with those areas cut out of the time line.
TEST_F(AnalysisCommandsTest, ErrorAreasOfARunAreReportedAndCutOutOnRequest)
{
    // The capture has scrambled packets: skipped by the setting, so that the run asks nothing about them.
    WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::DialogSkipScrambledPacketsOptions), 1);
    TForm1& form = MakeProgramWindow();
    std::filesystem::copy_file(testsupport::CorpusFile("dvbt-damaged-mp2-eit.ts"), dir_ / "damaged.ts");
    const QString recording = Path("damaged.ts");
    form.Hooks().DropFiles(form, {recording});
    ASSERT_TRUE(uitest::WaitUntil([&] { return Child<QPushButton>("sBitBtn5")->isEnabled(); }, 20000));
    Commands->Analysis.FixRun(form).OnPlaySound = [](TFixCheckRun&, const QString&) {};

    // The result window is closed; the error-area window lists the areas and is closed with its cut button.
    QString areasQuestion;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* areas = dynamic_cast<TErrorListForm*>(modal)) {
            const QTableWidget& grid = areas->StringGrid1();
            for (int r = 0; r < grid.rowCount(); ++r)
                for (int c = 0; c < grid.columnCount(); ++c)
                    if (const QTableWidgetItem* item = grid.item(r, c))
                        areasQuestion += item->text() + QLatin1Char(' ');
            areas->CutButton().click();
        } else {
            modal->close();
        }
    });
    watch.start(10);
    Child<QPushButton>("sBitBtn5")->click();
    ASSERT_FALSE(areasQuestion.isEmpty());

    const QString report = Path("damaged_problem.txt");
    ASSERT_TRUE(QFileInfo::exists(report));
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(rows.isEmpty());
    const QRegularExpression row(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ; \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ; \\d+$"));
    for (const QString& r : rows) {
        EXPECT_TRUE(row.match(r).hasMatch()) << qPrintable(r);
        for (const QString& part : r.split(QStringLiteral(" ; ")))
            EXPECT_TRUE(areasQuestion.contains(part)) << qPrintable(part);
    }
    EXPECT_EQ(ReadRegString(LastKey, QString::fromLatin1(Last::Last_ErrorAreasFilename)), recording);

    // The recording is read again, the areas cut out of its time line, and the stored areas are used up.
    ASSERT_TRUE(uitest::WaitUntil(
        [&] { return form.State.Host().Log().Text().contains(QStringLiteral("Error areas added to cutting list")); }, 30000));
    ASSERT_TRUE(uitest::WaitUntil([&] { return Child<QPushButton>("sBitBtn1")->isEnabled(); }, 30000));
    EXPECT_GE(form.sTimeLine1.Slices().Count(), 2);
    EXPECT_FALSE(RegValueExists(LastKey, QString::fromLatin1(Last::Last_ErrorAreasCuttingList)));
    watch.stop();
}

// File > Open multiple files: two parts of a recording are read as one.
TEST_F(AnalysisCommandsTest, SeveralFilesAreOpenedAsOneRecording)
{
    TForm1& form = MakeProgramWindow();
    const auto source = testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts"));
    const size_t half = source.size() / 188 / 2 * 188;
    testsupport::WriteFileBytes(dir_ / "rec_1.ts", testsupport::Bytes(source.begin(), source.begin() + half));
    testsupport::WriteFileBytes(dir_ / "rec_2.ts", testsupport::Bytes(source.begin() + half, source.end()));
    // The file merger's list is the picker: its Add button's dialog chooses the parts, OK opens them.
    OnNextModal([this](QWidget* modal) {
        auto* merger = dynamic_cast<TFileMergerForm*>(modal);
        ASSERT_NE(merger, nullptr);
        EXPECT_FALSE(merger->DestinationEdit()->isVisible());
        OnNextModal([this](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(QString::fromStdString(dir_.Path().string()));
            dialog->selectFile(QStringLiteral("\"rec_2.ts\" \"rec_1.ts\""));
            static_cast<QDialog*>(dialog)->accept();
        });
        merger->AddButton()->click();
        EXPECT_EQ(merger->SourceList()->count(), 2);
        merger->OkButton()->click();
    });
    Child<QAction>("Open3")->trigger();
    ASSERT_TRUE(uitest::WaitUntil([&] { return Child<QPushButton>("sBitBtn1")->isEnabled(); }, 20000));
    EXPECT_TRUE(form.State.MultiFileMode);
    ASSERT_EQ(form.State.MultiFiles.Count(), 2);
    EXPECT_EQ(form.State.MultiFiles[0].FileName, Path("rec_1.ts"));
    EXPECT_EQ(form.State.MultiFiles[1].FileName, Path("rec_2.ts"));
    EXPECT_EQ(form.State.RecordingSize, static_cast<int64_t>(source.size()));

    // Two dropped files go the same way.
    form.Hooks().DropFiles(form, {Path("rec_2.ts"), Path("rec_1.ts")});
    ASSERT_TRUE(uitest::WaitUntil([&] { return Child<QPushButton>("sBitBtn1")->isEnabled(); }, 20000));
    ASSERT_EQ(form.State.MultiFiles.Count(), 2);
    EXPECT_EQ(form.State.RecordingSize, static_cast<int64_t>(source.size()));
}

// Tools > Experts > Teletext Viewer shows the pages of the recording's teletext.
TEST_F(AnalysisCommandsTest, TheTeletextViewerShowsAPage)
{
    WriteRegBool(SettingsKey, QString::fromLatin1(Setting::EnableTeletextViewer), true);
    WriteRegBool(SettingsKey, QString::fromLatin1(Setting::TeletextProcessing), true);
    const auto muxed = dir_ / "arte.ts";
    if (!testsupport::RunFfmpeg({"-i", testsupport::CorpusFile("mpeg2-mp2-576i.ts").string(), "-i",
                                 testsupport::CorpusFile("teletext-fr.ts").string(), "-map", "0:v", "-map", "0:a", "-map",
                                 "1:s", "-c", "copy", muxed.string()}))
        GTEST_SKIP() << "ffmpeg missing";
    TForm1& form = MakeProgramWindow();
    QAction* viewer = Child<QAction>("TeletextViewer1");
    ASSERT_TRUE(viewer->isVisible());
    form.Hooks().DropFiles(form, {QString::fromStdString(muxed.string())});
    ASSERT_TRUE(viewer->isEnabled());
    QString page;
    OnNextModal([&page](QWidget* modal) {
        if (auto* window = dynamic_cast<TGetTTPageForm*>(modal))
            page = window->Memo()->toPlainText();
        modal->close();
    });
    viewer->trigger();
    EXPECT_TRUE(page.contains(QStringLiteral("ARTE"))) << qPrintable(page);
}

// Tools > TS Index Creator > Enigma (.ap, .sc) builds the receiver index files of a chosen recording.
TEST_F(AnalysisCommandsTest, TheIndexCreatorWritesTheEnigmaIndexFiles)
{
    MakeProgramWindow();
    std::filesystem::copy_file(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), dir_ / "film.ts");
    OnNextModal([this](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(Path("film.ts"));
        static_cast<QDialog*>(dialog)->accept();
    });
    Child<QAction>("Enigma1")->trigger();
    EXPECT_GT(QFileInfo(Path("film.ts.ap")).size(), 0);
    EXPECT_GT(QFileInfo(Path("film.ts.sc")).size(), 0);
}
