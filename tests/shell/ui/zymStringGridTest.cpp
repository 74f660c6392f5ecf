#include "shell/ui/zymStringGrid.h"

#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>

namespace {

TEST(zymStringGrid, FixedCellLookCoversTheMissingLine)
{
    TzymStringGrid grid;
    EXPECT_EQ(grid.FixedCellImage("PID", {64, 24}).size(), QSize(64, 24));
    grid.SetOptions(TzymStringGrid::goVertLine | TzymStringGrid::goHorzLine);
    EXPECT_EQ(grid.FixedCellImage("PID", {64, 24}).size(), QSize(65, 25));
    grid.SetOptions(TzymStringGrid::goFixedHorzLine);
    EXPECT_EQ(grid.FixedCellImage("PID", {64, 24}).size(), QSize(65, 24));
}

TEST(zymStringGrid, FixedTextFollowsAlignmentAndLayout)
{
    TzymStringGrid grid;
    QPalette palette = grid.palette();
    palette.setColor(QPalette::ButtonText, Qt::red);
    grid.setPalette(palette);
    const auto text = [&] {
        return uitest::ColourBounds(grid.FixedCellImage(QStringLiteral("ab"), {200, 60}),
                                    [](QRgb p) { return qRed(p) > 180 && qGreen(p) < 90; });
    };
    const QRect leftTop = text();
    grid.SetFixedAlignment(TzymStringGrid::taRightJustify);
    grid.SetFixedLayout(TzymStringGrid::tlBottom);
    const QRect rightBottom = text();
    grid.SetFixedAlignment(TzymStringGrid::taCenter);
    grid.SetFixedLayout(TzymStringGrid::tlCenter);
    const QRect centre = text();
    EXPECT_LT(leftTop.left(), 10);
    EXPECT_LT(leftTop.top(), 20);
    EXPECT_GT(rightBottom.right(), 185);
    EXPECT_GT(rightBottom.bottom(), 45);
    EXPECT_NEAR(centre.center().x(), 100, 3);
    EXPECT_NEAR(centre.center().y(), 30, 4);
}

TEST(zymStringGrid, DrawCellEventIsRaisedForScrollableCellsOnly)
{
    TzymStringGrid grid;
    grid.resize(400, 200);
    grid.Cells().SetColCount(3);
    grid.Cells().SetRowCount(3);
    grid.CellsChanged();
    std::vector<std::pair<int, int>> drawn;
    int selectedState = 0;
    grid.OnDrawCell = [&](TzymStringGrid* sender, int col, int row, const QRect& rect, int state, QPainter& painter) {
        EXPECT_EQ(sender, &grid);
        EXPECT_EQ(rect, grid.Cells().CellRect(col, row));
        painter.fillRect(rect, Qt::white);
        drawn.emplace_back(col, row);
        if (col == 1 && row == 1)
            selectedState = state;
    };
    grid.grab();
    EXPECT_EQ(drawn, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
    EXPECT_TRUE(selectedState & TzymStringGrid::gdSelected);
}

TEST(zymStringGrid, SelectionByMouseCanBeRefused)
{
    TzymStringGrid grid;
    grid.resize(400, 200);
    bool allow = false;
    grid.OnSelectCell = [&](TzymStringGrid*, int, int, bool& canSelect) { canSelect = allow; };
    const auto click = [&](QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, grid.viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &press);
    };
    click({140, 60});   // column 2, row 2
    EXPECT_EQ(grid.Col(), 1);
    allow = true;
    click({140, 60});
    EXPECT_EQ(grid.Col(), 2);
    EXPECT_EQ(grid.Row(), 2);
    click({10, 60});    // a fixed cell is never selected
    EXPECT_EQ(grid.Col(), 2);
}

TEST(zymStringGrid, ShrinkingKeepsTheSelectionInside)
{
    TzymStringGrid grid;
    ASSERT_TRUE(grid.SetSelection(4, 4));
    grid.Cells().SetRowCount(2);
    grid.Cells().SetColCount(2);
    grid.CellsChanged();
    EXPECT_EQ(grid.Col(), 1);
    EXPECT_EQ(grid.Row(), 1);
    grid.grab();
}

} // namespace
