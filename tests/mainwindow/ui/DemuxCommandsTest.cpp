/*
 * Drives demultiplexing and remultiplexing from the menu actions of a real main window and checks
 * the files, the closing notice and the log they leave. The fixture wires the command objects into
 * the window's hooks, and a chain of handlers, queued before an action is triggered, answers the
 * dialogs the run opens. Triggering an action returns only when its run is over, so the tests
 * check results directly afterwards. A cancelled run is steered from a timer that fires while the
 * run is still going.
 */
#include "mainwindow/ui/DemuxCommands.h"
#include "shell/RegistrySettingLookup.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"

#include "media/OutsideMuxers.h"
#include "media/ui/DemuxerForm.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QKeyEvent>
#include <QTimer>

#include "shell/ui/Form2.h"

#include <filesystem>

class DemuxCommandsTest : public MainWindowFixture {
protected:
    TForm1& MakeWindow()
    {
        // The order follows the dependencies: analysis is installed with the open commands, and
        // demux with both the analysis and the muxers, which have been searched for by then.
        TMainWindowHooks hooks;
        open.Install(hooks);
        analysis.Install(hooks, open);
        muxers.FindTsMuxer(QString(), RegistrySettingLookup());
        muxers.FindMkvMerge(RegistrySettingLookup());
        demux.Install(hooks, analysis, muxers);
        return Make("ENG", hooks);
    }
    void TearDown() override
    {
        // The window goes first because its hooks lead to the command objects of this class, and
        // C++ destroys those before the members of the base fixture.
        Form.reset();
        MainWindowFixture::TearDown();
    }
    QString CopyCapture(const std::string& Name)
    {
        // The demuxer writes beside its source, so each run works on a copy in the test's own
        // directory. copy_file throws if the target exists, so a name can be used once per test.
        std::filesystem::copy_file(testsupport::CorpusFile("h264-ac3-dvbsub-1080i.ts"), dir_ / Name);
        return Path(Name);
    }
    // The box at the end of a run.
    struct TEndBox {
        QString Text;
        QString Title;
        // NoIcon and the empty strings remain if no notice was answered, so comparing with the
        // expected box then fails.
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
    };
    // Answers the open dialog with Source, then the demuxer dialog through Choose (OK when it returns true),
    // then the notice at the end of the run, which goes to Notice (a cancelled run ends without one).
    static void Answer(const QString& Source, std::function<bool(TDemuxerForm&)> Choose, TEndBox* Notice = nullptr,
                       bool EndsWithNotice = true)
    {
        // Each handler queues the next one before it closes its own dialog, so an answer is ready
        // when the following dialog opens. The lambdas copy their captures because they run after
        // Answer has returned; Notice is copied as a pointer, so the box it points to must outlive
        // the run.
        OnNextModal([=](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // The dialog lists the recording: its first filter takes ".ts" files, and names them in the
            // interface's language.
            auto* files = dialog->findChild<QFileSystemModel*>();
            ASSERT_NE(files, nullptr);
            // One matching pattern is enough for QDir::match, for example "*.ts" for "rec.ts".
            EXPECT_TRUE(QDir::match(files->nameFilters(), QFileInfo(Source).fileName()))
                << files->nameFilters().join(' ').toStdString();
            EXPECT_TRUE(dialog->nameFilters().value(0).startsWith(QStringLiteral("All supported stream formats (")))
                << dialog->nameFilters().value(0).toStdString();
            dialog->selectFile(Source);
            OnNextModal([=](QWidget* next) {
                auto* form = dynamic_cast<TDemuxerForm*>(next);
                ASSERT_NE(form, nullptr);
                if (!Choose(*form)) {
                    form->reject();
                    return;
                }
                // No handler is queued for a run that is to be cancelled, since it would stay
                // waiting for a box that never comes.
                if (EndsWithNotice)
                    OnNextModal([=](QWidget* end) {
                        auto* box = qobject_cast<QMessageBox*>(end);
                        ASSERT_NE(box, nullptr);
                        if (Notice)
                            *Notice = {box->text(), box->windowTitle(), box->icon()};
                        box->accept();
                    });
                form->OkButtonClick();
            });
            // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        });
    }

    TOpenCommands open;
    TAnalysisCommands analysis;
    TOutsideMuxers muxers;
    TDemuxCommands demux;
};

TEST_F(DemuxCommandsTest, TheDemultiplexerWritesTheCheckedStreamsBesideTheSource)
{
    TForm1& form = MakeWindow();
    auto* action = Child<QAction>("Demultiplexer1");
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isEnabled());
    const QString source = CopyCapture("rec.ts");
    // Shows that the handler ran at all; otherwise the expectations inside it could be skipped
    // unnoticed.
    bool asked = false;
    TEndBox notice;
    Answer(source, [&](TDemuxerForm& Dialog) {
        asked = true;
        EXPECT_FALSE(Dialog.PageControl()->isTabVisible(dpMKV));
        // The command counts as running while its dialog is still open, before any stream is
        // written.
        EXPECT_TRUE(demux.Running());
        auto* list = Dialog.findChild<QListWidget*>(QStringLiteral("sCheckListBox1"));
        EXPECT_EQ(list->count(), 2);
        // The second row is the AC-3 stream, so the .264 file is expected below and the .ac3 file
        // is not.
        list->item(1)->setCheckState(Qt::Unchecked);
        return true;
    }, &notice);
    action->trigger();
    // The run tells its end, as a success.
    EXPECT_EQ(notice.Text, QStringLiteral("Demuxing DONE"));
    EXPECT_EQ(notice.Title, QStringLiteral("Information"));
    EXPECT_EQ(notice.Icon, QMessageBox::Information);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(demux.Running());
    EXPECT_TRUE(std::filesystem::exists(dir_ / "rec_PID_03F2_.264"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "rec_PID_03FD_.ac3"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "rec_Demux.log"));
    EXPECT_TRUE(form.Log().Text().contains(QStringLiteral("Demuxing DONE")));
}

TEST_F(DemuxCommandsTest, TheRemultiplexerMuxesIntoMatroska)
{
    if (!testsupport::HaveProgram("mkvmerge"))
        GTEST_SKIP() << "mkvmerge missing";
    MakeWindow();
    const QString source = CopyCapture("rec.ts");
    TEndBox notice;
    Answer(source, [](TDemuxerForm& Dialog) {
        // The page left in front when OK is clicked selects the output format.
        Dialog.PageControl()->setCurrentIndex(dpMKV);
        return true;
    }, &notice);
    Child<QAction>("Remultiplexer1")->trigger();
    const QString output = Path("rec_remuxed.mkv");
    EXPECT_EQ(notice.Text, QStringLiteral("Remuxing DONE\n") + output);
    EXPECT_EQ(notice.Title, QStringLiteral("Information"));
    EXPECT_EQ(notice.Icon, QMessageBox::Information);
    ASSERT_TRUE(QFileInfo::exists(output));
    QProcess probe;
    // With -J mkvmerge prints its identification of the file as JSON, so the result is checked by
    // a program other than the one under test.
    probe.start(QStringLiteral("mkvmerge"), {QStringLiteral("-J"), output});
    ASSERT_TRUE(probe.waitForFinished(60'000));
    const QJsonArray tracks = QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value("tracks").toArray();
    // Stops here on any other count, because the next check indexes the second track.
    ASSERT_EQ(tracks.size(), 2);
    EXPECT_EQ(tracks[1].toObject().value("properties").toObject().value("language").toString(), QStringLiteral("fre"));
    // The page chosen is offered first next time.
    EXPECT_EQ(ReadRegInteger(LastKey, QStringLiteral("Last_RemuxerFormat")), int(dpMKV));
}

// The progress window of a demux offers Cancel, and Escape is the same: either stops the run at its next
// stop check, and no stream file stays.
TEST_F(DemuxCommandsTest, CancelAndEscapeInTheProgressWindowStopTheDemux)
{
    TForm1& form = MakeWindow();
    // Long enough for the run to look at its stop checks while it reads.
    const testsupport::Bytes capture = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-ac3-dvbsub-1080i.ts"));
    testsupport::Bytes bytes;
    for (int i = 0; i < 8; ++i)
        bytes.insert(bytes.end(), capture.begin(), capture.end());
    for (const bool escape : {false, true}) {
        const std::string name = escape ? "esc.ts" : "button.ts";
        testsupport::WriteFileBytes(dir_ / name, bytes);
        Answer(Path(name), [](TDemuxerForm&) { return true; }, nullptr, false);
        bool cancelShown = false;
        // With an interval of 0 the timer fires each time the run lets events through, which is
        // the only chance to act while trigger() below blocks.
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            // The progress stands in the window's box (nothing is open) or in the floating window.
            QPushButton* button = form.findChild<QPushButton*>(QStringLiteral("CancelBtn"));
            if (TForm2* progress = form.ProgressWindow(); progress && progress->CancelButtonShown())
                button = progress->findChild<QPushButton*>(QStringLiteral("sBitBtn1"));
            // isHidden() looks at the button's own state, whether or not its window is on screen.
            // The title check waits until the demux itself is reporting progress.
            if (!button || button->isHidden() || !form.ProgressTitle().startsWith(QLatin1String("Demuxing")))
                return;
            cancelShown = true;
            // Stopped before the cancel is sent, so the handler cannot fire again and cancel
            // twice.
            cancel.stop();
            if (escape) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                // sendEvent delivers straight to the window whatever has the focus, and returns
                // after handling, so the key event can live on the stack.
                QApplication::sendEvent(&form, &key);
            } else {
                button->click();
            }
        });
        cancel.start(0);
        Child<QAction>("Demultiplexer1")->trigger();
        EXPECT_TRUE(cancelShown) << name;
        EXPECT_TRUE(form.findChild<QPushButton*>(QStringLiteral("CancelBtn"))->isHidden()) << name;
        EXPECT_TRUE(form.Log().Text().contains(QStringLiteral("ABORTED"))) << name;
        EXPECT_FALSE(form.Log().Text().contains(QStringLiteral("Demuxing DONE"))) << name;
        // Stream files carry "_PID_" in their names, as in "rec_PID_03F2_.264", so one left behind
        // by either pass is found here; the source and a log may stay.
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) {
            const std::string file = e.path().filename().string();
            EXPECT_EQ(file.find("_PID_"), std::string::npos) << name << ": " << file;
        }
    }
}
