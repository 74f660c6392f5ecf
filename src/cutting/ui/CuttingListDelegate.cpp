/*
 * Paints one row of the cutting list in layers: the item background, the text in a band at the
 * top, then the two framed pictures. The row number leads to the pictures 2 * row and 2 * row + 1
 * of the editor, which is held by reference and has to outlive the delegate.
 */
#include "cutting/ui/CuttingListDelegate.h"

#include "cutting/CutListEditor.h"

#include <QPainter>
#include <QStyle>
#include <QWidget>

#include <utility>

TCuttingListDelegate::TCuttingListDelegate(const TCutListEditor& Editor, QObject* Parent)
    : QStyledItemDelegate(Parent), editor_(Editor)
{
}

QRect TCuttingListDelegate::InPictureRect(const QRect& Row)
{
    return QRect(Row.left() + 4, Row.top() + PictureTop, TCuttingImageList::Width, TCuttingImageList::Height);
}

QRect TCuttingListDelegate::OutPictureRect(const QRect& Row)
{
    // In a row 400 pixels wide the picture covers 296 to 395, which leaves the same 4 pixels free
    // as on the left.
    return QRect(Row.left() + Row.width() - TCuttingImageList::Width - 4, Row.top() + PictureTop,
                 TCuttingImageList::Width, TCuttingImageList::Height);
}

void TCuttingListDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const
{
    const TCuttingImageList& pictures = editor_.Pictures();
    const int in = 2 * Index.row();
    // Holding the out picture implies holding the in picture, whose index is one lower.
    if (!editor_.ScreenshotsEnabled || !pictures.Has(in + 1)) {
        QStyledItemDelegate::paint(Painter, Option, Index);
        return;
    }
    // The text keeps the band above the pictures; the selection colours the whole row.
    QStyleOptionViewItem text = Option;
    // Drawn first and with the full rectangle: the base class below gets only the text band and
    // would colour no more than that.
    if (const QWidget* widget = Option.widget)
        widget->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &Option, Painter, widget);
    text.rect.setHeight(PictureTop - 2);
    QStyledItemDelegate::paint(Painter, text, Index);
    const bool selected = Option.state & QStyle::State_Selected;
    Painter->save();
    Painter->setPen(selected ? QColor(0x60, 0x60, 0xFF) : QColor(0x30, 0x30, 0x30));
    for (const auto& [rect, picture] : {std::pair{InPictureRect(Option.rect), pictures.Picture(in)},
                                        std::pair{OutPictureRect(Option.rect), pictures.Picture(in + 1)}}) {
        Painter->drawImage(rect, picture);
        // A one-pixel outline is drawn one pixel wider and higher than its rectangle, so this
        // frame runs just outside the picture and hides none of it.
        Painter->drawRect(rect.adjusted(-1, -1, 0, 0));
    }
    Painter->restore();
}
