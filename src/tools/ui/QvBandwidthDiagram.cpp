/*
 * Paints a bar chart of bandwidth entries, with grid, captions and an optional average line, into
 * an image that is then shown or printed. Redraw repaints the whole image and schedules a paint
 * event, and paintEvent only copies the image to the screen. The setters here store a value and
 * call Redraw, as does a resize. AddEntry and ClearEntries change the data without redrawing, so a
 * caller adds its entries first and then calls Redraw once. Redraw also collects the rectangles of
 * the painted texts.
 */
#include "tools/ui/QvBandwidthDiagram.h"

#include "shell/PixelRounding.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <exception>

namespace {

void DottedLine(QPainter& Painter, QColor Color, QPoint From, QPoint To)
{
    QPen pen(Color);
    pen.setStyle(Qt::DotLine);
    Painter.setPen(pen);
    Painter.drawLine(From, To);
}

} // namespace

TQvBandwidthDiagram::TQvBandwidthDiagram(QWidget* parent) : QWidget(parent), diagramTitleFont_(QStringLiteral("Arial"), 24)
{
    // Qt no longer erases the background before a paint event, so paintEvent has to cover the
    // whole widget itself, by the image or by a plain fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    ClearEntries();
}

void TQvBandwidthDiagram::SetColor(QColor Value)
{
    color_ = Value;
    Redraw();
}

void TQvBandwidthDiagram::SetCaption(const QString& Value)
{
    caption_ = Value;
    Redraw();
}

void TQvBandwidthDiagram::SetDiagramTitle(const QString& Value)
{
    diagramTitle_ = Value;
    Redraw();
}

void TQvBandwidthDiagram::SetDiagramTitleFont(const QFont& Value)
{
    diagramTitleFont_ = Value;
    Redraw();
}

void TQvBandwidthDiagram::SetDiagramTitleColor(QColor Value)
{
    diagramTitleColor_ = Value;
    Redraw();
}

void TQvBandwidthDiagram::SetX_Caption(const QString& Value)
{
    xCaption_ = Value;
    Redraw();
}

void TQvBandwidthDiagram::SetY_Caption(const QString& Value)
{
    yCaption_ = Value;
    Redraw();
}

void TQvBandwidthDiagram::SetDurationInMinutes(int Value)
{
    // The floor keeps the divisions by the duration in DrawBars and TimeGridPositions away from
    // zero.
    durationInMinutes_ = std::max(10, Value);
    Redraw();
}

void TQvBandwidthDiagram::SetMaxBandwidthInKBit(int Value)
{
    maxBandwidthInKBit_ = std::max(1, Value);
    Redraw();
}

void TQvBandwidthDiagram::SetMarginTop(int Value)
{
    marginTop_ = Value;
    Redraw();
}

void TQvBandwidthDiagram::SetMarginBottom(int Value)
{
    marginBottom_ = Value;
    Redraw();
}

void TQvBandwidthDiagram::SetShowAverage(bool Value)
{
    showAverage_ = Value;
    Redraw();
}

// Recomputes the average from all entries on each call, so its cost grows with the number of
// entries. Times are in seconds, as the scale in DrawBars shows.
void TQvBandwidthDiagram::AddEntry(int32_t Time, int32_t Value)
{
    // Storage grows by a fixed block instead of the vector's own growth factor.
    if (entries_.size() == entries_.capacity())
        entries_.reserve(entries_.size() + EntryBlock);
    entries_.push_back({Time, Value});
    // The sum is 64 bits wide because many 32-bit values together can exceed 32 bits.
    int64_t sum = 0;
    int32_t latest = 0;
    for (const TBWEntry& e : entries_) {
        sum += e.Value;
        latest = std::max(latest, e.Time);
    }
    // Entries {1, 4000} and {2, 6000} give 10000 / 2 = 5000. As long as no entry has a time above
    // zero the average is 0, which also avoids dividing by zero.
    average_ = latest > 0 ? static_cast<int32_t>(sum / latest) : 0;
}

