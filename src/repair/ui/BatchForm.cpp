/*
 * Shows the jobs of a batch runner in a grid and turns the clicks of the person into flags,
 * callbacks and changes of the job list. Grid row i is entry i of the runner's Rows, and the same
 * index is used to delete a job from the list. Start and the deletion of one entry only set a flag
 * here, which the owner polls; the owner reports back through ShowRow, ShowProgress and
 * ShowFinished. Delete and Close both end in closeEvent, which tells the owner through
 * OnFormClose.
 */
#include "repair/ui/BatchForm.h"

#include "platform/SystemHelpers.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Keeps a reference to Runner, which must outlive the form. The widgets have to exist before
// ShowRows at the end fills them.
TBatchForm::TBatchForm(TBatchRunner& Runner, QWidget* parent) : QWidget(parent, Qt::Tool), runner_(Runner)
{
    setObjectName(QStringLiteral("BatchForm"));
    setWindowTitle(QStringLiteral("Batch Processing"));
    setMinimumSize(440, 200);
    auto* layout = new QVBoxLayout(this);
    zymStringGrid1 = new QTableWidget(0, 6, this);
    zymStringGrid1->setObjectName(QStringLiteral("zymStringGrid1"));
    zymStringGrid1->setHorizontalHeaderLabels({QString(), QStringLiteral("New Filename"), QStringLiteral("Size"),
                                               QStringLiteral("Warnings"), QStringLiteral("Errors"), QStringLiteral("Status")});
    // The file name has what the other columns, as wide as their captions and values, leave.
    zymStringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow the call for all sections, which would set column 1 back to ResizeToContents.
    zymStringGrid1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    zymStringGrid1->horizontalHeader()->setMinimumSectionSize(24);
    zymStringGrid1->verticalHeader()->hide();
    zymStringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    zymStringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With this policy Qt builds the context menu from the grid's own actions, so adding
    // deleteEntry to the grid is enough.
    zymStringGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* deleteEntry = new QAction(QStringLiteral("Delete selected entry"), zymStringGrid1);
    deleteEntry->setObjectName(QStringLiteral("Deleteentry1"));
    connect(deleteEntry, &QAction::triggered, this, [this] { Deleteentry1Click(); });
    zymStringGrid1->addAction(deleteEntry);
    layout->addWidget(zymStringGrid1);

    sGauge1 = new QProgressBar(this);
    sGauge1->setObjectName(QStringLiteral("sGauge1"));
    sGauge1->setFormat(QStringLiteral("%p%"));
    layout->addWidget(sGauge1);
    sLabelFX1 = new QLabel(QStringLiteral("Finished"), this);
    sLabelFX1->setObjectName(QStringLiteral("sLabelFX1"));
    sLabelFX1->hide();
    layout->addWidget(sLabelFX1);

    auto* row = new QHBoxLayout;
    auto* endLabel = new QLabel(QStringLiteral("On finish do "), this);
    endLabel->setObjectName(QStringLiteral("sLabel1"));
    row->addWidget(endLabel);
    sComboBox1 = new QComboBox(this);
    sComboBox1->setObjectName(QStringLiteral("sComboBox1"));
    sComboBox1->addItems({QStringLiteral("Nothing"), QStringLiteral("Close application"), QStringLiteral("PowerDown PC")});
    // Connected after addItems: filling an empty combo box moves its index from -1 to 0, and that
    // signal would overwrite the runner's EndAction before ShowRows has read it.
    connect(sComboBox1, &QComboBox::currentIndexChanged, this, [this](int Index) { runner_.EndAction = Index; });
    row->addWidget(sComboBox1);
    zymButton1 = new QPushButton(QStringLiteral("Delete"), this);
    zymButton1->setObjectName(QStringLiteral("zymButton1"));
    connect(zymButton1, &QPushButton::clicked, this, [this] { zymButton1Click(); });
    row->addWidget(zymButton1);
    row->addStretch();
    sBitBtn1 = new QPushButton(QStringLiteral("Start"), this);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    row->addWidget(sBitBtn1);
    sBitBtn2 = new QPushButton(QStringLiteral("Close"), this);
    sBitBtn2->setObjectName(QStringLiteral("sBitBtn2"));
    connect(sBitBtn2, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(sBitBtn2);
    layout->addLayout(row);
    ShowRows();
}

void TBatchForm::ShowRows()
{
    zymStringGrid1->setRowCount(static_cast<int>(runner_.Rows.size()));
    for (int i = 0; i < runner_.JobCount(); ++i)
        ShowRow(i);
    // At least 1, because a QProgressBar with the range 0 to 0 shows a busy animation; without
    // jobs it stands at 0 of 1.
    sGauge1->setMaximum(std::max(1, runner_.JobCount()));
    sGauge1->setValue(0);
    sComboBox1->setCurrentIndex(runner_.EndAction);
}

void TBatchForm::ShowRow(int Row)
{
    if (Row < 0 || Row >= runner_.JobCount())
        return;
    const TBatchJobRow& r = runner_.Rows[static_cast<size_t>(Row)];
    // Same order as the header captions set in the constructor; a new column needs both, the
    // column count there and the loop bound below.
    const QString cells[] = {QString::number(r.Number), r.OutputFileName, FormatByteSize(r.SourceSize), r.Warnings, r.Errors, r.Status};
    // The table owns its items and deletes the one it replaces, so a row can be shown again
    // whenever its values change.
    for (int c = 0; c < 6; ++c)
        zymStringGrid1->setItem(Row, c, new QTableWidgetItem(cells[c]));
}

void TBatchForm::ShowProgress(int Done, int Count)
{
    sGauge1->setMaximum(std::max(1, Count));
    sGauge1->setValue(Done);
}

void TBatchForm::ShowFinished(const QString& Text)
{
    sGauge1->setValue(0);
    sGauge1->hide();
    sLabelFX1->setText(Text);
    sLabelFX1->show();
}

// Starts nothing itself: the flag waits for the owner to read it through StartRequested, and the
// disabled button prevents a second request.
void TBatchForm::sBitBtn1Click()
{
    start_ = true;
    sBitBtn1->setEnabled(false);
}

// Deletes the whole job list and closes the window. Without an OnConfirmDelete handler it goes
// ahead without a question.
void TBatchForm::zymButton1Click()
{
    if (OnConfirmDelete && !OnConfirmDelete(*this))
        return;
    runner_.List.DeleteFile();
    close();
}

void TBatchForm::Deleteentry1Click()
{
    // currentRow is -1 when no cell is current.
    const int row = zymStringGrid1->currentRow();
    if (row < 0 || row >= runner_.JobCount())
        return;
    // Removing the only job is the same as deleting the list, so it takes that path with its
    // question and closes the window.
    if (runner_.JobCount() == 1) {
        zymButton1Click();
        return;
    }
    // DeleteBatchJob works on the freshly loaded list; when loading fails nothing is removed.
    if (runner_.List.Load())
        runner_.List.DeleteBatchJob(row);
    // The grid still shows the old rows; the flag asks the owner to read the list again, also
    // after a failed load.
    reload_ = true;
}

void TBatchForm::closeEvent(QCloseEvent* event)
{
    // Runs before the base class handles the event, so the handler must not delete the form
    // directly: the event is still passed on afterwards.
    if (OnFormClose)
        OnFormClose(*this);
    QWidget::closeEvent(event);
}
