#pragma once

#include <QByteArray>
#include <QImage>

// Conversion of one packed 4:2:2 frame (Y0 U Y1 V, Width x 2 bytes a row) into a 24-bit bitmap (QImage RGB888) with the ITU-R BT.601 studio-range tables, built once and shared. The reduced sizes read only
// the source pixels they keep: the first pixel of every 1st, 2nd or 4th word of every 2nd, 4th or 8th row.
// False (Bitmap unchanged) when Stream holds fewer bytes than the frame needs or the width is odd.
bool YuvToRgb24(int Width, int Height, const QByteArray& Stream, QImage& Bitmap);
bool YuvToRgb24Half(int Width, int Height, const QByteArray& Stream, QImage& Bitmap);
bool YuvToRgb24Quarter(int Width, int Height, const QByteArray& Stream, QImage& Bitmap);
bool YuvToRgb24Eighth(int Width, int Height, const QByteArray& Stream, QImage& Bitmap);

// Scale 0 full size, 1 half, 2 quarter, 3 eighth; any other value full size.
bool FrameSampleToBitmap(const QByteArray& Stream, int Width, int Height, int Scale, QImage& Bitmap);

// One pixel through the tables: (R, G, B).
void YuvPixelToRgb(int Y, int U, int V, int& R, int& G, int& B);
