#include "shell/ui/zymStringGrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>

namespace {

const QColor GridLineColor(0xC0, 0xC0, 0xC0);

} // namespace

TzymStringGrid::TzymStringGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // No sunken 3D frame.
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    UpdateScrollBars();
}

void TzymStringGrid::CellsChanged()
{
    col_ = std::clamp(col_, cells_.FixedCols(), cells_.ColCount() - 1);
    row_ = std::clamp(row_, cells_.FixedRows(), cells_.RowCount() - 1);
    UpdateScrollBars();
    viewport()->update();
}

void TzymStringGrid::SetFixedAlignment(TFixedAlignment alignment)
{
    fixedAlignment_ = alignment;
    viewport()->update();
}

void TzymStringGrid::SetFixedLayout(TFixedLayout layout)
{
    fixedLayout_ = layout;
    viewport()->update();
}

void TzymStringGrid::SetOptions(int options)
{
    options_ = options;
    viewport()->update();
}

bool TzymStringGrid::SetSelection(int col, int row)
{
    if (col < cells_.FixedCols() || row < cells_.FixedRows() || col >= cells_.ColCount() || row >= cells_.RowCount())
        return false;
    bool canSelect = true;
    if (OnSelectCell)
        OnSelectCell(this, col, row, canSelect);
    if (!canSelect)
        return false;
    col_ = col;
    row_ = row;
    viewport()->update();
    return true;
}

QImage TzymStringGrid::FixedCellImage(const QString& text, const QSize& cell) const
{
    const QSize size(cell.width() + (options_ & goFixedVertLine ? 0 : 1),
                     cell.height() + (options_ & goFixedHorzLine ? 0 : 1));
    QImage image(size.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
    image.fill(palette().color(QPalette::Button));
    QPainter painter(&image);
    QStyleOptionHeader header;
    header.initFrom(this);
    header.rect = image.rect();
    header.state |= QStyle::State_Raised;
    style()->drawControl(QStyle::CE_HeaderSection, &header, &painter, this);

    int flags = Qt::TextSingleLine | Qt::TextExpandTabs;
    flags |= fixedAlignment_ == taCenter ? Qt::AlignHCenter : fixedAlignment_ == taRightJustify ? Qt::AlignRight : Qt::AlignLeft;
    flags |= fixedLayout_ == tlCenter ? Qt::AlignVCenter : fixedLayout_ == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(QRect(QPoint(2, 2), QPoint(size.width() - 4, size.height() - 4)), flags, text);
    return image;
}

void TzymStringGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int lines = options_;
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Window));
    for (int row = 0; row < cells_.RowCount(); ++row) {
        for (int col = 0; col < cells_.ColCount(); ++col) {
            const QRect rect = cells_.CellRect(col, row);
            if (rect.isNull() || rect.left() > viewport()->width() || rect.top() > viewport()->height())
                continue;
            const bool fixed = cells_.IsFixed(col, row);
            // The place of the grid line right of and below the cell.
            const int gap = cells_.GridLineWidth();
            const bool vertLine = lines & (fixed ? goFixedVertLine : goVertLine);
            const bool horzLine = lines & (fixed ? goFixedHorzLine : goHorzLine);
            if (gap > 0) {
                painter.fillRect(QRect(rect.right() + 1, rect.top(), gap, rect.height() + gap),
                                 vertLine ? GridLineColor : palette().color(QPalette::Base));
                painter.fillRect(QRect(rect.left(), rect.bottom() + 1, rect.width() + gap, gap),
                                 horzLine ? GridLineColor : palette().color(QPalette::Base));
            }
            if (fixed) {
                painter.drawImage(rect.topLeft(), FixedCellImage(cells_.Cells(col, row), rect.size()));
                continue;
            }
            const bool selected = row == row_ && ((options_ & goRowSelect) || col == col_);
            int state = selected ? gdSelected : 0;
            if (selected && hasFocus() && col == col_)
                state |= gdFocused;
            if (defaultDrawing_) {
                painter.fillRect(rect, palette().color(selected ? QPalette::Highlight : QPalette::Base));
                painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
                painter.setFont(font());
                painter.drawText(rect.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                                 cells_.Cells(col, row));
            }
            if (OnDrawCell) {
                painter.save();
                painter.setClipRect(rect);
                OnDrawCell(this, col, row, rect, state, painter);
                painter.restore();
            }
        }
    }
}

void TzymStringGrid::UpdateScrollBars()
{
    // A grid that fits needs no scrolling.
    const bool rowsFit = cells_.TotalHeight() <= viewport()->height();
    const bool colsFit = cells_.TotalWidth() <= viewport()->width();
    verticalScrollBar()->setRange(cells_.FixedRows(), rowsFit ? cells_.FixedRows() : cells_.RowCount() - 1);
    verticalScrollBar()->setValue(cells_.TopRow());
    horizontalScrollBar()->setRange(cells_.FixedCols(), colsFit ? cells_.FixedCols() : cells_.ColCount() - 1);
    horizontalScrollBar()->setValue(cells_.LeftCol());
}

void TzymStringGrid::scrollContentsBy(int, int)
{
    cells_.SetTopRow(verticalScrollBar()->value());
    cells_.SetLeftCol(horizontalScrollBar()->value());
    viewport()->update();
}

void TzymStringGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TzymStringGrid::mousePressEvent(QMouseEvent* event)
{
    const QPoint cell = cells_.CellAt(event->position().toPoint());
    if (cell.x() >= 0)
        SetSelection(cell.x(), cell.y());
}

void TzymStringGrid::keyPressEvent(QKeyEvent* event)
{
    int col = col_;
    int row = row_;
    switch (event->key()) {
    case Qt::Key_Up: --row; break;
    case Qt::Key_Down: ++row; break;
    case Qt::Key_Left: --col; break;
    case Qt::Key_Right: ++col; break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    if (SetSelection(col, row)) {
        if (row < cells_.TopRow() || cells_.CellRect(col, row).bottom() > viewport()->height())
            verticalScrollBar()->setValue(row);
    }
}
