/*
 * Measures windows as they are painted, so that tests can find texts that are hard to read or cut
 * off. For contrast, the widgets of a window are first turned into a list of text places in window
 * coordinates, then one grab of the window is sampled at these places, and the lightness of ink
 * and background is compared. For cut texts, the width that the font needs is set against the room
 * that the widget's style leaves, without a grab. Both walks take only widgets that are visible in
 * that very window, so it has to be shown first. The single QApplication they all need is set up
 * once around the whole test run.
 */
#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QTabBar>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace {

// Widgets need one application object for the whole test program.
class TUiTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv for its whole life, so these are static
        // and not locals that end with SetUp.
        static int argc = 1;
        static char name[] = "tevaro_shell_ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        // As the program names itself: window managers show the name after every window's title.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Tevaro"));
    }
    void TearDown() override
    {
        // Deleted here, while the test program is still running, so that the application does not
        // outlive main into the destruction of static objects.
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

// Runs during static initialisation, ahead of the test run, so linking this code in is enough to
// get the application. GoogleTest takes ownership of the environment and deletes it; the pointer
// is never used again.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new TUiTestEnvironment);

} // namespace

namespace uitest {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A monotonic clock, so a change of the system time cannot shorten or stretch the wait.
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time, so done() is asked at least once, and a condition
    // that already holds succeeds even with a timeout of 0.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // This call returns at once when no event is pending, and the 10 ms only bound how long it
        // keeps working on a full queue. The sleep after it keeps an idle wait from using a whole
        // processor core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QRect ColourBounds(const QImage& image, const std::function<bool(QRgb)>& match)
{
    // A default QRect is null, and uniting with it gives the other rectangle, so the first match
    // sets the bounds and later ones widen them. Matches at (2,3) and (5,4) give x 2, y 3, width
    // 4, height 2.
    QRect bounds;
    // One known format for all images: match() gets pixels whose alpha is always 255, so it can
    // compare with plain qRgb() values.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (match(rgb.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

void SaveShot(const QImage& image, const QString& name)
{
    // qgetenv gives an empty array for an unset variable as well as for an empty one, so both mean
    // that no pictures are wanted.
    const QByteArray folder = qgetenv("TEVARO_SHOTS");
    if (folder.isEmpty())
        return;
    // Creates missing parent folders too and does no harm when the folder exists. The picture
    // format follows from the suffix of name.
    QDir().mkpath(QString::fromLocal8Bit(folder));
    image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name);
}

} // namespace uitest

