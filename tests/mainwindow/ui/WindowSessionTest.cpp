// The window as the program makes it (every command group installed), used as a person uses it: the start
// steps, closing during a run, "Open last log", the state of the controls while a run works.
#include "mainwindow/ui/MainWindowFixture.h"

#include "analysis/TTIDFixture.h"
#include "shell/ProgramVersion.h"
#include "shell/ui/LogForm.h"
#include "shell/ui/UiTestApp.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include <array>
#include <filesystem>
#include <fstream>

class WindowSession : public MainWindowFixture {
protected:
    QString CopyCapture(const char* Capture, const std::string& Name)
    {
        std::filesystem::copy_file(testsupport::CorpusFile(Capture), dir_ / Name);
        return Path(Name);
    }
    QString LogText() const { return Form->State.Host().Log().Text(); }
    // Closes the next modal window (the result window of a run) and keeps its class name.
    static void CloseNextModal(QString* ClassName = nullptr)
    {
        OnNextModal([ClassName](QWidget* modal) {
            if (ClassName)
                *ClassName = QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        });
    }
};

// While the analysis reads the recording the window refuses to close and deletes nothing; once it has
// finished, closing frees the log window and deletes the side files.
TEST_F(WindowSession, ClosingDuringAnAnalysisIsRefused)
{
    TForm1& form = MakeProgramWindow();
    form.CreateLogWindow();
    form.show();
    const QString film = CopyCapture("h264-mp2-1080p.ts", "film.ts");
    const QString sideFile = form.Folders.MultiFileListName;
    ASSERT_FALSE(sideFile.isEmpty());
    {
        QFile list(sideFile);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    }
    bool tried = false, stillOpen = false, logWindowKept = false, sideFileKept = false;
    // Once the analysis reads the recording, the person closes the window.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (tried || !form.Hooks().IsReading(form))
            return;
        tried = true;
        form.close();
        stillOpen = form.isVisible();
        logWindowKept = form.LogWindow() != nullptr;
        sideFileKept = QFileInfo::exists(sideFile);
    });
    watch.start(1);
    form.Hooks().DropFiles(form, {film});
    watch.stop();
    ASSERT_TRUE(tried);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(logWindowKept);
    EXPECT_TRUE(sideFileKept);
    ASSERT_TRUE(Child<QPushButton>("sBitBtn1")->isEnabled());

    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.LogWindow(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(sideFile));
}

// A check run locks the Tools menu and the buttons while it works and names its log for "Open last log",
// which then shows that log.
TEST_F(WindowSession, ACheckRunLocksTheControlsAndLeavesItsLogForOpenLastLog)
{
    TForm1& form = MakeProgramWindow();
    form.show();
    const QString film = CopyCapture("mpeg2-mp2-576i.ts", "film.ts");
    form.Hooks().DropFiles(form, {film});
    ASSERT_TRUE(Child<QPushButton>("sBitBtn5")->isEnabled());
    QAction* tools = Child<QMenu>("Tools1")->menuAction();
    ASSERT_TRUE(tools->isEnabled());

    bool seen = false, toolsOff = false, buttonsOff = true;
    QTimer::singleShot(0, &form, [&] {
        seen = true;
        toolsOff = !tools->isEnabled();
        for (const char* name : {"sBitBtn1", "sBitBtn2", "sBitBtn3", "sBitBtn4", "sBitBtn5"})
            buttonsOff = buttonsOff && !Child<QPushButton>(name)->isEnabled();
    });
    CloseNextModal();   // the result window
    Child<QPushButton>("sBitBtn5")->click();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(toolsOff);
    EXPECT_TRUE(buttonsOff);
    EXPECT_TRUE(tools->isEnabled());

    const QString log = Path("film_check.log");
    ASSERT_TRUE(QFileInfo::exists(log));
    EXPECT_EQ(ReadRegString(LastKey, QString::fromLatin1(Last::Last_LogFilename)), log);
    QString shown, caption;
    OnNextModal([&](QWidget* modal) {
        if (auto* viewer = dynamic_cast<TLogForm*>(modal)) {
            shown = viewer->Text();
            caption = viewer->windowTitle();
        }
        modal->close();
    });
    Child<QAction>("Opnelastlog1")->trigger();
    EXPECT_EQ(caption, QStringLiteral("film_check.log"));
    EXPECT_TRUE(shown.contains(QStringLiteral("Checking transport stream")) || shown.contains(QStringLiteral("ERRORS : ")))
        << qPrintable(shown.left(400));
}

