#include "mainwindow/ui/BatchCommands.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"

#include "repair/BatchList.h"
#include "repair/ui/BatchForm.h"
#include "shell/ui/UiTestApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <filesystem>

class BatchCommandsTest : public MainWindowFixture {
protected:
    TForm1& MakeWindow()
    {
        TMainWindowHooks hooks;
        open.Install(hooks);
        analysis.Install(hooks, open);
        batch.Install(hooks, analysis);
        return Make("ENG", hooks);
    }
    void TearDown() override
    {
        Form.reset();
        MainWindowFixture::TearDown();
    }
    QString CopyCapture(const char* Capture, const std::string& Name)
    {
        std::filesystem::copy_file(testsupport::CorpusFile(Capture), dir_ / Name);
        return Path(Name);
    }
    static int64_t SizeOf(const QString& Name) { return QFileInfo(Name).size(); }

    // Answers the fix run's save dialog with Output and the "Append to Batch" box set to Append; Ticked
    // receives the box's state as the dialog came up. Then runs after the dialog has closed.
    static void AnswerSaveDialog(const QString& Output, bool Append, bool* Ticked = nullptr, std::function<void()> Then = {})
    {
        OnNextModal([=](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("AppendToBatch"));
            ASSERT_NE(box, nullptr);
            if (Ticked)
                *Ticked = box->isChecked();
            box->setChecked(Append);
            dialog->selectFile(Output);
            static_cast<QDialog*>(dialog)->accept();
            if (Then)
                Then();
        });
    }
    // Closes the next message box with its first button, keeping its text.
    static void CloseNextMessage(QString* Text)
    {
        OnNextModal([Text](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            *Text = box->text();
            box->buttons().first()->click();
        });
    }
    static QString Status(TBatchForm& Window, int Row)
    {
        const QTableWidgetItem* item = Window.zymStringGrid1->item(Row, 5);
        return item ? item->text() : QString();
    }

    // Outlive the window (TearDown frees it first).
    TOpenCommands open;
    TAnalysisCommands analysis;
    TBatchCommands batch;
};

