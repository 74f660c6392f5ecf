/*
 * Drives the tool menu commands of the main window against real files in the test's directory and
 * compares the files they write. A command opens its dialogs in nested event loops, so triggering
 * it blocks until they are closed. Each test therefore arms timer-based handlers first, one per
 * expected dialog, and triggers the command afterwards. A handler that causes a further dialog
 * arms the handler for it before clicking or accepting. Results travel out through captured locals
 * and through files, which are checked once the command has returned.
 */
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/InspectCommands.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"
#include "mainwindow/ui/ToolCommands.h"
#include "tools/ui/BandwidthForm.h"
#include "tools/ui/FilterForm.h"
#include "tools/ui/PacketEditorForm.h"
#include "tools/ui/QvBandwidthDiagram.h"
#include "tools/ui/TSHexEditor.h"
#include "tools/ui/RawCutterForm.h"

#include "shell/ui/Form2.h"
#include "shell/ui/UiTestApp.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

// Counts packets by PID, the 13 bits made of the low 5 bits of byte 1 and the whole of byte 2.
// Bytes 0x50 0x01 give (0x10 << 8) | 0x01 = 0x1001. The data must start on a packet boundary; a
// tail shorter than 188 bytes is not counted.
std::map<int, int64_t> PacketsPerPid(const Bytes& File)
{
    std::map<int, int64_t> counts;
    for (size_t i = 0; i + 188 <= File.size(); i += 188)
        ++counts[((File[i + 1] & 0x1F) << 8) | File[i + 2]];
    return counts;
}

// Returns the PCR of the first packet that carries one, in 27 MHz ticks, or -1 when none does. 0
// is a valid PCR, so callers must test for a negative value and not for zero.
int64_t FirstPcr(const Bytes& File)
{
    for (size_t i = 0; i + 188 <= File.size(); i += 188)
        if (const int64_t pcr = testsupport::PacketPcr(File.data() + i); pcr >= 0)
            return pcr;
    return -1;
}

} // namespace

class ToolCommandsTest : public MainWindowFixture {
protected:
    TOpenCommands open_;
    TAnalysisCommands analysis_;
    TToolCommands tools_;
    TInspectCommands inspect_;

