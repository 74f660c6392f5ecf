#pragma once

#include "repair/PatchTables.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

// The "Stream Patch" dialog: programme number, PID remaps and teletext page numbers as text, read back
// and checked by TPatchTables.
class TPatchForm : public QDialog {
public:
    explicit TPatchForm(QWidget* parent = nullptr);

    void SetPatchFormTexts(const TPatchFormTexts& Texts);
    // Shows the values modally; true with the edited values when OK was pressed.
    bool Edit(TPatchFormValues& Values);

    QTableWidget* ValueListEditor1 = nullptr;
    QTableWidget* ValueListEditor2 = nullptr;

private:
    // A new value the tables do not take goes back to the row's key.
    void ValueListEditor1Validate(QTableWidgetItem* Item);

    QTabWidget* tabs_ = nullptr;
    QWidget* sTabSheet2 = nullptr;
    QWidget* sTabSheet3 = nullptr;
    QWidget* sTabSheet4 = nullptr;
    QLabel* sLabelFX1 = nullptr;
    QLabel* sLabelFX2 = nullptr;
    QLabel* sLabel1 = nullptr;
    QLabel* sEdit1Label = nullptr;
    QLabel* sEdit2Label = nullptr;
    QLineEdit* sEdit1 = nullptr;
    QLineEdit* sEdit2 = nullptr;
    QPushButton* cancel_ = nullptr;
};
