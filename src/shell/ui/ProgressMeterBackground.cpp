#include "shell/ui/ProgressMeterBackground.h"

#include "shell/ui/QvBandwidthMeter.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

QImage TProgressMeterBackground::Paint()
{
    QImage image(Width, Height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, Height);
    gradient.setColorAt(0, QColor(0x4C, 0xB0, 0x4C));
    gradient.setColorAt(1, QColor(0x06, 0x2A, 0x06));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QColor(0x7C, 0xFF, 0x7C));
    painter.drawLine(0, 9, Width - 1, 9);
    painter.drawLine(0, 54, Width - 1, 54);
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(8);
    painter.setFont(font);
    painter.setPen(QColor(0x9C, 0xFF, 0x9C));
    painter.drawText(3, 19, QStringLiteral("20 Mbit"));
    painter.drawText(3, 64, QStringLiteral("2 Mbit"));
    font.setPixelSize(9);
    painter.setFont(font);
    painter.drawText(QRect(0, Height - 14, Width, 12), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("ES Bitrate"));
    return image;
}

void TProgressMeterBackground::Setup(TQvBandwidthMeter& meter)
{
    meter.SetValueMin(0);
    meter.SetValueMax(30'000'000);
    meter.SetValueCount(60);
    meter.SetSpacing_Top(2);
    meter.SetSpacing_Bottom(2);
    meter.SetColor(Qt::white);
    meter.SetDirection(TBWMDirection::bdRightToLeft);
    meter.SetDisplayType(TBWMDisplayType::bdtLog10);
    meter.SetAntiAliased(true);
    meter.resize(Width, Height);
    meter.SetBackground(Paint());
}
