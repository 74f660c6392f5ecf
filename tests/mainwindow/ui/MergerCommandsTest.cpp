/*
 * Drives the merger and the disk tool through the Tools menu of the program's full window, and
 * checks what happens to the files and the window state afterwards. The tests write parts cut from
 * corpus recordings into the temporary folder, then trigger a menu entry or drop files. The
 * handler for a dialog has to be armed before that step, because the modal loop holds the test
 * until something closes the dialog. Results are then read from the merged file, the window's
 * State and the texts of the message boxes.
 */
#include "mainwindow/ui/MainWindowFixture.h"

#include "tools/FileMerger.h"
#include "tools/ui/DriveToolForm.h"
#include "tools/ui/FileMergerForm.h"

#include "shell/ui/UiTestApp.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <filesystem>

using testsupport::Bytes;

class MergerCommandsTest : public MainWindowFixture {
protected:
    // Read anew for each test, as the fixture is built once per test; serves both as the source of
    // the parts and as the expected result of a join.
    Bytes Original = testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts"));

    // Writes the first At bytes to First and the remainder to Second, so that First followed by
    // Second gives Original again. At must not be larger than the recording, or the iterators run
    // past its end.
    void SplitInto(const std::string& First, const std::string& Second, size_t At)
    {
        testsupport::WriteFileBytes(dir_ / First, Bytes(Original.begin(), Original.begin() + static_cast<std::ptrdiff_t>(At)));
        testsupport::WriteFileBytes(dir_ / Second, Bytes(Original.begin() + static_cast<std::ptrdiff_t>(At), Original.end()));
    }
};

// Tools > File Merger joins the parts, and "Open for check / fix" analyses the result.
TEST_F(MergerCommandsTest, TheFileMergerJoinsAndOpensTheResult)
{
    TForm1& form = MakeProgramWindow();
    // The cut falls inside a packet: 5319 packets of 188 bytes end at 999,972, so the first part
    // ends 29 bytes into the next one. Only a join that neither drops nor pads bytes gives the
    // original back.
    SplitInto("show.ts.001", "show.ts.002", 1'000'001);
    QAction* entry = Child<QAction>("FileMerger1");
    ASSERT_TRUE(entry->isEnabled());
    // An ASSERT in here leaves the lambda only, not the test; the checks after the trigger still
    // run.
    OnNextModal([this](QWidget* modal) {
        auto* merger = dynamic_cast<TFileMergerForm*>(modal);
        ASSERT_NE(merger, nullptr);
        // The parts are added in the wrong order on purpose. The comparison with Original below
        // holds only if they are joined by their number, 001 before 002.
        merger->AddFiles({Path("show.ts.002"), Path("show.ts.001")});
        EXPECT_EQ(merger->DestinationEdit()->text(), Path("show.ts_merged.ts"));
        merger->AfterMergeGroup()->findChildren<QRadioButton*>().at(1)->setChecked(true);
        merger->OkButton()->click();
    });
    entry->trigger();
    // The button becoming enabled is taken as the sign that the analysis of the merged file is
    // through; the State checks below depend on that.
    ASSERT_TRUE(uitest::WaitUntil([&] { return Child<QPushButton>("sBitBtn1")->isEnabled(); }, 20000));
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "show.ts_merged.ts"), Original);
    EXPECT_EQ(form.State.OpenDialogFileName, Path("show.ts_merged.ts"));
    EXPECT_FALSE(form.State.MultiFileMode);
    EXPECT_EQ(form.State.RecordingSize, static_cast<int64_t>(Original.size()));
    EXPECT_TRUE(Child<QMenu>("Tools1")->menuAction()->isEnabled());
}

