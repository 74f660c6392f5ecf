#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// The program's own pictures, painted rather than shipped: the logo of the intro panel, the layers of the
// rotating orb and the two images of the busy animation.
class TProgramPictures {
public:
    // The disc and the name, the name in Ink (dark for the light intro panel).
    static QImage Logo(int Width, int Height, const QColor& Ink = QColor(30, 60, 110));
    // Where Logo writes the name.
    static QRect LogoWordmark(int Width, int Height);
    // Layer 0 the ring (rotated while active), 1 the glow, 2 the core, 3 the pulse; 48 x 48 each.
    static QImage OrbLayer(int Layer);
    // The reference ring of the busy animation (40 x 40) and its moving dot (32 x 32).
    static QImage AnimRing();
    static QImage AnimDot();
    static QImage AnimIdle();
};
