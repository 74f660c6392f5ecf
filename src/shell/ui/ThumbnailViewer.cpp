/*
 * Paints a collection of captioned pictures as a scrolling grid of equal cells and turns mouse
 * positions back into item indexes. Hooks on the collection drive it: an added item can make the
 * grid grow, while a change only repaints. Painting and hit testing use the same cell size and
 * scroll value, so both agree on where a cell lies. Items hold encoded pictures, which are decoded
 * when first needed and kept in a cache checked by revision.
 */
#include "shell/ui/ThumbnailViewer.h"

#include "shell/ThumbnailCache.h"

#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

const QColor GridColor(0x20, 0x20, 0x20);

// The graphic classes of a cache entry, tried in this order.
QImage DecodePicture(const QByteArray& bytes)
{
    QImage image;
    for (const char* format : {"BMP", "JPEG", "PNG", "GIF"})
        if (image.loadFromData(bytes, format))
            return image;
    // A null image tells LoadFromFile to leave the item without a picture.
    return {};
}

} // namespace

TThumbnailViewer::TThumbnailViewer(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Without tracking, moves arrive only while a button is held, and hovering would not highlight
    // a cell.
    viewport()->setMouseTracking(true);
    // paintEvent fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    thumbnails_.AddedHook = [this](TThumbnailCollection&) { ItemAdded(); };
    thumbnails_.ChangedHook = [this](TThumbnailCollection&) { viewport()->update(); };
}

// Switching on fits the columns at once; switching off keeps the present column and row counts.
void TThumbnailViewer::SetAutoWidth(bool on)
{
    autoWidth_ = on;
    if (on)
        AutoSize();
    viewport()->update();
}

void TThumbnailViewer::SetThumbWidth(int pixels)
{
    thumbWidth_ = std::max(pixels, 0);
    AutoSize();
    UpdateScrollRange();
    viewport()->update();
}

void TThumbnailViewer::SetThumbHeight(int pixels)
{
    thumbHeight_ = std::max(pixels, 0);
    UpdateScrollRange();
    viewport()->update();
}

void TThumbnailViewer::SetGridSize(int columns, int rows)
{
    columns_ = std::max(columns, 1);
    rows_ = std::max(rows, 0);
    UpdateScrollRange();
    viewport()->update();
}

// The grid only grows here: with 5 columns and 4 rows, the 21st item is the first that asks for
// more rows, as 20 < 21.
void TThumbnailViewer::ItemAdded()
{
    adding_ = true;
    if (columns_ * rows_ < thumbnails_.Count())
        SetGridSize(columns_, TThumbnailLayout::RowsForItems(thumbnails_.Count(), columns_));
    adding_ = false;
    viewport()->update();
}

// Replaces both counts, so with automatic width on, a row count set by hand lasts only until the
// next resize.
void TThumbnailViewer::AutoSize()
{
    if (!autoWidth_)
        return;
    const int columns = TThumbnailLayout::ColumnsForWidth(viewport()->width(), thumbWidth_);
    SetGridSize(columns, TThumbnailLayout::RowsForItems(thumbnails_.Count(), columns));
}

void TThumbnailViewer::UpdateScrollRange()
{
    const int total = rows_ * thumbHeight_;
    // The range ends where the last row touches the bottom edge: 10 rows of 100 pixels in a
    // viewport 350 high give 0 to 650. A grid that fits gives 0 to 0.
    verticalScrollBar()->setRange(0, std::max(total - viewport()->height(), 0));
    verticalScrollBar()->setPageStep(std::max(viewport()->height(), 1));
    verticalScrollBar()->setSingleStep(std::max(thumbHeight_ / 4, 1));
}

TOutcome<> TThumbnailViewer::SaveToFile(const QString& fileName)
{
    TThumbnailCacheContent content;
    content.ColumnCount = columns_;
    content.RowCount = rows_;
    for (int i = 0; i < thumbnails_.Count(); ++i) {
        const TThumbnailItem* item = thumbnails_.GetItem(i);
        content.Items.push_back({item->Caption(), item->Picture()});
    }
    return TThumbnailCache::SaveToFile(fileName, content);
}