// Tools > Experts opens with no recording open, by the Right key and by the mouse, also after a tool that
// cleared the recording (the file merger); each of its tools asks for a file of its own.
TEST_F(WindowSession, ToolsExpertsOpensWithoutARecording)
{
    TForm1& form = MakeProgramWindow();
    form.show();
    QMenu* tools = Child<QMenu>("Tools1");
    QMenu* experts = Child<QMenu>("Experts1");
    const auto opensBy = [&](bool Keyboard) {
        tools->popup(form.mapToGlobal(QPoint(40, 30)));
        if (!uitest::WaitUntil([&] { return tools->isVisible(); }))
            return false;
        tools->setActiveAction(experts->menuAction());
        if (Keyboard) {
            QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(tools, &right);
        } else {
            const QPoint at = tools->actionGeometry(experts->menuAction()).center();
            QMouseEvent move(QEvent::MouseMove, at, tools->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(tools, &move);
        }
        const bool open = uitest::WaitUntil([&] { return experts->isVisible(); }, 3000);
        experts->hide();
        tools->hide();
        return open;
    };
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "at start" : "after the file merger");
        EXPECT_TRUE(tools->menuAction()->isEnabled());
        EXPECT_TRUE(experts->menuAction()->isEnabled());
        EXPECT_TRUE(opensBy(true));
        EXPECT_TRUE(opensBy(false));
        for (const char* entry : {"PacketEditor1", "BandwidthMeter1", "PacketFilter1", "Demultiplexer1", "Remultiplexer1"})
            EXPECT_TRUE(Child<QAction>(entry)->isEnabled()) << entry;
        OnNextModal([](QWidget* modal) { modal->close(); });
        Child<QAction>("FileMerger1")->trigger();
    }
}

// The first activation gathers the system facts that the head of every analysis log names; the version
// and the elements that stand in for the preview filters are no longer empty.
TEST_F(WindowSession, TheLogHeadNamesTheVersionAndTheMediaElements)
{
    TForm1& form = MakeProgramWindow();
    form.show();
    form.FormActivate();
    const TSystemInformation& info = Commands->Media.SystemInformation;
    ASSERT_TRUE(uitest::WaitUntil([&] { return !info.DirectXVersion.isEmpty(); }, 20000));

    form.Hooks().DropFiles(form, {CopyCapture("mpeg2-mp2-576i.ts", "film.ts")});
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral(" V ") + ProgramVersionText() + QStringLiteral(" (Build "))) << qPrintable(log.left(600));
    EXPECT_FALSE(log.contains(QStringLiteral(" V  (Build ")));
    if (!info.PreviewFilterNames[0].isEmpty()) {
        EXPECT_TRUE(log.contains(QStringLiteral("Supported splitter filter found   : ") + info.PreviewFilterNames[0]))
            << qPrintable(log.left(600));
    }
}

