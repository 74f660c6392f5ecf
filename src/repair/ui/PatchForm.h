#pragma once

#include "repair/PatchTables.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;

// The "Stream Patch" dialog: programme number, PID remaps and teletext page numbers as text, read back
// and checked by TPatchTables.
class TPatchForm : public QDialog {
public:
    explicit TPatchForm(QWidget* parent = nullptr);

    // Shows the values modally; true with the edited values when OK was pressed.
    bool Edit(TPatchFormValues& Values);

    QTableWidget* ValueListEditor1 = nullptr;
    QTableWidget* ValueListEditor2 = nullptr;

private:
    QTabWidget* tabs_ = nullptr;
    QWidget* sTabSheet4 = nullptr;
    QLineEdit* sEdit1 = nullptr;
    QLineEdit* sEdit2 = nullptr;
};