void TQvBandwidthDiagram::ClearEntries()
{
    entries_.clear();
    entries_.shrink_to_fit();
    entries_.reserve(EntryBlock);
    average_ = 0;
}

void TQvBandwidthDiagram::resizeEvent(QResizeEvent*)
{
    Redraw();
}

void TQvBandwidthDiagram::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The buffer is null while Redraw has not yet run with a usable size.
    if (buffer_.isNull())
        painter.fillRect(rect(), color_);
    else
        painter.drawImage(0, 0, buffer_);
}

std::vector<int> TQvBandwidthDiagram::TimeGridPositions() const
{
    std::vector<int> positions;
    // Yields one line per full ten minutes plus the one at zero: 120 minutes give 12.55, rounded
    // to 13, and 99 minutes give 10.45, rounded to 10.
    const int lines = RoundEven((durationInMinutes_ + 5.5) / 10.0);
    // The 60 is MarginLeft plus MarginRight and must change with them. At a width of 660 and 120
    // minutes the spacing is 50 pixels, so the lines run from 40 to 640, the right edge of the
    // plot.
    for (int k = 0; k < lines; ++k)
        positions.push_back(MarginLeft + RoundEven((static_cast<double>(width() - 60) / durationInMinutes_ * 10.0) * k));
    return positions;
}

// Each entry fills the pixel columns after the previous entry's end up to its own time, so entries
// are expected in ascending time.
void TQvBandwidthDiagram::DrawBars(QPainter& Painter, int L, int T, int R, int B)
{
    const double xScale = static_cast<double>(R - L) / (durationInMinutes_ * 60.0);
    const double yScale = static_cast<double>(B - T) / maxBandwidthInKBit_;
    // The gradient spans the plot and not the single bar, so a colour stands for a height and only
    // tall bars reach the red end.
    QLinearGradient gradient(0, T, 0, B);
    gradient.setColorAt(0, QColor(0xFF, 0x80, 0x80));
    gradient.setColorAt(1, QColor(0x80, 0x80, 0xFF));
    Painter.setPen(QPen(QBrush(gradient), 1));
    int previous = L;
    for (const TBWEntry& e : entries_) {
        // With 600 pixels for 120 minutes, time 120 ends at L + 10 and fills ten columns. A
        // following entry at 124 rounds to the same column and draws nothing.
        const int end = RoundEven(e.Time * xScale) + L;
        if (end < R) {
            // Values above the maximum are cut off at the top edge of the plot.
            const int top = std::max(T, B - RoundEven(e.Value * yScale));
            for (int x = previous + 1; x <= end; ++x)
                Painter.drawLine(x, top, x, B - 1);
        }
        previous = end;
    }
}

void TQvBandwidthDiagram::DrawAverage(QPainter& Painter, int L, int R, int B, double YScale)
{
    const int y = B - RoundEven(average_ * YScale);
    Painter.setPen(QColor(0xFF, 0, 0));
    Painter.drawLine(L, y, R, y);
    Painter.setPen(QColor(0x7F, 0, 0));
    Painter.drawLine(L, y + 1, R, y + 1);

    QFont label = font();
    label.setBold(true);
    // pixelSize() is -1 for a font set in points, so the point size serves as the base instead.
    // The label becomes a quarter larger: 12 gives 15.
    const int size = label.pixelSize() > 0 ? label.pixelSize() : RoundEven(label.pointSizeF());
    label.setPixelSize(std::max(1, size * 5 / 4));
    Painter.setFont(label);
    // U+2300, the diameter sign, stands for the average.
    const QString text = QStringLiteral("\u2300 ") + QString::number(average_ / 1000.0, 'f', 1);
    const int baseline = y - 2;
    const struct {
        int dx, dy;
        QColor color;
    } passes[] = {{3, -1, Qt::white}, {5, 1, Qt::white}, {4, 0, QColor(224, 0, 0)}};
    // Two white copies, shifted diagonally by one pixel each way, form an outline that keeps the
    // red text readable over the bars. The red pass must come last.
    for (const auto& p : passes) {
        Painter.setPen(p.color);
        Painter.drawText(L + size + 6 + p.dx, baseline + p.dy, text);
    }
    const QFontMetrics metrics(label);
    paintedTexts_.push_back(QRect(L + size + 6 + 4, baseline - metrics.ascent(), metrics.horizontalAdvance(text), metrics.height()));
    Painter.setFont(font());
}

