// The cut editor on a real capture with the real player: its start, the typed edges, cut-list files, the
// split dialog and its ways of closing.
#include "cutting/ui/TimeLineForm.h"

#include "cutting/ui/CutEditorDriving.h"
#include "cutting/ui/FileSeparateForm.h"
#include "cutting/ui/QvTimeEdit.h"
#include "media/MediaFramework.h"
#include "media/ui/QuorvinPlayer.h"
#include "shell/ui/UiTestApp.h"
#include "support/TestSupport.h"
#include "timeline/ui/sTimeLineView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <fstream>

namespace {

using cuteditor::Second;

class TimeLineFormTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitMediaFramework()); }

    // The editor over the 10 s capture with one slice over all of it, as Prepare Cutting fills it.
    void Fill(TTimeLineForm& Form, bool Player = true)
    {
        Form.EnglishTexts = true;
        Form.VideoPid = 0x100;
        Form.CutsHeaderPcr = 0x1234;
        Form.CutsHeaderPts = 0x5678;
        Form.TimeLine().SetMaxPCR(10 * Second);
        Form.TimeLine().Slices().AddSlice(QStringLiteral("1"), 0, 10 * Second);
        Form.Localize();
        if (Player)
            Form.DirectShowPlayer1()->SetFileName(QString::fromStdString(testsupport::CorpusFile("h264-mp2-1080p.ts").string()));
        else
            Form.DisablePreview();
    }
    static void ShowAndOpen(TTimeLineForm& Form)
    {
        Form.show();
        ASSERT_TRUE(uitest::WaitUntil([&] { return Form.Button(QStringLiteral("OkButton"))->isEnabled(); }, 20'000));
    }
    // Answers the next message box with its default button and keeps its text.
    void AnswerNextMessage()
    {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [this, poll] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                poll->stop();
                poll->deleteLater();
                MessageText = box->text();
                box->done(QMessageBox::Ok);
            }
        });
        poll->start(10);
    }

    testsupport::TempDir dir_;
    QString MessageText;
};

