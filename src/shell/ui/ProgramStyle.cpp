#include "shell/ui/ProgramStyle.h"

#include "shell/StepStatus.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

#include <optional>

namespace {

// The look the application had before the program's was set: what "without the skin" goes back to.
struct TDesktopLook {
    QPalette Palette;
    QString StyleName;
};
std::optional<TDesktopLook>& DesktopLook()
{
    static std::optional<TDesktopLook> look;
    return look;
}

} // namespace

QColor TProgramStyle::FromBgr(uint32_t Bgr)
{
    return QColor(int(Bgr & 0xFF), int((Bgr >> 8) & 0xFF), int((Bgr >> 16) & 0xFF));
}

QPalette TProgramStyle::Palette()
{
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, const char* active, const char* disabled = nullptr) {
        p.setColor(QPalette::Active, role, QColor(QLatin1String(active)));
        p.setColor(QPalette::Inactive, role, QColor(QLatin1String(active)));
        p.setColor(QPalette::Disabled, role, QColor(QLatin1String(disabled ? disabled : active)));
    };
    set(QPalette::Window, WindowColour);
    set(QPalette::WindowText, TextColour, InactiveColour);
    set(QPalette::Base, "#10151d", "#161c26");
    set(QPalette::AlternateBase, "#18202c");
    set(QPalette::Text, TextColour, InactiveColour);
    set(QPalette::PlaceholderText, "#8a96a8");
    set(QPalette::Button, "#2c3a50", "#222a36");
    set(QPalette::ButtonText, "#e9f0fa", InactiveColour);
    set(QPalette::BrightText, "#ffffff");
    set(QPalette::Light, "#4a5d7a");
    set(QPalette::Midlight, "#3a4a62");
    set(QPalette::Mid, "#2f3d52");
    set(QPalette::Dark, "#0c1118");
    set(QPalette::Shadow, "#05080c");
    set(QPalette::Highlight, "#2b66c4", "#2f3d52");
    set(QPalette::HighlightedText, "#ffffff", InactiveColour);
    set(QPalette::ToolTipBase, "#24344a");
    set(QPalette::ToolTipText, "#f0f4fa");
    set(QPalette::Link, "#b3d3ff");
    set(QPalette::LinkVisited, "#d0c4ff");
    return p;
}