TEST_F(BatchCommandsTest, AppendedJobsRunOneAfterAnotherFromTheBatchWindow)
{
    TForm1& form = MakeWindow();
    const QString a = CopyCapture("h264-ac3-dvbsub-1080i.ts", "a.ts");
    const QString b = CopyCapture("mpeg2-mp2-576i.ts", "b.ts");
    const QString listName = form.Folders.BatchFileName;

    // The first recording keeps only its first half.
    form.Hooks().DropFiles(form, {a});
    ASSERT_TRUE(Child<QPushButton>("sBitBtn1")->isEnabled());
    TsTimeLine& line = form.sTimeLine1;
    const int64_t half = line.MinPCR() + (line.MaxPCR() - line.MinPCR()) / 2;
    line.ClearSlices();
    ASSERT_NE(line.NewSlice(QStringLiteral("1"), line.MinPCR(), half), nullptr);
    bool ticked = true;
    AnswerSaveDialog(Path("a_fixed.ts"), true, &ticked);
    form.Hooks().sBitBtn1Click(form);
    EXPECT_FALSE(ticked);
    EXPECT_FALSE(QFileInfo::exists(Path("a_fixed.ts")));
    ASSERT_TRUE(QFileInfo::exists(listName));

    // An output name that a job already writes is refused and leaves the list as it was.
    form.Hooks().DropFiles(form, {b});
    const auto listBefore = testsupport::ReadFileBytes(listName.toStdString());
    QString message;
    AnswerSaveDialog(Path("a_fixed.ts"), true, &ticked, [&message] { CloseNextMessage(&message); });
    form.Hooks().sBitBtn1Click(form);
    EXPECT_TRUE(ticked);   // remembered from the last time
    EXPECT_EQ(message, QStringLiteral("Destination filename already used in batch list!"));
    EXPECT_EQ(testsupport::ReadFileBytes(listName.toStdString()), listBefore);

    AnswerSaveDialog(Path("b_fixed.ts"), true);
    form.Hooks().sBitBtn1Click(form);
    EXPECT_FALSE(QFileInfo::exists(Path("b_fixed.ts")));
    TBatchList list(listName);
    ASSERT_TRUE(list.Load());
    const std::vector<TBatchEntry> jobs = TBatchList::ReadJobs(list.Lines);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].OutputFileName, Path("a_fixed.ts"));
    EXPECT_EQ(jobs[0].InputLines[0], a);
    EXPECT_EQ(jobs[0].CutCount, 1);
    EXPECT_NEAR(jobs[0].CutEnds[0], half, 27'000);   // a time text holds milliseconds
    EXPECT_EQ(jobs[1].OutputFileName, Path("b_fixed.ts"));
    EXPECT_EQ(jobs[1].InputLines[0], b);

    // Open batch shows both jobs waiting; Start runs them through the batch timer.
    form.Hooks().Openbatch1Click(form);
    TBatchForm* window = batch.BatchForm(form);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->zymStringGrid1->rowCount(), 2);
    EXPECT_EQ(Status(*window, 0), QStringLiteral("Waiting"));
    EXPECT_EQ(window->zymStringGrid1->item(1, 1)->text(), Path("b_fixed.ts"));
    EXPECT_FALSE(Child<QMenu>("Datei1")->menuAction()->isEnabled());
    window->sBitBtn1->click();
    ASSERT_TRUE(uitest::WaitUntil([&] { return window->sLabelFX1->isVisible(); }, 180'000));

    EXPECT_EQ(Status(*window, 0), QStringLiteral("Done"));
    EXPECT_EQ(Status(*window, 1), QStringLiteral("Done"));
    EXPECT_EQ(window->sLabelFX1->text(), QStringLiteral("Finished"));
    EXPECT_FALSE(window->zymStringGrid1->item(0, 4)->text().isEmpty());
    EXPECT_TRUE(window->isEnabled());
    // Every job written, the first one cut to its kept half; a complete batch leaves no list behind.
    EXPECT_GT(SizeOf(Path("a_fixed.ts")), SizeOf(a) / 4);
    EXPECT_LT(SizeOf(Path("a_fixed.ts")), SizeOf(a) * 3 / 4);
    EXPECT_GT(SizeOf(Path("b_fixed.ts")), SizeOf(b) / 2);
    EXPECT_FALSE(QFileInfo::exists(listName));
    EXPECT_EQ(SizeOf(a), static_cast<int64_t>(std::filesystem::file_size(testsupport::CorpusFile("h264-ac3-dvbsub-1080i.ts"))));
}

TEST_F(BatchCommandsTest, ClosingTheWindowDuringABatchGivesItUpAndKeepsTheJobs)
{
    TForm1& form = MakeWindow();
    TBatchList list(form.Folders.BatchFileName);
    for (const char* name : {"a", "b"}) {
        TBatchJob job;
        job.InputLines << CopyCapture("h264-ac3-dvbsub-1080i.ts", std::string(name) + ".ts");
        job.OutputFileName = Path(std::string(name) + "_fixed.ts");
        job.SourceSize = SizeOf(job.InputLines[0]);
        ASSERT_TRUE(list.AppendBatchJob(job));
    }
    const auto listBefore = testsupport::ReadFileBytes(list.FileName().toStdString());

    form.Hooks().Openbatch1Click(form);
    QPointer<TBatchForm> window = batch.BatchForm(form);
    ASSERT_TRUE(window);
    // Closed while the first job is being analysed.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (window && Status(*window, 0) == QStringLiteral("Running")) {
            closer.stop();
            // The person can reach the close button while the jobs run, but not the list.
            EXPECT_TRUE(window->sBitBtn2->isEnabled() && window->isEnabled());
            EXPECT_FALSE(window->zymButton1->isEnabled());
            window->close();
        }
    });
    closer.start(5);
    QString message;
    CloseNextMessage(&message);
    window->sBitBtn1->click();
    batch.RunBatchTimerTimer(form);

    EXPECT_EQ(message, QStringLiteral("Batch processing aborted!"));
    EXPECT_EQ(batch.BatchForm(form), nullptr);
    EXPECT_FALSE(form.State.BatchJobRunning);
    EXPECT_FALSE(QFileInfo::exists(Path("a_fixed.ts")));
    EXPECT_FALSE(QFileInfo::exists(Path("b_fixed.ts")));
    EXPECT_EQ(testsupport::ReadFileBytes(list.FileName().toStdString()), listBefore);
    EXPECT_TRUE(Child<QMenu>("Datei1")->menuAction()->isEnabled());
    // The timer that waits for Start stops once it finds no window.
    form.Hooks().RunBatchJobs(form);
    EXPECT_FALSE(form.TimerEnabled(QStringLiteral("RunBatchTimer")));
}

// "PowerDown PC" asks the system to power the machine off once the jobs are done: when it refuses, the batch
// window says so and the program stays open; when it agrees, the program closes.
TEST_F(BatchCommandsTest, PowerDownAsksTheSystemAndSaysWhenItRefuses)
{
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted);
        TForm1& form = MakeWindow();
        form.show();
        TBatchList list(form.Folders.BatchFileName);
        TBatchJob job;
        job.InputLines << CopyCapture("mpeg2-mp2-576i.ts", accepted ? "b.ts" : "a.ts");
        job.OutputFileName = Path(accepted ? "b_fixed.ts" : "a_fixed.ts");
        job.SourceSize = SizeOf(job.InputLines[0]);
        ASSERT_TRUE(list.AppendBatchJob(job));
        int asked = 0;
        batch.PowerOff = [&asked, accepted] {
            ++asked;
            return accepted;
        };
        batch.PowerOffDelayMs = 0;

        form.Hooks().Openbatch1Click(form);
        TBatchForm* window = batch.BatchForm(form);
        ASSERT_NE(window, nullptr);
        window->sComboBox1->setCurrentIndex(TBatchRunner::EndPowerDown);
        window->sBitBtn1->click();
        batch.RunBatchTimerTimer(form);

        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(QFileInfo::exists(job.OutputFileName));
        if (accepted) {
            EXPECT_FALSE(form.isVisible());
        } else {
            EXPECT_TRUE(form.isVisible());
            ASSERT_NE(batch.BatchForm(form), nullptr);
            EXPECT_TRUE(batch.BatchForm(form)->sLabelFX1->text().contains(QStringLiteral("refused")));
        }
        Form.reset();
    }
}