    TForm1& MakeWithTools()
    {
        // The open commands are installed first because the other three are handed open_, and the
        // tools also take analysis_. The window is made last, from the hooks the four have filled.
        TMainWindowHooks hooks;
        open_.Install(hooks);
        analysis_.Install(hooks, open_);
        tools_.Install(hooks, open_, analysis_);
        inspect_.Install(hooks, open_);
        return Make("ENG", hooks);
    }
    QString CopyCapture(const char* Capture, const std::string& Name)
    {
        fs::copy_file(testsupport::CorpusFile(Capture), dir_ / Name);
        return Path(Name);
    }
    // Runs Action on the next modal window that is a Kind (class name) or has that object name.
    static void OnModal(const char* Kind, std::function<void(QWidget*)> Action)
    {
        // The timer has no parent and deletes itself once it has matched, so it keeps polling
        // across other windows until its own appears. Several polls can wait at once as long as
        // their kinds differ. Kind is kept as a pointer and not copied, so it must outlive the
        // poll; the callers pass string literals.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, Kind, Action] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || (!modal->inherits(Kind) && modal->objectName() != QLatin1String(Kind)))
                return;
            // Stopped before Action runs: Action may open another dialog, whose nested event loop
            // would otherwise fire this same timer again.
            poll->stop();
            poll->deleteLater();
            Action(modal);
        });
        poll->start(10);
    }
    // Answers the next file dialog of that name with File.
    static void AnswerFileDialog(const char* Name, const QString& File, std::function<void()> Then = {})
    {
        OnModal(Name, [File, Then](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // Then runs while the dialog is still open, so that handlers for the windows that
            // follow are armed before accepting lets the command go on.
            if (Then)
                Then();
            dialog->selectFile(File);
            // QFileDialog declares accept() protected while QDialog has it public. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        });
    }
    // Text is written when the box appears, so the string behind it must live until then. The box
    // is matched by class, so two boxes in a row need the second call made from inside the first
    // one's handler, or either poll could take the first box.
    static void AnswerMessage(QMessageBox::StandardButton Button, QString* Text = nullptr)
    {
        OnModal("QMessageBox", [Button, Text](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (Text)
                *Text = box->text();
            QAbstractButton* button = box->button(Button);
            EXPECT_NE(button, nullptr) << box->text().toStdString();
            (button ? button : box->buttons().first())->click();
        });
    }
};

TEST_F(ToolCommandsTest, TheToolsMenuOffersTheTools)
{
    TForm1& form = MakeWithTools();
    for (const char* name : {"RawCutter1", "PacketFilter1"})
        EXPECT_TRUE(Child<QAction>(name)->isEnabled()) << name;
    // The PCR rebuilder's entry is hidden; the analysis reaches it.
    EXPECT_TRUE(form.Hooks().PCRRebuilder1Click);
    EXPECT_TRUE(Child<QMenu>("Internal1")->isEnabled());
    EXPECT_EQ(Child<QAction>("InternalTool1")->text(), QStringLiteral("TS Packet Protocoll"));
    EXPECT_EQ(Child<QAction>("InternalTool7")->text(), QStringLiteral("TS Low Level Structur Fix"));
    EXPECT_EQ(Child<QAction>("PacketEditor1")->text(), QStringLiteral("TS Packet Editor"));
    EXPECT_EQ(Child<QAction>("BandwidthMeter1")->text(), QStringLiteral("TS Bandwidth-Meter"));
    EXPECT_EQ(Child<QAction>("PacketFilter1")->text(), QStringLiteral("TS Packet Filter"));
    // Ends the window inside the test body, while the command objects its hooks were installed
    // from still exist.
    Form.reset();
}

TEST_F(ToolCommandsTest, TheRawCutterCopiesTheChosenPackets)
{
    MakeWithTools();
    const QString source = CopyCapture("mpeg2-mp2-576i.ts", "rec.ts");
    AnswerFileDialog("OpenDialog1", source);
    OnModal("RawCutterForm", [this](QWidget* modal) {
        auto* window = static_cast<TRawCutterForm*>(modal);
        // The cutter starts with the whole file selected, and its numbers count from 0: a file of
        // 18,800 bytes holds 100 packets, so the field would read 99.
        EXPECT_EQ(window->ToEdit()->text(), QString::number(fs::file_size(dir_ / "rec.ts") / 188 - 1));
        window->FromEdit()->setText(QStringLiteral("100"));
        window->ToEdit()->setText(QStringLiteral("199"));
        // Armed before the click, because OK opens the save dialog and does not return until that
        // is answered.
        AnswerFileDialog("sSaveDialog2", Path("cut.ts"));
        window->OkButton()->click();
    });
    QString notice;
    AnswerMessage(QMessageBox::Ok, &notice);
    Child<QAction>("RawCutter1")->trigger();
    // dd makes the reference copy independently of the program. The range 100 to 199 includes both
    // ends, which is 100 packets: skip=100 passes over 18,800 bytes and count=100 copies the next
    // 18,800.
    ASSERT_TRUE(testsupport::RunProgram({"dd", "if=" + (dir_ / "rec.ts").string(), "of=" + (dir_ / "dd.ts").string(), "bs=188",
                                         "skip=100", "count=100", "status=none"}));
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "cut.ts"), testsupport::ReadFileBytes(dir_ / "dd.ts"));
    EXPECT_EQ(notice, QStringLiteral("Raw packet copy finished:\ncut.ts holds 100 packets."));
    Form.reset();
}

