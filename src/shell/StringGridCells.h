#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

// The cells of a string grid and their placement: column and row counts, fixed (header) columns and rows
// at the left and top, per-column widths and per-row heights, and the first scrolled column and row shown.
// Reads outside the grid give empty texts and zero sizes; writes outside it are ignored.
class TStringGridCells {
public:
    TStringGridCells();

    int ColCount() const { return colCount_; }
    // At least 1; cell texts inside the new bounds are kept, the fixed counts shrink to fit.
    void SetColCount(int count);
    int RowCount() const { return rowCount_; }
    void SetRowCount(int count);
    int FixedCols() const { return fixedCols_; }
    // At most ColCount - 1, so that one scrollable column remains.
    void SetFixedCols(int count);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int count);

    QString Cells(int col, int row) const;
    bool SetCells(int col, int row, const QString& text);
    QStringList Rows(int row) const;
    // Fills the row from the left; texts beyond ColCount are dropped.
    void SetRows(int row, const QStringList& texts);
    void Clear();

    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int width);
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int height);
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    int RowHeights(int row) const;
    void SetRowHeights(int row, int height);
    int GridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int width) { gridLineWidth_ = width < 0 ? 0 : width; }

    bool IsFixed(int col, int row) const { return col < fixedCols_ || row < fixedRows_; }

    // First scrollable column and row shown right of and below the fixed ones.
    int LeftCol() const { return leftCol_; }
    void SetLeftCol(int col);
    int TopRow() const { return topRow_; }
    void SetTopRow(int row);

    // Rectangle of a cell on screen with the current LeftCol and TopRow; empty when the cell is scrolled away.
    QRect CellRect(int col, int row) const;
    // The cell at a point, (-1, -1) when none.
    QPoint CellAt(const QPoint& pos) const;
    // Total width and height of the whole grid with every cell shown.
    int TotalWidth() const;
    int TotalHeight() const;

private:
    int Index(int col, int row) const { return row * colCount_ + col; }
    void Reshape(int cols, int rows);
    // Left edges of the shown columns (or top edges of the shown rows), -1 for the scrolled-away ones.
    int ColumnLeft(int col) const;
    int RowTop(int row) const;

    int colCount_ = 5;
    int rowCount_ = 5;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    int defaultColWidth_ = 64;
    int defaultRowHeight_ = 24;
    int gridLineWidth_ = 1;
    int leftCol_ = 1;
    int topRow_ = 1;
    std::vector<QString> cells_;
    std::vector<int> colWidths_;
    std::vector<int> rowHeights_;
};
