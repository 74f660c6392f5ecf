/*
 * Shows a table of error areas and lets one be previewed or the whole set be cut out. The
 * constructor builds the widgets with an empty grid, and Fill later sets the captions, rows and
 * window size. Double click and the play button both end in PlaySelectedArea, which reads the
 * times back from the cell texts and hands them to the ShowPreview callback. The owner therefore
 * sets FileName and ShowPreview before an area can be played. The other two buttons end the dialog
 * with different modal results.
 */
#include "media/ui/ErrorListForm.h"

#include "shell/LanguageChoice.h"
#include "toolkit/TimeHelpers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

TErrorListForm::TErrorListForm(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("ErrorListForm"));
    auto* layout = new QVBoxLayout(this);
    grid_ = new QTableWidget(0, 4, this);
    grid_->setObjectName(QStringLiteral("StringGrid1"));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    // The clicked row and column are dropped; the handler works on the grid's current row.
    QObject::connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { StringGrid1DblClick(); });
    layout->addWidget(grid_, 1);
    auto* buttons = new QHBoxLayout;
    playButton_ = new QPushButton(QStringLiteral("Play"), this);
    playButton_->setObjectName(QStringLiteral("sBitBtn2"));
    QObject::connect(playButton_, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    cutButton_ = new QPushButton(this);
    cutButton_->setObjectName(QStringLiteral("sBitBtn3"));
    cutButton_->hide();
    QObject::connect(cutButton_, &QPushButton::clicked, this, [this] { done(ModalCut); });
    closeButton_ = new QPushButton(QStringLiteral("Close"), this);
    closeButton_->setObjectName(QStringLiteral("sBitBtn1"));
    QObject::connect(closeButton_, &QPushButton::clicked, this, [this] { done(ModalClose); });
    buttons->addWidget(playButton_);
    buttons->addWidget(cutButton_);
    buttons->addStretch(1);
    buttons->addWidget(closeButton_);
    layout->addLayout(buttons);
    resize(380, 200);
}

void TErrorListForm::Fill(TLanguageChoice& Language, const QStringList& Rows)
{
    English = Language.Language() == QLatin1String("ENG");
    // Every interface but the English one takes its texts from the database.
    const bool german = !Language.EnglishInterface();
    // Only the German text goes through Translate, as the lookup key; the English one is shown
    // unchanged.
    const auto text = [&](const char* EnglishText, const char* GermanText) {
        return german ? Language.Translate(QString::fromUtf8(GermanText)) : QString::fromUtf8(EnglishText);
    };
    setWindowTitle(text("Stream Error Areas", "Streamfehler-Bereiche"));
    grid_->setToolTip(text("Double click for preview", "Doppelklick um die Vorschau zu aktivieren"));
    closeButton_->setText(text("Close", "Schließen"));
    // The areas are cut out of the source when it is opened again; the window is the only place to ask for it.
    cutButton_->setText(text("Cut out areas", "Bereiche herausschneiden"));
    cutButton_->show();
    grid_->setHorizontalHeaderLabels({text("Area", "Bereich"), text("Begin", "Beginn"), text("Duration", "Dauer"),
                                      text("Errors", "Fehler")});
    grid_->setRowCount(static_cast<int>(Rows.size()));
    for (int r = 0; r < Rows.size(); ++r) {
        // A row "a ; b ; 7" fills columns 1 to 3 after the running number in column 0. A row with
        // fewer parts gets empty cells, so the items PlaySelectedArea looks for exist.
        const QStringList cells = Rows[r].split(QStringLiteral(" ; "));
        grid_->setItem(r, 0, new QTableWidgetItem(QStringLiteral("  %1").arg(r + 1)));
        for (int c = 0; c < 3; ++c)
            grid_->setItem(r, c + 1, new QTableWidgetItem(c < cells.size() ? cells[c].trimmed() : QString()));
    }
    // At least as wide as their captions ("Errors", "Fehler").
    int columns = 0;
    for (const auto& [column, least] : {std::pair{0, 50}, {1, 120}, {2, 120}, {3, 50}}) {
        grid_->setColumnWidth(column, std::max(least, grid_->horizontalHeader()->sectionSizeHint(column)));
        columns += grid_->columnWidth(column);
    }
    // With the first area selected, the play button works without a click in the grid.
    if (!Rows.isEmpty())
        grid_->selectRow(0);
    const int rowHeight = grid_->verticalHeader()->defaultSectionSize();
    // The columns side by side within the grid's frame and scroll bar.
    setMinimumWidth(columns + 64);
    // With three rows of 30 pixels the height is 4 * 30 + 60 plus the button; the extra row height
    // leaves room for the header.
    resize(std::max(width(), columns + 64), (static_cast<int>(Rows.size()) + 1) * rowHeight + 60 + closeButton_->sizeHint().height());
}

void TErrorListForm::StringGrid1DblClick()
{
    PlaySelectedArea();
}

void TErrorListForm::sBitBtn2Click()
{
    PlaySelectedArea();
}

void TErrorListForm::PlaySelectedArea()
{
    const int row = grid_->currentRow();
    // The current row is -1 when there is none, and calling an empty std::function would throw.
    if (row < 0 || !ShowPreview || !grid_->item(row, 1) || !grid_->item(row, 2))
        return;
    const int64_t begin = TimeTextToPcr(grid_->item(row, 1)->text().toStdString());
    const int64_t duration = TimeTextToPcr(grid_->item(row, 2)->text().toStdString());
    ShowPreview(FileName, begin, duration);
}

void TErrorListForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The last column takes what the other three leave: a grid 400 wide with columns of 50, 120
    // and 120 gives it 82. Without a positive rest it keeps its width.
    const int rest = grid_->width() - grid_->columnWidth(0) - grid_->columnWidth(1) - grid_->columnWidth(2) - 28;
    if (rest > 0)
        grid_->setColumnWidth(3, rest);
}
