#include "repair/ui/PatchForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QTableWidget* ValueList(QWidget* parent, const QString& Left, const QString& Right)
{
    auto* table = new QTableWidget(0, 2, parent);
    table->setHorizontalHeaderLabels({Left, Right});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    return table;
}

void Fill(QTableWidget* Table, const QStringList& Rows)
{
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
    auto* warning = new QLabel(QStringLiteral("Please do changes here only if absolutly needed and if you know exactly what you are doing!"));
    warning->setObjectName(QStringLiteral("sLabel1"));
    warning->setWordWrap(true);
    tabs_->addTab(warning, QStringLiteral("Warning"));

    auto* sid = new QWidget;
    auto* form = new QFormLayout(sid);
    sEdit1 = new QLineEdit(sid);
    sEdit1->setObjectName(QStringLiteral("sEdit1"));
    sEdit1->setReadOnly(true);
    sEdit2 = new QLineEdit(sid);
    sEdit2->setObjectName(QStringLiteral("sEdit2"));
    form->addRow(QStringLiteral("Current pr.no.(SID)"), sEdit1);
    form->addRow(QStringLiteral("New pr.no.(SID)"), sEdit2);
    tabs_->addTab(sid, QStringLiteral("Prog.no (SID)"));

    ValueListEditor1 = ValueList(nullptr, QStringLiteral("Current PID"), QStringLiteral("New PID"));
    ValueListEditor1->setObjectName(QStringLiteral("ValueListEditor1"));
    tabs_->addTab(ValueListEditor1, QStringLiteral("PID"));
    ValueListEditor2 = ValueList(nullptr, QStringLiteral("Page"), QStringLiteral("New page"));
    ValueListEditor2->setObjectName(QStringLiteral("ValueListEditor2"));
    sTabSheet4 = ValueListEditor2;
    tabs_->addTab(ValueListEditor2, QStringLiteral("Teletext"));
    layout->addWidget(tabs_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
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
