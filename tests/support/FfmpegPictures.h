#pragma once

#include "support/FfmpegFrames.h"

#include <QFile>
#include <QImage>

#include <cmath>
#include <cstring>
#include <string>

namespace testsupport {

// ffmpeg's picture on screen at Seconds of the time line of a recording that begins at its first picture
// (frames of FrameSeconds), as 24-bit RGB of Width x Height; a null image when ffmpeg cannot make it.
inline QImage FfmpegPictureAt(const std::string& File, double Seconds, const TempDir& Dir, int Width, int Height,
                              double FrameSeconds = 0.040)
{
    const std::string out = (Dir / "frame.rgb").string();
    if (!RunFfmpeg({"-copyts", "-i", File, "-vf", ShownAtFilter(File, Seconds, FrameSeconds), "-fps_mode", "passthrough",
                    "-frames:v", "1", "-pix_fmt", "rgb24", "-f", "rawvideo", out}))
        return QImage();
    QFile f(QString::fromStdString(out));
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    if (bytes.size() != qsizetype(Width) * Height * 3)
        return QImage();
    QImage image(Width, Height, QImage::Format_RGB888);
    for (int y = 0; y < Height; ++y)
        std::memcpy(image.scanLine(y), bytes.constData() + qsizetype(y) * Width * 3, size_t(Width) * 3);
    return image;
}

// The mean difference of two pictures of one size per colour value (0 alike, 255 opposite).
inline double MeanDifference(const QImage& A, const QImage& B)
{
    double sum = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    return sum / (3.0 * A.width() * A.height());
}

} // namespace testsupport
