#include "analysis/FormatTexts.h"

#include "toolkit/TimeHelpers.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

void TFormatTexts::VideoFormatText(int Width, int Height, QString& Text, const QString& Profile, double Aspect,
                                   double Level, double FramesPerSecond, bool Interlaced)
{
    QStringList lines;
    const QString level = Level > 0 ? QString::number(Level, 'f', 1) : QString();
    if (!Profile.isEmpty())
        lines << (level.isEmpty() ? Profile : Profile + QLatin1Char('@') + level);
    else
        lines << level;

    if (FramesPerSecond > 0) {
        QString rate;
        CompactNumberText(rate, FramesPerSecond);
        lines << rate + (Interlaced ? QStringLiteral(" FPS interlaced") : QStringLiteral(" FPS progressive"));
    } else {
        lines << (Interlaced ? QStringLiteral("Interlaced") : QStringLiteral("Progessiv"));
    }

    if (Width > 0 && Height > 0) {
        QString size = QString::number(Width) + QStringLiteral(" x ") + QString::number(Height);
        if (Aspect > 1)
            size += QStringLiteral(" (") + QString::fromStdString(AspectRatioText(Aspect)) + QLatin1Char(')');
        lines << size;
    }
    lines.removeAll(QString());
    Text = lines.join(QLatin1Char('\r'));
}

void TFormatTexts::SampleRateText(int Hz, QString& Text)
{
    int64_t whole = Hz / 1000;
    const int64_t tenths = RoundDivHalfEven(Hz % 1000, 100);
    // 47950 Hz rounds its tenths up to 10: that is the next whole kHz, not ".10".
    if (tenths >= 10) {
        Text = QString::number(whole + 1) + QStringLiteral("kHz");
        return;
    }
    Text = QString::number(whole);
    if (tenths > 0)
        Text += QLatin1Char('.') + QString::number(tenths);
    Text += QStringLiteral("kHz");
}

void TFormatTexts::CompactNumberText(QString& Text, double Value)
{
    if (std::isfinite(Value) && Value == std::trunc(Value) && std::fabs(Value) < 9.0e15)
        Text = QString::number(static_cast<int64_t>(Value));
    else
        Text = QLocale().toString(Value, 'f', 3);
}
