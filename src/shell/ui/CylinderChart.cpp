#include "shell/ui/CylinderChart.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace {

QColor Colour(TColor32 Value)
{
    return QColor::fromRgba(Value);
}

TColor32 WithAlpha(TColor32 Value, int Alpha)
{
    return (Value & 0x00FFFFFF) | (static_cast<TColor32>(Alpha & 0xFF) << 24);
}

// The front (Sign 1) or back (Sign -1) half of an ellipse whose centre line lies at Base.
QPolygonF Curve(const TCylinderChartModel::TGeometry& G, float Base, int Sign)
{
    QPolygonF curve;
    for (const T2DPoint& p : G.Points)
        curve << QPointF(p.X + 0.5, Base + Sign * p.Y + 0.5);
    return curve;
}

void Line(QPainter& Painter, const QPolygonF& Points, TColor32 Colour32)
{
    Painter.setPen(QPen(Colour(Colour32), 1.0));
    Painter.drawPolyline(Points);
}

void Side(QPainter& Painter, float X, float Bottom, float Top, TColor32 Colour32)
{
    Painter.setPen(QPen(Colour(Colour32), 1.0));
    Painter.drawLine(QPointF(X + 0.5, Bottom + 0.5), QPointF(X + 0.5, Top + 0.5));
}

} // namespace

TCylinderChart::TCylinderChart(QWidget* parent) : QWidget(parent)
{
    resize(205, 205);
}

void TCylinderChart::SetShowHint(bool Value)
{
    showHint_ = Value;
    setToolTip(showHint_ ? hint_ : QString());
}

void TCylinderChart::SetHint(const QString& Value)
{
    hint_ = Value;
    setToolTip(showHint_ ? hint_ : QString());
}

void TCylinderChart::Loaded()
{
    loaded_ = true;
    Render();
    update();
}

void TCylinderChart::Changed(bool Taken)
{
    if (!Taken)
        return;
    Render();
    update();
}

void TCylinderChart::paintEvent(QPaintEvent*)
{
    if (!loaded_ || picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QRect(0, 0, picture_.width(), picture_.height()), picture_);
}

void TCylinderChart::resizeEvent(QResizeEvent*)
{
    Render();
    update();
}

void TCylinderChart::Render()
{
    if (!loaded_)
        return;
    const int w = width();
    const int h = height();
    if (w < 1 || h < 1) {
        picture_ = QImage();
        return;
    }
    picture_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    picture_.fill(Qt::transparent);
    const TCylinderChartModel::TGeometry g = model_.Geometry(w, h);
    if (g.Empty)
        return;

    QPainter painter(&picture_);
    const float b = static_cast<float>(g.Baseline);
    const float f = static_cast<float>(g.FillHeight);
    const float left = g.Points[0].X;
    const float right = g.Points[TCylinderChartModel::PointCount - 1].X;

    // The body and the cap, one column at a time.
    for (int j = 0; j <= g.Columns; ++j) {
        const float y = TCylinderChartModel::CurveY(g, static_cast<float>(j));
        const TColor32 column = model_.ColumnColour(g, j);
        const int x = static_cast<int>(std::lround(left)) + j;
        const int bottom = static_cast<int>(std::lround(b + y));
        const int top = static_cast<int>(std::lround(b + y - f));
        const int capTop = static_cast<int>(std::lround(b - y - f));
        painter.fillRect(x, top, 1, bottom - top + 1, Colour(column));
        if (top > capTop)
            painter.fillRect(x, capTop, 1, top - capTop, Colour(model_.CapColour(column)));
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    if (model_.DrawInnerDark()) {
        for (int i = 1; i <= 12; ++i) {
            const TColor32 shade = WithAlpha(0x30000000, 0x30 * (12 - i) / 12);
            Line(painter, Curve(g, b - i, 1), shade);
            Line(painter, Curve(g, b - f + i, 1), shade);
        }
    }
    if (model_.DrawInnerGlow()) {
        const struct {
            int Inset;
            TColor32 Colour32;
        } glows[] = {{1, 0x40FFFFFF}, {2, 0x20FFFFFF}};
        for (const auto& glow : glows) {
            Line(painter, Curve(g, b - glow.Inset, 1), glow.Colour32);
            Line(painter, Curve(g, b - f + glow.Inset, 1), glow.Colour32);
            Side(painter, left + glow.Inset, b, b - f, glow.Colour32);
            Side(painter, right - glow.Inset, b, b - f, glow.Colour32);
        }
    }
    if (model_.DrawOutline()) {
        const TColor32 outline = model_.ColorOutline();
        Line(painter, Curve(g, b, 1), outline);
        Line(painter, Curve(g, b - f, 1), outline);
        Line(painter, Curve(g, b - f, -1), outline);
        Side(painter, left, b, b - f, outline);
        Side(painter, right, b, b - f, outline);
        // Closes the cap where its front and back curves meet.
        painter.setPen(QPen(Colour(outline), 1.0));
        painter.drawLine(QPointF(right - 0.5, b - f + 0.5), QPointF(right + 0.5, b - f + 0.5));
        // The hidden back of the bottom only shows faintly through the body.
        Line(painter, Curve(g, b, -1), WithAlpha(outline, 0x1E));
    }
}