TEST_F(TimeLineFormTest, TypedEdgesAreSavedAsACutListAndABadFileChangesNothing)
{
    TTimeLineForm form;
    Fill(form);
    ASSERT_NO_FATAL_FAILURE(ShowAndOpen(form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Cutting"));
    EXPECT_TRUE(form.sTimeLine1().isEnabled() || uitest::WaitUntil([&] { return form.sTimeLine1().isEnabled(); }));
    EXPECT_GT(form.Editor().MovieFramePerSecond, 0);
    // The strip and the thumbnails are not offered; the screenshot button is, once the media is open.
    for (const char* name : {"sBitBtn14", "sBitBtn15"})
        EXPECT_FALSE(form.Button(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_TRUE(form.Button(QStringLiteral("ScreenshotButton"))->isEnabled());

    ASSERT_NO_FATAL_FAILURE(cuteditor::TypeEdge(form, true, QStringLiteral("000002000")));
    ASSERT_NO_FATAL_FAILURE(cuteditor::TypeEdge(form, false, QStringLiteral("000006000")));
    EXPECT_EQ(form.CutInPanel().text(), QStringLiteral("00:00:02.000"));
    EXPECT_EQ(form.CutOutPanel().text(), QStringLiteral("00:00:06.000"));
    ASSERT_EQ(form.zymStringGrid1().rowCount(), 1);
    EXPECT_TRUE(form.zymStringGrid1().item(0, 0)->text().endsWith(QStringLiteral("00:00:02.000 - 00:00:06.000")));

    const QString cuts = QString::fromStdString((dir_ / "list.cuts").string());
    form.AskSaveFileName = [&](TTimeLineForm&) { return cuts; };
    form.SaveCutsFile();
    QFile saved(cuts);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("0100,0000000000001234,0000000000005678\r\n00:00:02.000 - 00:00:06.000\r\n"));

    // A list that runs past the recording is refused with the list as it was.
    const std::string bad = (dir_ / "bad.cuts").string();
    std::ofstream(bad) << "0100,0000000000001234,0000000000005678\r\n00:00:01.000 - 00:00:30.000\r\n";
    form.AskOpenFileName = [&](TTimeLineForm&) { return QString::fromStdString(bad); };
    AnswerNextMessage();
    form.LoadCutsFile();
    EXPECT_TRUE(MessageText.startsWith(QStringLiteral("Format error!"))) << MessageText.toStdString();
    ASSERT_EQ(form.TimeLine().Slices().Count(), 1);
    EXPECT_EQ(form.TimeLine().Slices().GetSlice(0)->Slice_In_PCR(), 2 * Second);

    // The saved list loads back in place of another.
    form.TimeLine().Slices().GetSlice(0)->SetSlice_Out_PCR(8 * Second);
    form.AskOpenFileName = [&](TTimeLineForm&) { return cuts; };
    form.LoadCutsFile();
    ASSERT_EQ(form.TimeLine().Slices().Count(), 1);
    EXPECT_EQ(form.TimeLine().Slices().GetSlice(0)->Slice_Out_PCR(), 6 * Second);

    form.Button(QStringLiteral("OkButton"))->click();
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ(form.DirectShowPlayer1(), nullptr);
}

TEST_F(TimeLineFormTest, AListWithoutAVideoPidIsNotSaved)
{
    TTimeLineForm form;
    Fill(form, false);
    form.VideoPid = -1;
    const QString cuts = QString::fromStdString((dir_ / "none.cuts").string());
    AnswerNextMessage();
    EXPECT_FALSE(form.SaveCutsFileTo(cuts));
    EXPECT_FALSE(QFile::exists(cuts));
    EXPECT_FALSE(MessageText.isEmpty());
}

TEST_F(TimeLineFormTest, WithoutPreviewOnlyOkAndCancelAreOffered)
{
    TTimeLineForm form;
    Fill(form, false);
    form.show();
    EXPECT_TRUE(form.Button(QStringLiteral("OkButton"))->isEnabled());
    EXPECT_TRUE(form.Button(QStringLiteral("CancelButton"))->isEnabled());
    for (const char* name : {"sBitBtn4", "StepPlus1s", "sButton7", "SetStartButton", "AddEntryButton"})
        EXPECT_FALSE(form.Button(QString::fromLatin1(name))->isEnabledTo(&form)) << name;
    EXPECT_FALSE(form.sTimeLine1().isEnabled());
    EXPECT_FALSE(form.ThreadedTimer1().isActive());
    form.Button(QStringLiteral("CancelButton"))->click();
    EXPECT_EQ(form.result(), 2);
}

// A close through the title bar while the player builds its pipeline in its own message loop waits until
// the player is back, and then ends the editor as Cancel.
TEST_F(TimeLineFormTest, ATitleBarCloseWhileThePlayerStartsWaitsForIt)
{
    TTimeLineForm form;
    Fill(form);
    form.show();
    form.ThreadedTimer1().stop();
    bool closedDuringStart = false;
    QTimer::singleShot(1, &form, [&] {
        closedDuringStart = form.DirectShowPlayer1() && form.DirectShowPlayer1()->Building();
        form.close();
    });
    form.ThreadedTimer1Timer();
    EXPECT_TRUE(closedDuringStart);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), 2);
    EXPECT_EQ(form.DirectShowPlayer1(), nullptr);
}

TEST_F(TimeLineFormTest, TheSplitDialogPlansTwoFilesOverFiveAreas)
{
    TTimeLineForm form;
    Fill(form, false);
    form.TimeLine().ClearSlices();
    for (int i = 0; i < 5; ++i)
        form.TimeLine().Slices().AddSlice(QString::number(i + 1), i * 2 * Second, (i * 2 + 1) * Second);
    form.OnSplitDialogShown = [](TTimeLineForm&, TFileSeparateForm& Dialog) {
        QTableWidget& grid = Dialog.StringGrid1();
        EXPECT_EQ(grid.rowCount(), 2);
        EXPECT_EQ(grid.columnCount(), 6);
        EXPECT_EQ(grid.item(1, 0)->text(), QStringLiteral("File_1.ts"));
        for (int c = 1; c <= 5; ++c)
            EXPECT_EQ(grid.item(1, c)->text(), QStringLiteral("XXX")) << c;
        EXPECT_FALSE(Dialog.DeleteButton().isEnabled());
        Dialog.AskFileName = [](const QString&, const QString&, QString& Name) {
            // A folder in the answer is dropped: the file stays in the output folder.
            Name = QStringLiteral("../elsewhere/Second");
            return true;
        };
        Dialog.AddButton().click();
        ASSERT_EQ(grid.rowCount(), 3);
        EXPECT_EQ(grid.item(2, 0)->text(), QStringLiteral("Second.ts"));
        grid.cellClicked(1, 3);
        EXPECT_TRUE(Dialog.OkButton().isEnabled());
        Dialog.OkButton().click();
    };
    form.EditSplitPlan();
    const TFileSeparateEntry& plan = form.SplitPlan;
    ASSERT_EQ(plan.FileCount, 2);
    EXPECT_EQ(plan.Files[0].FirstCutArea, 0);
    EXPECT_EQ(plan.Files[0].LastCutArea, 2);
    EXPECT_EQ(plan.Files[0].FileName, QStringLiteral("File_1.ts"));
    EXPECT_EQ(plan.Files[1].FirstCutArea, 3);
    EXPECT_EQ(plan.Files[1].LastCutArea, 4);
    EXPECT_EQ(plan.Files[1].FileName, QStringLiteral("Second.ts"));
}

} // namespace