TOutcome<> TThumbnailViewer::LoadFromFile(const QString& fileName)
{
    // The file is read before anything is cleared, so a failure can return without touching the
    // items.
    TOutcome<TThumbnailCacheContent> loaded = TThumbnailCache::LoadFromFile(fileName);
    if (!loaded.Ok())
        return loaded.Failure();
    const TThumbnailCacheContent& content = loaded.Value();
    thumbnails_.Clear();
    // The cache is keyed by item address, which a new item may reuse; an old entry with the same
    // revision would then show the wrong picture.
    decoded_.clear();
    // The stored row count is not used: the rows grow with the items.
    SetGridSize(content.ColumnCount, 1);
    for (const TThumbnailCacheItem& entry : content.Items) {
        TThumbnailItem& item = thumbnails_.Add();
        item.SetCaption(entry.Caption);
        // This decoding is only a test. The item keeps the encoded bytes and is decoded again when
        // its picture is first asked for.
        if (!entry.Picture.isEmpty() && !DecodePicture(entry.Picture).isNull())
            item.SetPicture(entry.Picture);
    }
    return {};
}

QByteArray TThumbnailViewer::EncodePicture(const QImage& image)
{
    QByteArray bytes;
    if (image.isNull())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The conversion drops any alpha channel before the bitmap is written through the buffer into
    // bytes.
    image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
    return bytes;
}

QImage TThumbnailViewer::PictureImage(int index) const
{
    const TThumbnailItem* item = thumbnails_.GetItem(index);
    if (!item || item->Picture().isEmpty())
        return {};
    auto found = decoded_.find(item);
    // Decodes again only when the item is new to the cache or its picture has changed. A failed
    // decoding is stored as a null image too, so it is not repeated at each paint.
    if (found == decoded_.end() || found->second.revision != item->PictureRevision())
        found = decoded_.insert_or_assign(item, TDecoded{item->PictureRevision(), DecodePicture(item->Picture())}).first;
    return found->second.image;
}

// Gives column and row, or (-1, -1) outside the grid; the cell may still hold no item. With cells
// of 100 by 100 and a scroll value of 250, the point (230, 80) gives column 2 and row 330 / 100 =
// 3. Negative positions are refused first because integer division would round -50 / 100 to cell
// 0.
QPoint TThumbnailViewer::CellAt(const QPoint& pos) const
{
    if (thumbWidth_ <= 0 || thumbHeight_ <= 0 || pos.x() < 0 || pos.y() < 0)
        return {-1, -1};
    const int column = pos.x() / thumbWidth_;
    const int row = (pos.y() + verticalScrollBar()->value()) / thumbHeight_;
    if (column >= columns_ || row >= rows_)
        return {-1, -1};
    return {column, row};
}

int TThumbnailViewer::IndexAt(const QPoint& pos) const
{
    const QPoint cell = CellAt(pos);
    if (cell.x() < 0)
        return -1;
    const int index = TThumbnailLayout::IndexOfCell(cell.x(), cell.y(), columns_);
    // Cells after the last item are part of the grid but have no index.
    return index < thumbnails_.Count() ? index : -1;
}

void TThumbnailViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), GridColor);
    if (thumbWidth_ <= 0 || thumbHeight_ <= 0)
        return;
    const int scroll = verticalScrollBar()->value();
    // Rows wholly above the viewport are skipped: at scroll 250 and height 100, painting starts
    // with row 2, whose top is at -50.
    const int firstRow = scroll / thumbHeight_;
    for (int row = firstRow; row < rows_ && row * thumbHeight_ - scroll < viewport()->height(); ++row)
        for (int column = 0; column < columns_; ++column)
            DrawCell(painter, column, row,
                     QRect(column * thumbWidth_, row * thumbHeight_ - scroll, thumbWidth_, thumbHeight_));
}

