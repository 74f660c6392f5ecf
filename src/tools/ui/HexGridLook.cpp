#include "tools/ui/HexGridLook.h"

#include <QPalette>

THexGridLook THexGridLook::Light()
{
    return {QColor(0xFF, 0xFF, 0xFF), QColor(0x00, 0x00, 0x00), QColor(0x00, 0x00, 0xFF), QColor(0x00, 0x00, 0x80),
            QColor(0x00, 0x00, 0x00), QColor(0x80, 0x00, 0x00), QColor(0xFF, 0xFF, 0xFF), QColor(0xFF, 0xFF, 0xA8),
            QColor(0x80, 0x00, 0x00), QColor(0x00, 0x00, 0x80)};
}

THexGridLook THexGridLook::Dark()
{
    // Two light blues tell the byte groups apart as blue and navy do on white; their inverses (the
    // selected digits) are dark enough to read on them. A changed byte keeps its light yellow.
    return {QColor(0x10, 0x15, 0x1D), QColor(0x9F, 0xB3, 0xCC), QColor(0xA0, 0xD0, 0xFF), QColor(0xE0, 0xEC, 0xFF),
            QColor(0xDF, 0xE7, 0xF2), QColor(0x80, 0x00, 0x00), QColor(0xFF, 0xFF, 0xFF), QColor(0xFF, 0xFF, 0xA8),
            QColor(0x80, 0x00, 0x00), QColor(0xA0, 0xD0, 0xFF)};
}

THexGridLook THexGridLook::For(const QPalette& Palette)
{
    return Palette.color(QPalette::Base).lightnessF() < 0.5 ? Dark() : Light();
}

std::vector<THexGridLook::TTextOnBackground> THexGridLook::TextPairs() const
{
    return {{"offset", Offset, Background},
            {"odd column", OddColumn, Background},
            {"even column", EvenColumn, Background},
            {"character", Text, Background},
            {"marker", PositionText, PositionBackground},
            {"changed byte", ChangedText, ChangedBackground},
            {"selected odd column", Inverse(OddColumn), OddColumn},
            {"selected even column", Inverse(EvenColumn), EvenColumn},
            {"selected character", Background, Text},
            {"selected changed byte", ChangedBackground, ChangedText}};
}
