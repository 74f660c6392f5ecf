// The cut editor on a real capture with the real player: its start, the typed edges, cut-list files, the
// split dialog and its ways of closing.
#include "cutting/ui/TimeLineForm.h"

#include "cutting/ui/CutEditorDriving.h"
#include "cutting/ui/FileSeparateForm.h"
#include "cutting/ui/QvTimeEdit.h"
#include "media/MediaFramework.h"
#include "media/ui/QuorvinPlayer.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "shell/ui/UiTestApp.h"
#include "support/TestSupport.h"
#include "timeline/ui/sTimeLineView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QMessageBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <cmath>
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
    // Without a player, with five areas of a second each, a second apart.
    void FillFiveAreas(TTimeLineForm& Form)
    {
        Fill(Form, false);
        Form.TimeLine().ClearSlices();
        for (int i = 0; i < 5; ++i)
            Form.TimeLine().Slices().AddSlice(QString::number(i + 1), i * 2 * Second, (i * 2 + 1) * Second);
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

// The editor opens where it was closed: its place is stored and restored as the client area, so that a
// window manager's frame does not move it by its title bar at every opening.
TEST_F(TimeLineFormTest, TheEditorOpensWhereItWasClosed)
{
    for (const char* name : {"CutForm_Top", "CutForm_Left", "CutForm_Height", "CutForm_Width"})
        DeleteRegValue(PositionsKey, QString::fromLatin1(name));
    QRect closedAt;
    {
        TTimeLineForm form;
        Fill(form, false);
        form.show();
        form.setGeometry(120, 90, 900, 640);
        QApplication::processEvents();
        closedAt = form.geometry();
        form.Button(QStringLiteral("CancelButton"))->click();
    }
    EXPECT_EQ(ReadRegInteger(PositionsKey, QStringLiteral("CutForm_Top")), closedAt.top());
    EXPECT_EQ(ReadRegInteger(PositionsKey, QStringLiteral("CutForm_Left")), closedAt.left());
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        TTimeLineForm form;
        Fill(form, false);
        form.show();
        QApplication::processEvents();
        EXPECT_EQ(form.geometry(), closedAt);
        form.Button(QStringLiteral("CancelButton"))->click();
    }
}

// The compact layout drops the list, the step buttons and the player's border, and brings them back; a
// playing player pauses for the change and PlayRestartTimer lets it go on.
TEST_F(TimeLineFormTest, TheCompactLayoutCollapsesTheListAndTheButtonsAndPlaybackGoesOn)
{
    TTimeLineForm form;
    Fill(form);
    ASSERT_NO_FATAL_FAILURE(ShowAndOpen(form));
    QWidget* list = form.findChild<QWidget*>(QStringLiteral("sPanel8"));
    QWidget* steps = form.findChild<QWidget*>(QStringLiteral("sPanel4"));
    QWidget* player = form.findChild<QWidget*>(QStringLiteral("PlayerPanel"));
    ASSERT_TRUE(list && steps && player);
    EXPECT_EQ(list->width(), 220);
    EXPECT_EQ(steps->height(), 40);
    EXPECT_EQ(player->layout()->contentsMargins().left(), 7);
    const QRect video = form.DirectShowPlayer1()->geometry();

    form.Button(QStringLiteral("sBitBtn4"))->click();
    ASSERT_EQ(form.PlayImage(), 1);
    form.Button(QStringLiteral("CompactButton"))->click();
    EXPECT_TRUE(form.CompactLayout);
    EXPECT_TRUE(form.PlayRestartTimer().isActive());
    QApplication::processEvents();
    EXPECT_EQ(list->width(), 0);
    EXPECT_EQ(steps->height(), 0);
    EXPECT_EQ(player->layout()->contentsMargins().left(), 0);
    EXPECT_GT(form.DirectShowPlayer1()->width(), video.width());
    // Playback goes on once the timer has fired.
    ASSERT_TRUE(uitest::WaitUntil([&] { return !form.PlayRestartTimer().isActive(); }, 2000));
    const uint32_t resumed = form.DirectShowPlayer1()->MovieTime();
    EXPECT_TRUE(uitest::WaitUntil([&] { return form.DirectShowPlayer1()->MovieTime() > resumed + 200; }, 5000));

    // Stopped, the layout changes without the timer.
    form.Button(QStringLiteral("sBitBtn4"))->click();
    ASSERT_EQ(form.PlayImage(), 0);
    form.Button(QStringLiteral("CompactButton"))->click();
    EXPECT_FALSE(form.CompactLayout);
    EXPECT_FALSE(form.PlayRestartTimer().isActive());
    QApplication::processEvents();
    EXPECT_EQ(list->width(), 220);
    EXPECT_EQ(steps->height(), 40);
    EXPECT_EQ(form.DirectShowPlayer1()->geometry(), video);
    form.CancelClick();
}

