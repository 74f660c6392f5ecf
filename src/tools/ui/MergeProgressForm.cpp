/*
 * Shows a status text with one bar for the current file and one for the whole job, and records a
 * click on Abort. It does no work and stops none: the caller feeds it through ShowState and has to
 * poll Abort, with events processed in between so that the click arrives.
 */
#include "tools/ui/MergeProgressForm.h"

#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TMergeProgressForm::TMergeProgressForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("MergeProgressForm"));
    setWindowTitle(QStringLiteral("Progress"));
    auto* layout = new QVBoxLayout(this);
    sLabel1 = new QLabel(QStringLiteral("Working"), this);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    layout->addWidget(sLabel1);
    auto* gauges = new QFormLayout;
    // Goes through the addresses of the members, so both bars are created and set up alike.
    for (QProgressBar** gauge : {&sGauge2, &sGauge1}) {
        *gauge = new QProgressBar(this);
        (*gauge)->setRange(0, 100);
        (*gauge)->setFormat(QStringLiteral("%p%"));
        (*gauge)->setMinimumWidth(300);
    }
    sGauge2->setObjectName(QStringLiteral("sGauge2"));
    sGauge1->setObjectName(QStringLiteral("sGauge1"));
    gauges->addRow(QStringLiteral("File"), sGauge2);
    gauges->addRow(QStringLiteral("Total"), sGauge1);
    layout->addLayout(gauges);
    sBitBtn1 = new QPushButton(QStringLiteral("Abort"), this);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    // Hidden until the caller shows it through AbortButton, for work that can be stopped.
    sBitBtn1->hide();
    layout->addWidget(sBitBtn1, 0, Qt::AlignRight);
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { Abort = true; });
}

void TMergeProgressForm::SetTexts(const QString& Caption, const QString& AbortText)
{
    setWindowTitle(Caption);
    sBitBtn1->setText(AbortText);
}

void TMergeProgressForm::ShowState(const QString& Text, int FilePercent, int TotalPercent)
{
    sLabel1->setText(Text);
    sGauge2->setValue(FilePercent);
    sGauge1->setValue(TotalPercent);
}

void TMergeProgressForm::showEvent(QShowEvent* Event)
{
    // A window shown again must not start with the abort of its previous run.
    Abort = false;
    QDialog::showEvent(Event);
}