// A name typed into the open dialog shows the completion list; the dialog is gone with it before the
// cutter's window opens, so that no list floats over the cutter and takes its next click.
TEST_F(ToolCommandsTest, TheRawCutterOpenDialogLeavesNoCompletionListBehind)
{
    MakeWithTools();
    const QString source = CopyCapture("mpeg2-mp2-576i.ts", "recording.ts");
    bool listShown = false;
    OnModal("OpenDialog1", [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            edit->setFocus();
            // Leaves the last 8 characters untyped, so the name stops at "reco" of "recording.ts"
            // and the completer still has something to offer. Key events are sent because
            // setText() does not start completion as typing does.
            for (const QChar c : source.left(source.size() - 8)) {
                QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(edit, &key);
            }
            listShown = uitest::WaitUntil([edit] { return edit->completer() && edit->completer()->popup()->isVisible(); }, 5000);
            // The full name replaces the typed part while the list may still be open, and Return
            // then goes to the edit itself. This is the moment at which a list could be left
            // behind.
            edit->setText(source);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(edit, &enter);
        }
        // Whatever the typing did, the dialog ends with the file chosen.
        if (dialog && dialog->isVisible()) {
            dialog->selectFile(source);
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    // Null is also what the passing case stores, so this alone would pass if the cutter had not
    // opened. cutterShown tells the two cases apart and is asserted first.
    QWidget* popupOverCutter = nullptr;
    bool cutterShown = false;
    OnModal("RawCutterForm", [&](QWidget* modal) {
        cutterShown = true;
        popupOverCutter = QApplication::activePopupWidget();
        static_cast<QDialog*>(modal)->reject();
    });
    Child<QAction>("RawCutter1")->trigger();
    ASSERT_TRUE(listShown) << "the completion list never showed";
    ASSERT_TRUE(cutterShown);
    EXPECT_EQ(popupOverCutter, nullptr);
    Form.reset();
}

// The progress window of a raw cut offers Cancel; it asks first, and Yes keeps the whole packets copied so
// far under the name chosen, and says that the file is only a part.
TEST_F(ToolCommandsTest, TheRawCutterCancelsFromItsProgressWindowAndKeepsTheCopy)
{
    TForm1& form = MakeWithTools();
    // More than one 10,000,000-byte block.
    const Bytes capture = testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts"));
    // Thirteen copies give the cut enough work for Cancel to arrive in the middle of it.
    Bytes bytes;
    for (int i = 0; i < 13; ++i)
        bytes.insert(bytes.end(), capture.begin(), capture.end());
    testsupport::WriteFileBytes(dir_ / "rec.ts", bytes);
    AnswerFileDialog("OpenDialog1", Path("rec.ts"));
    OnModal("RawCutterForm", [this](QWidget* modal) {
        AnswerFileDialog("sSaveDialog2", Path("cut.ts"));
        static_cast<TRawCutterForm*>(modal)->OkButton()->click();
    });
    bool cancelShown = false;
    // Looks for the progress window every millisecond, since the cancel has to land while the copy
    // is still running. If it came too late, the output would be as long as the source and the
    // size check below would fail.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (TForm2* progress = form.ProgressWindow(); progress && progress->CancelButtonShown()) {
            cancelShown = true;
            // Stopped before the click, which brings up the question in a nested event loop where
            // this timer would fire again.
            cancel.stop();
            progress->sBitBtn1Click();
        }
    });
    cancel.start(1);
    QString question, notice;
    OnModal("QMessageBox", [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        question = box->text();
        // The question and the closing notice are both message boxes, so the handler for the
        // notice is armed only here, with the question already taken, and before Yes lets the
        // command continue.
        AnswerMessage(QMessageBox::Ok, &notice);
        box->button(QMessageBox::Yes)->click();
    });
    Child<QAction>("RawCutter1")->trigger();
    EXPECT_TRUE(cancelShown);
    EXPECT_EQ(question, QStringLiteral("Do you want to abort the process?"));
    const Bytes cut = testsupport::ReadFileBytes(dir_ / "cut.ts");
    // The cut must end on a packet boundary, and the count in the notice must match the file:
    // 1,880 bytes would have to be announced as 10 packets.
    EXPECT_EQ(cut.size() % 188, 0u);
    EXPECT_EQ(notice, QStringLiteral("Process aborted!\ncut.ts holds only the first %1 packets of the range.").arg(cut.size() / 188));
    EXPECT_GT(cut.size(), 0u);
    EXPECT_LT(cut.size(), bytes.size());
    // The source range starts at packet 0, so the partial copy must equal the same number of
    // leading bytes of the source, with no gap or repeat.
    EXPECT_EQ(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut.size())));
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "rec.ts"), bytes);
    Form.reset();
}

