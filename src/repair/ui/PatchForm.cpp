#include "repair/ui/PatchForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The first column as wide as its caption ("Ursprüngliche PID").
void SetCaptions(QTableWidget* Table, const QString& Left, const QString& Right)
{
    Table->setHorizontalHeaderLabels({Left, Right});
    Table->setColumnWidth(0, std::max(Table->columnWidth(0), Table->horizontalHeader()->sectionSizeHint(0)));
}

QTableWidget* ValueList(QWidget* parent, const QString& Left, const QString& Right)
{
    auto* table = new QTableWidget(0, 2, parent);
    SetCaptions(table, Left, Right);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    return table;
}

void Fill(QTableWidget* Table, const QStringList& Rows)
{
    const QSignalBlocker quiet(Table);
    Table->setRowCount(static_cast<int>(Rows.size()));
    for (int i = 0; i < Rows.size(); ++i) {
        const QString& row = Rows[i];
        const qsizetype eq = row.indexOf(QLatin1Char('='));
        auto* key = new QTableWidgetItem(row.left(eq));
        key->setFlags(key->flags() & ~Qt::ItemIsEditable);
        Table->setItem(i, 0, key);
        Table->setItem(i, 1, new QTableWidgetItem(row.mid(eq + 1)));
    }
}

QStringList Read(const QTableWidget* Table)
{
    QStringList rows;
    for (int i = 0; i < Table->rowCount(); ++i)
        rows << Table->item(i, 0)->text() + QLatin1Char('=') + (Table->item(i, 1) ? Table->item(i, 1)->text() : QString());
    return rows;
}

} // namespace

TPatchForm::TPatchForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PatchForm"));
    setWindowTitle(QStringLiteral("Stream Patch"));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);

    sTabSheet3 = new QWidget;
    auto* warningPage = new QVBoxLayout(sTabSheet3);
    sLabelFX1 = new QLabel(QStringLiteral(" Warning "), sTabSheet3);
    sLabelFX1->setObjectName(QStringLiteral("sLabelFX1"));
    sLabelFX2 = new QLabel(QStringLiteral("Experimental expert funktion!"), sTabSheet3);
    sLabelFX2->setObjectName(QStringLiteral("sLabelFX2"));
    sLabel1 = new QLabel(QStringLiteral("Please do changes here only if absolutly needed and if you know exactly what you are doing!"),
                         sTabSheet3);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    sLabel1->setWordWrap(true);
    for (QLabel* label : {sLabelFX1, sLabelFX2, sLabel1})
        warningPage->addWidget(label);
    warningPage->addStretch();
    tabs_->addTab(sTabSheet3, QStringLiteral("Warning"));

    sTabSheet2 = new QWidget;
    auto* form = new QFormLayout(sTabSheet2);
    sEdit1 = new QLineEdit(sTabSheet2);
    sEdit1->setObjectName(QStringLiteral("sEdit1"));
    sEdit1->setReadOnly(true);
    sEdit2 = new QLineEdit(sTabSheet2);
    sEdit2->setObjectName(QStringLiteral("sEdit2"));
    sEdit1Label = new QLabel(QStringLiteral("Current pr.no.(SID)"), sTabSheet2);
    sEdit2Label = new QLabel(QStringLiteral("New pr.no.(SID)"), sTabSheet2);
    form->addRow(sEdit1Label, sEdit1);
    form->addRow(sEdit2Label, sEdit2);
    tabs_->addTab(sTabSheet2, QStringLiteral("Prog.no (SID)"));

    ValueListEditor1 = ValueList(nullptr, QStringLiteral("Current PID"), QStringLiteral("New PID"));
    ValueListEditor1->setObjectName(QStringLiteral("ValueListEditor1"));
    tabs_->addTab(ValueListEditor1, QStringLiteral("PIDS"));
    ValueListEditor2 = ValueList(nullptr, QStringLiteral("Page"), QStringLiteral("New page"));
    ValueListEditor2->setObjectName(QStringLiteral("ValueListEditor2"));
    sTabSheet4 = ValueListEditor2;
    tabs_->addTab(ValueListEditor2, QStringLiteral("Teletext Pages"));
    layout->addWidget(tabs_);
    for (QTableWidget* table : {ValueListEditor1, ValueListEditor2})
        connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* Item) { ValueListEditor1Validate(Item); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void TPatchForm::SetPatchFormTexts(const TPatchFormTexts& Texts)
{
    cancel_->setText(Texts.Cancel);
    sLabelFX1->setText(Texts.WarningLabel);
    sLabelFX2->setText(Texts.Expert);
    sLabel1->setText(Texts.Notice);
    tabs_->setTabText(tabs_->indexOf(sTabSheet2), Texts.SidTab);
    tabs_->setTabText(tabs_->indexOf(sTabSheet3), Texts.WarningTab);
    sEdit1Label->setText(Texts.CurrentSid);
    sEdit2Label->setText(Texts.NewSid);
    SetCaptions(ValueListEditor1, Texts.CurrentPid, Texts.NewPid);
}

void TPatchForm::ValueListEditor1Validate(QTableWidgetItem* Item)
{
    if (!Item || Item->column() != 1 || TPatchTables::IsValidPatchValue(Item->text()))
        return;
    QTableWidget* table = Item->tableWidget();
    const QTableWidgetItem* key = table->item(Item->row(), 0);
    const QSignalBlocker quiet(table);
    Item->setText(key ? key->text() : QString());
}

bool TPatchForm::Edit(TPatchFormValues& Values)
{
    sEdit1->setText(Values.CurrentProgramNumber);
    sEdit2->setText(Values.NewProgramNumber);
    Fill(ValueListEditor1, Values.PidRows);
    Fill(ValueListEditor2, Values.PageRows);
    tabs_->setTabVisible(tabs_->indexOf(sTabSheet4), !Values.PageRows.isEmpty());
    if (exec() != QDialog::Accepted)
        return false;
    Values.NewProgramNumber = sEdit2->text();
    Values.PidRows = Read(ValueListEditor1);
    Values.PageRows = Read(ValueListEditor2);
    return true;
}
