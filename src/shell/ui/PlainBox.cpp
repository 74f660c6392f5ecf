#include "shell/ui/PlainBox.h"

#include "shell/ui/DialogLook.h"

#include <QInputDialog>

namespace {

void Prepare(QInputDialog& Box, const QString& Caption, const QString& Prompt)
{
    Box.setObjectName(QStringLiteral("InputBox"));
    Box.setWindowTitle(Caption);
    Box.setLabelText(Prompt);
    TDialogLook::KeepTitleWhole(Box);
}

} // namespace

QMessageBox::StandardButton TPlainBox::Message(QWidget* Parent, QMessageBox::Icon Icon, const QString& Title,
                                               const QString& Text, QMessageBox::StandardButtons Buttons)
{
    QMessageBox box(Icon, Title, Text, Buttons, Parent);
    TDialogLook::KeepTitleWhole(box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool TPlainBox::AskText(QWidget* Parent, const QString& Caption, const QString& Prompt, QString& Text)
{
    QInputDialog box(Parent);
    Prepare(box, Caption, Prompt);
    box.setTextValue(Text);
    if (box.exec() != QDialog::Accepted)
        return false;
    Text = box.textValue();
    return true;
}

bool TPlainBox::AskItem(QWidget* Parent, const QString& Caption, const QString& Prompt, const QStringList& Items,
                        int& Index)
{
    QInputDialog box(Parent);
    Prepare(box, Caption, Prompt);
    box.setComboBoxItems(Items);
    box.setComboBoxEditable(false);
    if (Index >= 0 && Index < Items.size())
        box.setTextValue(Items[Index]);
    if (box.exec() != QDialog::Accepted)
        return false;
    Index = static_cast<int>(Items.indexOf(box.textValue()));
    return true;
}
