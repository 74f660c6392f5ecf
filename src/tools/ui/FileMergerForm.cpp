/*
 * Builds the merge window and keeps it in step with a TFileMerger, which holds the source list,
 * the destination and the merge. User actions go to the engine, which reports back through three
 * callbacks: a changed source list refills the list widget, a destination folder is stored, and
 * progress opens, updates or closes the progress window. The flag filling_ stops a change from
 * echoing between list and engine. OK hands over name and after-merge choice, locks the controls
 * and runs the merge inside the click handler, with events pumped from the progress callback.
 */
#include "tools/ui/FileMergerForm.h"

#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "tools/FileMerger.h"
#include "tools/ui/MergeProgressForm.h"
#include "tools/ui/ToolDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Gates both directions: with the setting off, remembered folders are neither read nor written.
bool RememberPaths()
{
    return ReadRegBool(SettingsKey, QString::fromLatin1(Setting::RememberLastPathInDialogs));
}

// A remembered folder that still exists; empty otherwise.
QString RememberedFolder(const char* Value)
{
    const QString name = QString::fromLatin1(Value);
    // With remembering off or the value missing, the caller gets an empty folder without a read.
    if (!RememberPaths() || !RegValueExists(LastKey, name))
        return {};
    const QString folder = ReadRegString(LastKey, name);
    return QFileInfo(folder).isDir() ? folder : QString();
}

} // namespace

