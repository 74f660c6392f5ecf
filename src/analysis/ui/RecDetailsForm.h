#pragma once

#include <QDialog>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;

// The recording details dialog: channel, date (shown only), start and end, title and description of one
// programme. Its owner fills it, shows it and takes the values back.
class TRecDetailsForm : public QDialog {
public:
    explicit TRecDetailsForm(QWidget* parent = nullptr);

    QLineEdit* SenderEdit = nullptr;
    QDateEdit* sDateEdit1 = nullptr;
    QTimeEdit* sTimePicker1 = nullptr;
    QTimeEdit* sTimePicker2 = nullptr;
    QLineEdit* SendungEdit = nullptr;
    QLabel* sLabel1 = nullptr;
    QPlainTextEdit* sMemo1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
};
