#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

enum class TThumbAR { tar_None, tar_1x1, tar_4x3, tar_16x9 };
enum class TThumbCaptionAlignment { Left, Right, Center };
enum class TThumbCaptionVerticalAlignment { Top, Bottom, Center };

// The arithmetic of the thumbnail grid, apart from any painting.
class TThumbnailLayout {
public:
    // Rows needed for itemCount items in rows of columns (rounded up); a grid has at least one column.
    static int RowsForItems(int itemCount, int columns);
    // Columns that fit into a client width; at least one, also for a window narrower than one thumbnail
    // or a thumbnail width of 0.
    static int ColumnsForWidth(int clientWidth, int thumbWidth);
    // Index of the item in a cell, given the column count.
    static int IndexOfCell(int column, int row, int columns) { return column + row * columns; }
    // Where a picture of pictureSize goes in area: with tar_1x1 it keeps its proportions and is centred on the
    // short side; any other value stretches it over the area. An empty picture or area gives an empty rectangle.
    static QRect PictureRect(const QRect& area, const QSize& pictureSize, TThumbAR ratio);
    // Top-left of a caption of textSize in the caption area.
    static QPoint CaptionPos(const QRect& area, const QSize& textSize, TThumbCaptionAlignment horizontal,
                             TThumbCaptionVerticalAlignment vertical);
};
