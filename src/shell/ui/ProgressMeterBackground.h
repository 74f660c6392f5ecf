#pragma once

#include <QImage>

class TQvBandwidthMeter;

// The bitrate display of the progress window: its background picture and the meter's set-up.
class TProgressMeterBackground {
public:
    static constexpr int Width = 389;
    static constexpr int Height = 93;

    // A green vertical gradient with guide lines at rows 9 and 54 (20 and 2 Mbit on the meter's scale),
    // their labels and the title "ES Bitrate".
    static QImage Paint();
    // Values 0 to 30,000,000, 60 samples, newest at the right, base-10 logarithmic, anti-aliased, white,
    // spacings 2 and 2, 389 x 93 pixels, with the picture above.
    static void Setup(TQvBandwidthMeter& meter);
};
