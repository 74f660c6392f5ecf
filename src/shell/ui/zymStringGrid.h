#pragma once

#include "shell/StringGridCells.h"

#include <QAbstractScrollArea>

#include <functional>

// A string grid whose fixed (header) cells have the column-header look. The cells and their placement are in
// Cells(); the grid scrolls by whole columns and rows, the fixed ones staying in place.
class TzymStringGrid : public QAbstractScrollArea {
public:
    enum TGridOption { goFixedVertLine = 1, goFixedHorzLine = 2, goVertLine = 4, goHorzLine = 8, goRowSelect = 16 };
    enum TFixedAlignment { taLeftJustify, taRightJustify, taCenter };
    enum TFixedLayout { tlTop, tlCenter, tlBottom };
    enum TGridDrawStateFlag { gdSelected = 1, gdFocused = 2, gdFixed = 4 };

    explicit TzymStringGrid(QWidget* parent = nullptr);

    TStringGridCells& Cells() { return cells_; }
    const TStringGridCells& Cells() const { return cells_; }
    // Call after changing counts or sizes through Cells().
    void CellsChanged();

    TFixedAlignment FixedAlignment() const { return fixedAlignment_; }
    void SetFixedAlignment(TFixedAlignment alignment);
    TFixedLayout FixedLayout() const { return fixedLayout_; }
    void SetFixedLayout(TFixedLayout layout);
    int Options() const { return options_; }
    void SetOptions(int options);
    bool DefaultDrawing() const { return defaultDrawing_; }
    void SetDefaultDrawing(bool on) { defaultDrawing_ = on; }

    int Col() const { return col_; }
    int Row() const { return row_; }
    // Selects a scrollable cell; OnSelectCell may refuse it.
    bool SetSelection(int col, int row);

    // Sender, column, row, cell rectangle, state (TGridDrawStateFlag); raised for scrollable cells only,
    // after the usual drawing unless DefaultDrawing is off.
    std::function<void(TzymStringGrid*, int, int, const QRect&, int, class QPainter&)> OnDrawCell;
    // Sender, column, row, CanSelect.
    std::function<void(TzymStringGrid*, int, int, bool&)> OnSelectCell;

    // The header look of a fixed cell of size cell: one pixel wider (higher) when no line separates fixed
    // cells across (down), so the look also covers the line's place.
    QImage FixedCellImage(const QString& text, const QSize& cell) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBars();

    TStringGridCells cells_;
    TFixedAlignment fixedAlignment_ = taLeftJustify;
    TFixedLayout fixedLayout_ = tlTop;
    int options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine;
    bool defaultDrawing_ = true;
    int col_ = 1;
    int row_ = 1;
};
