#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>
#include <QThread>

#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace uitest {

// Runs the event loop until done() holds; false after timeoutMs.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Bounding box of the pixels that match, empty when none does.
QRect ColourBounds(const QImage& image, const std::function<bool(QRgb)>& match);
// Writes the image as name into the folder that TEVARO_SHOTS names; nothing when it is not set.
void SaveShot(const QImage& image, const QString& name);

// WCAG contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);

// Every text of the window that does not stand out from its background by the ratio of WCAG AA (4.5:1,
// 3:1 for large text), one line each. The window is grabbed as it is painted and every text of its
// visible, enabled widgets is measured there (labels, buttons, check boxes, group box titles, line edits,
// combo boxes, tabs, menu entries, item views with the rows of expanded tree items, and their headers), so
// that the colours are the ones the palettes and style sheets really give. Disabled widgets are left out, as WCAG leaves out inactive ones,
// and so are the selected items of item views, which are in the desktop's own selection colours.
QStringList ContrastFaults(QWidget* window);
// The same for texts a widget paints itself: each place is a widget and the rectangle of its text in the
// widget's coordinates.
QStringList PaintedTextFaults(QWidget* window, const std::vector<std::pair<QWidget*, QRect>>& places);

// Every caption of the window that is cut off, one line each: a title the window manager has to shorten,
// a text of a label, button, field, check box, radio button, group box, column header or the chosen entry of a
// list box wider than the room it is given, or a widget that reaches out of the part of the window its
// parents show (inside a scroll area only sideways, as the rows below are scrolled to).
QStringList CutTexts(QWidget* window);
// False (with the reason in fault) when the window is too narrow for its title in the title bar.
bool TitleFits(QWidget* window, QString* fault = nullptr);

} // namespace uitest
