#include "shell/ui/LangEditForm.h"

#include "shell/ui/UiTestApp.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

void AnswerNextMessageBox(QMessageBox::StandardButton Button, QString* Text = nullptr)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, Button, Text] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            if (Text)
                *Text = box->text();
            box->button(Button)->click();
        }
    });
    poll->start(10);
}

const QString LongText = QStringLiteral("Dies ist ein sehr langer Text mit einem Zeilenumbruch\r\nder weit über vierundsechzig "
                                        "Zeichen hinausgeht, damit er gekürzt wird.");

class LangEditFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = QString::fromStdString((dir_ / "Languages").string());
        QDir().mkpath(folder_);
        // German reference: three texts; Polish target: one of them translated.
        TLanguageStringDB german;
        for (const QString& text : {QStringLiteral("Datei"), QStringLiteral("Öffnen"), LongText})
            german.AppendText(text);
        ASSERT_TRUE(german.SaveToFile(File(7)));
        TLanguageStringDB polish;
        polish.SetPrimaryLanguageID(0x15);
        polish.SetCredits(QStringLiteral("Ola"));
        polish.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Datei")), QStringLiteral("Plik")});
        ASSERT_TRUE(polish.SaveToFile(File(0x15)));
    }
    QString File(int id) const { return folder_ + QLatin1Char('/') + TLanguageStringDB::LanguageFileName(id); }

    std::unique_ptr<TLangEditForm> Open()
    {
        auto form = std::make_unique<TLangEditForm>();
        form->SetEnglish(true);
        form->SetLanguageFolder(folder_);
        form->ScanLanguageFiles();
        form->FillReferenceList();
        form->FillTargetList();
        form->SetCaptions(nullptr);
        return form;
    }
    QComboBox* Combo(TLangEditForm& form, const char* name) { return form.findChild<QComboBox*>(QLatin1String(name)); }
    QPlainTextEdit* Memo(TLangEditForm& form, const char* name) { return form.findChild<QPlainTextEdit*>(QLatin1String(name)); }
    void Choose(TLangEditForm& form, const char* combo, const QString& text)
    {
        QComboBox* box = Combo(form, combo);
        box->setCurrentIndex(box->findText(text));
        ASSERT_GE(box->currentIndex(), 0) << text.toStdString();
        if (qstrcmp(combo, "sComboBox1") == 0)
            form.sComboBox1Change();
        else if (qstrcmp(combo, "sComboBox2") == 0)
            form.sComboBox2Change();
        else
            form.sComboBox3Change();
    }

    testsupport::TempDir dir_;
    QString folder_;
};

} // namespace

TEST_F(LangEditFormTest, ListsReferencesByFileAndEveryOtherLanguageAsTarget)
{
    // Names the loader would not open are no references.
    for (const char* name : {"Vro7.lng", "VroZZ.lng", "vro0a.lng"})
        QFile(File(7)).copy(folder_ + QLatin1Char('/') + QLatin1String(name));
    auto form = Open();
    QComboBox* references = Combo(*form, "sComboBox1");
    ASSERT_EQ(references->count(), 2);
    EXPECT_EQ(references->itemText(0), QStringLiteral("German"));
    EXPECT_EQ(references->itemText(1), QStringLiteral("Polish"));
    EXPECT_EQ(references->currentIndex(), 0);
    EXPECT_EQ(Combo(*form, "sComboBox3")->count(), 3);
    QComboBox* targets = Combo(*form, "sComboBox2");
    EXPECT_EQ(targets->count(), 41);
    EXPECT_EQ(targets->findText(QStringLiteral("German")), -1);
    EXPECT_EQ(targets->findText(QStringLiteral("English")), -1);
    EXPECT_GE(targets->findText(QStringLiteral("Polish")), 0);
    EXPECT_EQ(TLangEditForm::ShortText(LongText), QStringLiteral("Dies ist ein sehr langer Text mit einem Zeilenumbruchder weit üb"));
    EXPECT_EQ(Combo(*form, "sComboBox3")->itemText(2), TLangEditForm::ShortText(LongText));
}

// The translator edits a line of an existing target; OK saves the file, and the program reading it then
// has the edited text.
TEST_F(LangEditFormTest, EditedTargetIsSavedOnOk)
{
    auto form = Open();
    Choose(*form, "sComboBox2", QStringLiteral("Polish"));
    EXPECT_FALSE(Combo(*form, "sComboBox2")->isEnabled());
    Choose(*form, "sComboBox3", TLangEditForm::ShortText(QStringLiteral("Datei")));
    EXPECT_EQ(Memo(*form, "sMemo2")->toPlainText(), QStringLiteral("Datei"));
    EXPECT_EQ(Memo(*form, "sMemo1")->toPlainText(), QStringLiteral("Plik"));
    // An untranslated line starts from the reference text.
    form->sBitBtn4Click();
    EXPECT_EQ(Memo(*form, "sMemo1")->toPlainText(), QStringLiteral("Öffnen"));
    Memo(*form, "sMemo1")->setPlainText(QStringLiteral("Otwórz\nplik"));
    form->findChild<QPushButton*>(QStringLiteral("sBitBtn1"))->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(form->Saved());

    TLanguageStringDB saved;
    ASSERT_TRUE(saved.LoadFromFile(File(0x15)));
    saved.SetActive(true);
    EXPECT_EQ(saved.PrimaryLanguageID(), 0x15);
    EXPECT_EQ(saved.Credits(), QStringLiteral("Ola"));
    EXPECT_EQ(saved.Translate(QStringLiteral("Datei")), QStringLiteral("Plik"));
    EXPECT_EQ(saved.Translate(QStringLiteral("Öffnen")), QStringLiteral("Otwórz\r\nplik"));
    EXPECT_GT(saved.Created(), 40000.0);
    EXPECT_GE(saved.Changed(), saved.Created());
}

