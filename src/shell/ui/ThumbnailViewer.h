#pragma once

#include "shell/ThumbnailCollection.h"
#include "shell/ThumbnailLayout.h"
#include "toolkit/Failure.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QImage>

#include <functional>
#include <unordered_map>

// A scrolling grid of captioned thumbnails: a frame per cell, optional bands above and below the picture, the
// cell under the mouse highlighted and drawn smaller while pressed; a click reports the thumbnail's index. The
// grid saves its thumbnails into the cache file "quick.pic" and loads them from it.
class TThumbnailViewer : public QAbstractScrollArea {
public:
    explicit TThumbnailViewer(QWidget* parent = nullptr);

    bool AutoWidth() const { return autoWidth_; }
    void SetAutoWidth(bool on);
    TThumbnailCollection& Thumbnails() { return thumbnails_; }
    const TThumbnailCollection& Thumbnails() const { return thumbnails_; }

    int ThumbBorderSpace() const { return borderSpace_; }
    void SetThumbBorderSpace(int pixels) { Store(borderSpace_, pixels); }
    int ThumbBorderTopSpace() const { return borderTopSpace_; }
    void SetThumbBorderTopSpace(int pixels) { Store(borderTopSpace_, pixels); }
    int ThumbBorderBottomSpace() const { return borderBottomSpace_; }
    void SetThumbBorderBottomSpace(int pixels) { Store(borderBottomSpace_, pixels); }
    int ThumbBorderWidth() const { return borderWidth_; }
    void SetThumbBorderWidth(int pixels) { Store(borderWidth_, pixels); }
    QColor ThumbBorderColor() const { return borderColor_; }
    void SetThumbBorderColor(const QColor& color) { Store(borderColor_, color); }
    QColor ThumbColor() const { return thumbColor_; }
    void SetThumbColor(const QColor& color) { Store(thumbColor_, color); }
    // Cell size; also the column width and row height of the grid.
    int ThumbWidth() const { return thumbWidth_; }
    void SetThumbWidth(int pixels);
    int ThumbHeight() const { return thumbHeight_; }
    void SetThumbHeight(int pixels);
    QFont ThumbCaptionFont() const { return captionFont_; }
    void SetThumbCaptionFont(const QFont& font) { Store(captionFont_, font); }
    QColor ThumbCaptionFontColor() const { return captionColor_; }
    void SetThumbCaptionFontColor(const QColor& color) { Store(captionColor_, color); }
    TThumbCaptionAlignment ThumbCaptionAlignment() const { return captionAlignment_; }
    void SetThumbCaptionAlignment(TThumbCaptionAlignment a) { Store(captionAlignment_, a); }
    TThumbCaptionVerticalAlignment ThumbCaptionVerticalAlignment() const { return captionVertical_; }
    void SetThumbCaptionVerticalAlignment(TThumbCaptionVerticalAlignment a) { Store(captionVertical_, a); }
    TThumbAR ThumbAR() const { return thumbAR_; }
    void SetThumbAR(TThumbAR ratio) { Store(thumbAR_, ratio); }

    int ColumnCount() const { return columns_; }
    void SetColumnCount(int columns) { SetGridSize(columns, rows_); }
    int RowsCount() const { return rows_; }
    void SetRowsCount(int rows) { SetGridSize(columns_, rows); }
    // At least one column and no negative row count.
    void SetGridSize(int columns, int rows);

    // Sender, index of the clicked thumbnail.
    std::function<void(TThumbnailViewer*, int)> OnSelectThumbnail;

    // Writes every item with the current column and row counts; fails on a file error.
    TOutcome<> SaveToFile(const QString& fileName);
    // Replaces the items by those of a cache file. A damaged file is refused and the grid stays as it was;
    // a picture that no graphic reader takes is left empty.
    TOutcome<> LoadFromFile(const QString& fileName);

    // A picture as a Windows bitmap file, the form a grabbed frame is kept in.
    static QByteArray EncodePicture(const QImage& image);
    // The item's picture decoded (bitmap, JPEG, PNG or GIF); null when it has none.
    QImage PictureImage(int index) const;
    // Index under a point of the viewport, -1 when the point is on no item.
    int IndexAt(const QPoint& pos) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    template <typename T>
    void Store(T& field, const T& value)
    {
        field = value;
        viewport()->update();
    }
    void ItemAdded();
    void AutoSize();
    void UpdateScrollRange();
    void DrawCell(QPainter& painter, int column, int row, QRect cell);
    QPoint CellAt(const QPoint& pos) const;

    struct TDecoded {
        quint64 revision;
        QImage image;
    };

    TThumbnailCollection thumbnails_;
    bool autoWidth_ = true;
    int borderSpace_ = 2;
    int borderTopSpace_ = 0;
    int borderBottomSpace_ = 15;
    int borderWidth_ = 1;
    QColor borderColor_{0x80, 0x80, 0x80};
    QColor thumbColor_{Qt::black};
    int thumbWidth_ = 100;
    int thumbHeight_ = 100;
    QFont captionFont_;
    QColor captionColor_{Qt::white};
    TThumbCaptionAlignment captionAlignment_ = TThumbCaptionAlignment::Center;
    TThumbCaptionVerticalAlignment captionVertical_ = TThumbCaptionVerticalAlignment::Bottom;
    TThumbAR thumbAR_ = TThumbAR::tar_1x1;
    int columns_ = 5;
    int rows_ = 4;
    QPoint hovered_{-1, -1};
    bool mousePressed_ = false;
    bool adding_ = false;
    mutable std::unordered_map<const TThumbnailItem*, TDecoded> decoded_;
};
