/*
 * Runs recordings through opening, analysis, the two repair dialogs and a full fix, then checks
 * the written file instead of the dialogs' own word. Open installs the commands, makes the window
 * and drops the recording; a test then works a dialog, and Fix presses the save button with the
 * file name supplied by a callback. The choices made in a dialog have to reach the fix run, so the
 * dialogs come before Fix. The output is judged by counting packets per PID and, for the remap, by
 * what ffprobe reads from it.
 */
#include "mainwindow/ui/PatchCommands.h"

#include "repair/FixCheckRun.h"
#include "repair/ui/PatchForm.h"
#include "repair/ui/TrashForm.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Must be a PID the corpus recording does not list in its PMT. The dialog shows it as "$0500", the
// text the test searches for.
constexpr int ExtraPid = 0x0500;

// Packets per PID of a file of 188-byte packets.
std::map<int, int> PidPacketCounts(const std::filesystem::path& File)
{
    const testsupport::Bytes bytes = testsupport::ReadFileBytes(File);
    std::map<int, int> count;
    // Stops before an incomplete last packet. The PID is the low five bits of the second byte
    // followed by the third: 0x43 0xF2 gives 0x3F2. A packet without the sync byte is skipped, but
    // the step stays at 188, so a shifted file is not brought back into step.
    for (size_t i = 0; i + 188 <= bytes.size(); i += 188)
        if (bytes[i] == 0x47)
            ++count[((bytes[i + 1] & 0x1F) << 8) | bytes[i + 2]];
    return count;
}