QString TProgramStyle::StyleSheet()
{
    // Every text colour here is checked against its background by the tests (WCAG AA, 4.5:1).
    return QStringLiteral(R"(
QMainWindow, QWidget#ClientArea { background: #1b2330; }
QMenuBar { background: #141a24; color: #dfe7f2; }
QMenuBar::item { background: transparent; color: #dfe7f2; }
QMenuBar::item:selected { background: #2c3a50; }
QMenuBar::item:disabled { color: #6c7787; }
QMenu { background: #1f2836; color: #dfe7f2; border: 1px solid #2f3d52; }
QMenu::item:selected { background: #2b66c4; color: #ffffff; }
QMenu::item:disabled { color: #6c7787; }
QGroupBox { color: #9fb3cc; border: 1px solid #2f3d52; border-radius: 6px; margin-top: 8px; font-weight: bold; }
QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }
QGroupBox#sGroupBox7 { background: #151c27; }
QFrame#sPanel3 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #eef4fb, stop:1 #c9d8ea);
                 border-radius: 8px; }
QFrame#sPanel3 QLabel { color: #22324a; }
QFrame#sPanel3 QGroupBox { background: #1f2b3c; color: #cfe0f5; margin-top: 14px; padding-top: 4px; }
QFrame#sPanel3 QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 10px; top: 0px;
    color: #22324a; }
QFrame#sPanel3 QGroupBox QLabel#ProgressLabel { color: #9fd3ff; }
QFrame#sPanel3 QGroupBox QLabel#ProgressLabel1 { color: #101820; }
QScrollArea, QWidget#StreamsContent { background: transparent; }
QGroupBox#sGroupBox1, QGroupBox#sGroupBox2, QGroupBox#sGroupBox3, QGroupBox#sGroupBox4, QGroupBox#sGroupBox5,
QGroupBox#sGroupBox9, QGroupBox#sGroupBox10, QGroupBox#sGroupBox11, QGroupBox#sGroupBox12 {
    background: #222d3d; margin-top: 6px; }
QLabel { color: #dfe7f2; }
QLabel:disabled { color: #6c7787; }
QLineEdit { background: #10151d; color: #dfe7f2; border: 1px solid #2f3d52; border-radius: 3px; padding: 1px 3px; }
QProgressBar { background: #0f141c; color: white; border: 1px solid #2f3d52; border-radius: 4px; height: 18px; }
QProgressBar::chunk { border-radius: 3px; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2b66c4, stop:1 #1f57b8); }
QFrame#sPanel2 { background: #141a24; border-top: 1px solid #2f3d52; }
TzymButton, QPushButton { color: #e9f0fa; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a4a62, stop:1 #263244);
    border: 1px solid #0c1118; border-radius: 6px; font-weight: bold; padding: 4px 10px; }
QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4a5d7a, stop:1 #2f3d54); }
QPushButton:default { border: 1px solid #7fb2ff; }
QPushButton:disabled { color: #6c7787; background: #222a36; }
QPushButton[skinSection="BLUE"] { color: #ffffff;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2b66c4, stop:1 #1f57b8); }
QPushButton[skinSection="BLUE"]:disabled { color: #6c7787; background: #23344f; }
QStatusBar { background: #10151d; color: #b9c6d8; }
QStatusBar QLabel { color: #b9c6d8; }
QLabel#sLabelFX1 { color: #a9c8ff; }
QFrame#Form2 { background: #1f2836; border: 1px solid #2b66c4; border-radius: 6px; }
QLabel#Form2Caption { background: #2b66c4; color: white; font-weight: bold; }
QToolTip { background: #24344a; color: #f0f4fa; border: 1px solid #2f3d52; }
QWidget#ClientArea[extendedBorders="true"], QDialog[extendedBorders="true"] { border: 2px solid #2b66c4; }
)");
}

void TProgramStyle::Apply(bool Skin)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    std::optional<TDesktopLook>& desktop = DesktopLook();
    if (!desktop)
        desktop = TDesktopLook{QApplication::palette(), QApplication::style()->name()};
    if (Skin) {
        // Fusion draws every control from the palette, so nothing of the desktop's theme shows through.
        if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(Palette());
        app->setStyleSheet(StyleSheet());
        return;
    }
    app->setStyleSheet(QString());
    if (QApplication::style()->name().compare(desktop->StyleName, Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(desktop->StyleName));
    QApplication::setPalette(desktop->Palette);
}

QString TProgramStyle::BarStyle(const QString& Name, const char* SkinSection)
{
    // The tints are dark enough that each status colour keeps 4.5:1 at the bar's lightest edge.
    QString tint = QStringLiteral("#24344a");
    if (qstrcmp(SkinSection, "BARPANEL_BLACK_RED") == 0)
        tint = QStringLiteral("#260c0c");
    else if (qstrcmp(SkinSection, "BARPANEL_BLACK_GREEN") == 0)
        tint = QStringLiteral("#1c4a26");
    else if (qstrcmp(SkinSection, "BARPANEL_BLACK_YELLOW") == 0)
        tint = QStringLiteral("#55501a");
    return QStringLiteral("QFrame#%1 { border-radius: 5px; border: 1px solid #0c0f14;"
                          " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %2, stop:1 #0d1118); }")
        .arg(Name, tint);
}

void TProgramStyle::ShowStatus(QLabel* Label, QFrame* Bar, uint32_t Colour)
{
    const TStepStatusLook look = StepStatusLook(Colour);
    if (Label) {
        Label->setProperty("statusColour", static_cast<uint>(look.TextColour));
        Label->setStyleSheet(QStringLiteral("color: %1;").arg(FromBgr(look.TextColour).name()));
        if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(Label->graphicsEffect()))
            shadow->setColor(FromBgr(look.ShadowColour));
    }
    if (Bar) {
        Bar->setProperty("skinSection", QString::fromLatin1(look.SkinSection));
        Bar->setStyleSheet(BarStyle(Bar->objectName(), look.SkinSection));
    }
    if (Label)
        Label->repaint();
}