TEST_F(ToolCommandsTest, ThePacketFilterLeavesOutTheCheckedPid)
{
    MakeWithTools();
    const QString source = CopyCapture("mpeg2-mp2-576i.ts", "rec.ts");
    AnswerFileDialog("OpenDialog2", source);
    OnModal("FilterForm", [this](QWidget* modal) {
        auto* window = static_cast<TFilterForm*>(modal);
        // A checked entry is a PID to leave out. Exactly one row may start with $1001; otherwise
        // the assertion leaves this handler before anything is checked.
        const QList<QListWidgetItem*> audio = window->CheckListBox()->findItems(QStringLiteral("$1001"), Qt::MatchStartsWith);
        ASSERT_EQ(audio.size(), 1);
        audio[0]->setCheckState(Qt::Checked);
        // A name typed without extension gets ".ts".
        AnswerFileDialog("sSaveDialog2", Path("rec_filtered"));
        window->accept();
    });
    Child<QAction>("PacketFilter1")->trigger();
    std::map<int, int64_t> in = PacketsPerPid(testsupport::ReadFileBytes(dir_ / "rec.ts"));
    const std::map<int, int64_t> out = PacketsPerPid(testsupport::ReadFileBytes(dir_ / "rec_filtered.ts"));
    // The PID is erased and not set to 0, because a PID without packets has no entry in the other
    // map. Comparing the maps then shows that the other PIDs kept their packet counts.
    in.erase(0x1001);
    EXPECT_EQ(out, in);
    // The filter finds the PIDs of its file for its own list; the main window's list must stay
    // empty.
    EXPECT_TRUE(Form->State.FoundPids.IsEmpty());
    Form.reset();
}

TEST_F(ToolCommandsTest, TheInternalToolsWriteTheirDumpsAndRepairs)
{
    TForm1& form = MakeWithTools();
    // The log window has to exist before the commands run, since its last line and its visibility
    // are checked below.
    form.CreateLogWindow();
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    AnswerFileDialog("OpenDialog2", source);
    Child<QAction>("InternalTool1")->trigger();
    EXPECT_TRUE(fs::exists(dir_ / "rec_protocoll.txt"));

    // A handler answers one dialog and is then gone, so each command needs its open dialog
    // answered anew.
    AnswerFileDialog("OpenDialog2", source);
    Child<QAction>("InternalTool5")->trigger();
    EXPECT_EQ(form.State.Host().Log().Lines().back(), QStringLiteral("Packet size: 188"));
    EXPECT_TRUE(form.LogWindow()->isVisible());

    // The low-level repair with the sync byte of the input box.
    Bytes minerva = testsupport::ReadFileBytes(dir_ / "rec.ts");
    // Overwrites the first byte of each packet, the sync byte 0x47, with 0x74. The other bytes
    // stay as they are, so a correct repair gives back rec.ts exactly.
    for (size_t i = 0; i < minerva.size(); i += 188)
        minerva[i] = 0x74;
    testsupport::WriteFileBytes(dir_ / "minerva.ts", minerva);
    // Three dialogs follow one another here: open, input box, save. Each handler arms the next one
    // before it accepts its own.
    AnswerFileDialog("OpenDialog2", Path("minerva.ts"), [this] {
        OnModal("InputBox", [this](QWidget* modal) {
            auto* box = static_cast<QInputDialog*>(modal);
            EXPECT_EQ(box->textValue(), QStringLiteral("$47"));
            // 71 is 0x47 in decimal, while the box offers the same value in hex as $47. The
            // comparison with rec.ts below thus also shows that a number without $ is read as
            // decimal.
            box->setTextValue(QStringLiteral("71"));
            AnswerFileDialog("sSaveDialog2", Path("minerva_lowLevelFixed.ts"));
            box->accept();
        });
    });
    Child<QAction>("InternalTool7")->trigger();
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "minerva_lowLevelFixed.ts"), testsupport::ReadFileBytes(dir_ / "rec.ts"));
    EXPECT_TRUE(fs::exists(dir_ / "minerva_lowLevelFixed.log"));
    Form.reset();
}