namespace uitest {

namespace {

// The linear value of each 8-bit sRGB level: a grab is measured pixel by pixel.
const std::array<double, 256>& LinearLevels()
{
    // Filled on the first call and then only read. Without the table each pixel of a grab would
    // cost three calls of std::pow.
    static const std::array<double, 256> levels = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            // The sRGB curve is a straight line near black and a power above it. Level 10 is
            // 0.0392 and takes the line, level 11 is 0.0431 and takes the power.
            t[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return levels;
}

double PixelLuminance(QRgb p)
{
    const auto& l = LinearLevels();
    // The three weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * l[qRed(p)] + 0.7152 * l[qGreen(p)] + 0.0722 * l[qBlue(p)];
}

double Luminance(const QColor& c)
{
    return PixelLuminance(c.rgb());
}

double Ratio(double la, double lb)
{
    // The lighter value always goes on top, so the order of the arguments does not matter and the
    // result is never below 1. White on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// One text of a widget and where it is painted, in the window's coordinates.
struct TTextPlace {
    // The widget whose font decides how large the text counts and whose name goes into the fault
    // line. Not owned.
    QWidget* Widget;
    QRect Rect;
    QString Text;
};

// Takes a rectangle in the widget's own coordinates, cuts it to what can be seen and moves it into
// the window's. The empty result for a mostly hidden text needs no special care by callers, as
// PlaceFaults skips places under 3 pixels.
QRect InWindow(QWidget* window, QWidget* widget, const QRect& rect)
{
    // Of a text 100 px wide, 50 visible pixels are enough (50 * 2 is not below 100), while 49 are
    // not.
    const QRect visible = rect & widget->visibleRegion().boundingRect();
    // A text scrolled mostly out of view is measured when it is scrolled in.
    if (visible.width() * 2 < rect.width() || visible.height() * 2 < rect.height())
        return {};
    return QRect(widget->mapTo(window, visible.topLeft()), visible.size());
}

// False when another widget lies over a part of the text (a frame shown above the window's content).
bool Uncovered(QWidget* window, const TTextPlace& place)
{
    const QRect& r = place.Rect;
    // Five points stand for the whole rectangle: the middle and the four corners.
    for (const QPoint& point : {r.center(), r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
        QWidget* hit = window->childAt(point);
        // childAt gives the deepest child at the point, or null where only the window itself is. A
        // hit that is an ancestor or descendant of the text's widget is no cover: for an item view
        // the hit is its viewport, a child of the view.
        if (hit && hit != place.Widget && !place.Widget->isAncestorOf(hit) && !hit->isAncestorOf(place.Widget))
            return false;
    }
    return true;
}

// Texts of symbols only ("...", "<<") are a few anti-aliased pixels: their ink cannot be told from a grab.
bool Measurable(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

void ItemViewPlaces(QWidget* window, QAbstractItemView* view, std::vector<TTextPlace>& places)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    // The rows as they are shown: the children of an expanded tree item follow it.
    const auto* tree = qobject_cast<QTreeView*>(view);
    // One counter for all levels of the recursion, so the limit of 40 bounds the walk through the
    // whole tree and not each branch by itself. A long model would otherwise make the test slow
    // for rows that are out of view anyway.
    int rows = 0;
    // A std::function and not auto, because the lambda has to call itself by name.
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent) && rows < 40; ++row, ++rows) {
            for (int col = 0; col < std::min(model->columnCount(parent), 8); ++col) {
                const QModelIndex index = model->index(row, col, parent);
                const QString text = index.data().toString();
                // A selected item is in the desktop's own selection colours.
                if (text.isEmpty() || !(model->flags(index) & Qt::ItemIsEnabled) ||
                    (view->selectionModel() && view->selectionModel()->isSelected(index)))
                    continue;
                // visualRect is in the viewport's coordinates, so the viewport is what gets
                // mapped. The place still names the view, whose font and object name are wanted
                // later.
                places.push_back({view, InWindow(window, view->viewport(), view->visualRect(index)), text});
            }
            // A QTreeView hangs children on the item in column 0, so only that index is asked
            // whether it is expanded. For lists and tables tree is null and the walk stays on one
            // level.
            if (const QModelIndex first = model->index(row, 0, parent); tree && tree->isExpanded(first))
                walk(first);
        }
    };
    // Starts at the view's root, which need not be the model's: a view can show just one branch.
    walk(view->rootIndex());
}

// Adds the text places of one widget; its children come in calls of their own. The order of the
// casts matters, since the first that fits wins: check boxes and radio buttons are also
// QAbstractButtons, and a QHeaderView is also a QAbstractItemView, so the special types have to
// stand before the general ones.
void Places(QWidget* window, QWidget* w, std::vector<TTextPlace>& places)
{
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (!label->text().trimmed().isEmpty() && label->pixmap().isNull())
            places.push_back({w, InWindow(window, w, label->contentsRect()), label->text()});
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
        // initFrom fills in state, rectangle, font metrics and palette but not the text, which a
        // style may need to place the contents.
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        // Only the contents part is taken. The indicator beside it has strong lines of its own,
        // which would be mistaken for the ink of the text.
        places.push_back({w, InWindow(window, w, w->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, w)),
                          check->text()});
    } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        places.push_back({w, InWindow(window, w, w->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, w)),
                          radio->text()});
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        // The outer 3 px on each side are left out, so that the border is not measured as ink. A
        // button of 80 x 24 is read in its inner 74 x 18.
        if (!button->text().trimmed().isEmpty())
            places.push_back({w, InWindow(window, w, w->rect().adjusted(3, 3, -3, -3)), button->text()});
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        if (!box->title().isEmpty()) {
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            const QRect title = w->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, w);
            places.push_back({w, InWindow(window, w, title), box->title()});
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (!edit->text().isEmpty())
            places.push_back({w, InWindow(window, w, w->contentsRect()), edit->text()});
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // An editable combo box shows its text in a child line edit, which is measured as a widget
        // of its own.
        if (!combo->currentText().isEmpty() && !combo->isEditable()) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            const QRect field = w->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, w);
            places.push_back({w, InWindow(window, w, field), combo->currentText()});
        }
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        // tabRect spans the whole tab with its border, so the edges are trimmed as for buttons.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabEnabled(i) && tabs->isTabVisible(i))
                places.push_back({w, InWindow(window, w, tabs->tabRect(i).adjusted(4, 3, -4, -3)), tabs->tabText(i)});
    } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
        for (QAction* action : bar->actions())
            if (action->isVisible() && action->isEnabled() && !action->text().isEmpty())
                places.push_back({w, InWindow(window, w, bar->actionGeometry(action)), action->text()});
    } else if (auto* menu = qobject_cast<QMenu*>(w)) {
        // A popup menu is a window of its own, so ContrastFaults gets here only when the menu
        // itself is the window it was given.
        for (QAction* action : menu->actions())
            if (action->isVisible() && action->isEnabled() && !action->isSeparator() && !action->text().isEmpty())
                places.push_back({w, InWindow(window, w, menu->actionGeometry(action)), action->text()});
    } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
        QAbstractItemModel* model = header->model();
        // i is a logical index, as are the arguments of the section calls below, so columns the
        // user has moved are still paired with their own captions. Without a model the loop does
        // not start.
        for (int i = 0; model && i < header->count(); ++i) {
            const QString text = model->headerData(i, header->orientation()).toString();
            if (text.isEmpty() || header->isSectionHidden(i))
                continue;
            const QRect section = header->orientation() == Qt::Horizontal
                                      ? QRect(header->sectionViewportPosition(i), 0, header->sectionSize(i), header->height())
                                      : QRect(0, header->sectionViewportPosition(i), header->width(), header->sectionSize(i));
            places.push_back({w, InWindow(window, header->viewport(), section), text});
        }
    } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        ItemViewPlaces(window, view, places);
    }
}