// Report receives ffprobe's output and is read back as one string. When the program fails the
// result is empty, so a search in it finds nothing and the test fails.
std::string ProbeReport(const std::filesystem::path& File, const std::filesystem::path& Report)
{
    if (!testsupport::RunProgramToFile({"ffprobe", "-v", "quiet", "-show_entries", "program=program_id,pcr_pid",
                                        "-show_entries", "stream=id,codec_name", "-of", "compact", File.string()},
                                       Report))
        return {};
    std::ifstream in(Report);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

class PatchCommandsTest : public MainWindowFixture {
protected:
    // The order of installing follows the dependencies: the analysis needs the open commands, the
    // patch commands need the analysis, and the window takes the finished hooks. The tests look at
    // the buttons right after this returns, without waiting.
    TForm1& Open(const std::filesystem::path& Recording)
    {
        open.Install(hooks);
        analysis.Install(hooks, open);
        patch.Install(hooks, analysis);
        TForm1& form = Make("ENG", hooks);
        form.Hooks().DropFiles(form, {QString::fromStdString(Recording.string())});
        return form;
    }
    // Presses "Save new file" with Output as the chosen name.
    void Fix(TForm1& Form, const std::filesystem::path& Output)
    {
        // The callbacks have to be in place before the click that starts the run. Output is
        // captured by copy, since the run may keep the callback longer than this call lasts.
        TFixCheckRun& run = analysis.FixRun(Form);
        run.OnSelectOutputFile = [Output](TFixCheckRun&, QString& Name) {
            Name = QString::fromStdString(Output.string());
            return true;
        };
        run.OnPlaySound = [](TFixCheckRun&, const QString&) {};
        run.OnShowFinalOverview = nullptr;  // the result window has tests of its own
        Child<QPushButton>("sBitBtn1")->click();
    }

    // Members rather than locals, so they outlive the window, which is gone at the latest in
    // TearDown.
    TOpenCommands open;
    TAnalysisCommands analysis;
    TPatchCommands patch;
    TMainWindowHooks hooks;
};

// A capture with a stream the PMT does not list: ticked in "Preserve streams", its packets are in the
// output of the fix run; the tick is still there when the dialog opens again.
TEST_F(PatchCommandsTest, TickedStreamIsKeptByTheFixRun)
{
    const auto source = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-ac3-dvbsub-1080i.ts"));
    testsupport::Bytes file;
    int cc = 0;
    for (size_t i = 0; i + 188 <= source.size(); i += 188) {
        file.insert(file.end(), source.begin() + static_cast<std::ptrdiff_t>(i), source.begin() + static_cast<std::ptrdiff_t>(i + 188));
        // Adds a packet after packets 20, 60, 100 and so on, one in 40. The continuity counter has
        // four bits and goes from 15 back to 0, so the added stream has no gaps of its own.
        if ((i / 188) % 40 == 20) {
            const testsupport::Bytes extra = testsupport::MakePacket({.pid = ExtraPid, .cc = cc, .fill = 0x5A});
            cc = (cc + 1) % 16;
            file.insert(file.end(), extra.begin(), extra.end());
        }
    }
    testsupport::WriteFileBytes(dir_ / "film.ts", file);
    TForm1& form = Open(dir_ / "film.ts");
    auto* preserve = Child<QPushButton>("sBitBtn2");
    ASSERT_TRUE(preserve->isEnabled());

    QString title;
    QStringList lines;
    OnNextModal([&](QWidget* modal) {
        auto* trash = dynamic_cast<TTrashForm*>(modal);
        ASSERT_NE(trash, nullptr);
        title = trash->windowTitle();
        QListWidget* list = trash->CheckListBox();
        for (int i = 0; i < list->count(); ++i) {
            lines << list->item(i)->text();
            // Ticks just the added stream; its line is found by the PID at the start, whatever the
            // text behind it says.
            if (list->item(i)->text().startsWith(QStringLiteral("$0500: ")))
                list->item(i)->setCheckState(Qt::Checked);
        }
        trash->accept();
    });
    preserve->click();
    EXPECT_EQ(title, QStringLiteral("Preserve streams"));
    ASSERT_EQ(lines.filter(QStringLiteral("$0500: ")).size(), 1) << lines.join(QLatin1Char('|')).toStdString();

    // Nothing is ticked the second time: the tick must come from what the first dialog left
    // behind. Accepting again keeps the choice for the fix below.
    bool stillTicked = false;
    OnNextModal([&](QWidget* modal) {
        auto* trash = dynamic_cast<TTrashForm*>(modal);
        ASSERT_NE(trash, nullptr);
        stillTicked = trash->TickedLines().filter(QStringLiteral("$0500: ")).size() == 1;
        trash->accept();
    });
    preserve->click();
    EXPECT_TRUE(stillTicked);

    Fix(form, dir_ / "fixed.ts");
    ASSERT_TRUE(std::filesystem::exists(dir_ / "fixed.ts"));
    const std::map<int, int> packets = PidPacketCounts(dir_ / "fixed.ts");
    // The count is asked first because at() throws for a missing PID; a stream that was lost
    // counts as 0 and fails the check. The second check makes sure that the main stream came
    // through as well.
    EXPECT_GT(packets.count(ExtraPid) ? packets.at(ExtraPid) : 0, 100);
    EXPECT_GT(packets.count(0x3F2) ? packets.at(0x3F2) : 0, 8000);
    Form.reset();
}

// The patch dialog moves the video (which carries the clock) to PID $0200 and gives the programme a new
// number: the output's PMT and packets carry both, the old PID is gone.
TEST_F(PatchCommandsTest, RemapFromThePatchDialogShowsInTheOutput)
{
    std::filesystem::copy_file(testsupport::CorpusFile("h264-ac3-dvbsub-1080i.ts"), dir_ / "film.ts");
    TForm1& form = Open(dir_ / "film.ts");
    auto* patchButton = Child<QPushButton>("sBitBtn3");
    ASSERT_TRUE(patchButton->isEnabled());

    QString expertText;
    bool rowFound = false;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = dynamic_cast<TPatchForm*>(modal);
        ASSERT_NE(dialog, nullptr);
        expertText = dialog->findChild<QLabel*>(QStringLiteral("sLabelFX2"))->text();
        // The field takes hexadecimal with a dollar sign: $0022 is 34, the number ffprobe reports
        // below.
        dialog->findChild<QLineEdit*>(QStringLiteral("sEdit2"))->setText(QStringLiteral("$0022"));
        QTableWidget* pids = dialog->ValueListEditor1;
        for (int row = 0; row < pids->rowCount(); ++row)
            if (pids->item(row, 0)->text() == QLatin1String("$03F2")) {
                // Column 0 holds the present PID and column 1 the new one, so the row is found by
                // the first and changed in the second.
                pids->item(row, 1)->setText(QStringLiteral("$0200"));
                rowFound = true;
            }
        dialog->accept();
    });
    patchButton->click();
    EXPECT_EQ(expertText, QStringLiteral("Experimental expert funktion!"));
    ASSERT_TRUE(rowFound);
    // Accepting the dialog already puts the number into State, before the fix runs.
    EXPECT_EQ(form.State.NewProgramNumber, 0x22);

    Fix(form, dir_ / "fixed.ts");
    ASSERT_TRUE(std::filesystem::exists(dir_ / "fixed.ts"));
    const std::map<int, int> packets = PidPacketCounts(dir_ / "fixed.ts");
    EXPECT_EQ(packets.count(0x3F2), 0u);
    EXPECT_GT(packets.count(0x200) ? packets.at(0x200) : 0, 8000);
    const std::string probe = ProbeReport(dir_ / "fixed.ts", dir_ / "probe.txt");
    // ffprobe prints these two in decimal: 0x22 is 34 and 0x200 is 512. The clock PID must move
    // along with the video, or the programme would point to a PID that no longer exists.
    EXPECT_NE(probe.find("program_id=34|pcr_pid=512"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=h264|id=0x200"), std::string::npos) << probe;
    Form.reset();
}
