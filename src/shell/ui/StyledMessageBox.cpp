#include "shell/ui/StyledMessageBox.h"

#include "shell/ui/ProgramPictures.h"

#include <QPixmap>
#include <QPushButton>

TStyledMessageBox::TStyledMessageBox(const QString& Text, bool IsError, QWidget* parent)
    : QMessageBox(parent)
{
    setObjectName(QStringLiteral("StyledMessageDlg"));
    setWindowTitle(IsError ? tr("Error") : tr("Warning"));
    setText(QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    setIconPixmap(QPixmap::fromImage(TProgramPictures::MessageIcon(IsError)));
    if (IsError) {
        setStandardButtons(QMessageBox::Ok);
        setDefaultButton(QMessageBox::Ok);
    } else {
        setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        setDefaultButton(QMessageBox::No);
    }
    setStyleSheet(QStringLiteral(
        "QMessageBox { background-color: #0000FF; }"
        "QMessageBox QLabel { color: #00FF00; font-weight: bold; }"
        "QMessageBox QPushButton { min-width: 72px; padding: 4px 10px; color: #0000A0; background: #E8F0FF;"
        " border: 1px solid #00FF00; border-radius: 4px; }"
        "QMessageBox QPushButton:default { border: 2px solid #00FF00; }"));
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

TModalResult TStyledMessageBox::StyledMessageDlg(QWidget* parent, const QString& Text, bool IsError)
{
    TStyledMessageBox box(Text, IsError, parent);
    return box.Execute();
}
