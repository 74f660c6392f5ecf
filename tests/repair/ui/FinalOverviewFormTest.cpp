#include "repair/ui/FinalOverviewForm.h"

#include "repair/FinalOverview.h"
#include "shell/StepStatus.h"
#include "shell/ui/CylinderChart.h"
#include "shell/ui/LogForm.h"
#include "shell/ui/UiTestApp.h"
#include "shell/ui/zymStringGrid.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

TFinalOverview Overview(bool CheckRun, int64_t Errors, int64_t Warnings)
{
    TFinalOverview o;
    o.Caption = QStringLiteral("Result of the process");
    o.GridHeader = QStringList{"PID", "Stream", "Warnings", "Errors"};
    o.ErrorTitle = QStringLiteral("Errors");
    o.WarningTitle = QStringLiteral("Warnings");
    o.ProblemsTitle = QStringLiteral("Problems");
    o.StatisticsTitle = QStringLiteral("Statistics");
    o.SizeBeforeTitle = QStringLiteral("Filesize\rbefore");
    o.SizeAfterTitle = QStringLiteral("Filesize\rafter");
    o.CommercialsTitle = QStringLiteral("Commercials\rdeleted");
    o.DeletedLabel = QStringLiteral("deleted");
    o.SizeBeforeText = QStringLiteral("953 MB");
    o.SizeAfterText = QStringLiteral("476 MB");
    o.SizeRemovedText = QStringLiteral("476 MB");
    o.FilmMinutesText = QStringLiteral("90 min.");
    o.CommercialMinutesText = QStringLiteral("30 min.");
    o.Rows = {{"01FF", "MPEG2 Video", "3", "2"}, {"028C", "MP2 Audio", "0", "0"}};
    o.TotalErrors = Errors;
    o.TotalWarnings = Warnings;
    o.SizeBefore = 1'000'000'000;
    o.SizeAfter = 500'000'000;
    o.FilmMinutes = 90;
    o.CommercialMinutes = 30;
    o.CheckRun = CheckRun;
    return o;
}

uint TextColour(QLabel* Label)
{
    return Label->property("statusColour").toUInt();
}

QString Skin(QLabel* Label)
{
    return Label->parentWidget()->property("skinSection").toString();
}

// Closes whatever modal window opens next and hands it to Look first.
void OnNextModal(std::function<void(QWidget*)> Look)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, Look] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            Look(modal);
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->accept();
        }
    });
    poll->start(10);
}

} // namespace

TEST(FinalOverviewForm, FixRunShowsTheGridTotalsColoursAndStackedShares)
{
    TFinalOverviewForm form;
    const int fullWidth = form.width();
    form.ShowOverview(Overview(false, 2, 150));

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Result of the process"));
    const TStringGridCells& cells = form.zymStringGrid1->Cells();
    ASSERT_EQ(cells.RowCount(), 3);
    EXPECT_EQ(cells.Rows(0), (QStringList{"PID", "Stream", "Warnings", "Errors"}));
    EXPECT_EQ(cells.Rows(1), (QStringList{"01FF", "MPEG2 Video", "3", "2"}));
    EXPECT_EQ(cells.ColWidths(0), 32);
    EXPECT_EQ(cells.ColWidths(1), 110);
    EXPECT_EQ(form.sLabelFX20->text(), QStringLiteral("2"));
    EXPECT_EQ(form.sLabelFX4->text(), QStringLiteral("150"));

    // 2 errors yellow, 150 warnings red, on both labels of each panel.
    for (QLabel* label : {form.sLabelFX19, form.sLabelFX20}) {
        EXPECT_EQ(TextColour(label), StepRunning);
        EXPECT_EQ(Skin(label), QStringLiteral("BARPANEL_BLACK_YELLOW"));
    }
    for (QLabel* label : {form.sLabelFX3, form.sLabelFX4}) {
        EXPECT_EQ(TextColour(label), StepFailed);
        EXPECT_EQ(Skin(label), QStringLiteral("BARPANEL_BLACK_RED"));
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(label->graphicsEffect());
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->color(), QColor(0x80, 0, 0));  // maroon
    }

    // Half the file removed, a quarter of the minutes commercials: both columns stacked.
    EXPECT_FALSE(form.sGauge2->isHidden());
    EXPECT_EQ(form.sGauge2->Hint(), QStringLiteral("50.0%"));
    EXPECT_EQ(form.sGauge1->height(), 75);
    EXPECT_EQ(form.sGauge1->geometry().bottom(), form.sGauge2->y() + 149);
    EXPECT_EQ(form.sGauge2->geometry().bottom() + 1, form.sGauge1->y() + 14);
    EXPECT_EQ(form.CylinderChart3->Hint(), QStringLiteral("25.0%"));
    EXPECT_FALSE(form.sPanel3->isHidden());
    EXPECT_EQ(form.width(), fullWidth);
    for (TCylinderChart* gauge : {form.CylinderChart1, form.sGauge1, form.sGauge2, form.CylinderChart2, form.CylinderChart3}) {
        EXPECT_EQ(gauge->Rotation(), 24);
        EXPECT_EQ(gauge->Percent(), 100);
        EXPECT_EQ(gauge->CapBrightness(), 70);
        EXPECT_TRUE(gauge->IsLoaded());
    }
    uitest::SaveShot(form.grab().toImage(), QStringLiteral("final-overview.png"));
}

