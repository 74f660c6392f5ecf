#include "shell/ui/StyledMessageBox.h"

#include "shell/ui/PngResource.h"

#include "shell/ui/DialogLook.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

TStyledMessageBox::TStyledMessageBox(const QString& Text, TMessageKind Kind, QWidget* parent)
    : QMessageBox(parent)
{
    setObjectName(QStringLiteral("StyledMessageDlg"));
    const bool error = Kind == TMessageKind::Error;
    // The titles are library texts: they come in the interface language through the installed translator.
    const char* title = error                                 ? "Error"
                        : Kind == TMessageKind::Confirmation  ? "Confirm"
                        : Kind == TMessageKind::Information ? "Information"
                                                              : "Warning";
    setWindowTitle(QCoreApplication::translate("TStyledMessageDlg", title));
    setText(QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    // The program's own icon (an exclamation mark) goes into the box's icon label and is laid out from
    // there; success is not to look like a warning.
    if (Kind == TMessageKind::Information)
        setIcon(QMessageBox::Information);
    else if (auto* icon = findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")); icon && LoadPngResource(icon, MessageIconResource))
        setIconPixmap(icon->pixmap());
    switch (Kind) {
    case TMessageKind::Error:
    case TMessageKind::Warning:
    case TMessageKind::Information:
        setStandardButtons(QMessageBox::Ok);
        setDefaultButton(QMessageBox::Ok);
        break;
    case TMessageKind::Question:
        setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        setDefaultButton(QMessageBox::No);
        break;
    case TMessageKind::Confirmation:
        setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        setDefaultButton(QMessageBox::Yes);
        break;
    }
}

bool TStyledMessageBox::event(QEvent* event)
{
    const bool handled = QMessageBox::event(event);
    // The box fixes its size when it is shown and whenever its layout changes.
    if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
        TDialogLook::FitTitle(*this);
    return handled;
}

TModalResult TStyledMessageBox::Execute()
{
    exec();
    const QAbstractButton* clicked = clickedButton();
    if (clicked == button(QMessageBox::Ok))
        return TModalResult::mrOk;
    if (clicked == button(QMessageBox::Yes))
        return TModalResult::mrYes;
    if (clicked == button(QMessageBox::No))
        return TModalResult::mrNo;
    return TModalResult::mrCancel;
}

TModalResult TStyledMessageBox::Show(QWidget* parent, const QString& Text, TMessageKind Kind)
{
    TStyledMessageBox box(Text, Kind, parent);
    return box.Execute();
}

TModalResult TStyledMessageBox::StyledMessageDlg(QWidget* parent, const QString& Text, bool IsError)
{
    return Show(parent, Text, IsError ? TMessageKind::Error : TMessageKind::Question);
}
