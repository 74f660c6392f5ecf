#include "shell/ui/DialogLook.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

void TDialogLook::Apply(QWidget& Dialog)
{
    Dialog.setStyleSheet(QStringLiteral("QLabel, QGroupBox { color: palette(window-text); }"
                                        "QGroupBox { background: transparent; }"
                                        "QLabel:disabled, QGroupBox:disabled { color: palette(mid); }"));
}

int TDialogLook::TitleBarWidth(const QWidget& Window)
{
    QString title = Window.windowTitle();
    if (const QString program = QGuiApplication::applicationDisplayName(); !title.endsWith(program))
        title += QStringLiteral(" \u2014 ") + program;
    QFont font = QApplication::font();
    font.setBold(true);
    // The window manager's icon, its three buttons and the margins beside the title.
    constexpr int TitleBarRoom = 120;
    return QFontMetrics(font).horizontalAdvance(title) + TitleBarRoom;
}
