#pragma once

#include <QRect>
#include <QSize>

// Placement rules of the layered image control.
class TQvImageGeometry {
public:
    // A layer's rotation in degrees as it is stored: v mod 360 for v >= 0, 360 - (-v mod 360) below 0
    // (-10 gives 350, -360 gives 360).
    static int NormaliseRotation(int degrees);
    // Where a picture of pictureSize is drawn in a client area of clientSize.
    static QRect DestRect(const QSize& pictureSize, const QSize& clientSize, bool stretch, bool center,
                          bool proportional);
};
