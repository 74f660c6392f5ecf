#pragma once

#include <QDialog>

class QPlainTextEdit;

// A modal viewer of any log text with OK and a small save button.
class TLogForm : public QDialog {
public:
    explicit TLogForm(QWidget* parent = nullptr);

    void SetText(const QString& Text);
    // A text file into the memo: UTF-16 or UTF-8 by its byte-order mark, UTF-8 without one (the run's logs
    // are UTF-16 with a mark). False, with the memo left alone, when the file cannot be read.
    bool LoadFromFile(const QString& FileName);
    QString Text() const;
    // Saves the memo's lines in Windows-1252, each followed by CR LF; false when the file cannot be written.
    bool SaveLines(const QString& FileName) const;
    // The save button: asks for a file ("LogFile.txt" proposed) and saves there.
    void sBitBtn2Click();

private:
    QPlainTextEdit* memo_;
};
