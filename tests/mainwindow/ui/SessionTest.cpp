// One session of the main window, as a person works through it: a recording is opened, checked, checked
// again, fixed, opened again, checked and fixed; then a second recording the same way. Every run must
// report what the same run reports in a program that has just started, and its log must hold that run.
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"

#include "repair/FixCheckRun.h"
#include "repair/ui/FinalOverviewForm.h"
#include "shell/ui/UiTestApp.h"
#include "shell/ui/zymStringGrid.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <filesystem>
#include <memory>

namespace {

// What one run showed and wrote.
struct TRunResult {
    QString Errors;           // the result window's totals
    QString Warnings;
    QStringList Rows;         // the result window's grid rows
    int64_t RunErrors = -1;   // the run's own totals
    int64_t RunWarnings = -1;
    QStringList Log;          // the log file, without the lines that tell how long the run took
    bool operator==(const TRunResult&) const = default;
};

QStringList ReadLog(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no log %1>").arg(FileName)};
    const QByteArray bytes = file.readAll();
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    QStringList lines;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        // The speed and the duration of a run differ from run to run; the answer to the scrambled-packet
        // question is asked once per recording and remembered for its later runs.
        if (line.startsWith(QLatin1String("Speed: ")) || line.startsWith(QLatin1String("Duration: ")) ||
            line == QLatin1String("Scrambled pakets detected!") || line == QLatin1String("Ignore scrambled pakets!"))
            continue;
        lines << line;
    }
    return lines;
}

std::ostream& operator<<(std::ostream& out, const TRunResult& r)
{
    return out << "errors " << r.Errors.toStdString() << " (" << r.RunErrors << "), warnings " << r.Warnings.toStdString()
               << " (" << r.RunWarnings << "), rows [" << r.Rows.join(QStringLiteral("; ")).toStdString() << "], "
               << r.Log.size() << " log lines";
}

} // namespace

class SessionTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The damaged capture has scrambled packets: skipped by the setting, so that no run asks.
        WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::DialogSkipScrambledPacketsOptions), 1);
    }
    void TearDown() override
    {
        watch_.reset();
        Form.reset();
        analysis_.reset();
        open_.reset();
        MainWindowFixture::TearDown();
    }

    // A program that has just started: a window with its own commands.
    TForm1& Start()
    {
        watch_.reset();
        Form.reset();
        analysis_ = std::make_unique<TAnalysisCommands>();
        open_ = std::make_unique<TOpenCommands>();
        TMainWindowHooks hooks;
        open_->Install(hooks);
        analysis_->Install(hooks, *open_);
        TForm1& form = Make("ENG", hooks);
        TFixCheckRun& run = analysis_->FixRun(form);
        run.OnSelectOutputFile = [this](TFixCheckRun&, QString& Name) {
            Name = output_;
            return true;
        };
        run.OnPlaySound = [](TFixCheckRun&, const QString&) {};
        // The result window is read and closed; any other window fails the test and is closed as well.
        watch_ = std::make_unique<QTimer>();
        QObject::connect(watch_.get(), &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto* overview = dynamic_cast<TFinalOverviewForm*>(modal)) {
                last_.Errors = overview->sLabelFX20->text();
                last_.Warnings = overview->sLabelFX4->text();
                const TStringGridCells& cells = overview->zymStringGrid1->Cells();
                for (int row = 1; row < cells.RowCount(); ++row) {
                    QStringList cols;
                    for (int col = 0; col < cells.ColCount(); ++col)
                        cols << cells.Cells(col, row);
                    last_.Rows << cols.join(QLatin1Char(' '));
                }
                overview->sBitBtn1->click();
                return;
            }
            QString text = modal->windowTitle();
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box)
                text += QStringLiteral(": ") + box->text();
            // A run with stream errors offers to cut them out after every run: that question is the session's
            // own and is answered No, which keeps the recording as it is.
            if (box && box->text().startsWith(QStringLiteral("Stream Error Areas"))) {
                box->button(QMessageBox::No)->click();
                return;
            }
            unexpected_ << text;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        });
        watch_->start(10);
        return form;
    }

    void Open(const char* Capture)
    {
        recording_ = Path(Capture);
        output_ = QString(recording_).replace(QStringLiteral(".ts"), QStringLiteral("_fixed.ts"));
        if (!std::filesystem::exists(recording_.toStdString()))
            std::filesystem::copy_file(testsupport::CorpusFile(Capture), recording_.toStdString());
        Form->Hooks().DropFiles(*Form, {recording_});
        ASSERT_TRUE(Child<QPushButton>("sBitBtn5")->isEnabled()) << Capture << " was not analysed";
    }

    TRunResult Run(bool Fix)
    {
        last_ = TRunResult{};
        const QString log = Fix ? QString(output_).replace(QStringLiteral(".ts"), QStringLiteral(".log"))
                                : QString(recording_).replace(QStringLiteral(".ts"), QStringLiteral("_check.log"));
        QFile::remove(log);
        if (Fix)
            QFile::remove(output_);
        Child<QPushButton>(Fix ? "sBitBtn1" : "sBitBtn5")->click();
        const TFixCheckRun& run = analysis_->FixRun(*Form);
        last_.RunErrors = run.RemuxLoop.TotalErrorCount();
        last_.RunWarnings = run.RemuxLoop.TotalWarningCount();
        last_.Log = ReadLog(log);
        return last_;
    }

    // Check and fix in a program that has just started, each after its own open.
    std::pair<TRunResult, TRunResult> FreshStart(const char* Capture)
    {
        Start();
        Open(Capture);
        const TRunResult check = Run(false);
        Start();
        Open(Capture);
        const TRunResult fix = Run(true);
        return {check, fix};
    }

    // The session's runs on one recording, each compared with the fresh start's.
    void WorkThrough(const char* Capture, const std::pair<TRunResult, TRunResult>& Fresh)
    {
        SCOPED_TRACE(Capture);
        const auto& [check, fix] = Fresh;
        Open(Capture);
        EXPECT_EQ(Run(false), check) << "first check";
        EXPECT_EQ(Run(false), check) << "second check";
        EXPECT_EQ(Run(true), fix) << "fix";
        Open(Capture);
        EXPECT_EQ(Run(false), check) << "check after opening again";
        EXPECT_EQ(Run(true), fix) << "fix after opening again";
    }

    std::unique_ptr<TOpenCommands> open_;
    std::unique_ptr<TAnalysisCommands> analysis_;
    std::unique_ptr<QTimer> watch_;
    QString recording_;
    QString output_;
    TRunResult last_;
    QStringList unexpected_;
};