// Opening a Minerva recording asks for the repair; 7.5 s later the repaired copy is written and opened.
TEST_F(ToolCommandsTest, AMinervaRecordingIsRepairedAndOpened)
{
    TForm1& form = MakeWithTools();
    // Longer than the reader's search for a first packet (a shorter file counts as starting at byte 0).
    Bytes original = testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts"));
    // Appends null packets (PID 0x1FFF). The continuity counter has 4 bits, so i & 15 runs from 0
    // to 15 and starts again: packet 16 carries 0.
    for (int i = 0; i < 260; ++i) {
        const Bytes null = testsupport::MakePacket({.pid = 0x1FFF, .cc = i & 15});
        original.insert(original.end(), null.begin(), null.end());
    }
    ASSERT_GT(original.size(), 10'000u * 188u);
    // The unchanged bytes are kept as the expected result of the repair.
    Bytes minerva = original;
    for (size_t i = 0; i < minerva.size(); i += 188)
        minerva[i] = 0x74;
    testsupport::WriteFileBytes(dir_ / "minerva.ts", minerva);
    QString question;
    // Armed first, because opening the file shows the question before the call returns.
    AnswerMessage(QMessageBox::Yes, &question);
    form.Hooks().OpenHistoryFile(form, Path("minerva.ts"));
    EXPECT_EQ(question, QStringLiteral("Incompatible Minerva transport stream format detected!\nDo you want to start the Minerva fix previously?"));
    EXPECT_TRUE(form.TimerEnabled(QStringLiteral("StartLowLevelTimer")));

    // The timer's step, without its wait.
    AnswerFileDialog("sSaveDialog2", Path("minerva_MinervaFixed.ts"));
    form.Hooks().StartLowLevelTimerTimer(form);
    EXPECT_FALSE(form.TimerEnabled(QStringLiteral("StartLowLevelTimer")));
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "minerva_MinervaFixed.ts"), original);
    EXPECT_EQ(ReadRegString(LastKey, QStringLiteral("Last_Filename")), Path("minerva_MinervaFixed.ts"));
    // Reopened: the repaired copy is the analysed recording.
    ASSERT_TRUE(uitest::WaitUntil([&] { return Child<QPushButton>("sBitBtn1")->isEnabled(); }, 20000));
    EXPECT_EQ(form.State.OpenDialogFileName, Path("minerva_MinervaFixed.ts"));
    Form.reset();
}

// A Minerva copy of every capture, opened by File > Open, is offered the repair, also where the copy is
// shorter than the reader's search for a first packet or its bytes happen to hold a run of 0x47 at packet
// spacing, instead of failing for want of PIDs.
TEST_F(ToolCommandsTest, AMinervaCopyOfEveryCaptureOpenedFromTheMenuIsOfferedTheRepair)
{
    TForm1& form = MakeWithTools();
    for (const char* capture : {"mpeg2-mp2-576i.ts", "h264-mp2-1080p.ts", "h264-ac3-dvbsub-1080i.ts", "h264-eac3-dvbsub-1080i.ts",
                                "h264-eac3-dvbsub-1080i-scrambled.ts", "teletext-fr.ts", "dvbt-damaged-mp2-eit.ts"}) {
        SCOPED_TRACE(capture);
        Bytes minerva = testsupport::ReadFileBytes(testsupport::CorpusFile(capture));
        for (size_t i = 0; i < minerva.size(); i += 188)
            minerva[i] = 0x74;
        // Each round overwrites the same file, so the question has to come from the new content
        // and not from a new name.
        testsupport::WriteFileBytes(dir_ / "minerva.ts", minerva);
        // Matched by class here, not by object name as in the tool commands' dialogs.
        OnModal("QFileDialog", [this](QWidget* modal) {
            modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(Path("minerva.ts"));
            static_cast<QDialog*>(modal)->accept();
        });
        QString question;
        AnswerMessage(QMessageBox::Yes, &question);
        Child<QAction>("Open2")->trigger();
        EXPECT_EQ(question, QStringLiteral("Incompatible Minerva transport stream format detected!\nDo you want to start the Minerva fix previously?"));
        EXPECT_TRUE(form.TimerEnabled(QStringLiteral("StartLowLevelTimer")));
        EXPECT_FALSE(form.State.Host().Log().Text().contains(QStringLiteral("No PIDs found"))) << form.State.Host().Log().Text().toStdString();
        // Asking alone must not touch the recording, even after the answer Yes.
        EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "minerva.ts"), minerva);
        // The repair itself is the test above's.
        form.CancelOneShot(QStringLiteral("StartLowLevelTimer"));
    }
    Form.reset();
}

