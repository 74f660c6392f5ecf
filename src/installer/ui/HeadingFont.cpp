/*
 * Builds a bold 13-pixel Arial as a fresh value per call.
 */
#include "installer/ui/HeadingFont.h"

QFont HeadingFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}
