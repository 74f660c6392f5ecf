#pragma once

#include "shell/EngineHost.h"

#include <QMessageBox>

// The kinds of the program's message dialog.
enum class TMessageKind {
    Error,         // an error with OK
    Warning,       // a notice with OK
    Information,   // a notice of success with OK
    Question,      // a warning question with Yes and No, No being the default
    Confirmation,  // a question with Yes and No, Yes being the default
};

// The program's own message dialog with its own icon, centred on its parent, in the program's style.
class TStyledMessageBox : public QMessageBox {
public:
    TStyledMessageBox(const QString& Text, TMessageKind Kind, QWidget* parent = nullptr);

    // Shows the dialog modally; OK, Yes or No, and the cancel result when it is closed otherwise.
    TModalResult Execute();
    static TModalResult Show(QWidget* parent, const QString& Text, TMessageKind Kind);
    // An error with OK, or a warning question with Yes and No (No the default).
    static TModalResult StyledMessageDlg(QWidget* parent, const QString& Text, bool IsError);

protected:
    // Keeps the box as wide as its title (TDialogLook::FitTitle) whenever it fixes its size.
    bool event(QEvent* event) override;
};
