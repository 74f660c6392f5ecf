#include "shell/ui/ProgramPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

QImage Transparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

namespace {

int LogoDisc(int Width, int Height)
{
    return std::min(Width / 3, Height) - 8;
}

} // namespace

QRect TProgramPictures::LogoWordmark(int Width, int Height)
{
    const int left = 4 + LogoDisc(Width, Height) + 12;
    return QRect(left, 0, Width - left, Height);
}

QImage TProgramPictures::Logo(int Width, int Height, const QColor& Ink)
{
    QImage image = Transparent(Width, Height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = LogoDisc(Width, Height);
    const QRectF disc(4, (Height - d) / 2.0, d, d);
    QRadialGradient g(disc.center() - QPointF(d / 6.0, d / 6.0), d / 1.6);
    g.setColorAt(0, QColor(120, 200, 255));
    g.setColorAt(1, QColor(10, 70, 160));
    p.setBrush(g);
    p.setPen(QPen(QColor(255, 255, 255, 180), 2));
    p.drawEllipse(disc);
    // A signal wave through the disc: the repaired stream.
    QPainterPath wave;
    wave.moveTo(disc.left() + d * 0.15, disc.center().y());
    for (int i = 1; i <= 4; ++i)
        wave.quadTo(disc.left() + d * (0.15 + 0.175 * i - 0.0875), disc.center().y() + (i % 2 ? -d * 0.22 : d * 0.22),
                    disc.left() + d * (0.15 + 0.175 * i), disc.center().y());
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, std::max(2.0, d / 16.0), Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);
    QFont font;
    font.setPixelSize(std::max(10, d * 55 / 100));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Ink);
    p.drawText(LogoWordmark(Width, Height), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Tevaro"));
    return image;
}

QImage TProgramPictures::OrbLayer(int Layer)
{
    QImage image = Transparent(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (Layer) {
    case 0: {
        QConicalGradient ring(24, 24, 0);
        ring.setColorAt(0, QColor(40, 140, 255));
        ring.setColorAt(0.5, QColor(10, 40, 120, 60));
        ring.setColorAt(1, QColor(40, 140, 255));
        p.setPen(QPen(QBrush(ring), 5));
        p.drawEllipse(QRectF(4, 4, 40, 40));
        break;
    }
    case 1: {
        QRadialGradient glow(24, 24, 22);
        glow.setColorAt(0, QColor(150, 220, 255, 200));
        glow.setColorAt(1, QColor(150, 220, 255, 0));
        p.setBrush(glow);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(2, 2, 44, 44));
        break;
    }
    case 2: {
        QRadialGradient core(20, 18, 16);
        core.setColorAt(0, Qt::white);
        core.setColorAt(1, QColor(20, 90, 200));
        p.setBrush(core);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(12, 12, 24, 24));
        break;
    }
    default: {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(120, 255, 160), 2));
        p.drawEllipse(QRectF(9, 9, 30, 30));
        break;
    }
    }
    return image;
}

QImage TProgramPictures::AnimRing()
{
    QImage image = Transparent(40, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 140, 255), 3));
    p.drawEllipse(QRectF(6, 6, 28, 28));
    return image;
}

QImage TProgramPictures::AnimDot()
{
    QImage image = Transparent(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Placed so that, at the animation's offset, the dot circles the ring's centre.
    QRadialGradient g(11, 17, 8);
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(255, 170, 20));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(6, 13, 12, 12));
    return image;
}

QImage TProgramPictures::AnimIdle()
{
    QImage image = Transparent(40, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 150, 150), 3));
    p.drawEllipse(QRectF(6, 6, 28, 28));
    return image;
}
