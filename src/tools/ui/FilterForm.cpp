/*
 * Shows a check list and one extra check box, whose states the caller reads back through
 * CheckedIndexes and DeleteInvalidPackets. Entries are known by their position alone, so the
 * caller has to keep its own list in the order given to SetEntries. SetGermanTexts just stores the
 * language; the texts are applied by FormShow, which runs each time the window is shown.
 */
#include "tools/ui/FilterForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TFilterForm::TFilterForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FilterForm"));
    setWindowTitle(QStringLiteral("TS Packet Filtering"));
    resize(320, 360);
    auto* layout = new QVBoxLayout(this);
    listLabel_ = new QLabel(QStringLiteral("Delete PIDs"), this);
    sCheckListBox1 = new QListWidget(this);
    sCheckListBox1->setObjectName(QStringLiteral("sCheckListBox1"));
    listLabel_->setBuddy(sCheckListBox1);
    sCheckBox1 = new QCheckBox(QStringLiteral("Delete invalid packets"), this);
    sCheckBox1->setObjectName(QStringLiteral("sCheckBox1"));
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QDialogButtonBox::Ok);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    ok_->setObjectName(QStringLiteral("OkButton"));
    cancel_->setObjectName(QStringLiteral("CancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(listLabel_);
    layout->addWidget(sCheckListBox1, 1);
    layout->addWidget(sCheckBox1);
    layout->addWidget(buttons);
}

void TFilterForm::SetGermanTexts(bool German, std::function<QString(const QString&)> Translate)
{
    german_ = German;
    // May be empty; the German texts are then used as they are.
    translate_ = std::move(Translate);
}

void TFilterForm::SetEntries(const QStringList& Entries)
{
    // Drops the old entries with their ticks; the box for invalid packets keeps its state.
    sCheckListBox1->clear();
    for (const QString& entry : Entries) {
        // The list passed as parent takes the item in and owns it.
        auto* item = new QListWidgetItem(entry, sCheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Also makes the box appear: an item without a check state is drawn without one.
        item->setCheckState(Qt::Unchecked);
    }
}

std::vector<int> TFilterForm::CheckedIndexes() const
{
    std::vector<int> checked;
    // With ticks on the second and fourth entry the result is 1, 3; with none it is empty.
    for (int i = 0; i < sCheckListBox1->count(); ++i)
        if (sCheckListBox1->item(i)->checkState() == Qt::Checked)
            checked.push_back(i);
    return checked;
}

bool TFilterForm::DeleteInvalidPackets() const
{
    return sCheckBox1->isChecked();
}

void TFilterForm::FormShow()
{
    // The German text itself is the key handed to translate_; English texts bypass it.
    const auto text = [this](const char* english, const char* german) {
        const QString source = QString::fromUtf8(german);
        return german_ ? (translate_ ? translate_(source) : source) : QString::fromUtf8(english);
    };
    cancel_->setText(text("Cancel", "Abbrechen"));
    listLabel_->setText(text("Delete PIDs", "Lösche PIDs"));
    sCheckBox1->setText(text("Delete invalid packets", "Lösche ungültige Pakete"));
    setWindowTitle(text("TS Packet Filtering", "TS-Packet-Filterung"));
}

void TFilterForm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}