// Works from the outside in, shrinking r at each step. With the default sizes a cell of 100 by 100
// loses the gap (96 by 96), the frame (94 by 94) and the bottom band, which leaves 94 by 79 for
// the picture.
void TThumbnailViewer::DrawCell(QPainter& painter, int column, int row, QRect r)
{
    painter.fillRect(r, GridColor);
    const int index = TThumbnailLayout::IndexOfCell(column, row, columns_);
    if (index >= thumbnails_.Count())
        return;
    const TThumbnailItem& item = *thumbnails_.GetItem(index);

    // Outlines are drawn inside the rectangle, a pen of width w covering its outer w pixels.
    const auto outline = [&painter](const QRect& rect, const QColor& color, int width) {
        if (width <= 0 || rect.isEmpty())
            return;
        QPen pen(color, width);
        // The default join would cut the corners off a wide outline.
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path moves in by half the width.
        const double half = width / 2.0;
        painter.drawRect(QRectF(rect).adjusted(half, half, -half, -half));
    };
    r.adjust(borderSpace_, borderSpace_, -borderSpace_, -borderSpace_);
    if (QPoint(column, row) == hovered_) {
        // Shrinking before the frame is drawn makes the frame, bands and picture shrink together.
        if (mousePressed_)
            r.adjust(2, 2, -2, -2);
        outline(r, Qt::white, borderWidth_);
        // This line lies one pixel outside the white frame, in the gap made by borderSpace_.
        outline(r.adjusted(-1, -1, 1, 1), QColor(0, 0, 0xFF), 1);
    } else {
        outline(r, borderColor_, borderWidth_);
    }
    r.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
    // Taken before the bands are cut off, so that a caption can stand on a band.
    const QRect captionArea = r;
    if (borderTopSpace_ > 0) {
        painter.fillRect(QRect(r.left(), r.top(), r.width(), borderTopSpace_), borderColor_);
        r.setTop(r.top() + borderTopSpace_);
    }
    if (borderBottomSpace_ > 0) {
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: for top 0 and
        // height 94 it is 93, and a band of 15 covers rows 79 to 93.
        painter.fillRect(QRect(r.left(), r.bottom() + 1 - borderBottomSpace_, r.width(), borderBottomSpace_),
                         borderColor_);
        r.setBottom(r.bottom() - borderBottomSpace_);
    }
    if (r.isEmpty())
        return;
    painter.fillRect(r, thumbColor_);
    const QImage picture = PictureImage(index);
    const QRect target = TThumbnailLayout::PictureRect(r, picture.size(), thumbAR_);
    if (!target.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
    }

    if (item.Caption().isEmpty())
        return;
    painter.setFont(captionFont_);
    const QFontMetrics metrics(captionFont_);
    const QSize text(metrics.horizontalAdvance(item.Caption()), metrics.height());
    const QPoint at = TThumbnailLayout::CaptionPos(captionArea, text, captionAlignment_, captionVertical_);
    painter.setPen(Qt::black);
    // drawText takes the baseline, so the ascent is added to the top position. The black copy, one
    // pixel right and down, must come first to lie under the caption as its shadow.
    painter.drawText(at + QPoint(1, 1 + metrics.ascent()), item.Caption());
    painter.setPen(captionColor_);
    painter.drawText(at + QPoint(0, metrics.ascent()), item.Caption());
}

void TThumbnailViewer::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    AutoSize();
    // AutoSize does nothing when automatic width is off, but a new height still changes the range.
    UpdateScrollRange();
}

void TThumbnailViewer::mousePressEvent(QMouseEvent*)
{
    mousePressed_ = true;
    viewport()->update();
}

void TThumbnailViewer::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint cell = CellAt(event->position().toPoint());
    // Moves within one cell cause no repaint.
    if (cell != hovered_) {
        hovered_ = cell;
        viewport()->update();
    }
}

void TThumbnailViewer::mouseReleaseEvent(QMouseEvent* event)
{
    mousePressed_ = false;
    viewport()->update();
    // The release position decides: a press dragged to another item selects that one. The pressed
    // state is reset before the handler runs.
    const int index = IndexAt(event->position().toPoint());
    if (index >= 0 && OnSelectThumbnail)
        OnSelectThumbnail(this, index);
}

void TThumbnailViewer::leaveEvent(QEvent*)
{
    hovered_ = {-1, -1};
    viewport()->update();
}
