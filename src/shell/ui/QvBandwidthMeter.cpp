#include "shell/ui/QvBandwidthMeter.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

TQvBandwidthMeter::TQvBandwidthMeter(QWidget* parent) : QWidget(parent)
{
    // Every paint covers the whole control from the work bitmap.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TQvBandwidthMeter::SetValueCount(int count)
{
    if (count == plot_.ValueCount())
        return;
    plot_.SetValueCount(count);
    redraw_ = true;
    update();
}

void TQvBandwidthMeter::SetBackground(const QImage& picture)
{
    background_ = picture.copy();
    RedrawBackground();
    redraw_ = true;
    update();
}

void TQvBandwidthMeter::SetColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    redraw_ = true;
    update();
}

void TQvBandwidthMeter::AdvanceSamples()
{
    plot_.AdvanceSamples();
    redraw_ = true;
    update();
}

void TQvBandwidthMeter::PlotChanged()
{
    redraw_ = true;
    update();
}

void TQvBandwidthMeter::ClearLines()
{
    plot_.ClearLines();
    redraw_ = true;
    update();
}

QImage TQvBandwidthMeter::RenderPlot()
{
    if (work_.size() != size() || backgroundBitmap_.size() != size())
        RedrawBackground();
    if (redraw_)
        RedrawPlot();
    return work_;
}

void TQvBandwidthMeter::RedrawBackground()
{
    backgroundBitmap_ = QImage(size().expandedTo({1, 1}), QImage::Format_RGB32);
    backgroundBitmap_.fill(Qt::white);
    if (!background_.isNull()) {
        QPainter painter(&backgroundBitmap_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(backgroundBitmap_.rect(), background_);
    }
    redraw_ = true;
}

void TQvBandwidthMeter::RedrawPlot()
{
    work_ = backgroundBitmap_.copy();
    // Anti-aliased lines are blended straight into the bitmap's pixels, so no painter may hold it then.
    std::optional<QPainter> painter;
    if (!antiAliased_)
        painter.emplace(&work_);
    for (int i = 0; i < TQvBandwidthPlot::LineCount; ++i)
        if (plot_.GetLine(i)->Visible())
            DrawLine(painter ? &*painter : nullptr, *plot_.GetLine(i));
    redraw_ = false;
}

void TQvBandwidthMeter::DrawLine(QPainter* painter, const TQvLine& line)
{
    const int width = work_.width();
    const int height = work_.height();
    const int baseline = plot_.Baseline(height);
    const QRgb rgb = 0xFF000000u | line.Color();
    if (painter)
        painter->setPen(QPen(QColor::fromRgb(rgb), 1));
    const auto vertical = [&](int x, int y) {
        if (painter)
            painter->drawLine(x, baseline, x, y);
        else
            DrawAntiAliasedSegment(work_, {x, y}, {x, baseline}, rgb);
    };
    QPoint previous;
    for (int i = 0; i < plot_.ValueCount(); ++i) {
        const int x0 = plot_.SampleX0(i, width);
        const QPoint point(x0 + 2, plot_.SampleY(line.Sample(i), height));
        if (line.ErrorLine()) {
            if (point.y() != baseline) {
                vertical(x0 + 1, point.y());
                vertical(x0 + 2, point.y());
            }
        } else if (i > 0) {
            if (painter)
                painter->drawLine(previous, point);
            else
                DrawAntiAliasedSegment(work_, previous, point, rgb);
        }
        previous = point;
    }
}

void TQvBandwidthMeter::DrawAntiAliasedSegment(QImage& image, QPoint from, QPoint to, QRgb color)
{
    const int dx = to.x() - from.x();
    const int dy = to.y() - from.y();
    if (dx == 0 || dy == 0) {
        // A plain line: straight segments are not blended.
        const int steps = std::max(std::abs(dx), std::abs(dy));
        for (int i = 0; i <= steps; ++i) {
            const int x = from.x() + (dx > 0 ? i : dx < 0 ? -i : 0);
            const int y = from.y() + (dy > 0 ? i : dy < 0 ? -i : 0);
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
                reinterpret_cast<QRgb*>(image.scanLine(y))[x] = color;
        }
        return;
    }
    const auto blend = [&image](int x, int y, QRgb c, int weight) {
        QRgb* pixel = reinterpret_cast<QRgb*>(image.scanLine(y)) + x;
        const QRgb old = *pixel;
        const auto mix = [weight](int a, int b) { return (a * weight + b * (256 - weight)) >> 8; };
        *pixel = qRgb(mix(qRed(c), qRed(old)), mix(qGreen(c), qGreen(old)), mix(qBlue(c), qBlue(old)));
    };
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    if ((xMajor && from.x() > to.x()) || (!xMajor && from.y() > to.y()))
        std::swap(from, to);
    const int major = xMajor ? to.x() - from.x() : to.y() - from.y();
    const int minorDiff = xMajor ? to.y() - from.y() : to.x() - from.x();
    const int slope = minorDiff * 256 / major;   // 8.8 fixed point, truncated
    int exact = (xMajor ? from.y() : from.x()) * 256;
    for (int step = 0; step <= major; ++step, exact += slope) {
        const int near = exact >> 8;   // arithmetic shift: the pixel at or above the exact position
        const int fraction = exact & 0xFF;
        const int x = xMajor ? from.x() + step : near;
        const int y = xMajor ? near : from.y() + step;
        const int x2 = xMajor ? x : x + 1;
        const int y2 = xMajor ? y + 1 : y;
        if (x < 0 || y < 0 || x2 > image.width() - 1 || y2 > image.height() - 1)
            continue;
        blend(x, y, color, 256 - fraction);
        blend(x2, y2, color, fraction);
    }
}

void TQvBandwidthMeter::paintEvent(QPaintEvent*)
{
    const QImage image = RenderPlot();
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void TQvBandwidthMeter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    RedrawBackground();
    update();
}