// The dominant colour of the pixels (by bins of 8 levels per channel), the average of its bin; with each
// bin that holds a tenth of them, so that a gradient is judged by its worst band.
struct TBin {
    // R, G and B are sums over Count pixels, each channel from 0 to 1. Colour() divides by Count,
    // so it may be asked only of a bin that has a pixel.
    int Count = 0;
    double R = 0, G = 0, B = 0;
    QColor Colour() const { return QColor::fromRgbF(float(R / Count), float(G / Count), float(B / Count)); }
};

bool LargeText(const QFont& font)
{
    // pointSizeF is -1 for a font set in pixels. These are converted at 96 pixels to 72 points: 24
    // px * 0.75 = 18 points, just large.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    return points >= 18 || (points >= 14 && font.bold());
}

} // namespace

// Alpha is ignored, so both colours have to be the opaque ones that are seen in the end.
double ContrastRatio(const QColor& a, const QColor& b)
{
    return Ratio(Luminance(a), Luminance(b));
}

namespace {

// Judges all places on one grab. For each it sorts the pixels into colour bins, takes the fullest
// as background, finds the ink as the pixel of highest contrast to it, and then looks for a worse
// background among the other large bins.
QStringList PlaceFaults(QWidget* window, const std::vector<TTextPlace>& places)
{
    // The places are used directly as pixel positions, which fits a grab at a device pixel ratio
    // of 1.
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QStringList faults;
    for (const TTextPlace& place : places) {
        const QRect rect = place.Rect & image.rect();
        // Places that cannot be judged are passed over without a fault, among them the empty ones
        // from InWindow.
        if (rect.width() < 3 || rect.height() < 3 || !Measurable(place.Text) || !Uncovered(window, place))
            continue;
        std::map<int, TBin> bins;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                // The upper five bits of each channel, packed into a 15-bit key, so levels 240 to
                // 247 share a bin. White gives 31, 31, 31 and the key 32767.
                TBin& bin = bins[(qRed(p) >> 3) << 10 | (qGreen(p) >> 3) << 5 | (qBlue(p) >> 3)];
                ++bin.Count;
                bin.R += qRed(p) / 255.0;
                bin.G += qGreen(p) / 255.0;
                bin.B += qBlue(p) / 255.0;
            }
        // The rectangle has at least 9 pixels here, so there is a first bin. On equal counts the
        // bin with the lower key stays.
        const TBin* dominant = &bins.begin()->second;
        for (const auto& [key, bin] : bins)
            if (bin.Count > dominant->Count)
                dominant = &bin;
        const QColor background = dominant->Colour();
        // The ink: the pixel that stands out most from the background.
        const double backgroundLuminance = Luminance(background);
        // Starts as the background itself. A text painted in exactly its background's colour finds
        // nothing better and is reported with 1.00:1 instead of being missed.
        QRgb inkPixel = background.rgb();
        double inkRatio = 1.0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                const double r = Ratio(PixelLuminance(p), backgroundLuminance);
                if (r > inkRatio) {
                    inkRatio = r;
                    inkPixel = p;
                }
            }
        const QColor ink = QColor::fromRgb(inkPixel);
        double ratio = ContrastRatio(ink, background);
        QColor worst = background;
        const int pixels = rect.width() * rect.height();
        for (const auto& [key, bin] : bins) {
            const double r = ContrastRatio(ink, bin.Colour());
            // A bin counts as background from a tenth of the area on: 200 pixels in a place of 100
            // x 20. Bold strokes can fill that much too, so bins with less than 2:1 to the ink are
            // taken as part of the text; they would otherwise give a ratio near 1.
            if (bin.Count * 10 >= pixels && r >= 2.0 && r < ratio) {
                ratio = r;
                worst = bin.Colour();
            }
        }
        // The font is the widget's, so a different size set inside rich text or by an item is not
        // seen here.
        const double needed = LargeText(place.Widget->font()) ? 3.0 : 4.5;
        if (ratio < needed)
            faults << QStringLiteral("%1 (%2) \"%3\": %4 on %5 is %6:1")
                          .arg(place.Widget->objectName(), QString::fromLatin1(place.Widget->metaObject()->className()),
                               place.Text.left(40), ink.name(), worst.name())
                          .arg(ratio, 0, 'f', 2);
    }
    return faults;
}

} // namespace

