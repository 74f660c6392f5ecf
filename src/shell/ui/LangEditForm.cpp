#include "shell/ui/LangEditForm.h"

#include "platform/FailureText.h"
#include "shell/ui/DialogLook.h"
#include "shell/ui/PlainBox.h"
#include "shell/ui/StyledMessageBox.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char* const CsvFilter = "CSV (*.csv)";

QPushButton* Button(const char* name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

QLabel* Label(const char* name, const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

TLangEditForm::TLangEditForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LangEditForm"));
    TDialogLook::Apply(*this);
    setWindowTitle(QStringLiteral("LangEditForm"));
    for (TLanguageStringDB* db : {&reference_, &target_})
        db->SetApplicationVersion(QStringLiteral("1.0"));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto* referenceBox = new QGroupBox(QStringLiteral("Reference Language"), this);
    referenceBox->setObjectName(QStringLiteral("sGroupBox1"));
    auto* rl = new QGridLayout(referenceBox);
    sComboBox1 = new QComboBox(referenceBox);
    sComboBox1->setObjectName(QStringLiteral("sComboBox1"));
    sComboBox3 = new QComboBox(referenceBox);
    sComboBox3->setObjectName(QStringLiteral("sComboBox3"));
    sComboBox3->setMinimumContentsLength(40);
    QPushButton* previous = Button("sBitBtn3", QStringLiteral("<"), referenceBox);
    QPushButton* next = Button("sBitBtn4", QStringLiteral(">"), referenceBox);
    sMemo2 = new QPlainTextEdit(referenceBox);
    sMemo2->setObjectName(QStringLiteral("sMemo2"));
    sMemo2->setReadOnly(true);
    sMemo2->setFont(fixed);
    rl->addWidget(Label("sComboBox1Label", QStringLiteral("Language"), referenceBox), 0, 0);
    rl->addWidget(sComboBox1, 0, 1, 1, 3);
    rl->addWidget(Label("sComboBox3Label", QStringLiteral("Text line"), referenceBox), 1, 0);
    rl->addWidget(previous, 1, 1);
    rl->addWidget(sComboBox3, 1, 2);
    rl->addWidget(next, 1, 3);
    rl->addWidget(sMemo2, 2, 0, 1, 4);
    rl->setColumnStretch(2, 1);

    auto* targetBox = new QGroupBox(QStringLiteral("Target Language"), this);
    targetBox->setObjectName(QStringLiteral("sGroupBox2"));
    auto* tl = new QGridLayout(targetBox);
    sComboBox2 = new QComboBox(targetBox);
    sComboBox2->setObjectName(QStringLiteral("sComboBox2"));
    QPushButton* search = Button("sBitBtn5", QStringLiteral("Search"), targetBox);
    QPushButton* exportButton = Button("sBitBtn6", QStringLiteral("Export"), targetBox);
    QPushButton* importButton = Button("sBitBtn7", QStringLiteral("Import"), targetBox);
    sMemo1 = new QPlainTextEdit(targetBox);
    sMemo1->setObjectName(QStringLiteral("sMemo1"));
    sMemo1->setFont(fixed);
    sMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    tl->addWidget(Label("sComboBox2Label", QStringLiteral("Language"), targetBox), 0, 0);
    tl->addWidget(sComboBox2, 0, 1);
    tl->addWidget(search, 0, 2);
    tl->addWidget(exportButton, 0, 3);
    tl->addWidget(importButton, 0, 4);
    tl->addWidget(sMemo1, 1, 0, 1, 5);
    tl->setColumnStretch(1, 1);

    sMemo3 = new QPlainTextEdit(this);
    sMemo3->setObjectName(QStringLiteral("sMemo3"));
    sMemo3->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* ok = Button("sBitBtn1", QStringLiteral("OK"), this);
    QPushButton* cancel = Button("sBitBtn2", QStringLiteral("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(referenceBox, 1);
    layout->addWidget(targetBox, 1);
    layout->addLayout(buttons);
    resize(640, 520);

    connect(sComboBox1, &QComboBox::activated, this, [this] { sComboBox1Change(); });
    connect(sComboBox3, &QComboBox::activated, this, [this] { sComboBox3Change(); });
    connect(sComboBox2, &QComboBox::activated, this, [this] { sComboBox2Change(); });
    connect(sMemo1, &QPlainTextEdit::textChanged, this, [this] { sMemo1Change(); });
    connect(previous, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    connect(next, &QPushButton::clicked, this, [this] { sBitBtn4Click(); });
    connect(search, &QPushButton::clicked, this, [this] { sBitBtn5Click(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { sBitBtn6Click(); });
    connect(importButton, &QPushButton::clicked, this, [this] { sBitBtn7Click(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ---------------------------------------------------------------------------------------------------------
// Opening

void TLangEditForm::ScanLanguageFiles()
{
    available_.fill(false);
    for (const int id : TLanguageStringDB::LanguageFileIDs(languageFolder_))
        available_[static_cast<size_t>(id)] = true;
}

void TLangEditForm::FillReferenceList()
{
    sComboBox1->clear();
    for (int id = 0; id <= 255; ++id) {
        if (!available_[static_cast<size_t>(id)])
            continue;
        sComboBox1->addItem(TLanguageStringDB::LanguageName(id));
        if (sComboBox1->count() == 1) {
            sComboBox1->setCurrentIndex(0);
            sComboBox1Change();
        }
    }
}

void TLangEditForm::FillTargetList()
{
    sComboBox2->clear();
    for (int id = 0; id <= 255; ++id) {
        const QString name = TLanguageStringDB::LanguageName(id);
        if (!name.isEmpty() && id != 7 && id != 9)
            sComboBox2->addItem(name);
    }
    sComboBox2->setCurrentIndex(-1);
}

void TLangEditForm::SetCaptions(TLanguageStringDB* Ldb)
{
    ldb_ = Ldb;
    if (english_ || !Ldb)
        return;
    setWindowTitle(Ldb->Translate(QStringLiteral("Übersetzungshilfe")));
    for (const char* name : {"sComboBox1Label", "sComboBox2Label"})
        findChild<QLabel*>(QLatin1String(name))->setText(Ldb->Translate(QStringLiteral("Sprache")));
    findChild<QLabel*>(QStringLiteral("sComboBox3Label"))->setText(Ldb->Translate(QStringLiteral("Ausgewählte Textzeile")));
    findChild<QGroupBox*>(QStringLiteral("sGroupBox1"))->setTitle(Ldb->Translate(QStringLiteral("Referenz-Sprache")));
    findChild<QGroupBox*>(QStringLiteral("sGroupBox2"))->setTitle(Ldb->Translate(QStringLiteral("Ziel-Sprache")));
    findChild<QPushButton*>(QStringLiteral("sBitBtn1"))->setText(Ldb->Translate(QStringLiteral("OK")));
    findChild<QPushButton*>(QStringLiteral("sBitBtn2"))->setText(Ldb->Translate(QStringLiteral("Abbrechen")));
}

// ---------------------------------------------------------------------------------------------------------
// Choosing

void TLangEditForm::sComboBox1Change()
{
    const int id = TLanguageStringDB::LanguageIDFromName(sComboBox1->currentText());
    if (id < 0)
        return;
    referenceId_ = id;
    reference_.Clear();
    // A file that does not load leaves the database empty, and with it the line list.
    reference_.LoadFromFile(FileOf(id));
    reference_.SetActive(true);
    reference_.SetAutoAppend(false);
    sComboBox3->clear();
    for (const TLanguageEntry& entry : reference_.Entries())
        sComboBox3->addItem(ShortText(entry.Text));
    // No line is chosen until the translator picks one.
    sComboBox3->setCurrentIndex(-1);
}

QString TLangEditForm::ShortText(const QString& Text, int Limit)
{
    QString shown;
    for (const QChar c : Text)
        if (c.unicode() >= 32)
            shown += c;
    return shown.left(Limit);
}

void TLangEditForm::sComboBox3Change()
{
    const int line = sComboBox3->currentIndex();
    if (line < 0 || line >= reference_.Count())
        return;
    const TLanguageEntry& entry = reference_.Entries()[static_cast<size_t>(line)];
    ShowInMemo(sMemo2, entry.Text);
    currentId_ = entry.ID;
    if (!target_.Active())
        return;
    if (!target_.HasID(currentId_)) {
        // An untranslated line starts from the reference text.
        target_.AddOrReplace(entry);
    }
    if (target_.HasID(currentId_))
        ShowInMemo(sMemo1, target_.GetText(currentId_));
}

void TLangEditForm::sComboBox2Change()
{
    const QString name = sComboBox2->currentText();
    const int id = TLanguageStringDB::LanguageIDFromName(name);
    if (id < 0)
        return;
    if (QFileInfo::exists(FileOf(id))) {
        target_.LoadFromFile(FileOf(id));
        targetId_ = id;
        target_.SetActive(true);
        target_.SetAutoAppend(false);
        sComboBox3Change();
        sComboBox2->setEnabled(false);
        sMemo3->setPlainText(target_.Credits());
        return;
    }
    const QString question =
        english_ ? QStringLiteral("does not exist!\rCreate it from the reference language?")
                 : (ldb_ ? ldb_->Translate(QStringLiteral("existiert nicht!\rMit Hilfe der Referenzsprache neu erzeugen?"))
                         : QStringLiteral("existiert nicht!\rMit Hilfe der Referenzsprache neu erzeugen?"));
    if (TStyledMessageBox::StyledMessageDlg(this, name + QLatin1Char(' ') + question, false) != TModalResult::mrYes)
        return;
    sMemo3->clear();
    target_.Clear();
    target_.LoadFromFile(FileOf(referenceId_));
    target_.SetPrimaryLanguageID(id);
    target_.SetActive(true);
    target_.SetAutoAppend(false);
    sComboBox3Change();
    sComboBox2->setEnabled(false);
    targetId_ = id;
    // An empty reference gives nothing to save; a save that fails is said so.
    if (target_.Count() > 0 && !SaveTarget())
        ShowError(FailureText(target_.Failure()));
}

void TLangEditForm::sMemo1Change()
{
    if (!target_.HasID(currentId_))
        return;
    target_.SetText(sMemo1->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n")), currentId_);
}

void TLangEditForm::sBitBtn3Click()
{
    if (sComboBox3->currentIndex() > 0)
        sComboBox3->setCurrentIndex(sComboBox3->currentIndex() - 1);
    sComboBox3Change();
}

void TLangEditForm::sBitBtn4Click()
{
    if (sComboBox3->currentIndex() < sComboBox3->count() - 1)
        sComboBox3->setCurrentIndex(sComboBox3->currentIndex() + 1);
    sComboBox3Change();
}

// ---------------------------------------------------------------------------------------------------------
// Search, export, import

void TLangEditForm::sBitBtn5Click()
{
    if (!target_.Active())
        return;
    QString text;
    if (TPlainBox::AskText(this, QStringLiteral("Suchen"), QStringLiteral("Text"), text))
        Search(text);
}

void TLangEditForm::Search(const QString& Text)
{
    if (!target_.Active())
        return;
    const qint64 id = target_.IDFromText(Text);
    const int line = id != 0 ? reference_.IndexOfID(id) : -1;
    if (line < 0)
        return;
    sComboBox3->setCurrentIndex(line);
    sComboBox3Change();
}

void TLangEditForm::sBitBtn6Click()
{
    QString file = QFileDialog::getSaveFileName(this, QString(), QString(), QLatin1String(CsvFilter));
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".csv");
    ExportTarget(file);
}

bool TLangEditForm::ExportTarget(const QString& FileName)
{
    if (target_.ExportText(FileName))
        return true;
    ShowError(FailureText(target_.Failure()));
    return false;
}

void TLangEditForm::sBitBtn7Click()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString(), QLatin1String(CsvFilter));
    if (!file.isEmpty())
        ImportTarget(file);
}

void TLangEditForm::ImportTarget(const QString& FileName)
{
    target_.ImportText(FileName);
}

// ---------------------------------------------------------------------------------------------------------
// Saving

bool TLangEditForm::SaveTarget()
{
    if (!target_.Active() || target_.Count() == 0 || targetId_ < 0 || targetId_ > 255)
        return false;
    const double now = TLanguageStringDB::DateTimeFromQDateTime(QDateTime::currentDateTime());
    // A date before 1899-12-31 was never set.
    if (target_.Created() < 1.0)
        target_.SetCreated(now);
    target_.SetChanged(now);
    return target_.SaveToFile(FileOf(targetId_));
}

void TLangEditForm::accept()
{
    // Without a target nothing was edited, and nothing is to be saved or shown anew.
    if (!target_.Active() || target_.Count() == 0) {
        QDialog::accept();
        return;
    }
    if (!SaveTarget()) {
        ShowError(FailureText(target_.Failure()));
        return;
    }
    saved_ = true;
    QDialog::accept();
}

QString TLangEditForm::FileOf(int ID) const
{
    return QDir(languageFolder_).filePath(TLanguageStringDB::LanguageFileName(ID));
}

void TLangEditForm::ShowInMemo(QPlainTextEdit* Memo, const QString& Text)
{
    QString shown = Text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Memo->setPlainText(shown);
}

void TLangEditForm::ShowError(const QString& Text)
{
    TStyledMessageBox::StyledMessageDlg(this, Text, true);
}
