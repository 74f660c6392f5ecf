/*
 * Paints the parts of the time line from a built-in table of colours instead of image files.
 * DrawSection looks up the section by name, adapts its three colours to the state and then draws
 * the shape the table assigns to it. The painter's settings are saved before and restored after,
 * so calls do not influence each other.
 */
#include "timeline/ui/TimeLineSkin.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRect>

#include <algorithm>
#include <array>

namespace {

// Box is a plain frame, Well adds a dark line under its top edge, Bar a bright one, Tab has a
// pointed top and Handle has rounded corners and grip lines.
enum class TShape { Box, Well, Bar, Tab, Handle };

// The colours carry no alpha; QColor ignores that part of a QRgb and makes them opaque.
struct TSectionLook {
    const char* Name;
    TShape Shape;
    QRgb Top;
    QRgb Bottom;
    QRgb Border;
};

// The size is part of the type, so it must grow with the table: too many entries do not compile,
// and too few would leave a null Name.
constexpr std::array<TSectionLook, 8> Sections{{
    {"GAUGE", TShape::Box, 0xF4F5F7, 0xDCE0E5, 0xA0A8B2},
    {"PANEL_LOW_LIGHT", TShape::Box, 0xD2D6DC, 0xC0C5CC, 0x8E96A0},
    {"TIMELINEBBG", TShape::Well, 0x4A525C, 0x6E7782, 0x343A42},
    {"PROGRESSH", TShape::Well, 0xB9C0C8, 0xD8DDE3, 0x8A929C},
    {"TIMELINEB", TShape::Bar, 0x66B4FF, 0x2A72C6, 0x1D5799},
    {"TIMELINEBC", TShape::Bar, 0xFFC760, 0xE0861A, 0xA05A00},
    {"TIMELINEMARKER", TShape::Tab, 0xFFD84A, 0xE0A810, 0x7A5C00},
    {"TIMELINETRACKBAR", TShape::Handle, 0xF0F4F8, 0xB0BECE, 0x56677C},
}};

// The comparison is case-sensitive. The result points into the constant table and stays valid.
const TSectionLook* Find(const QString& section)
{
    for (const TSectionLook& look : Sections)
        if (section == QLatin1String(look.Name))
            return &look;
    return nullptr;
}

QColor Shade(QRgb rgb, int state)
{
    QColor colour(rgb);
    if (state == TTimeLineSkin::StateDisabled) {
        // qGray weights the channels, green most: 0x66B4FF becomes grey 164.
        const int grey = qGray(rgb);
        return QColor(grey, grey, grey);
    }
    if (state == TTimeLineSkin::StatePressed)
        return colour.lighter(118);
    return colour;
}

} // namespace

bool TTimeLineSkin::HasSection(const QString& Section)
{
    return Find(Section) != nullptr;
}

bool TTimeLineSkin::DrawSection(QPainter& Painter, const QString& Section, const QRect& Rect, int State)
{
    const TSectionLook* look = Find(Section);
    // Returns before the painter is touched, so false means that nothing was drawn.
    if (!look || Rect.isEmpty())
        return false;
    QLinearGradient gradient(Rect.topLeft(), Rect.bottomLeft());
    gradient.setColorAt(0, Shade(look->Top, State));
    gradient.setColorAt(1, Shade(look->Bottom, State));
    const QColor border = Shade(look->Border, State);
    Painter.save();
    switch (look->Shape) {
    case TShape::Box:
    case TShape::Well:
        Painter.fillRect(Rect, gradient);
        Painter.setPen(border);
        Painter.setBrush(Qt::NoBrush);
        // A one-pixel outline covers one column and one row more than the rectangle's size, so the
        // shrunken rectangle keeps it inside Rect.
        Painter.drawRect(Rect.adjusted(0, 0, -1, -1));
        if (look->Shape == TShape::Well && Rect.height() > 2) {
            // The upper inner edge in shadow makes the bar look sunk into the control.
            Painter.setPen(border.darker(130));
            Painter.drawLine(Rect.left() + 1, Rect.top() + 1, Rect.right() - 1, Rect.top() + 1);
        }
        break;
    case TShape::Bar:
        Painter.fillRect(Rect, gradient);
        // Smaller bars have no room for a highlight between their borders.
        if (Rect.height() > 2 && Rect.width() > 2) {
            Painter.setPen(Shade(look->Top, State).lighter(125));
            Painter.drawLine(Rect.left() + 1, Rect.top() + 1, Rect.right() - 1, Rect.top() + 1);
        }
        Painter.setPen(border);
        Painter.setBrush(Qt::NoBrush);
        Painter.drawRect(Rect.adjusted(0, 0, -1, -1));
        break;
    case TShape::Tab: {
        // A tab pointing up at the marker's line.
        const int tip = std::min(Rect.height() / 2, Rect.width() / 2);
        QPolygon tab;
        // The slanted sides take tip rows: a tab 12 wide and 8 high has tip 4, and one 30 high is
        // limited to 6 by its width.
        tab << QPoint(Rect.center().x(), Rect.top()) << QPoint(Rect.right(), Rect.top() + tip)
            << Rect.bottomRight() << Rect.bottomLeft() << QPoint(Rect.left(), Rect.top() + tip);
        Painter.setRenderHint(QPainter::Antialiasing);
        Painter.setPen(border);
        Painter.setBrush(gradient);
        Painter.drawPolygon(tab);
        break;
    }
    case TShape::Handle: {
        QPainterPath path;
        // The half-pixel inset centres the antialiased outline on whole pixels, which keeps it
        // sharp and inside Rect.
        path.addRoundedRect(QRectF(Rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        Painter.setRenderHint(QPainter::Antialiasing);
        Painter.setPen(border);
        Painter.setBrush(gradient);
        Painter.drawPath(path);
        // Grip lines in the middle of the handle.
        Painter.setRenderHint(QPainter::Antialiasing, false);
        Painter.setPen(border.lighter(140));
        // Three lines, two columns apart. From height 5 on, the two rows left free at the top and
        // bottom leave at least one row to draw.
        for (int dx = -2; dx <= 2; dx += 2)
            if (Rect.height() > 4)
                Painter.drawLine(Rect.center().x() + dx, Rect.top() + 2, Rect.center().x() + dx, Rect.bottom() - 2);
        break;
    }
    }
    // Also resets the antialiasing that Tab and Handle changed.
    Painter.restore();
    return true;
}