void TQvBandwidthDiagram::DrawGrid(QPainter& Painter, int L, int T, int R, int B)
{
    const QFontMetrics metrics(font());
    const std::vector<int> times = TimeGridPositions();
    for (size_t k = 0; k < times.size(); ++k) {
        const int x = times[k];
        DottedLine(Painter, gridColor_, QPoint(x, B), QPoint(x, T + 1));
        Painter.setPen(Qt::black);
        Painter.drawLine(x, B - 3, x, B + 6);
        Painter.drawLine(x, T, x, T + 6);
        const QString label = QString::number(10 * k);
        Painter.drawText(x - metrics.horizontalAdvance(label) / 2, B + 8 + metrics.ascent(), label);
        paintedTexts_.push_back(QRect(x - metrics.horizontalAdvance(label) / 2, B + 8, metrics.horizontalAdvance(label), metrics.height()));
    }

    const int m = maxBandwidthInKBit_;
    // Above 1000 the axis counts in thousands, otherwise in hundreds. A maximum of 40000 gives 40
    // units with a line every 5, labelled 0 to 40; 800 gives 8 units with a line every 2, labelled
    // 0 to 800.
    const int unit = m > 1'000 ? m / 1'000 : m / 100;
    const int every = m >= 20'000 ? 5 : 2;
    const int labelStep = m >= 20'000 ? 5 : m > 1'000 ? 2 : 200;
    // A maximum below 100 has no whole unit, so there are no horizontal lines and the division by
    // unit is avoided.
    if (unit <= 0)
        return;
    const int lines = RoundEven((unit + 5.5) / every);
    const double step = static_cast<double>(B - T) / unit * every;
    for (int l = 0; l < lines; ++l) {
        const int y = B - RoundEven(step * l);
        // The line count can overshoot: 8 units with a line every 2 give 7 lines, of which those
        // for 1000 and 1200 would lie above the plot.
        if (y < T)
            continue;
        DottedLine(Painter, gridColor_, QPoint(R, y), QPoint(L + 1, y));
        Painter.setPen(Qt::black);
        Painter.drawLine(L - 3, y, L + 3, y);
        Painter.drawLine(R - 3, y, R + 3, y);
        const QString label = QString::number(labelStep * l);
        Painter.drawText(L - 5 - metrics.horizontalAdvance(label), y - metrics.height() / 2 + metrics.ascent(), label);
        paintedTexts_.push_back(QRect(L - 5 - metrics.horizontalAdvance(label), y - metrics.height() / 2, metrics.horizontalAdvance(label), metrics.height()));
    }
}

