#include "shell/ui/Form2.h"

#include "shell/ui/ProgressMeterBackground.h"
#include "shell/ui/QvBandwidthMeter.h"
#include "shell/ui/zymButton.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QProgressBar>

namespace {
constexpr int CaptionHeight = 22;
constexpr int PanelTop = 50;
} // namespace

TForm2::TForm2(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("Form2"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);

    caption_ = new QLabel(QStringLiteral("Progress"), this);
    caption_->setObjectName(QStringLiteral("Form2Caption"));
    caption_->setGeometry(0, 0, DesignWidth, CaptionHeight);
    caption_->setIndent(8);

    title_ = new QLabel(QStringLiteral("Working"), this);
    title_->setObjectName(QStringLiteral("sLabel1"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setGeometry(8, CaptionHeight + 4, DesignWidth - 16, 22);
    auto* shadow = new QGraphicsDropShadowEffect(title_);
    shadow->setColor(Qt::white);
    shadow->setOffset(1, 1);
    shadow->setBlurRadius(0);
    title_->setGraphicsEffect(shadow);

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("sPanel1"));
    panel_->setGeometry(0, PanelTop, DesignWidth, BitratePanelHeight);
    meter_ = new TQvBandwidthMeter(panel_);
    meter_->setObjectName(QStringLiteral("QvBandwidthMeter1"));
    TProgressMeterBackground::Setup(*meter_);
    meter_->move((DesignWidth - TProgressMeterBackground::Width) / 2, 1);
    panel_->hide();

    gauge_ = new QProgressBar(this);
    gauge_->setObjectName(QStringLiteral("sGauge1"));
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    gauge_->setFormat(QStringLiteral("%p%"));
    gauge_->setAlignment(Qt::AlignCenter);

    pts_ = new QLabel(QStringLiteral("00:00:00.000"), this);
    pts_->setObjectName(QStringLiteral("PtsPanel"));
    pts_->setAlignment(Qt::AlignCenter);
    pts_->hide();

    cuttingArea_ = new QLabel(this);
    cuttingArea_->setObjectName(QStringLiteral("CuttingAreaLabel"));
    cuttingArea_->hide();

    cancel_ = new TzymButton(QStringLiteral("Abbrechen"), this);
    cancel_->setObjectName(QStringLiteral("sBitBtn1"));
    cancel_->hide();
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });

    // Created with height 100 and the gauge at the top of the bitrate panel.
    resize(DesignWidth, 100);
    Relayout();
}

QString TForm2::Caption() const { return caption_->text(); }
void TForm2::SetCaption(const QString& Text) { caption_->setText(Text); }
QString TForm2::Title() const { return title_->text(); }

void TForm2::SetTitle(const QString& Text)
{
    title_->setText(Text);
    title_->repaint();
}

int TForm2::GaugeValue() const { return gauge_->value(); }

void TForm2::SetGaugeValue(int Percent)
{
    gauge_->setValue(Percent);
    gauge_->repaint();
}

void TForm2::SetCancelText(const QString& Text) { cancel_->setText(Text); }
bool TForm2::CancelButtonShown() const { return !cancel_->isHidden(); }
bool TForm2::BitratePanelShown() const { return !panel_->isHidden(); }

void TForm2::ShowCancelButton(bool Show)
{
    cancel_->setVisible(Show);
    resize(width(), (BitratePanelShown() ? BitratePanelHeight : 0) + (Show ? 120 : 100));
    Relayout();
}

void TForm2::ShowBitratePanel(bool Show)
{
    panel_->setVisible(Show);
    pts_->setVisible(Show);
    resize(width(), Show ? 223 : 100);
    Relayout();
}

void TForm2::SetPtsText(const QString& Text) { pts_->setText(Text); }

TQvBandwidthPlot& TForm2::BandwidthPlot() { return meter_->Plot(); }

void TForm2::BandwidthChanged()
{
    meter_->PlotChanged();
    caption_->repaint();
}

void TForm2::SetCuttingAreaText(const QString& Text)
{
    cuttingArea_->setText(Text);
    cuttingArea_->setVisible(!Text.isEmpty());
}

void TForm2::ClearCounts()
{
    WarningCount = ErrorCount = LastWarningCount = LastErrorCount = 0;
    LastSampleTime = 0;
}

void TForm2::CloseSamplePeriod(int64_t VideoPts)
{
    LastWarningCount = WarningCount;
    LastErrorCount = ErrorCount;
    LastSampleTime = VideoPts;
}

void TForm2::CentreInParent()
{
    if (QWidget* p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
}

void TForm2::sBitBtn1Click()
{
    cancelRequested_ = true;
    if (OnCancel)
        OnCancel(*this);
}

void TForm2::showEvent(QShowEvent* event)
{
    cancelRequested_ = false;
    gauge_->setValue(0);
    QFrame::showEvent(event);
}

void TForm2::Relayout()
{
    const int gaugeTop = BitratePanelShown() ? PanelTop + 98 : PanelTop;
    const int gaugeWidth = BitratePanelShown() ? DesignWidth - 16 - 110 : DesignWidth - 16;
    gauge_->setGeometry(8, gaugeTop, gaugeWidth, 20);
    pts_->setGeometry(8 + gaugeWidth + 6, gaugeTop, 104, 20);
    cuttingArea_->setGeometry(8, gaugeTop + 22, DesignWidth - 16, 18);
    cancel_->setGeometry((DesignWidth - 110) / 2, gaugeTop + 24, 110, 26);
}