// A recording whose PCR runs a minute ahead of its video: the analysis offers to realign it, and the
// rebuilt copy has its PCR back beside the PTS.
TEST_F(ToolCommandsTest, APcrOutOfRangeIsRealignedByTheRebuilder)
{
    TForm1& form = MakeWithTools();
    Bytes file = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-mp2-1080p.ts"));
    // The PCR counts at 27 MHz, so one minute is 60 * 27,000,000 = 1,620,000,000 ticks.
    const int64_t shift = 60LL * 27'000'000;
    for (size_t i = 0; i + 188 <= file.size(); i += 188) {
        const int64_t pcr = testsupport::PacketPcr(file.data() + i);
        if (pcr < 0)
            continue;
        // The packet is copied out, changed and copied back over the same 188 bytes. Only the PCR
        // moves; the PTS values stay, and that creates the gap the analysis has to notice.
        Bytes packet(file.begin() + static_cast<long>(i), file.begin() + static_cast<long>(i) + 188);
        testsupport::SetPacketPcr(packet, pcr + shift);
        std::copy(packet.begin(), packet.end(), file.begin() + static_cast<long>(i));
    }
    testsupport::WriteFileBytes(dir_ / "ahead.ts", file);
    QString question;
    AnswerMessage(QMessageBox::Yes, &question);
    OnModal("sSaveDialog2", [this](QWidget* modal) {
        // Armed only now, since the earlier question is a message box too and this No could
        // otherwise be given to it.
        AnswerMessage(QMessageBox::No);
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // A name typed without extension gets ".ts".
        dialog->selectFile(Path("ahead_PCRFixed"));
        static_cast<QDialog*>(dialog)->accept();
    });
    form.Hooks().OpenHistoryFile(form, Path("ahead.ts"));
    EXPECT_TRUE(question.startsWith(QStringLiteral("PCR out of range."))) << question.toStdString();
    // The copy's PCR is back within a second of where the recording had it.
    const int64_t before = FirstPcr(testsupport::ReadFileBytes(testsupport::CorpusFile("h264-mp2-1080p.ts")));
    const int64_t after = FirstPcr(testsupport::ReadFileBytes(dir_ / "ahead_PCRFixed.ts"));
    ASSERT_GE(before, 0);
    // One second is 27,000,000 ticks. A copy left unrepaired would be off by 1,620,000,000 and
    // fail clearly.
    EXPECT_LT(std::abs(after - before), 27'000'000) << before << " " << after;
    // Equal sizes show that the rebuild neither added nor dropped packets.
    EXPECT_EQ(fs::file_size(dir_ / "ahead_PCRFixed.ts"), fs::file_size(dir_ / "ahead.ts"));
    Form.reset();
}

