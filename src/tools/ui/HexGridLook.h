#pragma once

#include <QColor>

#include <vector>

class QPalette;

// The colours of the hex grid in a light and in a dark look, in one place: the grid takes the set that
// suits its palette, and every text it draws reaches 4.5:1 against the background it is drawn on (WCAG AA),
// also where a selection swaps the two or shows the inverse of a column's colour.
struct THexGridLook {
    QColor Background;          // every cell
    QColor Offset;              // the offset column
    QColor OddColumn;           // hex digits of the 1st, 3rd, ... byte group
    QColor EvenColumn;          // hex digits of the 2nd, 4th, ... group
    QColor Text;                // the character column
    QColor PositionBackground;  // a marker number's cell
    QColor PositionText;
    QColor ChangedBackground;   // a byte that was overwritten
    QColor ChangedText;
    QColor CursorFrame;

    // The design's colours on the white of an edit field.
    static THexGridLook Light();
    // The same roles on the dark field of the program's look or a dark desktop.
    static THexGridLook Dark();
    // Dark when the palette's field colour is dark, light otherwise.
    static THexGridLook For(const QPalette& Palette);

    struct TTextOnBackground {
        const char* Name;
        QColor Text, Background;
    };
    // Every text colour the grid draws, with the background it is drawn on.
    std::vector<TTextOnBackground> TextPairs() const;

    // A colour with each of red, green and blue replaced by 255 minus it: a selected hex digit's colour.
    static QColor Inverse(QColor Colour) { return QColor(255 - Colour.red(), 255 - Colour.green(), 255 - Colour.blue()); }
};