// "Autostart" fixes the merged file once its analysis went through. When that analysis fails the job ends
// with it: the next recording the person opens is shown for them to decide, not fixed without asking.
TEST_F(MergerCommandsTest, AFailedAutostartLeavesNoFixForTheNextRecording)
{
    TForm1& form = MakeProgramWindow();
    const Bytes scrambled = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts"));
    // Integer division rounds down to whole packets before halving: 1001 packets give 500, so the
    // cut is at byte 94,000 and both parts start on a packet.
    const size_t half = scrambled.size() / 188 / 2 * 188;
    testsupport::WriteFileBytes(dir_ / "locked.ts.001", Bytes(scrambled.begin(), scrambled.begin() + static_cast<std::ptrdiff_t>(half)));
    testsupport::WriteFileBytes(dir_ / "locked.ts.002", Bytes(scrambled.begin() + static_cast<std::ptrdiff_t>(half), scrambled.end()));
    std::filesystem::copy_file(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), dir_ / "film.ts");
    // Every window but the merger is closed (its text kept), so that a wrong fix shows as a file, not as a wait.
    QStringList messages;
    // Declared after messages, so it is destroyed first and its handler can't write to a list that
    // is gone. It keeps running through the second recording too.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&messages] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || dynamic_cast<TFileMergerForm*>(modal))
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            messages << box->text();
        modal->close();
    });
    closer.start(50);
    OnNextModal([this](QWidget* modal) {
        auto* merger = dynamic_cast<TFileMergerForm*>(modal);
        ASSERT_NE(merger, nullptr);
        merger->AddFiles({Path("locked.ts.001"), Path("locked.ts.002")});
        // The enum value serves as the index of the button, so the radio buttons must be found in
        // the order of the enum.
        merger->AfterMergeGroup()->findChildren<QRadioButton*>().at(TFileMerger::amAutostartCheck)->setChecked(true);
        merger->OkButton()->click();
    });
    Child<QAction>("FileMerger1")->trigger();
    // The analysis of the merged file stopped at its encryption and said so.
    ASSERT_TRUE(uitest::WaitUntil([&] { return !messages.isEmpty(); }, 20000));
    EXPECT_TRUE(messages.join(QLatin1Char('|')).contains(QStringLiteral("encrypted"))) << messages.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(std::filesystem::exists(dir_ / "locked.ts_merged.ts"));

    // A second, clean recording in the same window: an autostart request left over from the failed
    // job would act on this one.
    form.Hooks().DropFiles(form, {Path("film.ts")});
    ASSERT_TRUE(uitest::WaitUntil([&] { return Child<QPushButton>("sBitBtn1")->isEnabled(); }, 20000));
    EXPECT_EQ(form.State.OpenDialogFileName, Path("film.ts"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "film_fixed.ts"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "locked.ts_merged_fixed.ts"));
}

// Dropped parts whose clocks do not meet are not opened as one: the person is sent to the merger.
TEST_F(MergerCommandsTest, DroppedPartsWithATimeGapAreNotJoined)
{
    if (!testsupport::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    TForm1& form = MakeProgramWindow();
    // Cut on a packet boundary, unlike in the join test. The second half is only the input for
    // ffmpeg, which writes the real second part.
    SplitInto("gap_1.ts", "raw_2.ts", Original.size() / 188 / 2 * 188);
    // Streams are copied without encoding, and the offset moves the clock of this part 600 s on,
    // which makes the gap. PIDs, PMT PID and service number are given because ffmpeg would
    // otherwise choose its own.
    ASSERT_TRUE(testsupport::RunFfmpeg({"-i", (dir_ / "raw_2.ts").string(), "-map", "0", "-c", "copy", "-streamid", "0:0x1000", "-streamid", "1:0x1001",
                                        "-mpegts_pmt_start_pid", "0x810", "-mpegts_service_id", "2064", "-output_ts_offset", "600",
                                        "-f", "mpegts", (dir_ / "gap_2.ts").string()}));
    QString message;
    // If something other than a message box opens, it is closed as well and message stays empty,
    // so the text checks fail instead of the test hanging.
    OnNextModal([&message](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            message = box->text();
        modal->close();
    });
    form.Hooks().DropFiles(form, {Path("gap_2.ts"), Path("gap_1.ts")});
    EXPECT_TRUE(message.startsWith(QStringLiteral("Timer gaps between the parts detected!"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Use the file merger"))) << message.toStdString();
    EXPECT_EQ(form.State.MultiFiles.Count(), 0);
}

// Tools > Disk Tool lists this machine's drives with their space.
TEST_F(MergerCommandsTest, TheDiskToolListsTheDrives)
{
    MakeProgramWindow();
    QAction* entry = Child<QAction>("DriveTool1");
    ASSERT_TRUE(entry->isEnabled());
    // Stays at -1 when the dialog does not open or is of another type, which tells that case from
    // a list without drives.
    int drives = -1;
    QString fileSystem;
    OnNextModal([&](QWidget* modal) {
        auto* tool = dynamic_cast<TDriveToolForm*>(modal);
        ASSERT_NE(tool, nullptr);
        drives = tool->DriveCombo()->count();
        fileSystem = tool->FileSystemPanel()->text();
        tool->findChild<QPushButton*>(QStringLiteral("sBitBtn2"))->click();
    });
    entry->trigger();
    EXPECT_GE(drives, 1);
    EXPECT_FALSE(fileSystem.isEmpty());
}