TFileMergerForm::TFileMergerForm(TRecordingState& State, const TToolTexts& Texts, QWidget* Parent)
    : QDialog(Parent), merger_(std::make_unique<TFileMerger>(State, Texts))
{
    setObjectName(QStringLiteral("FileMergerForm"));
    setWindowTitle(QStringLiteral("File Merger"));
    setMinimumSize(511, 420);
    setMaximumSize(1024, 800);
    resize(511, 420);
    setAcceptDrops(true);

    auto* layout = new QVBoxLayout(this);
    sourceLabel_ = new QLabel(this);
    sListBox1 = new QListWidget(this);
    sListBox1->setObjectName(QStringLiteral("sListBox1"));
    sListBox1->setDragDropMode(QAbstractItemView::InternalMove);
    sListBox1->setDefaultDropAction(Qt::MoveAction);
    sourceLabel_->setBuddy(sListBox1);
    layout->addWidget(sourceLabel_);
    layout->addWidget(sListBox1, 1);

    auto* listButtons = new QHBoxLayout;
    sBitBtn3 = new QPushButton(this);
    sBitBtn3->setObjectName(QStringLiteral("sBitBtn3"));
    sBitBtn4 = new QPushButton(this);
    sBitBtn4->setObjectName(QStringLiteral("sBitBtn4"));
    sBitBtn4->setEnabled(false);
    listButtons->addWidget(sBitBtn3);
    listButtons->addStretch(1);
    listButtons->addWidget(sBitBtn4);
    layout->addLayout(listButtons);

    bottomPanel_ = new QWidget(this);
    auto* bottom = new QVBoxLayout(bottomPanel_);
    bottom->setContentsMargins(0, 0, 0, 0);
    destinationLabel_ = new QLabel(bottomPanel_);
    auto* destinationRow = new QHBoxLayout;
    sFilenameEdit1 = new QLineEdit(bottomPanel_);
    sFilenameEdit1->setObjectName(QStringLiteral("sFilenameEdit1"));
    sFilenameEdit1->setMaxLength(255);
    destinationLabel_->setBuddy(sFilenameEdit1);
    browse_ = new QPushButton(QStringLiteral("..."), bottomPanel_);
    destinationRow->addWidget(sFilenameEdit1, 1);
    destinationRow->addWidget(browse_);
    bottom->addWidget(destinationLabel_);
    bottom->addLayout(destinationRow);
    sRadioGroup1 = new QGroupBox(bottomPanel_);
    sRadioGroup1->setObjectName(QStringLiteral("sRadioGroup1"));
    auto* radios = new QVBoxLayout(sRadioGroup1);
    choices_ = new QButtonGroup(this);
    // The button ids 0 to 2 are the numbers AfterMergeIndex returns, so the order of the radios
    // must match the after-merge choices.
    for (int i = 0; i < 3; ++i) {
        items_[i] = new QRadioButton(sRadioGroup1);
        choices_->addButton(items_[i], i);
        radios->addWidget(items_[i]);
    }
    items_[0]->setChecked(true);
    bottom->addWidget(sRadioGroup1);
    auto* okRow = new QHBoxLayout;
    sBitBtn1 = new QPushButton(QStringLiteral("OK"), bottomPanel_);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    sBitBtn1->setDefault(true);
    sBitBtn1->setEnabled(false);
    sBitBtn2 = new QPushButton(bottomPanel_);
    sBitBtn2->setObjectName(QStringLiteral("sBitBtn2"));
    okRow->addStretch(1);
    okRow->addWidget(sBitBtn1);
    okRow->addWidget(sBitBtn2);
    okRow->addStretch(1);
    bottom->addLayout(okRow);
    layout->addWidget(bottomPanel_);

    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] { sBitBtn4Click(); });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { reject(); });
    connect(sListBox1, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // Typing goes straight to the engine, so its name follows the edit. The other direction, a
    // name proposed by the engine, is copied in AddFiles.
    connect(sFilenameEdit1, &QLineEdit::textChanged, this, [this](const QString& text) {
        sFilenameEdit1->setToolTip(text);
        merger_->DestinationFileName = text;
    });
    connect(browse_, &QPushButton::clicked, this, [this] {
        const QString name = TToolDialogs::SaveFile(this, destinationLabel_->text(), sFilenameEdit1->text(),
                                                    QString::fromLatin1(TToolDialogs::TransportStreamFilter), false, QStringLiteral("ts"));
        if (!name.isEmpty())
            sFilenameEdit1->setText(name);
    });
    // Qt gives the target as the row before which the entry is inserted, counted while the entry
    // is still in its old place. Dragging entry 0 behind entry 2 reports start 0 and row 3, so the
    // engine gets 3 - 1 = 2. Dragging entry 2 to the top reports row 0, which needs no correction.
    connect(sListBox1->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
                // The list shows the new order already: only the engine follows.
                if (filling_)
                    return;
                // While this is set, OnSourcesChanged does not call FillList, which would clear
                // the list in the middle of its own move signal.
                filling_ = true;
                merger_->MoveSource(start, row > start ? row - 1 : row);
                filling_ = false;
            });

    TFileMerger& m = *merger_;
    m.OnSourcesChanged = [this](TFileMerger&) {
        if (!filling_)
            FillList();
    };
    m.OnRememberDestinationFolder = [](TFileMerger&, const QString& folder) {
        if (RememberPaths())
            WriteRegString(LastKey, QString::fromLatin1(Last::Last_FilenameEdit1FileMerger), folder);
    };
    // The first visible report creates the progress window and a report with visible false
    // destroys it, so each run starts with a new window and a cleared Abort.
    m.OnProgress = [this](TFileMerger& sender, bool visible, const QString& text, int file, int total) {
        if (!visible) {
            progress_.reset();
            return;
        }
        if (!progress_) {
            progress_ = std::make_unique<TMergeProgressForm>(this);
            progress_->SetTexts(Text("Progress", "Fortschritt"), Text("Abort", "Abbrechen"));
            progress_->AbortButton()->show();
            progress_->show();
        }
        progress_->ShowState(text, file, total);
        // StartMerge runs in the click handler of this window, so without this call the progress
        // window would not repaint and a click on Abort would not arrive.
        QApplication::processEvents();
        // The OR keeps an abort that is already set in the engine; a plain assignment from the
        // window could take it back.
        sender.AbortSwitch = sender.AbortSwitch || progress_->Abort;
    };
    // Has to come last, because it writes to the widgets created above and calls into the engine.
    InitDialog();
}

