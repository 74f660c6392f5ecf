#include "shell/ui/zymButton.h"

#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

TzymButton::TzymButton(QWidget* parent) : QPushButton(parent) {}

TzymButton::TzymButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void TzymButton::SetColor3DLeftTop(const QColor& color)
{
    colorLeftTop_ = color;
    update();
}

void TzymButton::SetColor3DRightBottom(const QColor& color)
{
    colorRightBottom_ = color;
    update();
}

void TzymButton::SetVisible3DLeftTop(bool visible)
{
    visibleLeftTop_ = visible;
    update();
}

void TzymButton::SetVisible3DRightBottom(bool visible)
{
    visibleRightBottom_ = visible;
    update();
}

void TzymButton::SetSize3D(int pixels)
{
    size3D_ = pixels;
    update();
}

void TzymButton::SetWordWrap(bool on)
{
    wordWrap_ = on;
    update();
}

void TzymButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect captionRect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    int flags = Qt::TextExpandTabs | Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextShowMnemonic;
    if (wordWrap_)
        flags |= Qt::TextWordWrap;
    painter.setFont(font());
    if (visibleRightBottom_) {
        painter.setPen(colorRightBottom_);
        painter.drawText(captionRect.translated(size3D_, size3D_), flags, caption);
    }
    if (visibleLeftTop_) {
        painter.setPen(colorLeftTop_);
        painter.drawText(captionRect.translated(-size3D_, -size3D_), flags, caption);
    }
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(palette().color(group, QPalette::ButtonText));
    painter.drawText(captionRect, flags, caption);

    if (hasFocus() && isEnabled() && !caption.isEmpty()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = captionRect.adjusted(-1, -1, 1, 1);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
