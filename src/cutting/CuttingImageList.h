#pragma once

#include <QImage>

#include <vector>

// The cut editor's pictures of its cutting list: picture 2i shows slice i's in point, 2i + 1 its out
// point. Pairs come and go with the slices; a pair starts as two black placeholders.
class TCuttingImageList {
public:
    static constexpr int Width = 100;
    static constexpr int Height = 75;

    int Count() const { return static_cast<int>(pictures_.size()); }
    bool Has(int Index) const { return Index >= 0 && Index < Count(); }
    // A null image for an index the list does not hold.
    QImage Picture(int Index) const;
    // Two placeholders at Index (held within the list).
    void InsertPicturePair(int Index);
    // N times the two pictures at 2 x Slice, where they exist.
    void DeletePicturePairs(int Slice, int N);
    // Replaces the picture at Index when the list holds it.
    void Replace(int Index, const QImage& Picture);
    void Append(const QImage& Picture);
    void Clear() { pictures_.clear(); }

    // A 100 x 75 24-bit bitmap filled black.
    static QImage Placeholder();
    // Frame stretched into the placeholder with a one-pixel black border left around it.
    static QImage MakePicture(const QImage& Frame);

private:
    std::vector<QImage> pictures_;
};