// Defined here because the header only forward-declares TFileMerger and TMergeProgressForm, and
// unique_ptr needs the complete types to delete them.
TFileMergerForm::~TFileMergerForm() = default;

QString TFileMergerForm::Text(const char* English, const char* German) const
{
    return merger_->Texts().Choose(English, German);
}

void TFileMergerForm::InitDialog()
{
    merger_->InitDialog();
    sFilenameEdit1->clear();
    // Stays empty when remembering is off or the stored folder no longer exists.
    merger_->DestinationFolder = RememberedFolder(Last::Last_FilenameEdit1FileMerger);
    setWindowTitle(Text("File Merger", "Dateien zusammenfügen"));
    sourceLabel_->setText(Text("Source files", "Quelldateien"));
    destinationLabel_->setText(Text("Destination file name", "Zieldateiname"));
    sBitBtn3->setText(Text("Add file", "Datei hinzufügen"));
    sBitBtn4->setText(Text("Remove file", "Datei entfernen"));
    sBitBtn2->setText(Text("Cancel", "Abbrechen"));
    sRadioGroup1->setTitle(Text("What to do after merging files", "Was tun nach dem Zusammenfügen der Dateien"));
    items_[0]->setText(Text("Just merge", "Nur Zusammenfügen"));
    items_[1]->setText(Text("Open for check / fix", "Öffnen Prüfen/Reparieren"));
    items_[2]->setText(Text("Autostart check / fix", "Starten Prüfen/Reparieren"));
    UpdateButtons();
}

void TFileMergerForm::SetPickerMode()
{
    // Makes OK accept at once, without touching the engine. Nothing in this class sets it back, so
    // a picker stays a picker.
    pickerMode_ = true;
    destinationLabel_->hide();
    sFilenameEdit1->hide();
    browse_->hide();
    sRadioGroup1->hide();
    bottomPanel_->setFixedHeight(110);
    // The constructor's minimum height of 420 has to go down first, or the resize to 320 would be
    // held at 420.
    setMinimumHeight(320);
    resize(width(), 320);
}

int TFileMergerForm::AfterMergeIndex() const
{
    // checkedId is -1 when no radio is checked; that counts as 0, just merge.
    return std::max(0, choices_->checkedId());
}

QString TFileMergerForm::DestinationFileName() const
{
    return sFilenameEdit1->text();
}

// An empty list adds nothing but still refreshes the edit and buttons. When the engine's name
// differs from the edit, it is copied there, and textChanged then writes the same name back to the
// engine, which changes nothing.
void TFileMergerForm::AddFiles(const QStringList& FileNames)
{
    if (!FileNames.isEmpty())
        merger_->AddSourceFiles(FileNames);
    // The import of a receiver recording or the first source proposes the destination.
    if (sFilenameEdit1->text() != merger_->DestinationFileName)
        sFilenameEdit1->setText(merger_->DestinationFileName);
    UpdateButtons();
}

void TFileMergerForm::sBitBtn3Click()
{
    const QString folder = RememberedFolder(Last::Last_OpenDialog1FileMerger);
    // OnChooseFiles, when set, replaces the program's dialog and gets the same start folder.
    const QStringList names = OnChooseFiles ? OnChooseFiles(*this, folder)
                                            : TToolDialogs::OpenFiles(this, QStringLiteral("sOpenDialog1"), folder);
    // The folder of the first chosen file is kept; a cancelled dialog leaves the stored one as it
    // was.
    if (!names.isEmpty() && RememberPaths())
        WriteRegString(LastKey, QString::fromLatin1(Last::Last_OpenDialog1FileMerger), QFileInfo(names.front()).absolutePath());
    AddFiles(names);
}

