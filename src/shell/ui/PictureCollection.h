#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

class TQvImage;
class TPictureCollection;

// One layer of a layered image: its picture, placement, rotation about its centre and opacity. Every write
// recomposes the image at once when the image's AutoUpdate is on.
class TPictureItem {
public:
    explicit TPictureItem(TPictureCollection* collection) : collection_(collection) {}

    QImage Picture() const { return picture_; }
    void SetPicture(const QImage& picture);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);
    // Degrees; stored normalised (370 as 10, -10 as 350).
    int Rotation() const { return rotation_; }
    void SetRotation(int degrees);
    // 0 (invisible) to 255 (opaque); values outside are limited to that range.
    int Alpha() const { return alpha_; }
    void SetAlpha(int alpha);
    int Position_x() const { return x_; }
    void SetPosition_x(int x);
    int Position_y() const { return y_; }
    void SetPosition_y(int y);

    // Copies picture, visibility, the two stored flags, rotation and opacity, not the position.
    void Assign(const TPictureItem& source);
    QString GetDisplayName() const { return QStringLiteral("PictureItem"); }

private:
    void Changed();

    TPictureCollection* collection_;
    QImage picture_;
    bool visible_ = true;
    bool transparent_ = false;
    bool stretch_ = false;
    int rotation_ = 0;
    int alpha_ = 255;
    int x_ = 0;
    int y_ = 0;
};

// The layers of a layered image, item 0 at the bottom.
class TPictureCollection {
public:
    explicit TPictureCollection(TQvImage* image) : image_(image) {}
    TPictureCollection(const TPictureCollection&) = delete;
    TPictureCollection& operator=(const TPictureCollection&) = delete;

    TPictureItem& Add();
    int Count() const { return static_cast<int>(items_.size()); }
    // nullptr outside 0 .. Count - 1.
    TPictureItem* Items(int index);
    const TPictureItem* Items(int index) const;
    void Clear();
    TQvImage* Image() const { return image_; }

private:
    TQvImage* image_;
    std::vector<std::unique_ptr<TPictureItem>> items_;
};
