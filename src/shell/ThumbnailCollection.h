#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TThumbnailCollection;

// One captioned picture of the thumbnail grid. The picture is kept as the bytes of its graphic file
// (Windows bitmap, JPEG, PNG or GIF), the form in which the thumbnail cache stores it; empty when none.
class TThumbnailItem {
public:
    explicit TThumbnailItem(TThumbnailCollection* collection = nullptr) : collection_(collection) {}

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QByteArray Picture() const { return picture_; }
    void SetPicture(const QByteArray& picture);
    // Grows with every picture write, so that a viewer knows when its decoded copy is stale.
    quint64 PictureRevision() const { return pictureRevision_; }

    // Copies caption and picture.
    void Assign(const TThumbnailItem& source);
    QString DisplayName() const { return QStringLiteral("ThumbnailItem"); }

private:
    void Changed();

    TThumbnailCollection* collection_;
    QString caption_;
    QByteArray picture_;
    quint64 pictureRevision_ = 0;
};

// The items of a thumbnail grid, in display order; the grid learns of additions and changes through the hooks.
class TThumbnailCollection {
public:
    TThumbnailCollection() = default;
    TThumbnailCollection(const TThumbnailCollection&) = delete;
    TThumbnailCollection& operator=(const TThumbnailCollection&) = delete;

    // A new empty item at the end.
    TThumbnailItem& Add();
    int Count() const { return static_cast<int>(items_.size()); }
    // nullptr outside 0 .. Count - 1.
    TThumbnailItem* GetItem(int index);
    const TThumbnailItem* GetItem(int index) const;
    void Clear();

    std::function<void(TThumbnailCollection&)> AddedHook;
    std::function<void(TThumbnailCollection&)> ChangedHook;

private:
    friend class TThumbnailItem;
    std::vector<std::unique_ptr<TThumbnailItem>> items_;
};
