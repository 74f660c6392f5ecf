#include "shell/ui/LogoLabel.h"

#include "shell/ui/ProgramPictures.h"

#include <QEvent>
#include <QStyle>

TLogoLabel::TLogoLabel(int Width, int Height, QWidget* parent) : QLabel(parent), width_(Width), height_(Height)
{
    setAlignment(Qt::AlignCenter);
    Paint();
}

QRect TLogoLabel::WordmarkRect() const
{
    const QRect picture = QStyle::alignedRect(layoutDirection(), alignment(), QSize(width_, height_), contentsRect());
    return TProgramPictures::LogoWordmark(width_, height_).translated(picture.topLeft());
}

void TLogoLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        Paint();
}

void TLogoLabel::Paint()
{
    const QColor ink = palette().color(foregroundRole());
    if (pixmap().isNull() || property("ink").value<QColor>() != ink) {
        setProperty("ink", ink);
        setPixmap(QPixmap::fromImage(TProgramPictures::Logo(width_, height_, ink)));
    }
}
