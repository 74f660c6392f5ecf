#pragma once

#include <QDialog>
#include <QPoint>

#include <functional>
#include <memory>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QWidget;
class TFileMerger;
class TMergeProgressForm;
class TRecordingState;
class TToolTexts;

// "File Merger": the files to join, in the order they are joined (drag an entry to move it), the
// destination, and what happens after the merge. OK runs the checks and the merge and closes the window
// with Accepted when the destination was written; a refusal in the checks leaves it open.
class TFileMergerForm : public QDialog {
public:
    TFileMergerForm(TRecordingState& State, const TToolTexts& Texts, QWidget* Parent = nullptr);
    ~TFileMergerForm() override;

    TFileMerger& Merger() { return *merger_; }

    // Empties the window and its engine, sets the texts and the destination's folder.
    void InitDialog();
    // The window as a picker of files to open: no destination and no after-merge choice.
    void SetPickerMode();
    // 0 just merge, 1 open for check / fix, 2 autostart check / fix.
    int AfterMergeIndex() const;
    QString DestinationFileName() const;
    // Adds files as the Add button's dialog or a drop does, and enables OK when there are sources.
    void AddFiles(const QStringList& FileNames);

    // The Add button's dialog; the chosen names (empty when cancelled). Not set: the program's dialog.
    std::function<QStringList(TFileMergerForm& Sender, const QString& Folder)> OnChooseFiles;

    QListWidget* SourceList() const { return sListBox1; }
    QPushButton* AddButton() const { return sBitBtn3; }
    QPushButton* RemoveButton() const { return sBitBtn4; }
    QPushButton* OkButton() const { return sBitBtn1; }
    QPushButton* CancelButton() const { return sBitBtn2; }
    QLineEdit* DestinationEdit() const { return sFilenameEdit1; }
    QGroupBox* AfterMergeGroup() const { return sRadioGroup1; }

    void sBitBtn1Click();
    void sBitBtn3Click();
    void sBitBtn4Click();
    void MoveEntry(int From, int To);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    void FillList();
    void UpdateButtons();
    void SetControlsEnabled(bool Enabled);
    QString Text(const char* English, const char* German) const;

    std::unique_ptr<TFileMerger> merger_;
    std::unique_ptr<TMergeProgressForm> progress_;
    QLabel* sourceLabel_ = nullptr;
    QLabel* destinationLabel_ = nullptr;
    QListWidget* sListBox1 = nullptr;
    QPushButton* sBitBtn3 = nullptr;
    QPushButton* sBitBtn4 = nullptr;
    QLineEdit* sFilenameEdit1 = nullptr;
    QPushButton* browse_ = nullptr;
    QGroupBox* sRadioGroup1 = nullptr;
    QButtonGroup* choices_ = nullptr;
    QRadioButton* items_[3] = {};
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
    QWidget* bottomPanel_ = nullptr;
    bool filling_ = false;
    bool pickerMode_ = false;
};