QStringList ContrastFaults(QWidget* window)
{
    std::vector<TTextPlace> places;
    // findChildren does not return the window itself, which may paint a text too, as a menu or a
    // lone label does.
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets)
        if (w->isVisible() && w->isEnabled() && w->window() == window)
            Places(window, w, places);
    return PlaceFaults(window, places);
}

QStringList PaintedTextFaults(QWidget* window, const std::vector<std::pair<QWidget*, QRect>>& painted)
{
    std::vector<TTextPlace> places;
    // The caller knows no text, so a fixed one stands in. It has letters and so gets past
    // Measurable, and it is what the fault line quotes.
    for (const auto& [widget, rect] : painted)
        places.push_back({widget, InWindow(window, widget, rect), QStringLiteral("painted text")});
    return PlaceFaults(window, places);
}

namespace {

// The width of a text's widest line.
int TextWidth(const QFontMetrics& metrics, const QString& text)
{
    // Works on a copy, since remove() changes the string. "&Open\nAs" is measured as "Open" and
    // "As", and the wider one counts.
    int need = 0;
    for (const QString& line : QString(text).remove(QLatin1Char('&')).split(QLatin1Char('\n')))
        need = std::max(need, metrics.horizontalAdvance(line));
    return need;
}

// The captions a check box, radio button, list box, group box or header paints in the room its style leaves them.
void CutCaptions(QWidget* w, const QString& name, QStringList& cuts)
{
    // need and room are both pixels; an exact fit is no fault.
    const auto check = [&](const QString& text, int need, int room) {
        if (need > room)
            cuts << QStringLiteral("%1 \"%2\": %3 px of text in %4 px").arg(name, text).arg(need).arg(room);
    };
    if (auto* box = qobject_cast<QCheckBox*>(w); box && !box->text().isEmpty()) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        // Cut to the widget's own rectangle, as a style may answer with contents wider than the
        // box really is.
        const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box) & box->rect();
        check(box->text(), TextWidth(box->fontMetrics(), box->text()), room.width());
    } else if (auto* radio = qobject_cast<QRadioButton*>(w); radio && !radio->text().isEmpty()) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        const QRect room = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio) & radio->rect();
        check(radio->text(), TextWidth(radio->fontMetrics(), radio->text()), room.width());
    } else if (auto* combo = qobject_cast<QComboBox*>(w);
               combo && !combo->isEditable() && !combo->currentText().isEmpty() && !qobject_cast<QFileDialog*>(combo->window())) {
        // The chosen entry in the box's face (an editable box's field is a line edit of its own). The file
        // dialog's list of file types is Qt's own, long by nature, and whole in its drop-down list.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.currentText = combo->currentText();
        option.editable = false;
        const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        check(combo->currentText(), TextWidth(combo->fontMetrics(), combo->currentText()), room.width());
    } else if (auto* group = qobject_cast<QGroupBox*>(w); group && !group->title().isEmpty()) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        // The style moves the title aside for the check box only when it is told of one; the room
        // would otherwise come out too wide.
        option.subControls = QStyle::SC_GroupBoxLabel | (group->isCheckable() ? QStyle::SC_GroupBoxCheckBox : QStyle::SC_None);
        const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        // Spaces around a title are no ink.
        check(group->title(), TextWidth(group->fontMetrics(), group->title().trimmed()), (title & group->rect()).width());
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        // A tab out of the bar is reached only through the bar's scroll buttons.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i) && !tabs->rect().contains(tabs->tabRect(i)))
                cuts << QStringLiteral("%1 tab \"%2\" out of the bar").arg(name, tabs->tabText(i));
    } else if (auto* header = qobject_cast<QHeaderView*>(w); header && header->orientation() == Qt::Horizontal) {
        QAbstractItemModel* model = header->model();
        // A header keeps this margin on both sides of a caption. With a margin of 4 px, a caption
        // of 50 px needs a section of 58 px.
        const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int i = 0; model && i < header->count(); ++i) {
            const QString text = model->headerData(i, Qt::Horizontal).toString();
            if (text.isEmpty() || header->isSectionHidden(i))
                continue;
            // The last section of a stretching header has all the room to the right.
            const int room = header->stretchLastSection() && header->visualIndex(i) == header->count() - 1
                                 ? std::max(header->sectionSize(i), header->viewport()->width() - header->sectionViewportPosition(i))
                                 : header->sectionSize(i);
            check(text, TextWidth(header->fontMetrics(), text) + margin, room);
        }
    }
}

} // namespace

