#include "shell/ThumbnailCollection.h"

void TThumbnailItem::SetCaption(const QString& caption)
{
    caption_ = caption;
    Changed();
}

void TThumbnailItem::SetPicture(const QByteArray& picture)
{
    picture_ = picture;
    ++pictureRevision_;
    Changed();
}

void TThumbnailItem::Assign(const TThumbnailItem& source)
{
    caption_ = source.caption_;
    picture_ = source.picture_;
    ++pictureRevision_;
    Changed();
}

void TThumbnailItem::Changed()
{
    if (collection_ && collection_->ChangedHook)
        collection_->ChangedHook(*collection_);
}

TThumbnailItem& TThumbnailCollection::Add()
{
    items_.push_back(std::make_unique<TThumbnailItem>(this));
    if (AddedHook)
        AddedHook(*this);
    return *items_.back();
}

TThumbnailItem* TThumbnailCollection::GetItem(int index)
{
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

const TThumbnailItem* TThumbnailCollection::GetItem(int index) const
{
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

void TThumbnailCollection::Clear()
{
    items_.clear();
    if (ChangedHook)
        ChangedHook(*this);
}