TEST_F(LangEditFormTest, NewTargetIsMadeFromTheReferenceOnlyAfterYes)
{
    auto form = Open();
    AnswerNextMessageBox(QMessageBox::No);
    Choose(*form, "sComboBox2", QStringLiteral("Czech"));
    EXPECT_FALSE(QFile::exists(File(5)));
    EXPECT_TRUE(Combo(*form, "sComboBox2")->isEnabled());
    EXPECT_FALSE(form->TargetDB().Active());

    QString question;
    AnswerNextMessageBox(QMessageBox::Yes, &question);
    Choose(*form, "sComboBox2", QStringLiteral("Czech"));
    EXPECT_EQ(question, QStringLiteral("Czech does not exist!\nCreate it from the reference language?"));
    ASSERT_TRUE(QFile::exists(File(5)));
    TLanguageStringDB made;
    ASSERT_TRUE(made.LoadFromFile(File(5)));
    EXPECT_EQ(made.PrimaryLanguageID(), 5);
    EXPECT_EQ(made.Count(), 3);
    made.SetActive(true);
    EXPECT_EQ(made.Translate(QStringLiteral("Öffnen")), QStringLiteral("Öffnen"));
    EXPECT_FALSE(Combo(*form, "sComboBox2")->isEnabled());
}

TEST_F(LangEditFormTest, LineButtonsStopAtTheEndsAndSearchLooksInTheTarget)
{
    auto form = Open();
    Choose(*form, "sComboBox2", QStringLiteral("Polish"));
    QComboBox* lines = Combo(*form, "sComboBox3");
    // No line is chosen at first; the next-line button takes the first.
    EXPECT_EQ(lines->currentIndex(), -1);
    form->sBitBtn4Click();
    EXPECT_EQ(lines->currentIndex(), 0);
    EXPECT_EQ(Memo(*form, "sMemo1")->toPlainText(), QStringLiteral("Plik"));
    form->sBitBtn3Click();
    EXPECT_EQ(lines->currentIndex(), 0);
    lines->setCurrentIndex(2);
    form->sBitBtn4Click();
    EXPECT_EQ(lines->currentIndex(), 2);

    form->Search(QStringLiteral("PLIK"));
    EXPECT_EQ(lines->currentIndex(), 0);
    // A text of the reference alone is not found.
    lines->setCurrentIndex(2);
    form->Search(QStringLiteral("Öffnen"));
    EXPECT_EQ(lines->currentIndex(), 2);
}

TEST_F(LangEditFormTest, SpreadsheetExportAndImportOfTheTarget)
{
    auto form = Open();
    Choose(*form, "sComboBox2", QStringLiteral("Polish"));
    const QString csv = QString::fromStdString((dir_ / "polish.csv").string());
    ASSERT_TRUE(form->ExportTarget(csv));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
                    .contains(QStringLiteral("Plik")));

    TLanguageStringDB other;
    other.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Öffnen")), QStringLiteral("Otwórz")});
    const QString imported = QString::fromStdString((dir_ / "import.csv").string());
    ASSERT_TRUE(other.ExportText(imported));
    form->ImportTarget(imported);
    form->TargetDB().SetActive(true);
    EXPECT_EQ(form->TargetDB().Translate(QStringLiteral("Öffnen")), QStringLiteral("Otwórz"));
    EXPECT_EQ(form->TargetDB().Translate(QStringLiteral("Datei")), QStringLiteral("Plik"));
}

// A save that fails is said so and keeps the window open with the edits: nothing asks for a new start.
TEST_F(LangEditFormTest, FailedSaveKeepsTheWindowOpen)
{
    auto form = Open();
    Choose(*form, "sComboBox2", QStringLiteral("Polish"));
    Choose(*form, "sComboBox3", QStringLiteral("Datei"));
    Memo(*form, "sMemo1")->setPlainText(QStringLiteral("Plik!"));
    // The folder gives way to a file of its name: nothing can be written there.
    ASSERT_TRUE(QDir(folder_).removeRecursively());
    testsupport::WriteFileBytes(dir_ / "Languages", {'x'});
    QString error;
    AnswerNextMessageBox(QMessageBox::Ok, &error);
    form->show();
    form->findChild<QPushButton*>(QStringLiteral("sBitBtn1"))->click();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(form->Saved());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->TargetDB().GetText(TLanguageStringDB::TextID(QStringLiteral("Datei"))), QStringLiteral("Plik!"));
}

TEST_F(LangEditFormTest, OkWithoutATargetSavesNothing)
{
    auto form = Open();
    form->findChild<QPushButton*>(QStringLiteral("sBitBtn1"))->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_FALSE(form->Saved());
}
