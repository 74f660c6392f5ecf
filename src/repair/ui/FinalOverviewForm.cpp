/*
 * Shows the result of a run: warnings and errors per stream on the left, sizes and film minutes as
 * cylinder gauges on the right, and a button that opens the log file. The constructor lays
 * everything out at fixed pixel positions, with neutral colours and full gauges. ShowOverview then
 * fills in texts, grid and colours and either drops the statistics or has ShowSizeShare and
 * ShowCommercialShare split the gauges. Parts that are not needed are hidden and the window is
 * made smaller through NarrowBy, which also keeps the Logfile button at the right edge.
 */
#include "repair/ui/FinalOverviewForm.h"

#include "repair/FinalOverview.h"
#include "shell/StepStatus.h"
#include "shell/ui/CylinderChart.h"
#include "shell/ui/DialogLook.h"
#include "shell/ui/LogForm.h"
#include "shell/ui/ProgramStyle.h"
#include "shell/ui/zymStringGrid.h"

#include <QFileInfo>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace {

constexpr int ColumnWidth = 122;
constexpr int GaugeTop = 40;
constexpr int ButtonWidth = 90;
constexpr int Margin = 8;

QString Shown(QString Text)
{
    // The pair goes first; replacing single carriage returns first would turn one CR LF into two
    // line breaks.
    return Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Returns the widget with its own type, so that creating, naming and assigning fit in one
// expression.
template <class T>
T* Named(T* Widget, const char* Name)
{
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

QLabel* Label(QWidget* Parent, const char* Name, QRect Geometry, Qt::Alignment Align = Qt::AlignCenter)
{
    auto* label = Named(new QLabel(Parent), Name);
    label->setGeometry(Geometry);
    label->setAlignment(Align);
    return label;
}

// A label with a shadow, as on the bar panels.
QLabel* ShadowLabel(QWidget* Parent, const char* Name, QRect Geometry, int PointSize)
{
    QLabel* label = Label(Parent, Name, Geometry);
    QFont font = label->font();
    font.setPointSize(PointSize);
    font.setBold(true);
    label->setFont(font);
    // Without blur and moved by one pixel the shadow is a sharp second copy of the text. The label
    // takes ownership of the effect.
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setOffset(1, 1);
    shadow->setBlurRadius(0);
    label->setGraphicsEffect(shadow);
    return label;
}

QFrame* Panel(QWidget* Parent, const char* Name, QRect Geometry)
{
    auto* panel = Named(new QFrame(Parent), Name);
    panel->setGeometry(Geometry);
    panel->setFrameShape(QFrame::StyledPanel);
    return panel;
}

// The window's gauges: one tilt, full, the gradient changing in the middle, the cap a little darker.
TCylinderChart* Gauge(QWidget* Parent, const char* Name, QRect Geometry, TColor32 Light, TColor32 Mid, TColor32 Dark)
{
    auto* gauge = Named(new TCylinderChart(Parent), Name);
    gauge->setGeometry(Geometry);
    gauge->SetRotation(24);
    gauge->SetPercent(100);
    gauge->SetColorChangePositionPercent(50);
    gauge->SetCapBrightness(70);
    // Both middle colours get the same shade, so three shades describe a gauge.
    gauge->SetColorCylinderLeft(Light);
    gauge->SetColorCylinderMid(Mid);
    gauge->SetColorCylinderMid2(Mid);
    gauge->SetColorCylinderRight(Dark);
    gauge->SetShowHint(true);
    gauge->Loaded();
    return gauge;
}

constexpr TColor32 BlueLight = 0xFFB4CCFF, BlueMid = 0xFF3A6AD8, BlueDark = 0xFF122466;
constexpr TColor32 GreenLight = 0xFFB8FFC0, GreenMid = 0xFF24A848, GreenDark = 0xFF0A401A;
constexpr TColor32 RedLight = 0xFFFFB8B8, RedMid = 0xFFD03434, RedDark = 0xFF601212;

} // namespace

TFinalOverviewForm::TFinalOverviewForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FinalOverviewForm"));
    setWindowTitle(QStringLiteral("Result"));
    // Takes the question mark button out of the title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // Problems on the left, statistics on the right: a check run drops the statistics from the right edge.
    sGroupBox2 = Named(new QGroupBox(QStringLiteral("Problems"), this), "sGroupBox2");
    sGroupBox2->setGeometry(Margin, Margin, 330, 262);
    ErrorPanel = Panel(sGroupBox2, "ErrorPanel", {10, 22, 150, 58});
    sLabelFX19 = ShadowLabel(ErrorPanel, "sLabelFX19", {4, 4, 142, 20}, 10);
    sLabelFX20 = ShadowLabel(ErrorPanel, "sLabelFX20", {4, 24, 142, 30}, 16);
    WarningPanel = Panel(sGroupBox2, "WarningPanel", {170, 22, 150, 58});
    sLabelFX3 = ShadowLabel(WarningPanel, "sLabelFX3", {4, 4, 142, 20}, 10);
    sLabelFX4 = ShadowLabel(WarningPanel, "sLabelFX4", {4, 24, 142, 30}, 16);
    // Neutral until ShowOverview knows the counts and sets the colours.
    SetPanelState(sLabelFX19, StepNeutral);
    SetPanelState(sLabelFX20, StepNeutral);
    SetPanelState(sLabelFX3, StepNeutral);
    SetPanelState(sLabelFX4, StepNeutral);

    zymStringGrid1 = Named(new TzymStringGrid(sGroupBox2), "zymStringGrid1");
    zymStringGrid1->setGeometry(10, 88, 310, 164);
    TStringGridCells& cells = zymStringGrid1->Cells();
    cells.SetColCount(4);
    // The header and one empty row, the smallest grid that ShowOverview also keeps.
    cells.SetRowCount(2);
    cells.SetFixedCols(0);
    cells.SetFixedRows(1);
    // The widths add up to 286 of the grid's 310 pixels, so the four columns fit without scrolling
    // sideways.
    cells.SetColWidths(0, 32);
    cells.SetColWidths(1, 110);
    cells.SetColWidths(2, 72);
    cells.SetColWidths(3, 72);
    // The PID column is only 32 pixels wide.
    QFont small = zymStringGrid1->font();
    small.setPointSize(8);
    zymStringGrid1->setFont(small);
    zymStringGrid1->SetOptions(zymStringGrid1->Options() | TzymStringGrid::goRowSelect);
    // With default drawing off, the handler below has to paint the background as well as the text.
    zymStringGrid1->SetDefaultDrawing(false);
    zymStringGrid1->OnDrawCell = [this](TzymStringGrid*, int Col, int Row, const QRect& Rect, int, QPainter& Painter) {
        zymStringGrid1DrawCell(Col, Row, Rect, Painter);
    };
    zymStringGrid1->CellsChanged();

    sGroupBox1 = Named(new QGroupBox(QStringLiteral("Statistics"), this), "sGroupBox1");
    // Three columns of 122 with a gap of 4 and 12 extra make 390 pixels, starting at x 346.
    sGroupBox1->setGeometry(Margin + 330 + Margin, Margin, 3 * (ColumnWidth + 4) + 12, 262);
    // Index 0, 1 and 2 start at x 8, 134 and 260; the last column ends at 382, which leaves 8
    // pixels in the group box.
    const auto column = [this](const char* Name, int Index) {
        return Panel(sGroupBox1, Name, {8 + Index * (ColumnWidth + 4), 18, ColumnWidth, 236});
    };
    // The label inside is named "Caption" in each title panel. ShowOverview looks it up by that
    // name below the panel concerned, so the equal names do not collide, but renaming it here
    // would make that lookup return null.
    const auto title = [](QFrame* Column, const char* Name) {
        QFrame* t = Panel(Column, Name, {2, 2, ColumnWidth - 4, 34});
        Label(t, "Caption", {0, 0, ColumnWidth - 4, 34});
        return t;
    };
    // The height comes from TFinalOverview, which also computes how a gauge column is split, so
    // drawing and computation use the same measure.
    const QRect lower{8, GaugeTop, 50, TFinalOverview::GaugeColumnHeight};
    const QRect value{2, 204, ColumnWidth - 4, 22};

    sPanel4 = column("sPanel4", 0);
    sPanel1 = title(sPanel4, "sPanel1");
    // Shifted by 28 to x 36, which centres the 50 pixel gauge in the 122 pixel column; this one
    // has no labels beside it.
    CylinderChart1 = Gauge(sPanel4, "CylinderChart1", lower.translated(28, 0), BlueLight, BlueMid, BlueDark);
    sLabelFX1 = Label(sPanel4, "sLabelFX1", value);

    sPanel5 = column("sPanel5", 1);
    sPanel2 = title(sPanel5, "sPanel2");
    sGauge1 = Gauge(sPanel5, "sGauge1", lower, GreenLight, GreenMid, GreenDark);
    // Lies on the same rectangle as the green gauge until ShowSizeShare divides the column, and is
    // raised so that it stays in front where the two overlap.
    sGauge2 = Gauge(sPanel5, "sGauge2", lower, RedLight, RedMid, RedDark);
    sGauge2->raise();
    sLabel1 = Label(sPanel5, "sLabel1", {60, GaugeTop + 4, 60, 18}, Qt::AlignLeft | Qt::AlignVCenter);
    sLabelFX5 = Label(sPanel5, "sLabelFX5", {60, GaugeTop + 22, 60, 18}, Qt::AlignLeft | Qt::AlignVCenter);
    sLabelFX6 = Label(sPanel5, "sLabelFX6", value);

    sPanel3 = column("sPanel3", 2);
    sPanel6 = title(sPanel3, "sPanel6");
    CylinderChart2 = Gauge(sPanel3, "CylinderChart2", lower, GreenLight, GreenMid, GreenDark);
    CylinderChart3 = Gauge(sPanel3, "CylinderChart3", lower, RedLight, RedMid, RedDark);
    CylinderChart3->raise();
    sLabel2 = Label(sPanel3, "sLabel2", {60, GaugeTop + 4, 60, 18}, Qt::AlignLeft | Qt::AlignVCenter);
    sLabelFX2 = Label(sPanel3, "sLabelFX2", {60, GaugeTop + 22, 60, 18}, Qt::AlignLeft | Qt::AlignVCenter);
    sLabelFX7 = Label(sPanel3, "sLabelFX7", value);

    // QRect::right() and bottom() name the last pixel inside, hence the + 1. The group box ends at
    // 736, which makes the window 744 wide, and the buttons start at y 278.
    const int width = sGroupBox1->geometry().right() + 1 + Margin;
    const int buttonsTop = sGroupBox1->geometry().bottom() + 1 + Margin;
    sBitBtn1 = Named(new QPushButton(QStringLiteral("OK"), this), "sBitBtn1");
    // Right edge in line with that of the problems box: 338 - 90 puts the button at x 248.
    sBitBtn1->setGeometry(sGroupBox2->geometry().right() + 1 - ButtonWidth, buttonsTop, ButtonWidth, 30);
    sBitBtn1->setDefault(true);
    connect(sBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    sBitBtn2 = Named(new QPushButton(QStringLiteral("Logfile"), this), "sBitBtn2");
    sBitBtn2->setGeometry(width - Margin - ButtonWidth, buttonsTop, ButtonWidth, 30);
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    setFixedSize(width, buttonsTop + 30 + Margin);
}

// Meant for one call per form: the narrowing starts from the current width, and a hidden
// statistics box or commercials column is not shown again here.
void TFinalOverviewForm::ShowOverview(const TFinalOverview& Overview)
{
    setWindowTitle(Overview.Caption);
    // An empty caption keeps the "Logfile" set in the constructor.
    if (!Overview.LogfileCaption.isEmpty())
        sBitBtn2->setText(Overview.LogfileCaption);
    // Removes nothing, but widens the window if the new title needs more room; so it has to follow
    // setWindowTitle.
    NarrowBy(0);
    sLabelFX3->setText(Overview.WarningTitle);
    sLabelFX19->setText(Overview.ErrorTitle);
    sGroupBox2->setTitle(Overview.ProblemsTitle);
    sLabel1->setText(Overview.DeletedLabel);
    sLabel2->setText(Overview.DeletedLabel);
    sGroupBox1->setTitle(Overview.StatisticsTitle);
    sPanel1->findChild<QLabel*>(QStringLiteral("Caption"))->setText(Shown(Overview.SizeBeforeTitle));
    sPanel2->findChild<QLabel*>(QStringLiteral("Caption"))->setText(Shown(Overview.SizeAfterTitle));
    sPanel6->findChild<QLabel*>(QStringLiteral("Caption"))->setText(Shown(Overview.CommercialsTitle));

    TStringGridCells& cells = zymStringGrid1->Cells();
    // A grid keeps one row below its header, empty when the run had no output stream.
    cells.SetRowCount(1 + std::max<int>(1, static_cast<int>(Overview.Rows.size())));
    cells.SetFixedRows(1);
    cells.SetRows(0, Overview.GridHeader);
    // Blanks the first data row, which the loop does not touch when there are no streams.
    cells.SetRows(1, {});
    for (size_t i = 0; i < Overview.Rows.size(); ++i) {
        const TFinalOverview::TRow& row = Overview.Rows[i];
        // Row 0 is the header, so stream i goes to row i + 1.
        cells.SetRows(static_cast<int>(i) + 1, {row.Pid, row.Stream, row.Warnings, row.Errors});
    }
    zymStringGrid1->CellsChanged();

    sLabelFX20->setText(QString::number(Overview.TotalErrors));
    sLabelFX4->setText(QString::number(Overview.TotalWarnings));
    sLabelFX1->setText(Overview.SizeBeforeText);
    sLabelFX6->setText(Overview.SizeAfterText);
    sLabelFX5->setText(Overview.SizeRemovedText);
    sLabelFX7->setText(Overview.FilmMinutesText);
    sLabelFX2->setText(Overview.CommercialMinutesText);
    logFileName_ = Overview.LogFileName;

    if (Overview.CheckRun) {
        sGroupBox1->hide();
        // The box and its margin are 398 pixels: 744 becomes 346, the problems box with a margin
        // on both sides, unless the title needs more.
        NarrowBy(sGroupBox1->width() + Margin);
        // NarrowBy has just put the Logfile button at x 248, where OK stood, so OK moves to the
        // left.
        sBitBtn1->move(20, sBitBtn1->y());
    } else {
        ShowSizeShare(Overview.SizeAfter, Overview.SizeBefore);
        ShowCommercialShare(Overview.FilmMinutes, Overview.CommercialMinutes);
    }
    SetPanelState(sLabelFX19, Overview.ErrorColour());
    SetPanelState(sLabelFX20, Overview.ErrorColour());
    SetPanelState(sLabelFX3, Overview.WarningColour());
    SetPanelState(sLabelFX4, Overview.WarningColour());
}

// Splits the second column into a lower green gauge for what is left and an upper red one for what
// was removed. The red gauge keeps its top, which is passed on as the top of the column, and only
// changes its height.
void TFinalOverviewForm::ShowSizeShare(int64_t SizeAfter, int64_t SizeBefore)
{
    const TFinalOverview::TShare share = TFinalOverview::SizeShare(SizeAfter, SizeBefore, sGauge2->y());
    sGauge2->setVisible(share.UpperShown);
    sLabelFX5->setVisible(share.UpperShown);
    sLabel1->setVisible(share.UpperShown);
    // Done before the early return, so the green gauge gets its size also when no red part is
    // shown.
    sGauge1->setGeometry(sGauge1->x(), share.LowerTop, sGauge1->width(), share.LowerHeight);
    if (!share.UpperShown)
        return;
    sGauge2->SetHint(share.Hint);
    sGauge2->resize(sGauge2->width(), share.UpperHeight);
}

// Splits the third column in the same way, but without an upper part the whole column goes and box
// and window shrink with it. The box falls from 390 to 268 pixels and the window from 744 to 622,
// which keeps the right margin at 8.
void TFinalOverviewForm::ShowCommercialShare(int FilmMinutes, int CommercialMinutes)
{
    const TFinalOverview::TShare share =
        TFinalOverview::CommercialShare(FilmMinutes, CommercialMinutes, CylinderChart3->y());
    if (!share.UpperShown) {
        // isHidden is true only after an explicit hide, whereas isVisible would also be false
        // while the dialog has not been shown yet. The test keeps a second call from shrinking the
        // window again.
        if (!sPanel3->isHidden()) {
            sPanel3->hide();
            // Only the column's own 122 pixels; its gap of 4 remains inside the box.
            const int shrink = sPanel3->width();
            sGroupBox1->resize(sGroupBox1->width() - shrink, sGroupBox1->height());
            NarrowBy(shrink);
        }
        return;
    }
    CylinderChart3->SetHint(share.Hint);
    CylinderChart2->setGeometry(CylinderChart2->x(), share.LowerTop, CylinderChart2->width(), share.LowerHeight);
    CylinderChart3->resize(CylinderChart3->width(), share.UpperHeight);
}

// Colours the label together with the panel around it. The cast gives null when the parent is not
// a QFrame. Title and number share a panel, so callers set both labels to the same colour.
void TFinalOverviewForm::SetPanelState(QLabel* Label, uint32_t Colour)
{
    if (Label)
        TProgramStyle::ShowStatus(Label, qobject_cast<QFrame*>(Label->parentWidget()), Colour);
}

void TFinalOverviewForm::sBitBtn2Click()
{
    // Without a log name, or when the file is gone by now, the click does nothing.
    if (logFileName_.isEmpty() || !QFileInfo(logFileName_).isFile())
        return;
    // Lives on the stack because exec returns only when the viewer is closed; it is loaded first,
    // so a file that cannot be read opens no empty window.
    TLogForm viewer(this);
    viewer.setObjectName(QStringLiteral("LogViewForm"));
    if (!viewer.LoadFromFile(logFileName_))
        return;
    viewer.setWindowTitle(QFileInfo(logFileName_).fileName());
    viewer.resize(600, 450);
    viewer.exec();
}

void TFinalOverviewForm::zymStringGrid1DrawCell(int Col, int Row, const QRect& Rect, QPainter& Painter)
{
    Painter.fillRect(Rect, Qt::white);
    Painter.setPen(Qt::black);
    const QString text = zymStringGrid1->Cells().Cells(Col, Row);
    const int textHeight = Painter.fontMetrics().height();
    // Dividing by 2.0 keeps the half pixel for the rounding: a cell 24 high with text 15 high
    // gives 4.5, so the text starts 5 pixels down.
    const int top = Rect.top() + static_cast<int>(std::lround(Rect.height() / 2.0 - textHeight / 2.0));
    Painter.drawText(QRect(Rect.left() + 4, top, Rect.width() - 4, textHeight), Qt::AlignLeft | Qt::AlignTop, text);
}

// Takes Width off the current width; the height stays. The size is set first because the button's
// new place is computed from the resulting width().
void TFinalOverviewForm::NarrowBy(int Width)
{
    // Never narrower than the title needs, lest the window manager shorten it (the German one is long).
    setFixedSize(std::max(width() - Width, TDialogLook::TitleBarWidth(*this)), height());
    // Logfile keeps its place at the right edge.
    sBitBtn2->move(width() - Margin - ButtonWidth, sBitBtn2->y());
}
