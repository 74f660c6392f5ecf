#include "analysis/ui/RecDetailsForm.h"

#include "shell/ui/DialogLook.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace {

QLabel* LabelFor(QWidget* control, const char* caption)
{
    auto* label = new QLabel(QString::fromUtf8(caption), control->parentWidget());
    label->setObjectName(control->objectName() + QStringLiteral("Label"));
    label->setBuddy(control);
    return label;
}

} // namespace

TRecDetailsForm::TRecDetailsForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("RecDetailsForm"));
    TDialogLook::Apply(*this);
    setWindowTitle(QStringLiteral("Aufnahme-Details"));
    setMinimumSize(400, 300);
    resize(400, 381);

    SenderEdit = new QLineEdit(this);
    SenderEdit->setObjectName(QStringLiteral("SenderEdit"));
    SenderEdit->setAlignment(Qt::AlignCenter);
    sDateEdit1 = new QDateEdit(this);
    sDateEdit1->setObjectName(QStringLiteral("sDateEdit1"));
    sDateEdit1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    sDateEdit1->setMinimumDate(QDate(1899, 12, 30));
    sTimePicker1 = new QTimeEdit(this);
    sTimePicker1->setObjectName(QStringLiteral("sTimePicker1"));
    sTimePicker1->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    sTimePicker2 = new QTimeEdit(this);
    sTimePicker2->setObjectName(QStringLiteral("sTimePicker2"));
    sTimePicker2->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    SendungEdit = new QLineEdit(this);
    SendungEdit->setObjectName(QStringLiteral("SendungEdit"));
    sMemo1 = new QPlainTextEdit(this);
    sMemo1->setObjectName(QStringLiteral("sMemo1"));
    sMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(0, 2);
    int column = 0;
    for (const auto& [control, caption] : {std::pair{static_cast<QWidget*>(SenderEdit), "Sender"},
                                           std::pair{static_cast<QWidget*>(sDateEdit1), "Datum"},
                                           std::pair{static_cast<QWidget*>(sTimePicker1), "Beginn"},
                                           std::pair{static_cast<QWidget*>(sTimePicker2), "Ende"}}) {
        grid->addWidget(LabelFor(control, caption), 0, column);
        grid->addWidget(control, 1, column++);
    }
    grid->addWidget(LabelFor(SendungEdit, "Sendung"), 2, 0, 1, 4);
    grid->addWidget(SendungEdit, 3, 0, 1, 4);
    sLabel1 = new QLabel(QStringLiteral("Beschreibung"), this);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    sLabel1->setBuddy(sMemo1);

    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    sBitBtn1->setDefault(true);
    sBitBtn2 = new QPushButton(QStringLiteral("Abbrechen"), this);
    sBitBtn2->setObjectName(QStringLiteral("sBitBtn2"));
    connect(sBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(sBitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(sBitBtn1);
    buttons->addWidget(sBitBtn2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(sLabel1);
    layout->addWidget(sMemo1, 1);
    layout->addLayout(buttons);
}
