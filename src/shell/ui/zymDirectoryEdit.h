#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

// An edit box with a browse button for choosing a folder. With typing switched off (SetReadOnly) a folder
// can only be chosen through the button or dropped onto the edit.
class TzymDirectoryEdit : public QWidget {
public:
    // The first option shows the dialog's create-folder button.
    enum TDialogOption { doCreateFolderButton = 1, doShowPath = 2, doValidatePath = 4 };
    enum TObjectType { otFolders = 1, otNonFolders = 2, otHidden = 4 };

    explicit TzymDirectoryEdit(QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& text);
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);

    bool AcceptFiles() const { return acceptFiles_; }
    void SetAcceptFiles(bool on);
    QString InitialDir() const { return initialDir_; }
    void SetInitialDir(const QString& folder) { initialDir_ = folder; }
    int DialogOptions() const { return dialogOptions_; }
    void SetDialogOptions(int options) { dialogOptions_ = options; }
    QString DialogText() const { return dialogText_; }
    void SetDialogText(const QString& text) { dialogText_ = text; }
    bool MultipleDirs() const { return multipleDirs_; }
    void SetMultipleDirs(bool on) { multipleDirs_ = on; }
    bool NoChangeDir() const { return noChangeDir_; }
    void SetNoChangeDir(bool on) { noChangeDir_ = on; }
    QString Root() const { return root_; }
    void SetRoot(const QString& root) { root_ = root; }
    int ObjectTypes() const { return objectTypes_; }
    void SetObjectTypes(int types) { objectTypes_ = types; }

    // Sender, the candidate folder (may be changed), Action (false cancels the dialog).
    std::function<void(TzymDirectoryEdit*, QString&, bool&)> OnBeforeDialog;
    // Sender, the resulting text, Action (true when a folder was chosen).
    std::function<void(TzymDirectoryEdit*, QString&, bool&)> OnAfterDialog;

    // The browse button: offers the folder dialog on the text (or InitialDir) and takes a chosen folder.
    void ButtonClick();
    // A chosen or dropped name: its folder when it is a file; appended after ";" with MultipleDirs.
    void ReceptFileDir(const QString& name);
    QString GetLongName() const;
    QString GetShortName() const;

    QLineEdit* Edit() const { return edit_; }
    QToolButton* Button() const { return button_; }

protected:
    // Shows the folder dialog opened on startFolder (empty: none); true with chosen set when OK was pressed.
    virtual bool ExecuteFolderDialog(const QString& startFolder, QString& chosen);
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QLineEdit* edit_;
    QToolButton* button_;
    bool acceptFiles_ = false;
    QString initialDir_;
    int dialogOptions_ = doCreateFolderButton | doShowPath | doValidatePath;
    QString dialogText_;
    bool multipleDirs_ = false;
    bool noChangeDir_ = false;
    QString root_ = QStringLiteral("rfDesktop");
    int objectTypes_ = otFolders | otHidden;
};
