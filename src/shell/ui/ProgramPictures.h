#pragma once

#include <QImage>

// The program's own pictures, painted rather than shipped: the logo of the intro panel, the layers of the
// rotating orb and the two images of the busy animation.
class TProgramPictures {
public:
    static QImage Logo(int Width, int Height);
    // Layer 0 the ring (rotated while active), 1 the glow, 2 the core, 3 the pulse; 48 x 48 each.
    static QImage OrbLayer(int Layer);
    // The reference ring of the busy animation (40 x 40) and its moving dot (32 x 32).
    static QImage AnimRing();
    static QImage AnimDot();
    static QImage AnimIdle();
};
