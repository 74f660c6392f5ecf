#pragma once

#include <QStyledItemDelegate>

class TCutListEditor;

// Draws a row of the cut editor's cutting list: the entry's text at the top and, while the editor uses
// pictures and holds both of the entry's, its in picture at the left and its out picture at the right.
class TCuttingListDelegate : public QStyledItemDelegate {
public:
    TCuttingListDelegate(const TCutListEditor& Editor, QObject* Parent);

    // Where the pictures of a row of that rectangle lie.
    static QRect InPictureRect(const QRect& Row);
    static QRect OutPictureRect(const QRect& Row);
    static constexpr int PictureTop = 26;

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

private:
    const TCutListEditor& editor_;
};
