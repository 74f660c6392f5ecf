#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"

#include "analysis/RecordingState.h"
#include "repair/FixCheckRun.h"
#include "repair/ui/FinalOverviewForm.h"
#include "shell/ui/UiTestApp.h"
#include "shell/ui/zymStringGrid.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

class FinalOverviewWindowTest : public MainWindowFixture {
protected:
    void TearDown() override
    {
        Form.reset();
        MainWindowFixture::TearDown();
    }
    TOpenCommands open;
    TAnalysisCommands analysis;
};

// A fix run from the window's button over a damaged capture ends in the result window, modal over the
// main window, with the run's own totals; it is gone once closed.
TEST_F(FinalOverviewWindowTest, FixRunOfADamagedCaptureShowsItsTotals)
{
    TMainWindowHooks hooks;
    open.Install(hooks);
    analysis.Install(hooks, open);
    // The capture has scrambled packets: skipped by the setting, so that the run asks nothing.
    WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::DialogSkipScrambledPacketsOptions), 1);
    TForm1& form = Make("ENG", hooks);
    std::filesystem::copy_file(testsupport::CorpusFile("dvbt-damaged-mp2-eit.ts"), dir_ / "damaged.ts");
    form.Hooks().DropFiles(form, {Path("damaged.ts")});
    ASSERT_TRUE(uitest::WaitUntil([&] { return Child<QPushButton>("sBitBtn1")->isEnabled(); }, 20000));

    TFixCheckRun& run = analysis.FixRun(form);
    const QString output = Path("damaged_fixed.ts");
    run.OnSelectOutputFile = [output](TFixCheckRun&, QString& Name) {
        Name = output;
        return true;
    };
    run.OnPlaySound = [](TFixCheckRun&, const QString&) {};

    QPointer<TFinalOverviewForm> window;
    bool overMainWindow = false;
    QString errors, warnings, caption;
    int64_t runErrors = -1, runWarnings = -1;
    int rows = -1, streams = -1;
    int64_t listedErrors = 0;
    bool areasShown = false;
    // Watches every modal window of the run: the result window is read and closed; anything else is a
    // failure, closed too so that the run goes on.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        auto* overview = dynamic_cast<TFinalOverviewForm*>(modal);
        // After the result window the run lists its stream-error areas; they are not cut here.
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->text().startsWith(QStringLiteral("Stream Error Areas"))) {
            areasShown = true;
            box->button(QMessageBox::No)->click();
            return;
        }
        if (!overview) {
            QString text = modal->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                text += QStringLiteral(": ") + box->text();
            ADD_FAILURE() << "unexpected window " << text.toStdString();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        window = overview;
        overMainWindow = window->parentWidget() == &form;
        caption = window->windowTitle();
        errors = window->sLabelFX20->text();
        warnings = window->sLabelFX4->text();
        rows = window->zymStringGrid1->Cells().RowCount() - 1;
        for (int row = 1; row <= rows; ++row)
            listedErrors += window->zymStringGrid1->Cells().Cells(3, row).toLongLong();
        // The run's figures as they stand while the window is open.
        runErrors = run.RemuxLoop.TotalErrorCount();
        runWarnings = run.RemuxLoop.TotalWarningCount();
        streams = form.State.PidStatistics.Count();
        window->sBitBtn1->click();
    });
    watch.start(10);
    Child<QPushButton>("sBitBtn1")->click();

    ASSERT_GE(runErrors, 1);
    EXPECT_TRUE(overMainWindow);
    EXPECT_EQ(caption, QStringLiteral("Result of the process"));
    EXPECT_EQ(errors, QString::number(runErrors));
    EXPECT_EQ(warnings, QString::number(runWarnings));
    // The streams' rows, and those of the tables whose errors are in the total too: the rows add up.
    EXPECT_GT(rows, streams);
    EXPECT_EQ(listedErrors, runErrors);
    EXPECT_FALSE(window);
    EXPECT_TRUE(QFileInfo::exists(output));
    // The areas of the written file are reported beside it.
    EXPECT_EQ(QFileInfo::exists(Path("damaged_fixed_problem.txt")), areasShown);
}
