#include "shell/StringGridCells.h"

#include <gtest/gtest.h>

namespace {

TEST(StringGridCells, CellsOutsideTheGridAreEmptyAndUnwritable)
{
    TStringGridCells cells;
    EXPECT_TRUE(cells.SetCells(4, 4, QStringLiteral("corner")));
    EXPECT_FALSE(cells.SetCells(5, 0, QStringLiteral("x")));
    EXPECT_FALSE(cells.SetCells(0, -1, QStringLiteral("x")));
    EXPECT_EQ(cells.Cells(4, 4), QStringLiteral("corner"));
    EXPECT_EQ(cells.Cells(5, 4), QString());
    EXPECT_EQ(cells.ColWidths(9), 0);
}

TEST(StringGridCells, ResizingKeepsTextsInsideTheNewBounds)
{
    TStringGridCells cells;
    cells.SetRows(0, {QStringLiteral("PID"), QStringLiteral("Stream"), QStringLiteral("Warnings"),
                      QStringLiteral("Errors"), QStringLiteral("x"), QStringLiteral("dropped")});
    cells.SetCells(1, 3, QStringLiteral("Video"));
    cells.SetColCount(4);
    EXPECT_EQ(cells.Rows(0), QStringList({"PID", "Stream", "Warnings", "Errors"}));
    cells.SetRowCount(10);
    EXPECT_EQ(cells.Cells(1, 3), QStringLiteral("Video"));
    EXPECT_EQ(cells.RowHeights(9), cells.DefaultRowHeight());
    cells.SetRowCount(0);   // a grid keeps one row
    EXPECT_EQ(cells.RowCount(), 1);
    EXPECT_EQ(cells.FixedRows(), 0);
    EXPECT_EQ(cells.Cells(3, 0), QStringLiteral("Errors"));
}

TEST(StringGridCells, FixedCountsLeaveOneScrollableColumnAndRow)
{
    TStringGridCells cells;
    cells.SetColCount(2);
    cells.SetFixedCols(5);
    EXPECT_EQ(cells.FixedCols(), 1);
    cells.SetColCount(1);
    EXPECT_EQ(cells.FixedCols(), 0);
    EXPECT_TRUE(cells.IsFixed(0, 0));   // still one fixed row
    EXPECT_FALSE(cells.IsFixed(0, 1));
    // Without fixed columns the first column is shown again.
    cells.SetColCount(3);
    cells.SetFixedCols(1);
    cells.SetLeftCol(2);
    cells.SetFixedCols(0);
    EXPECT_EQ(cells.LeftCol(), 0);
    EXPECT_EQ(cells.CellRect(0, 1).left(), 0);
}

TEST(StringGridCells, CellRectsAndHitsFollowWidthsLinesAndScrolling)
{
    TStringGridCells cells;
    cells.SetColWidths(0, 32);
    cells.SetColWidths(1, 110);
    EXPECT_EQ(cells.CellRect(0, 0), QRect(0, 0, 32, 24));
    EXPECT_EQ(cells.CellRect(1, 0), QRect(33, 0, 110, 24));
    EXPECT_EQ(cells.CellRect(2, 2), QRect(144, 50, 64, 24));
    EXPECT_EQ(cells.CellAt({33, 25}), QPoint(1, 1));
    EXPECT_EQ(cells.CellAt({32, 24}), QPoint(0, 0));   // the line belongs to the cell before it
    EXPECT_EQ(cells.CellAt({5000, 5}), QPoint(-1, -1));
    EXPECT_EQ(cells.TotalWidth(), 33 + 111 + 3 * 65);

    cells.SetTopRow(3);   // rows 1 and 2 scroll away, the fixed row stays
    EXPECT_TRUE(cells.CellRect(0, 1).isNull());
    EXPECT_EQ(cells.CellRect(0, 3), QRect(0, 25, 32, 24));
    EXPECT_EQ(cells.CellAt({0, 30}), QPoint(0, 3));
    cells.SetTopRow(99);
    EXPECT_EQ(cells.TopRow(), 4);
    cells.SetTopRow(0);
    EXPECT_EQ(cells.TopRow(), 1);
}

} // namespace