TEST_F(SessionTest, EveryRunOfASessionReportsWhatAFreshStartReports)
{
    const auto damaged = FreshStart("dvbt-damaged-mp2-eit.ts");
    // The damaged capture has errors to count; had the fresh start none, the comparison would prove little.
    ASSERT_GT(damaged.first.RunErrors, 0);
    ASSERT_FALSE(damaged.first.Log.isEmpty());
    EXPECT_EQ(damaged.first.Errors, QString::number(damaged.first.RunErrors));
    EXPECT_EQ(damaged.first.Log.count(QStringLiteral("ERRORS : %1").arg(damaged.first.RunErrors)), 1);

    Start();
    WorkThrough("dvbt-damaged-mp2-eit.ts", damaged);
    EXPECT_TRUE(unexpected_.isEmpty()) << unexpected_.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SessionTest, ASecondRecordingOfTheSessionStartsFromNothingAsWell)
{
    const auto h264 = FreshStart("h264-eac3-dvbsub-1080i.ts");
    ASSERT_FALSE(h264.first.Rows.isEmpty());

    Start();
    Open("dvbt-damaged-mp2-eit.ts");
    WorkThrough("h264-eac3-dvbsub-1080i.ts", h264);
    EXPECT_TRUE(unexpected_.isEmpty()) << unexpected_.join(QLatin1Char('\n')).toStdString();
}

// After "Save new file" the recording is closed: the window says nothing is open, no button or key starts a
// run, and a run started all the same is refused instead of reporting a clean result over nothing.
TEST_F(SessionTest, AfterAFixNothingIsOpenAndARunOverNothingIsRefused)
{
    TForm1& form = Start();
    Open("mpeg2-mp2-576i.ts");
    EXPECT_EQ(form.statusBar()->toolTip(), recording_);
    Run(true);
    ASSERT_TRUE(QFile::exists(output_));

    EXPECT_TRUE(form.statusBar()->toolTip().isEmpty());
    EXPECT_TRUE(form.statusBar()->findChild<QLabel*>(QStringLiteral("StatusPanel0"))->text().isEmpty());
    for (const char* name : {"sBitBtn1", "sBitBtn2", "sBitBtn3", "sBitBtn4", "sBitBtn5"})
        EXPECT_FALSE(Child<QPushButton>(name)->isEnabled()) << name;
    EXPECT_FALSE(Child<QMenu>("Bearbeiten1")->menuAction()->isEnabled());

    QFile::remove(output_);
    unexpected_.clear();
    analysis_->FixRun(form).sBitBtn1Click();
    form.Hooks().RunFixOrCheck(form, QString(), QString(), QString());
    EXPECT_FALSE(QFile::exists(output_));
    EXPECT_FALSE(QFile::exists(QString(recording_).replace(QStringLiteral(".ts"), QStringLiteral("_check.log"))));
    EXPECT_FALSE(analysis_->FixRun(form).Succeeded());
    EXPECT_EQ(unexpected_, (QStringList{QStringLiteral("Error: No recording is open."),
                                        QStringLiteral("Error: No recording is open.")}));
    unexpected_.clear();
}