void TFileMergerForm::sBitBtn4Click()
{
    const int row = sListBox1->currentRow();
    // Both tests are needed, since a list can have a current row that is not selected, for example
    // after a Ctrl+click on it.
    if (row < 0 || sListBox1->selectedItems().isEmpty()) {
        sBitBtn4->setEnabled(false);
        return;
    }
    merger_->RemoveSource(row);
    // Selects the entry that moved up, or the new last one, so that Remove can be pressed
    // repeatedly. Removing row 2 of three leaves two entries, and min(2, 1) selects row 1.
    if (sListBox1->count() > 0)
        sListBox1->setCurrentRow(std::min(row, sListBox1->count() - 1));
    UpdateButtons();
}

// Unlike a drag, this leaves filling_ unset, so a change reported by the engine refills the list
// with the new order.
void TFileMergerForm::MoveEntry(int From, int To)
{
    merger_->MoveSource(From, To);
}

void TFileMergerForm::sBitBtn1Click()
{
    // As a picker the window only hands its list back.
    if (pickerMode_) {
        accept();
        return;
    }
    merger_->DestinationFileName = sFilenameEdit1->text();
    merger_->AfterMerge = AfterMergeIndex();
    // The progress callback processes events during the merge, so an enabled OK could start a
    // second merge inside the first, and the list could be changed under it.
    SetControlsEnabled(false);
    // Checks that refuse leave the window as it was; the merge closes it. Only a complete destination is
    // handed on as accepted: a failed merge must not be opened or fixed as if it were the recording.
    const TFileMerger::TStartResult result = merger_->StartMerge();
    // Enables Remove and OK regardless of selection and sources, so UpdateButtons has to follow to
    // set these two by their own rules.
    SetControlsEnabled(true);
    UpdateButtons();
    if (result == TFileMerger::srMerged)
        accept();
    else if (result == TFileMerger::srFailed)
        reject();
}

void TFileMergerForm::keyPressEvent(QKeyEvent* Event)
{
    // In the name edit the Delete key belongs to the text. Elsewhere it acts as the Remove button,
    // and does nothing of the kind while that is disabled.
    if (Event->key() == Qt::Key_Delete && sBitBtn4->isEnabled() && !sFilenameEdit1->hasFocus()) {
        sBitBtn4Click();
        return;
    }
    if (Event->key() == Qt::Key_Escape && sBitBtn2->isEnabled()) {
        reject();
        return;
    }
    QDialog::keyPressEvent(Event);
}

void TFileMergerForm::dragEnterEvent(QDragEnterEvent* Event)
{
    if (Event->mimeData()->hasUrls())
        Event->acceptProposedAction();
}

void TFileMergerForm::dropEvent(QDropEvent* Event)
{
    QStringList names;
    // Folders and links that are not local files are skipped; if nothing remains, AddFiles gets an
    // empty list.
    for (const QUrl& url : Event->mimeData()->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            names << url.toLocalFile();
    Event->acceptProposedAction();
    AddFiles(names);
}

void TFileMergerForm::FillList()
{
    filling_ = true;
    // Read before clear(), which resets the current row. The row is restored by number, not by
    // name, and a row past the new end is left unselected.
    const int row = sListBox1->currentRow();
    sListBox1->clear();
    sListBox1->addItems(merger_->Sources());
    if (row >= 0 && row < sListBox1->count())
        sListBox1->setCurrentRow(row);
    filling_ = false;
    UpdateButtons();
}

void TFileMergerForm::UpdateButtons()
{
    sBitBtn4->setEnabled(!sListBox1->selectedItems().isEmpty());
    // OK follows the engine's RecordCount, not the number of rows in the list.
    sBitBtn1->setEnabled(merger_->RecordCount() > 0);
}

void TFileMergerForm::SetControlsEnabled(bool Enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{sBitBtn1, sBitBtn2, sBitBtn3, sBitBtn4, sListBox1, sFilenameEdit1, browse_})
        w->setEnabled(Enabled);
}
