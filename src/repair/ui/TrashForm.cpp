#include "repair/ui/TrashForm.h"

#include "shell/ui/DialogLook.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

TTrashForm::TTrashForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TrashForm"));
    // Before the title: the title widens it further.
    setMinimumSize(250, 120);
    setWindowTitle(QStringLiteral("Preserve streams"));
    auto* layout = new QVBoxLayout(this);
    // OK sits 4 pixels below the list, in the middle of the window, whatever its size.
    layout->setSpacing(4);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("CheckListBox1"));
    layout->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void TTrashForm::changeEvent(QEvent* Event)
{
    // The dialog is narrow: it widens so that a longer title (the German one) is not cut in its title bar.
    if (Event->type() == QEvent::WindowTitleChange)
        setMinimumWidth(std::max(250, TDialogLook::TitleBarWidth(*this)));
    QDialog::changeEvent(Event);
}

void TTrashForm::SetLines(const QStringList& Lines)
{
    list_->clear();
    for (const QString& line : Lines) {
        auto* item = new QListWidgetItem(line, list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

QStringList TTrashForm::TickedLines() const
{
    QStringList ticked;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked)
            ticked << list_->item(i)->text();
    return ticked;
}

void TTrashForm::SetTickedLines(const QStringList& Lines)
{
    for (int i = 0; i < list_->count(); ++i)
        list_->item(i)->setCheckState(Lines.contains(list_->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
}
