/*
 * Shows the plan that spreads cut areas over several output files and lets the user edit it. The
 * rules and the contents live in grid_; the table widget is only a view of it. Each click handler
 * changes grid_ and then calls Show, which copies cells, colours and button states into the
 * widgets. Column widths take a separate path: showEvent and the table's resize events compute
 * them and pass them to SetColumns, which also keeps the area titles that Show needs.
 */
#include "cutting/ui/FileSeparateForm.h"

#include "analysis/RecordingRecords.h"
#include "shell/ui/PlainBox.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TFileSeparateForm::TFileSeparateForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FileSeparateForm"));
    setMinimumSize(560, 340);
    resize(560, 340);
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    layout->addWidget(label_);
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("StringGrid1"));
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(20);
    table_->horizontalHeader()->setDefaultSectionSize(80);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    connect(table_, &QTableWidget::cellClicked, this, [this](int Row, int Col) { CellClicked(Row, Col); });
    // The table's own resize events are needed to lay out the columns, see eventFilter.
    table_->installEventFilter(this);
    layout->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    add_ = new QPushButton(this);
    add_->setObjectName(QStringLiteral("AddButton"));
    delete_ = new QPushButton(this);
    delete_->setObjectName(QStringLiteral("DeleteButton"));
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("OkButton"));
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(add_);
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(add_, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(delete_, &QPushButton::clicked, this, [this] { DeleteClick(); });
    // The result codes are 1 for OK and 2 for Cancel. Escape and the window's close button give
    // QDialog's 0, so a caller has to test for 1 and not for anything but 2.
    connect(ok_, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel_, &QPushButton::clicked, this, [this] { done(2); });
    // The prompt is a replaceable function; the handlers treat an empty one like a cancelled
    // prompt.
    AskFileName = [this](const QString& Title, const QString& Prompt, QString& Name) {
        return TPlainBox::AskText(this, Title, Prompt, Name);
    };
    // Comes last, as it writes to the label and buttons created above.
    SetTexts(TFileSeparateTexts::English());
}

void TFileSeparateForm::SetTexts(const TFileSeparateTexts& Texts)
{
    // The grid gets the texts too, since titles and prompts are read from it. Table cells already
    // filled change with the next Show.
    grid_.SetTexts(Texts);
    setWindowTitle(Texts.Caption);
    label_->setText(Texts.Label);
    add_->setText(Texts.Add);
    delete_->setText(Texts.Delete);
    cancel_->setText(Texts.Cancel);
}

void TFileSeparateForm::Load(TFileSeparateEntry& Plan)
{
    grid_.Load(Plan);
    // Has to come before Show, which reads the enabled states from the grid.
    grid_.UpdateButtons();
    Show();
}

QString TFileSeparateForm::SafeFileName(const QString& Answer)
{
    // Only a name: a folder in the answer would let the output land outside the output folder.
    QString name = QFileInfo(QString(Answer).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    // The file name of ".." or "." is that text itself, as there is no slash to cut at, so both
    // are cleared here. An answer such as "..\out\part1" has already become "part1".
    if (name == QLatin1String("..") || name == QLatin1String("."))
        name.clear();
    return TFileSeparateGrid::RenamedFileName(name);
}

void TFileSeparateForm::CellClicked(int Row, int Col)
{
    // Row 0 holds the titles and takes no clicks.
    if (Row < 1 || Row >= grid_.RowCount())
        return;
    if (Col == 0) {
        // The current name goes into the prompt and the answer comes back in the same variable.
        // After a cancelled prompt the grid keeps its name.
        QString name = grid_.FileName(Row);
        const QString title = grid_.Texts().FileNamePrompt;
        if (AskFileName && AskFileName(title, grid_.Texts().FileNameTitle + QLatin1Char(':'), name))
            grid_.SetFileName(Row, SafeFileName(name));
    } else {
        // The grid takes the column first, the reverse of the table's row and column.
        grid_.SelectCell(Col, Row);
    }
    Show();
}

void TFileSeparateForm::AddClick()
{
    if (!grid_.AddEnabled())
        return;
    QString name = grid_.ProposedFileName();
    // Raised before the prompt opens, so it is in force while the prompt runs and when the file is
    // added.
    grid_.SetSuppressSelect(true);
    const bool ok = AskFileName && AskFileName(grid_.Texts().FileNamePrompt, grid_.Texts().FileNameTitle + QLatin1Char(':'), name);
    const QString safe = SafeFileName(name);
    // AddFile is called after a cancelled prompt too and learns of it from the null pointer. The
    // pointer leads to a local string, valid only during the call.
    grid_.AddFile(ok ? &safe : nullptr);
    Show();
}

void TFileSeparateForm::DeleteClick()
{
    if (!grid_.DeleteEnabled())
        return;
    grid_.DeleteFile();
    Show();
}

void TFileSeparateForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Shown: a sixth of 360 pixels an area, whatever the width; resizing lays the columns out anew.
    QStringList titles;
    for (int c = 1; c <= grid_.AreaColumns(); ++c)
        titles << grid_.AreaTitle(c);
    const int areaWidth = grid_.ShownAreaColumnWidth();
    // The name column gets what the areas leave, less 24 pixels: a table of 530 with three areas
    // of 60 gives 530 - 180 - 24 = 326.
    SetColumns(areaWidth, titles, table_->width() - areaWidth * grid_.AreaColumns() - 24);
}

void TFileSeparateForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Lowers the flag that AddClick raises.
    grid_.SetSuppressSelect(false);
}

bool TFileSeparateForm::eventFilter(QObject* watched, QEvent* event)
{
    // The dialog's own resize comes before its layout gives the grid its new width: the grid's does not.
    if (watched == table_ && event->type() == QEvent::Resize && isVisible()) {
        // Resizes of a dialog not yet visible are left out; the first widths come from showEvent.
        const TFileSeparateGrid::TColumnLayout columns = grid_.ResizedColumns(table_->width());
        SetColumns(columns.AreaWidth, QStringList(columns.AreaTitles.begin(), columns.AreaTitles.end()), columns.NameWidth);
    }
    // The event is only watched: passing it on lets the table handle its own resize as well.
    return QDialog::eventFilter(watched, event);
}

void TFileSeparateForm::SetColumns(int AreaWidth, const QStringList& Titles, int NameWidth)
{
    // Kept because Show writes the title row again after each change and would otherwise lose the
    // titles that fit the current widths.
    areaTitles_ = Titles;
    for (int c = 1; c < grid_.ColCount(); ++c) {
        table_->setColumnWidth(c, std::max(AreaWidth, 1));
        // Column c carries title c - 1, as column 0 is the file name. Before the first Show the
        // table has no items, hence the null check.
        if (auto* item = table_->item(0, c); item && c - 1 < Titles.size())
            item->setText(Titles[c - 1]);
    }
    // The floor catches a remainder that is too small or negative: a table of 200 with three areas
    // of 60 leaves -4 and gets 80.
    table_->setColumnWidth(0, std::max(NameWidth, 80));
}

// Brings the table in line with the grid; unlike QWidget's show, it does not open the dialog. It
// may run at any time after construction, as it rebuilds sizes, texts, colours and button states
// from the grid.
void TFileSeparateForm::Show()
{
    table_->setColumnCount(grid_.ColCount());
    table_->setRowCount(grid_.RowCount());
    const QColor blue(0, 0, 0xFF);
    for (int r = 0; r < grid_.RowCount(); ++r) {
        for (int c = 0; c < grid_.ColCount(); ++c) {
            auto* item = table_->item(r, c);
            // Items are made once and reused. The table owns them and deletes those of rows and
            // columns it loses when the counts shrink.
            if (!item) {
                item = new QTableWidgetItem;
                table_->setItem(r, c, item);
            }
            // The title row and the name column look like buttons and are never marked.
            const bool fixed = r == 0 || c == 0;
            // The area titles are those of the columns' widths.
            if (r == 0 && c > 0 && c - 1 < areaTitles_.size())
                item->setText(areaTitles_[c - 1]);
            else
                item->setText(r == 0 && c == 0 ? grid_.Texts().FileNameTitle : grid_.Cell(c, r));
            if (fixed) {
                item->setBackground(palette().button());
                item->setForeground(palette().buttonText());
            } else {
                const bool marked = grid_.CellLook(c, r).Marked;
                item->setBackground(marked ? QBrush(blue) : QBrush(Qt::white));
                item->setForeground(marked ? QBrush(Qt::white) : QBrush(Qt::black));
            }
            item->setTextAlignment(Qt::AlignCenter);
        }
    }
    // Adding, deleting or selecting can change what is allowed, so the buttons are set on each
    // pass.
    ok_->setEnabled(grid_.OkEnabled());
    add_->setEnabled(grid_.AddEnabled());
    delete_->setEnabled(grid_.DeleteEnabled());
}
