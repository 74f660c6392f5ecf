#include "shell/StringGridCells.h"

#include <algorithm>

TStringGridCells::TStringGridCells()
{
    Reshape(colCount_, rowCount_);
}

void TStringGridCells::Reshape(int cols, int rows)
{
    std::vector<QString> cells(size_t(cols) * size_t(rows));
    const int keepCols = std::min(cols, colCount_);
    const int keepRows = std::min(rows, rowCount_);
    if (!cells_.empty())
        for (int r = 0; r < keepRows; ++r)
            for (int c = 0; c < keepCols; ++c)
                cells[size_t(r) * size_t(cols) + size_t(c)] = std::move(cells_[size_t(Index(c, r))]);
    cells_ = std::move(cells);
    colCount_ = cols;
    rowCount_ = rows;
    colWidths_.resize(size_t(cols), defaultColWidth_);
    rowHeights_.resize(size_t(rows), defaultRowHeight_);
    fixedCols_ = std::min(fixedCols_, cols - 1);
    fixedRows_ = std::min(fixedRows_, rows - 1);
    SetLeftCol(leftCol_);
    SetTopRow(topRow_);
}

void TStringGridCells::SetColCount(int count)
{
    Reshape(std::max(count, 1), rowCount_);
}

void TStringGridCells::SetRowCount(int count)
{
    Reshape(colCount_, std::max(count, 1));
}

void TStringGridCells::SetFixedCols(int count)
{
    fixedCols_ = std::clamp(count, 0, colCount_ - 1);
    SetLeftCol(fixedCols_);
}

void TStringGridCells::SetFixedRows(int count)
{
    fixedRows_ = std::clamp(count, 0, rowCount_ - 1);
    SetTopRow(fixedRows_);
}

QString TStringGridCells::Cells(int col, int row) const
{
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_)
        return {};
    return cells_[size_t(Index(col, row))];
}

bool TStringGridCells::SetCells(int col, int row, const QString& text)
{
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_)
        return false;
    cells_[size_t(Index(col, row))] = text;
    return true;
}

QStringList TStringGridCells::Rows(int row) const
{
    QStringList texts;
    if (row >= 0 && row < rowCount_)
        for (int c = 0; c < colCount_; ++c)
            texts << cells_[size_t(Index(c, row))];
    return texts;
}

void TStringGridCells::SetRows(int row, const QStringList& texts)
{
    for (int c = 0; c < std::min<int>(colCount_, int(texts.size())); ++c)
        SetCells(c, row, texts[c]);
}

void TStringGridCells::Clear()
{
    std::fill(cells_.begin(), cells_.end(), QString());
}

void TStringGridCells::SetDefaultColWidth(int width)
{
    defaultColWidth_ = std::max(width, 0);
    std::fill(colWidths_.begin(), colWidths_.end(), defaultColWidth_);
}

void TStringGridCells::SetDefaultRowHeight(int height)
{
    defaultRowHeight_ = std::max(height, 0);
    std::fill(rowHeights_.begin(), rowHeights_.end(), defaultRowHeight_);
}

int TStringGridCells::ColWidths(int col) const
{
    return col >= 0 && col < colCount_ ? colWidths_[size_t(col)] : 0;
}

void TStringGridCells::SetColWidths(int col, int width)
{
    if (col >= 0 && col < colCount_)
        colWidths_[size_t(col)] = std::max(width, 0);
}

int TStringGridCells::RowHeights(int row) const
{
    return row >= 0 && row < rowCount_ ? rowHeights_[size_t(row)] : 0;
}

void TStringGridCells::SetRowHeights(int row, int height)
{
    if (row >= 0 && row < rowCount_)
        rowHeights_[size_t(row)] = std::max(height, 0);
}

void TStringGridCells::SetLeftCol(int col)
{
    leftCol_ = std::clamp(col, fixedCols_, colCount_ - 1);
}

void TStringGridCells::SetTopRow(int row)
{
    topRow_ = std::clamp(row, fixedRows_, rowCount_ - 1);
}

int TStringGridCells::ColumnLeft(int col) const
{
    if (col < 0 || col >= colCount_ || (col >= fixedCols_ && col < leftCol_))
        return -1;
    int x = 0;
    for (int c = 0; c < col; ++c)
        if (c < fixedCols_ || c >= leftCol_)
            x += colWidths_[size_t(c)] + gridLineWidth_;
    return x;
}

int TStringGridCells::RowTop(int row) const
{
    if (row < 0 || row >= rowCount_ || (row >= fixedRows_ && row < topRow_))
        return -1;
    int y = 0;
    for (int r = 0; r < row; ++r)
        if (r < fixedRows_ || r >= topRow_)
            y += rowHeights_[size_t(r)] + gridLineWidth_;
    return y;
}

QRect TStringGridCells::CellRect(int col, int row) const
{
    const int x = ColumnLeft(col);
    const int y = RowTop(row);
    if (x < 0 || y < 0)
        return {};
    return {x, y, colWidths_[size_t(col)], rowHeights_[size_t(row)]};
}

QPoint TStringGridCells::CellAt(const QPoint& pos) const
{
    if (pos.x() < 0 || pos.y() < 0)
        return {-1, -1};
    int col = -1;
    for (int c = 0, x = 0; c < colCount_; ++c) {
        if (c >= fixedCols_ && c < leftCol_)
            continue;
        const int next = x + colWidths_[size_t(c)] + gridLineWidth_;
        if (pos.x() < next) {
            col = c;
            break;
        }
        x = next;
    }
    int row = -1;
    for (int r = 0, y = 0; r < rowCount_; ++r) {
        if (r >= fixedRows_ && r < topRow_)
            continue;
        const int next = y + rowHeights_[size_t(r)] + gridLineWidth_;
        if (pos.y() < next) {
            row = r;
            break;
        }
        y = next;
    }
    return col < 0 || row < 0 ? QPoint(-1, -1) : QPoint(col, row);
}

int TStringGridCells::TotalWidth() const
{
    int w = 0;
    for (int width : colWidths_)
        w += width + gridLineWidth_;
    return w;
}

int TStringGridCells::TotalHeight() const
{
    int h = 0;
    for (int height : rowHeights_)
        h += height + gridLineWidth_;
    return h;
}