// Narrowed as far as it goes, in either language, the editor keeps every step button's caption whole (the
// buttons share the bar's width) and every control of the bottom panel apart from the others and within
// the window (the playback settings move below the view buttons when they do not fit beside them).
TEST_F(TimeLineFormTest, NarrowedTheEditorKeepsEveryCaption)
{
    for (const bool english : {true, false}) {
        SCOPED_TRACE(english);
        TTimeLineForm form;
        Fill(form, false);
        form.EnglishTexts = english;
        form.Localize();
        form.show();
        form.resize(300, 600);
        QApplication::processEvents();
        EXPECT_LT(form.width(), 800);
        for (const char* name : {"StepMinus1m", "StepMinus10s", "StepMinus1s", "StepMinus1F", "StepPlus1F", "StepPlus1s",
                                 "StepPlus10s", "StepPlus1m", "sButton7", "sButton8", "sButton9", "LoadButton", "SaveButton",
                                 "ClearButton", "InvertButton", "ScreenshotButton", "sBitBtn13"}) {
            QAbstractButton* b = form.Button(QString::fromLatin1(name));
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width()) << name;
            EXPECT_TRUE(form.rect().contains(QRect(b->mapTo(&form, QPoint(0, 0)), b->size()))) << name;
        }
        QWidget* bottom = form.findChild<QWidget*>(QStringLiteral("sPanel5"));
        ASSERT_NE(bottom, nullptr);
        std::vector<QRect> placed;
        for (QWidget* w : bottom->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                placed.emplace_back(w->mapTo(&form, QPoint(0, 0)), w->size());
        ASSERT_GE(placed.size(), 8u);
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_TRUE(form.rect().contains(placed[i])) << i;
            for (size_t j = i + 1; j < placed.size(); ++j)
                EXPECT_FALSE(placed[i].intersects(placed[j])) << i << " " << j;
        }
        // The editor speaks the chosen language on every button.
        EXPECT_EQ(form.Button(QStringLiteral("SaveButton"))->text(), english ? QStringLiteral("Save") : QStringLiteral("Speichern"));
        EXPECT_EQ(form.Button(QStringLiteral("sButton8"))->text(), english ? QStringLiteral("Cut") : QStringLiteral("Schneiden"));
        form.CancelClick();
    }
}

// The split dialog's columns are laid out from the grid's width as it is shown and as it is resized, so
// that marks and titles are not cut off.
TEST_F(TimeLineFormTest, TheSplitDialogsColumnsHoldTheirTitlesAndMarks)
{
    TTimeLineForm form;
    FillFiveAreas(form);
    form.OnSplitDialogShown = [](TTimeLineForm&, TFileSeparateForm& Dialog) {
        QTableWidget& grid = Dialog.StringGrid1();
        const QFontMetrics metrics(grid.font());
        const auto fits = [&](int Col) {
            for (int r = 0; r < grid.rowCount(); ++r)
                if (metrics.horizontalAdvance(grid.item(r, Col)->text()) + 8 > grid.columnWidth(Col))
                    return false;
            return true;
        };
        // Shown: 360 / 5 pixels an area.
        for (int c = 1; c <= 5; ++c) {
            EXPECT_EQ(grid.columnWidth(c), 72) << c;
            EXPECT_EQ(grid.item(0, c)->text(), QStringLiteral("Area %1").arg(c));
            EXPECT_TRUE(fits(c)) << c;
        }
        for (const int width : {700, 950}) {
            SCOPED_TRACE(width);
            Dialog.resize(width, 340);
            QApplication::processEvents();
            const int w = grid.width();
            const int area = (w - 144 - static_cast<int>(std::nearbyint((w - 551) / 5.0))) / 5;
            for (int c = 1; c <= 5; ++c) {
                EXPECT_EQ(grid.columnWidth(c), area) << c;
                EXPECT_TRUE(fits(c)) << c;
            }
            EXPECT_EQ(grid.columnWidth(0), w - 5 * area - 24);
        }
        Dialog.reject();
    };
    form.EditSplitPlan();
}

TEST_F(TimeLineFormTest, TheSplitDialogPlansTwoFilesOverFiveAreas)
{
    TTimeLineForm form;
    FillFiveAreas(form);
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