// Later steps paint over earlier ones: background, title, bars, average, frame, grid, captions.
void TQvBandwidthDiagram::Redraw()
{
    const int w = width();
    const int h = height();
    // A null buffer marks a widget without area; paintEvent and PrintDiagram test for it.
    if (w <= 0 || h <= 0) {
        buffer_ = QImage();
        return;
    }
    if (buffer_.size() != QSize(w, h))
        buffer_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    paintedTexts_.clear();
    QPainter painter(&buffer_);
    painter.setFont(font());
    const int L = MarginLeft, T = marginTop_, R = w - MarginRight, B = h - marginBottom_;
    painter.fillRect(buffer_.rect(), color_);
    if (!diagramTitle_.isEmpty()) {
        painter.setFont(diagramTitleFont_);
        painter.setPen(diagramTitleColor_);
        const QFontMetrics metrics(diagramTitleFont_);
        painter.drawText(w / 2 - metrics.horizontalAdvance(diagramTitle_) / 2, h / 4 - metrics.height() / 2 + metrics.ascent(),
                         diagramTitle_);
        painter.setFont(font());
    }
    const double yScale = static_cast<double>(B - T) / maxBandwidthInKBit_;
    if (!entries_.empty()) {
        DrawBars(painter, L, T, R, B);
        if (showAverage_)
            DrawAverage(painter, L, R, B, yScale);
    }
    painter.setPen(Qt::black);
    painter.drawLine(L, T, L, B);
    painter.drawLine(L, T, R, T);
    painter.drawLine(R, T, R, B);
    painter.drawLine(L, B, R, B);
    DrawGrid(painter, L, T, R, B);

    const QFontMetrics metrics(font());
    painter.setPen(Qt::black);
    painter.drawText(w / 2 - metrics.horizontalAdvance(xCaption_) / 2, h - 2 - metrics.descent(), xCaption_);
    paintedTexts_.push_back(QRect(w / 2 - metrics.horizontalAdvance(xCaption_) / 2, h - 2 - metrics.height(),
                                  metrics.horizontalAdvance(xCaption_), metrics.height()));
    painter.save();
    // The origin moves to where the text starts, half its length below the middle, because after
    // the rotation the text runs upwards.
    painter.translate(2 + metrics.ascent(), h / 2 + metrics.horizontalAdvance(yCaption_) / 2);
    painter.rotate(-90);
    painter.drawText(0, 0, yCaption_);
    // Must precede restore(), since the painter's rotation is what maps the text rectangle to
    // buffer coordinates.
    paintedTexts_.push_back(painter.transform().mapRect(QRect(0, -metrics.ascent(), metrics.horizontalAdvance(yCaption_), metrics.height())));
    painter.restore();
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(w / 2 - QFontMetrics(bold).horizontalAdvance(caption_) / 2, 2 + QFontMetrics(bold).ascent(), caption_);
    paintedTexts_.push_back(QRect(w / 2 - QFontMetrics(bold).horizontalAdvance(caption_) / 2, 2,
                                  QFontMetrics(bold).horizontalAdvance(caption_), QFontMetrics(bold).height()));
    painter.end();
    update();
}

// Enlarges an image that is smaller than the page in both directions along its longer side, then
// shrinks whatever still sticks out. An image of 600 x 400 on a page of 1200 x 600 first becomes
// 1200 x 800 and then 900 x 600.
QSizeF TQvBandwidthDiagram::PrintSize(QSizeF Image, QSizeF Page)
{
    if (Image.isEmpty() || Page.isEmpty())
        return QSizeF();
    QSizeF size = Image;
    if (size.width() < Page.width() && size.height() < Page.height()) {
        if (size.height() <= size.width())
            size = QSizeF(Page.width(), size.height() * Page.width() / size.width());
        else
            size = QSizeF(size.width() * Page.height() / size.height(), Page.height());
    }
    if (size.width() > Page.width())
        size = QSizeF(Page.width(), size.height() * Page.width() / size.width());
    if (size.height() > Page.height())
        size = QSizeF(size.width() * Page.height() / size.height(), Page.height());
    return size;
}

bool TQvBandwidthDiagram::PrintDiagram(QPrinter& Printer)
{
    bool printed = false;
    try {
        // Brings in entries added since the last redraw.
        Redraw();
        QPainter painter;
        if (!buffer_.isNull() && painter.begin(&Printer)) {
            // The page is measured in device pixels at the printer's resolution, the units the
            // painter draws in.
            const QSizeF page = Printer.pageLayout().paintRectPixels(Printer.resolution()).size();
            const QSizeF size = PrintSize(QSizeF(buffer_.size()), page);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(QPointF(0, 0), size), buffer_);
            printed = painter.end();
        }
    } catch (const std::exception&) {
        printed = false;
    }
    return printed;
}
