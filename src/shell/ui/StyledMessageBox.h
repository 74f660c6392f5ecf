#pragma once

#include "shell/EngineHost.h"

#include <QMessageBox>

// The program's own message dialog: an error box with OK, or a warning question with Yes and No where No
// is the default, in the program's colours (lime on blue) with its own icon, centred on its parent.
class TStyledMessageBox : public QMessageBox {
public:
    TStyledMessageBox(const QString& Text, bool IsError, QWidget* parent = nullptr);

    // Shows the dialog modally; OK, Yes or No, and the cancel result when it is closed otherwise.
    TModalResult Execute();
    static TModalResult StyledMessageDlg(QWidget* parent, const QString& Text, bool IsError);
};
