#include "shell/ui/PictureCollection.h"

#include "shell/QvImageGeometry.h"
#include "shell/ui/QvImage.h"

#include <algorithm>

void TPictureItem::SetPicture(const QImage& picture)
{
    picture_ = picture;
    Changed();
}

void TPictureItem::SetVisible(bool visible)
{
    visible_ = visible;
    Changed();
}

void TPictureItem::SetTransparent(bool transparent)
{
    transparent_ = transparent;
    Changed();
}

void TPictureItem::SetStretch(bool stretch)
{
    stretch_ = stretch;
    Changed();
}

void TPictureItem::SetRotation(int degrees)
{
    if (degrees == rotation_)
        return;
    rotation_ = TQvImageGeometry::NormaliseRotation(degrees);
    Changed();
}

void TPictureItem::SetAlpha(int alpha)
{
    alpha_ = std::clamp(alpha, 0, 255);
    Changed();
}

void TPictureItem::SetPosition_x(int x)
{
    x_ = x;
    Changed();
}

void TPictureItem::SetPosition_y(int y)
{
    y_ = y;
    Changed();
}

void TPictureItem::Assign(const TPictureItem& source)
{
    picture_ = source.picture_;
    visible_ = source.visible_;
    transparent_ = source.transparent_;
    stretch_ = source.stretch_;
    rotation_ = source.rotation_;
    alpha_ = source.alpha_;
    Changed();
}

void TPictureItem::Changed()
{
    TQvImage* image = collection_ ? collection_->Image() : nullptr;
    if (image && image->AutoUpdate())
        image->UpdateImage();
}

TPictureItem& TPictureCollection::Add()
{
    items_.push_back(std::make_unique<TPictureItem>(this));
    return *items_.back();
}

TPictureItem* TPictureCollection::Items(int index)
{
    return index >= 0 && index < Count() ? items_[size_t(index)].get() : nullptr;
}

const TPictureItem* TPictureCollection::Items(int index) const
{
    return index >= 0 && index < Count() ? items_[size_t(index)].get() : nullptr;
}

void TPictureCollection::Clear()
{
    items_.clear();
}
