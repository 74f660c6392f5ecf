#pragma once

#include "shell/LanguageStringDB.h"

#include <QDialog>

#include <array>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

// The translators' window: the texts of a reference language file beside those of a target language
// file, line by line; the target texts are edited, searched, exchanged with a spreadsheet as text, and
// saved as the target's language file on OK. A target without a file is made from the reference.
class TLangEditForm : public QDialog {
public:
    explicit TLangEditForm(QWidget* parent = nullptr);

    // The opening steps, in this order, before the window is shown.
    void SetEnglish(bool English) { english_ = English; }
    void SetLanguageFolder(const QString& Folder) { languageFolder_ = Folder; }
    void ScanLanguageFiles();
    void FillReferenceList();
    void FillTargetList();
    // Ldb: the program's database, for the German captions' translations.
    void SetCaptions(TLanguageStringDB* Ldb);

    // True once the target was saved by OK: the program is to start again to show it.
    bool Saved() const { return saved_; }
    // Saves the target as its language file; false (the target's Failure set) when there is nothing to
    // save or the file could not be written.
    bool SaveTarget();
    // OK: saves the target; an error is shown and the window stays open with the edits.
    void accept() override;

    // Handlers.
    void sComboBox1Change();  // reference chosen
    void sComboBox3Change();  // text line chosen
    void sComboBox2Change();  // target chosen
    void sMemo1Change();      // target text edited
    void sBitBtn3Click();     // previous line
    void sBitBtn4Click();     // next line
    void sBitBtn5Click();     // search
    void sBitBtn6Click();     // export
    void sBitBtn7Click();     // import
    // What the search, export and import buttons do once their dialogs are answered.
    void Search(const QString& Text);
    bool ExportTarget(const QString& FileName);
    void ImportTarget(const QString& FileName);

    // The text shown in the line list for a text: without control characters, at most Limit characters.
    static QString ShortText(const QString& Text, int Limit = 64);

    TLanguageStringDB& ReferenceDB() { return reference_; }
    TLanguageStringDB& TargetDB() { return target_; }
    int TargetID() const { return targetId_; }
    bool Available(int ID) const { return ID >= 0 && ID < 256 && available_[static_cast<size_t>(ID)]; }

private:
    QString FileOf(int ID) const;
    void ShowInMemo(QPlainTextEdit* Memo, const QString& Text);
    void ShowError(const QString& Text);

    QString languageFolder_;
    std::array<bool, 256> available_{};
    int referenceId_ = 0;
    int targetId_ = 0;
    qint64 currentId_ = 0;
    bool english_ = false;
    bool saved_ = false;
    TLanguageStringDB* ldb_ = nullptr;
    TLanguageStringDB reference_;
    TLanguageStringDB target_;

    QComboBox* sComboBox1 = nullptr;  // reference language
    QComboBox* sComboBox2 = nullptr;  // target language
    QComboBox* sComboBox3 = nullptr;  // text line
    QPlainTextEdit* sMemo1 = nullptr; // target text
    QPlainTextEdit* sMemo2 = nullptr; // reference text
    QPlainTextEdit* sMemo3 = nullptr; // the target's credits, not shown
};
