#include "shell/ui/DialogLook.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QWidget>

namespace {

// Fits its dialog's width to the title at every show and relayout (a message box fixes its size then).
class TTitleFitter : public QObject {
public:
    explicit TTitleFitter(QWidget& Dialog) : QObject(&Dialog)
    {
        setObjectName(QStringLiteral("TitleFitter"));
        Dialog.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Show || Event->type() == QEvent::LayoutRequest || Event->type() == QEvent::WindowTitleChange)
            if (auto* dialog = qobject_cast<QWidget*>(Watched))
                // After the dialog's own handling, which may size it afresh.
                QMetaObject::invokeMethod(this, [dialog] { TDialogLook::FitTitle(*dialog); }, Qt::QueuedConnection);
        return false;
    }
};

} // namespace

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

void TDialogLook::FitTitle(QWidget& Window)
{
    const int need = TitleBarWidth(Window);
    if (Window.width() >= need)
        return;
    if (Window.isVisible())
        Window.move(Window.x() - (need - Window.width()) / 2, Window.y());
    // A box that fixed its size keeps a fixed one, only wider.
    if (Window.minimumWidth() == Window.maximumWidth())
        Window.setFixedWidth(need);
    else
        Window.setMinimumWidth(need);
    Window.resize(need, Window.height());
}

void TDialogLook::KeepTitleWhole(QWidget& Dialog)
{
    if (!Dialog.findChild<QObject*>(QStringLiteral("TitleFitter"), Qt::FindDirectChildrenOnly))
        new TTitleFitter(Dialog);
}
