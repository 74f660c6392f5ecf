#include "shell/ThumbnailLayout.h"

#include <algorithm>
#include <cmath>

int TThumbnailLayout::RowsForItems(int itemCount, int columns)
{
    columns = std::max(columns, 1);
    itemCount = std::max(itemCount, 0);
    return itemCount / columns + (itemCount % columns != 0 ? 1 : 0);
}

int TThumbnailLayout::ColumnsForWidth(int clientWidth, int thumbWidth)
{
    if (thumbWidth <= 0)
        return 1;
    return std::max(clientWidth / thumbWidth, 1);
}

QRect TThumbnailLayout::PictureRect(const QRect& area, const QSize& pictureSize, TThumbAR ratio)
{
    if (area.width() <= 0 || area.height() <= 0 || pictureSize.width() <= 0 || pictureSize.height() <= 0)
        return {};
    if (ratio != TThumbAR::tar_1x1)
        return area;
    const double picture = double(pictureSize.width()) / pictureSize.height();
    const double room = double(area.width()) / area.height();
    if (picture > room) {
        const int height = int(std::nearbyint(area.width() / picture));
        return {area.left(), area.top() + (area.height() - height) / 2, area.width(), height};
    }
    const int width = int(std::nearbyint(area.height() * picture));
    return {area.left() + (area.width() - width) / 2, area.top(), width, area.height()};
}

QPoint TThumbnailLayout::CaptionPos(const QRect& area, const QSize& textSize, TThumbCaptionAlignment horizontal,
                                    TThumbCaptionVerticalAlignment vertical)
{
    // Right and bottom are the first pixels past the area, as the cell drawing counts them.
    const int right = area.left() + area.width();
    const int bottom = area.top() + area.height();
    int x = area.width() / 2 + area.left() - textSize.width() / 2;
    if (horizontal == TThumbCaptionAlignment::Left)
        x = area.left() + 1;
    else if (horizontal == TThumbCaptionAlignment::Right)
        x = right - textSize.width() - 1;
    int y = area.height() / 2 + area.top() - textSize.height() / 2;
    if (vertical == TThumbCaptionVerticalAlignment::Top)
        y = area.top() + 1;
    else if (vertical == TThumbCaptionVerticalAlignment::Bottom)
        y = bottom - textSize.height() - 1;
    return {x, y};
}