TEST_F(ToolCommandsTest, ThePacketEditorWritesBackTheChangedPidBytes)
{
    MakeWithTools();
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    const Bytes before = testsupport::ReadFileBytes(dir_ / "rec.ts");
    AnswerFileDialog("OpenDialog2", source);
    bool shown = false;
    OnModal("PacketEditorForm", [&shown](QWidget* modal) {
        auto* editor = static_cast<TPacketEditorForm*>(modal);
        shown = true;
        editor->EnterPacketNumber(QStringLiteral("31"));
        EXPECT_EQ(editor->Reader().PacketIndex(), 31);
        TTSHexEditor& grid = editor->Grid();
        // Starts at byte 1, just after the sync byte. Each typed character is one hex digit, so
        // 0020 fills bytes 1 and 2 with 0x00 and 0x20.
        grid.SetSelStart(1);
        for (const QChar c : QStringLiteral("0020")) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&grid, &key);
        }
        auto* write = editor->findChild<QPushButton*>(QStringLiteral("WriteButton"));
        EXPECT_TRUE(uitest::WaitUntil([write] { return write->isEnabled(); }));
        // Writing asks for confirmation, so the answer is armed before the click.
        AnswerMessage(QMessageBox::Yes);
        write->click();
        uitest::SaveShot(editor->grab().toImage(), QStringLiteral("packet-editor-window.png"));
        editor->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    });
    Child<QAction>("PacketEditor1")->trigger();
    ASSERT_TRUE(shown);
    const Bytes after = testsupport::ReadFileBytes(dir_ / "rec.ts");
    ASSERT_EQ(after.size(), before.size());
    std::vector<size_t> differing;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i])
            differing.push_back(i);
    // Packet 31 starts at byte 31 * 188 = 5828, so its PID lies in bytes 5829 and 5830.
    const size_t pid = 31 * 188 + 1;
    // Only bytes whose value changed differ: the PID becomes $0020, the flags of byte 1 stay cleared.
    for (const size_t at : differing)
        EXPECT_TRUE(at == pid || at == pid + 1) << at;
    // The loop above passes when nothing differs at all; this makes sure something was written.
    EXPECT_FALSE(differing.empty());
    EXPECT_EQ(((after[pid] & 0x1F) << 8) | after[pid + 1], 0x0020);
}

TEST_F(ToolCommandsTest, APacketListOpensTheEditorOnItsFirstEntry)
{
    TForm1& form = MakeWithTools();
    const QString source = CopyCapture("mpeg2-mp2-576i.ts", "rec.ts");
    const QString list = Path("rec.packetlist");
    {
        // The block closes the stream, and so flushes the list to disk, before the editor opens
        // it. The first line names the recording; the entries follow as $2A in hex, which is 42,
        // and 7 in decimal.
        std::ofstream out(list.toStdString());
        out << source.toStdString() << "\n$2A\n7\n";
    }
    int64_t first = -1;
    QString number;
    OnModal("PacketEditorForm", [&](QWidget* modal) {
        auto* editor = static_cast<TPacketEditorForm*>(modal);
        first = editor->Reader().PacketIndex();
        number = editor->PacketNumberText();
        editor->NextClick();
        // Next goes to the following entry of the list, not to the following packet, which would
        // be 43.
        EXPECT_EQ(editor->Reader().PacketIndex(), 7);
        editor->done(1);
    });
    // The window's open path, as File > Open and the recent files take it.
    open_.OpenFile(form, list);
    EXPECT_EQ(first, 0x2A);
    EXPECT_EQ(number, QStringLiteral("$0000002A"));
}

TEST_F(ToolCommandsTest, TheBandwidthMeterDrawsTheVideoBitrate)
{
    MakeWithTools();
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    AnswerFileDialog("OpenDialog_Converter", source);
    size_t entries = 0;
    // Does not use OnModal, which would act as soon as the window is visible. Here the handler
    // must also wait until the OK button is enabled before it reads the diagram.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &entries] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = dynamic_cast<TBandwidthForm*>(w);
            if (!window || !window->isVisible() || !window->OkButton().isEnabled())
                continue;
            poll->stop();
            poll->deleteLater();
            // Read before OK is clicked, while the window and its diagram are still there. The
            // check after trigger() sees only this copy.
            entries = window->Diagram().Entries().size();
            uitest::SaveShot(window->grab().toImage(), QStringLiteral("bandwidth-window.png"));
            window->OkButton().click();
            return;
        }
    });
    poll->start(10);
    Child<QAction>("BandwidthMeter1")->trigger();
    EXPECT_GT(entries, 0u);
}
