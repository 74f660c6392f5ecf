#include "shell/QvImageGeometry.h"

int TQvImageGeometry::NormaliseRotation(int degrees)
{
    if (degrees >= 0)
        return degrees % 360;
    // Written so that the lowest int does not overflow on negation.
    return 360 - int(-(long long)degrees % 360);
}

QRect TQvImageGeometry::DestRect(const QSize& pictureSize, const QSize& clientSize, bool stretch, bool center,
                                 bool proportional)
{
    int a = pictureSize.width();
    int b = pictureSize.height();
    const int w = clientSize.width();
    const int h = clientSize.height();
    if (stretch || (proportional && (a > w || b > h))) {
        if (proportional && a > 0 && b > 0) {
            const double r = double(a) / b;
            if (a > b) {
                b = int(w / r);
                a = w;
                if (h < b) {
                    a = int(r * h);
                    b = h;
                }
            } else {
                a = int(r * h);
                b = h;
                if (w < a) {
                    b = int(w / r);
                    a = w;
                }
            }
        } else {
            a = w;
            b = h;
        }
    }
    QRect rect(0, 0, a, b);
    if (center)
        rect.translate((w - a) / 2, (h - b) / 2);
    return rect;
}
