#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QThread>

#include <functional>

namespace uitest {

// Runs the event loop until done() holds; false after timeoutMs.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Bounding box of the pixels that match, empty when none does.
QRect ColourBounds(const QImage& image, const std::function<bool(QRgb)>& match);
// Writes the image as name into the folder that TEVARO_SHOTS names; nothing when it is not set.
void SaveShot(const QImage& image, const QString& name);

} // namespace uitest
