#pragma once

#include <QString>

#include <cstdint>

// The texts in which the main window and the log show a recording's video and audio format.
class TFormatTexts {
public:
    // Up to three lines joined by CR: profile and level, frame rate and scan type, size and aspect ratio.
    static void VideoFormatText(int Width, int Height, QString& Text, const QString& Profile, double Aspect,
                                double Level, double FramesPerSecond, bool Interlaced);
    // "48kHz", "44.1kHz": whole kHz and the tenths when they round to more than 0.
    static void SampleRateText(int Hz, QString& Text);
    // A whole value as an integer, any other with three decimals in the local number form.
    static void CompactNumberText(QString& Text, double Value);
};
