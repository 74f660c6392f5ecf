/*
 * Checks the conversion of packed YUV frames to RGB: single pixels against fixed values, whole
 * frames at four scales, and the refusal of frames that do not fit their stated size.
 * GradientFrame writes a luma that depends on the pixel's position, and Luma reads it back with
 * the same byte arithmetic. The frame test then takes its expected colours from YuvPixelToRgb,
 * which the first test pins down.
 */
#include "media/YuvToRgb.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>

namespace {

struct TPixelCase {
    int Y, U, V;
    int R, G, B;
};

TEST(YuvToRgbTest, StudioRangePixels)
{
    const TPixelCase cases[] = {
        {16, 128, 128, 0, 0, 0},       // black
        {235, 128, 128, 255, 255, 255}, // white
        {81, 90, 240, 254, 0, 0},      // red
        {41, 240, 110, 0, 0, 255},     // blue
    };
    for (const TPixelCase& c : cases) {
        // No case expects -1, so an output that is never written fails.
        int r = -1, g = -1, b = -1;
        YuvPixelToRgb(c.Y, c.U, c.V, r, g, b);
        EXPECT_EQ(r, c.R) << c.Y << "," << c.U << "," << c.V;
        EXPECT_EQ(g, c.G) << c.Y << "," << c.U << "," << c.V;
        EXPECT_EQ(b, c.B) << c.Y << "," << c.U << "," << c.V;
    }
}

// A frame whose luma tells each pixel's column and row apart: Y = 16 + (x % 8) * 20 + (y % 4), chroma neutral.
QByteArray GradientFrame(int Width, int Height)
{
    QByteArray frame(Width * 2 * Height, '\0');
    auto* p = reinterpret_cast<uint8_t*>(frame.data());
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            // Two pixels share four bytes: luma, chroma, luma, chroma. With Width 720, x = 5 and y
            // = 2 the word starts at (1440 + 4) * 2 = 2888, and the odd column puts 16 + 100 + 2 =
            // 118 into byte 2890.
            uint8_t* word = p + (y * Width + (x & ~1)) * 2;
            word[(x & 1) ? 2 : 0] = static_cast<uint8_t>(16 + (x % 8) * 20 + (y % 4));
            word[1] = 128;
            word[3] = 128;
        }
    return frame;
}

int Luma(const QByteArray& Frame, int Width, int X, int Y)
{
    const auto* word = reinterpret_cast<const uint8_t*>(Frame.constData()) + (Y * Width + (X & ~1)) * 2;
    return word[(X & 1) ? 2 : 0];
}

TEST(YuvToRgbTest, ReducedSizesReadOnlyTheirSourcePixels)
{
    const int w = 720, h = 576;
    const QByteArray frame = GradientFrame(w, h);
    struct TScaleCase {
        int Scale;
        int Step;
    };
    for (const TScaleCase& c : {TScaleCase{0, 1}, TScaleCase{1, 2}, TScaleCase{2, 4}, TScaleCase{3, 8}}) {
        QImage bitmap;
        ASSERT_TRUE(FrameSampleToBitmap(frame, w, h, c.Scale, bitmap)) << c.Scale;
        ASSERT_EQ(bitmap.size(), QSize(w / c.Step, h / c.Step)) << c.Scale;
        // 7 and 5 share no factor with the pattern's periods of 4 rows and 8 columns, so the
        // full-size pass meets every luma value.
        for (int y = 0; y < bitmap.height(); y += 7)
            for (int x = 0; x < bitmap.width(); x += 5) {
                int r, g, b;
                YuvPixelToRgb(Luma(frame, w, x * c.Step, y * c.Step), 128, 128, r, g, b);
                ASSERT_EQ(bitmap.pixel(x, y), qRgb(r, g, b)) << "scale " << c.Scale << " at " << x << "," << y;
            }
    }
}

TEST(YuvToRgbTest, ShortOrOddFramesAreRefusedAndLeaveTheBitmap)
{
    QImage bitmap(3, 3, QImage::Format_RGB888);
    bitmap.fill(Qt::green);
    // Holds 16 * 2 * 8 = 256 bytes; 16 x 9 would take 288.
    const QByteArray frame = GradientFrame(16, 8);
    EXPECT_FALSE(YuvToRgb24(16, 9, frame, bitmap));          // one row missing
    EXPECT_FALSE(YuvToRgb24(15, 8, frame, bitmap));          // a width the words cannot hold
    EXPECT_FALSE(YuvToRgb24Quarter(16, 8, frame.left(100), bitmap));
    EXPECT_EQ(bitmap.size(), QSize(3, 3));
    EXPECT_EQ(bitmap.pixel(1, 1), QColor(Qt::green).rgb());
}

} // namespace