// The teletext channel database of the data folder is read when the window is shown: a damaged one goes
// to the event log and the program goes on; a good one names the channel of a recording whose teletext
// headers it knows, in the group "Recording details".
TEST_F(WindowSession, TheTeletextChannelDatabaseNamesTheChannel)
{
    TForm1& form = MakeProgramWindow();
    const QString database = QDir(form.Folders.DataFolder).filePath(QStringLiteral("TTID.db"));
    {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray damaged = analysistest::DatabaseBytes(analysistest::RecordBytes({.Channel = "ARTE", .Provider = "ARTE-TNT"}));
        damaged.truncate(damaged.size() - 10);
        file.write(damaged);
    }
    form.show();
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_TRUE(Events[0].first.startsWith(QStringLiteral("TTID.db error! [Could not load]\r")));
    EXPECT_EQ(Events[0].second, EventIdTeletextDatabase);
    form.hide();

    // The French teletext beside MPEG-2 video: its headers read "565 ARTE-TNT Lun 23/09  21 32:41".
    const auto muxed = dir_ / "arte.ts";
    if (!testsupport::RunFfmpeg({"-i", testsupport::CorpusFile("mpeg2-mp2-576i.ts").string(), "-i",
                                 testsupport::CorpusFile("teletext-fr.ts").string(), "-map", "0:v", "-map", "0:a", "-map",
                                 "1:s", "-c", "copy", muxed.string()}))
        GTEST_SKIP() << "ffmpeg missing";
    {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(analysistest::DatabaseBytes(analysistest::RecordBytes({.Channel = "ARTE", .Provider = "ARTE-TNT"})));
    }
    WriteRegBool(SettingsKey, QString::fromLatin1(Setting::TeletextProcessing), true);
    WriteRegBool(SettingsKey, QString::fromLatin1(Setting::TeletextAnalysing), true);
    form.show();
    EXPECT_EQ(Events.size(), 1u);
    form.Hooks().DropFiles(form, {QString::fromStdString(muxed.string())});
    ASSERT_TRUE(Child<QPushButton>("sBitBtn1")->isEnabled());
    EXPECT_TRUE(Child<QGroupBox>("RecordingDetailGroupBox")->isVisibleTo(&form));
    EXPECT_EQ(Child<QLineEdit>("ChannelEdit")->text(), QStringLiteral("ARTE"));
    EXPECT_TRUE(LogText().contains(QStringLiteral("  Channel         : ARTE"))) << qPrintable(LogText());

    // The group's button opens the details of the recording.
    QString channel;
    OnNextModal([&](QWidget* w) {
        if (auto* edit = w->findChild<QLineEdit*>(QStringLiteral("SenderEdit")))
            channel = edit->text();
        w->close();
    });
    auto* details = Child<QToolButton>("sBitBtn10");
    ASSERT_TRUE(details->isVisible());
    details->click();
    EXPECT_EQ(channel, QStringLiteral("ARTE"));
}

// The analysis shows the video format it found in the video panel.
TEST_F(WindowSession, TheVideoPanelShowsTheFormat)
{
    TForm1& form = MakeProgramWindow();
    form.Hooks().DropFiles(form, {CopyCapture("h264-ac3-dvbsub-1080i.ts", "film.ts")});
    ASSERT_TRUE(Child<QPushButton>("sBitBtn1")->isEnabled());
    const QString format = Child<QLabel>("sLabel47")->text();
    EXPECT_TRUE(format.contains(QStringLiteral("1920 x 1088 (16:9)"))) << qPrintable(format);
    EXPECT_TRUE(format.contains(QStringLiteral("25 FPS interlaced"))) << qPrintable(format);
}

// A recording that starts with a long run of filler packets keeps the window in the filler search for a
// while; the person presses Escape there. The analysis stops at once, goes on with no further pass, says
// so, and leaves the recording unanalysed.
TEST_F(WindowSession, EscapeDuringTheFillerSearchEndsTheAnalysis)
{
    TForm1& form = MakeProgramWindow();
    form.show();
    {
        std::ofstream out(dir_ / "padded.ts", std::ios::binary);
        std::array<char, 188> filler{};
        filler.fill('\xff');
        filler[0] = 0x47;
        filler[1] = 0x1f;
        filler[2] = '\xff';
        filler[3] = 0x10;
        for (int i = 0; i < 60'000; ++i)
            out.write(filler.data(), filler.size());
        std::ifstream capture(testsupport::CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts"), std::ios::binary);
        out << capture.rdbuf();
    }
    auto* progress = Child<QLabel>("ProgressLabel");
    ASSERT_NE(progress, nullptr);
    bool pressed = false, cancelShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (pressed || progress->text() != QLatin1String("Searching for filler data"))
            return;
        pressed = true;
        cancelShown = Child<QPushButton>("CancelBtn")->isVisible();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &escape);
    });
    watch.start(0);
    form.Hooks().DropFiles(form, {Path("padded.ts")});
    watch.stop();
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(cancelShown);
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Analysis aborted by the user"))) << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("Scanning for PIDs"))) << qPrintable(log);
    EXPECT_FALSE(Child<QPushButton>("sBitBtn5")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("CancelBtn")->isVisible());
}