TEST(FinalOverviewForm, SmallLossesAndNoCommercialsLeaveOneGauge)
{
    TFinalOverviewForm form;
    const int fullWidth = form.width();
    const int logfileX = form.sBitBtn2->x();
    TFinalOverview o = Overview(false, 0, 9);
    o.SizeAfter = 999'950'000;
    o.CommercialMinutes = 0;
    form.ShowOverview(o);

    EXPECT_TRUE(form.sGauge2->isHidden());
    EXPECT_TRUE(form.sLabel1->isHidden());
    EXPECT_TRUE(form.sLabelFX5->isHidden());
    EXPECT_EQ(form.sGauge1->height(), 150);
    EXPECT_EQ(form.sGauge1->y(), form.sGauge2->y());
    EXPECT_TRUE(form.sPanel3->isHidden());
    EXPECT_EQ(form.width(), fullWidth - form.sPanel3->width());
    EXPECT_EQ(form.sBitBtn2->x(), logfileX - form.sPanel3->width());
    EXPECT_EQ(Skin(form.sLabelFX20), QStringLiteral("BARPANEL_BLACK_GREEN"));
    EXPECT_EQ(Skin(form.sLabelFX4), QStringLiteral("BARPANEL_BLACK_GREEN"));
}

TEST(FinalOverviewForm, CheckRunHidesTheStatistics)
{
    TFinalOverviewForm form;
    const int fullWidth = form.width();
    form.ShowOverview(Overview(true, 3, 10));
    EXPECT_TRUE(form.sGroupBox1->isHidden());
    EXPECT_LE(form.width(), fullWidth - form.sGroupBox1->width());
    EXPECT_EQ(form.sBitBtn1->x(), 20);
    // Both buttons stay inside the narrower window.
    EXPECT_LE(form.sBitBtn2->geometry().right(), form.width());
    EXPECT_GE(form.sBitBtn2->x(), form.sBitBtn1->geometry().right());
    EXPECT_EQ(TextColour(form.sLabelFX20), StepFailed);
    EXPECT_EQ(TextColour(form.sLabelFX4), StepRunning);
}

TEST(FinalOverviewForm, LogfileShowsTheUtf16LogAndNothingWhenThereIsNone)
{
    testsupport::TempDir dir;
    const QString name = QString::fromStdString((dir / "film_fixed.log").string());
    const QString text = QStringLiteral("Tevaro – Prüfung\r\nERRORS : 5\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    testsupport::WriteFileBytes(dir / "film_fixed.log", testsupport::Bytes(bytes.begin(), bytes.end()));

    TFinalOverviewForm form;
    form.SetLogFileName(name);
    QString caption, shown;
    OnNextModal([&](QWidget* modal) {
        caption = modal->windowTitle();
        if (auto* memo = modal->findChild<QPlainTextEdit*>(QStringLiteral("sMemo1")))
            shown = memo->toPlainText();
    });
    form.sBitBtn2->click();
    EXPECT_EQ(caption, QStringLiteral("film_fixed.log"));
    EXPECT_EQ(shown, QStringLiteral("Tevaro – Prüfung\nERRORS : 5\n"));

    // No log written: the button does nothing (a viewer would be closed and noted here).
    form.SetLogFileName(QString::fromStdString((dir / "missing.log").string()));
    bool opened = false;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened = true;
            modal->reject();
        }
    });
    guard.start(10);
    form.sBitBtn2->click();
    QApplication::processEvents();
    EXPECT_FALSE(opened);
}