// True also for whatever has no title bar to fill: child widgets, popups, frameless windows and
// windows without a title. fault is written only when the answer is false.
bool TitleFits(QWidget* window, QString* fault)
{
    QString title = window->windowTitle();
    // Qt gives the window manager the title with the program's name after it.
    if (const QString program = QGuiApplication::applicationDisplayName(); !title.isEmpty() && !title.endsWith(program))
        title += QStringLiteral(" \u2014 ") + program;
    const Qt::WindowType type = window->windowType();
    if (!window->isWindow() || title.isEmpty() || (type != Qt::Window && type != Qt::Dialog) ||
        window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return true;
    // A window manager writes the title in bold beside the window's icon and its three buttons.
    QFont font = QApplication::font();
    font.setBold(true);
    constexpr int TitleBarRoom = 110;
    // A title of 300 px in bold needs a window of at least 410 px.
    const int need = QFontMetrics(font).horizontalAdvance(title) + TitleBarRoom;
    if (need <= window->width())
        return true;
    if (fault)
        *fault = QStringLiteral("title \"%1\": %2 px in a window %3 px wide").arg(title).arg(need).arg(window->width());
    return false;
}

// Goes through the children in three stages: CutCaptions for the types it knows, then the text
// widths of push buttons, fields and labels, and last whether these three lie wholly within their
// parents. One widget can give more than one line. Disabled widgets are checked too, as a cut text
// is no better for being grey.
QStringList CutTexts(QWidget* window)
{
    QStringList cuts;
    if (QString fault; !TitleFits(window, &fault))
        cuts << fault;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        auto* button = qobject_cast<QPushButton*>(w);
        if (!w->isVisible() || w->window() != window)
            continue;
        const QString name = QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
        CutCaptions(w, name, cuts);
        if (!qobject_cast<QLabel*>(w) && !qobject_cast<QLineEdit*>(w) && !button)
            continue;
        if (button && !button->text().isEmpty()) {
            // The widest line of the caption in the button's face, next to what the style leaves for it.
            int need = 0;
            // Lines are split at spaces as well, so need ends up as the widest single word:
            // "Update Tevaro" asks only for the wider of the two.
            for (const QString& line : QString(button->text()).remove(QLatin1Char('&')).split(QLatin1Char('\n')))
                for (const QString& word : line.split(QLatin1Char(' ')))
                    need = std::max(need, button->fontMetrics().horizontalAdvance(word));
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // What the style puts around a caption, measured on one too wide for any least width of its own.
            constexpr int Wide = 2000;
            // If the style answers 2016 for contents of 2000, the frame takes 16 px, and a button
            // 90 px wide has 74 left.
            const int frame =
                button->style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(Wide, button->fontMetrics().height()), button).width() - Wide;
            // The larger of two answers counts, so a button is reported only when its caption fits
            // by neither measure.
            const int room = std::max(button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width(),
                                      button->width() - frame);
            if (need > room)
                cuts << QStringLiteral("%1 \"%2\": %3 px of text in %4 px").arg(name, button->text()).arg(need).arg(room);
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->text().isEmpty()) {
            // The text area of a field: its contents less the margins Qt keeps at both ends.
            QStyleOptionFrame option;
            option.initFrom(edit);
            const QMargins margins = edit->textMargins();
            // Contents of 100 px without text margins leave 96 px, 2 px less at each end.
            const int room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() -
                             margins.left() - margins.right() - 4;
            const int need = edit->fontMetrics().horizontalAdvance(edit->text());
            if (need > room)
                cuts << QStringLiteral("%1 \"%2\": %3 px of text in %4 px").arg(name, edit->text()).arg(need).arg(room);
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            // Wrapped text has no fixed width, and in rich text the tags would be counted as if
            // they were shown.
            if (text.trimmed().isEmpty() || !label->pixmap().isNull() || label->wordWrap() || Qt::mightBeRichText(text))
                continue;
            // A label with a buddy shows its "&" as the underline of the next letter.
            const int need = label->buddy() ? TextWidth(label->fontMetrics(), text) : [&] {
                // Without a buddy the "&" is painted like any other character, so its width counts
                // too and TextWidth, which drops it, would be too low.
                int widest = 0;
                for (const QString& line : text.split(QLatin1Char('\n')))
                    widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
                return widest;
            }();
            // An indent of -1 means that Qt picks one itself; it is taken as 0 here so that it
            // does not add room.
            if (need > label->contentsRect().width() - 2 * std::max(0, label->indent()))
                cuts << QStringLiteral("%1 \"%2\": %3 px of text in %4 px").arg(name, text).arg(need).arg(label->contentsRect().width());
        }
        bool inScrollArea = false;
        // Stops below the window, so a window that is itself a scroll area does not excuse its
        // children.
        for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            inScrollArea = inScrollArea || qobject_cast<QAbstractScrollArea*>(p) != nullptr;
        // The part of the widget its parents leave in view; a frame laid over it (a progress window) does not cut it.
        QRect shown(w->mapTo(window, QPoint(0, 0)), w->size());
        // The window is the last parent to be intersected, and the loop ends after it. All
        // rectangles are mapped to the window first, as each parent has its own coordinates.
        for (QWidget* p = w->parentWidget(); p; p = p == window ? nullptr : p->parentWidget())
            shown &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
        // A label of 80 x 20 at y 190 in a window 200 high has 80 x 10 shown and is reported,
        // unless a scroll area lets the user reach the rest. Missing width is reported in both
        // cases.
        if (shown.width() < w->width() || (!inScrollArea && shown.height() < w->height()))
            cuts << QStringLiteral("%1: %2 x %3 of %4 x %5 shown")
                        .arg(name)
                        .arg(shown.width())
                        .arg(shown.height())
                        .arg(w->width())
                        .arg(w->height());
    }
    return cuts;
}

} // namespace uitest
