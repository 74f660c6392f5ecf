/*
 * Keeps the pictures of all slices in one flat vector, two for each slice, and makes the bitmaps
 * that go into it. Insertions and deletions shift the later pictures, so they have to follow those
 * of the slices or pictures end up beside the wrong entries.
 */
#include "cutting/CuttingImageList.h"

#include <algorithm>

QImage TCuttingImageList::Picture(int Index) const
{
    return Has(Index) ? pictures_[static_cast<size_t>(Index)] : QImage();
}

void TCuttingImageList::InsertPicturePair(int Index)
{
    // Index counts pictures, not slices: a pair for slice 3 goes in at 6.
    const auto at = pictures_.begin() + std::clamp(Index, 0, Count());
    pictures_.insert(at, {Placeholder(), Placeholder()});
}

void TCuttingImageList::DeletePicturePairs(int Slice, int N)
{
    // The position stays fixed because each erase moves the rest up: Slice 1 with N 2 removes
    // pictures 2 to 5.
    const int first = 2 * Slice;
    for (int n = 0; n < N; ++n) {
        for (int k = 0; k < 2; ++k)
            if (Has(first))
                pictures_.erase(pictures_.begin() + first);
    }
}

void TCuttingImageList::Replace(int Index, const QImage& Picture)
{
    if (Has(Index))
        pictures_[static_cast<size_t>(Index)] = Picture;
}

void TCuttingImageList::Append(const QImage& Picture)
{
    pictures_.push_back(Picture);
}

QImage TCuttingImageList::Placeholder()
{
    QImage image(Width, Height, QImage::Format_RGB888);
    image.fill(Qt::black);
    return image;
}

QImage TCuttingImageList::MakePicture(const QImage& Frame)
{
    QImage image = Placeholder();
    // The smooth scaling averages the area of each picture pixel: a plain bilinear stretch of a full HD
    // frame to 98 pixels would sample only a few of its pixels.
    const QImage scaled =
        Frame.scaled(Width - 2, Height - 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(image.format());
    // 98 pixels of 3 bytes are 294 bytes. The padded line length of 296 would spill into the right
    // border.
    const int bytes = scaled.width() * (image.depth() / 8);
    for (int y = 0; y < scaled.height(); ++y)
        std::copy_n(scaled.constScanLine(y), bytes, image.scanLine(y + 1) + image.depth() / 8);
    return image;
}
