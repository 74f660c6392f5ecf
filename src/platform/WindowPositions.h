#pragma once

#include <QString>

// A window's place on the screen in pixels, as kept under PositionsKey in the values
// <keyword>_Top, <keyword>_Left, <keyword>_Height and <keyword>_Width ("MainForm_Top").
struct TWindowGeometry {
    int Top = 0;
    int Left = 0;
    int Height = 0;
    int Width = 0;
};

// Sets each field whose value exists; the others keep what the window was designed with.
void RestoreWindowPosition(const QString& windowKeyWord, TWindowGeometry& geometry);
// Writes the four values (top, left, height, width) unless the window is minimised; false when it was
// minimised or nothing could be written.
bool SaveWindowPosition(const QString& windowKeyWord, const TWindowGeometry& geometry, bool minimised);
