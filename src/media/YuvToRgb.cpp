#include "media/YuvToRgb.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

uint8_t ClampRound(double Value)
{
    const double r = std::nearbyint(Value);  // halves to even, as the rounding rule of the program
    return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// R[Y][V], G[Y][U][V] (16 MiB), B[Y][U].
struct TYuvTables {
    uint8_t R[256][256];
    uint8_t B[256][256];
    std::unique_ptr<uint8_t[]> G;

    TYuvTables() : G(new uint8_t[256 * 256 * 256])
    {
        for (int y = 0; y < 256; ++y) {
            const double luma = 1.164383 * (y - 16);
            for (int c = 0; c < 256; ++c) {
                R[y][c] = ClampRound(luma + 1.596027 * (c - 128));
                B[y][c] = ClampRound(luma + 2.017232 * (c - 128));
            }
            for (int u = 0; u < 256; ++u)
                for (int v = 0; v < 256; ++v)
                    G[(y << 16) | (u << 8) | v] = ClampRound(luma - 0.391762 * (u - 128) - 0.812968 * (v - 128));
        }
    }
};

const TYuvTables& Tables()
{
    static const TYuvTables tables;
    return tables;
}

// Step 1: every pixel; Step n > 1: the first pixel of every (n/2)-th word of every n-th row.
bool Convert(int Width, int Height, const QByteArray& Stream, QImage& Bitmap, int Step)
{
    if (Width <= 0 || Height <= 0 || Width % 2 != 0)
        return false;
    const int64_t needed = int64_t(Width) * 2 * Height;
    if (Stream.size() < needed)
        return false;
    const int outW = Width / Step, outH = Height / Step;
    if (outW <= 0 || outH <= 0) {
        Bitmap = QImage();
        return true;
    }
    QImage image(outW, outH, QImage::Format_RGB888);
    if (image.isNull())
        return false;
    const TYuvTables& t = Tables();
    const auto* src = reinterpret_cast<const uint8_t*>(Stream.constData());
    const int rowBytes = Width * 2;
    for (int y = 0; y < outH; ++y) {
        const uint8_t* row = src + int64_t(y) * Step * rowBytes;
        uint8_t* out = image.scanLine(y);
        if (Step == 1) {
            for (int x = 0; x < Width; x += 2, row += 4, out += 6) {
                const int y0 = row[0], u = row[1], y1 = row[2], v = row[3];
                out[0] = t.R[y0][v]; out[1] = t.G[(y0 << 16) | (u << 8) | v]; out[2] = t.B[y0][u];
                out[3] = t.R[y1][v]; out[4] = t.G[(y1 << 16) | (u << 8) | v]; out[5] = t.B[y1][u];
            }
        } else {
            const int wordStep = (Step / 2) * 4;
            for (int x = 0; x < outW; ++x, row += wordStep, out += 3) {
                const int y0 = row[0], u = row[1], v = row[3];
                out[0] = t.R[y0][v]; out[1] = t.G[(y0 << 16) | (u << 8) | v]; out[2] = t.B[y0][u];
            }
        }
    }
    Bitmap = image;
    return true;
}

} // namespace

void YuvPixelToRgb(int Y, int U, int V, int& R, int& G, int& B)
{
    const TYuvTables& t = Tables();
    Y &= 255; U &= 255; V &= 255;
    R = t.R[Y][V];
    G = t.G[(Y << 16) | (U << 8) | V];
    B = t.B[Y][U];
}

bool YuvToRgb24(int Width, int Height, const QByteArray& Stream, QImage& Bitmap)
{
    return Convert(Width, Height, Stream, Bitmap, 1);
}

bool YuvToRgb24Half(int Width, int Height, const QByteArray& Stream, QImage& Bitmap)
{
    return Convert(Width, Height, Stream, Bitmap, 2);
}

bool YuvToRgb24Quarter(int Width, int Height, const QByteArray& Stream, QImage& Bitmap)
{
    return Convert(Width, Height, Stream, Bitmap, 4);
}

bool YuvToRgb24Eighth(int Width, int Height, const QByteArray& Stream, QImage& Bitmap)
{
    return Convert(Width, Height, Stream, Bitmap, 8);
}

bool FrameSampleToBitmap(const QByteArray& Stream, int Width, int Height, int Scale, QImage& Bitmap)
{
    switch (Scale) {
    case 1: return YuvToRgb24Half(Width, Height, Stream, Bitmap);
    case 2: return YuvToRgb24Quarter(Width, Height, Stream, Bitmap);
    case 3: return YuvToRgb24Eighth(Width, Height, Stream, Bitmap);
    default: return YuvToRgb24(Width, Height, Stream, Bitmap);
    }
}
