#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

// "TS Packet Filtering": the found PIDs of a file as a check list ("Delete PIDs") and the box "Delete
// invalid packets"; OK gives the checked entries.
class TFilterForm : public QDialog {
public:
    explicit TFilterForm(QWidget* parent = nullptr);

    // The language switch the main window sets: German texts through Translate, else English.
    void SetGermanTexts(bool German, std::function<QString(const QString&)> Translate);
    void SetEntries(const QStringList& Entries);
    // Indexes of the checked entries, in list order.
    std::vector<int> CheckedIndexes() const;
    bool DeleteInvalidPackets() const;

    QListWidget* CheckListBox() const { return sCheckListBox1; }
    QCheckBox* InvalidBox() const { return sCheckBox1; }

    // Sets the texts of the language switch.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QListWidget* sCheckListBox1 = nullptr;
    QLabel* listLabel_ = nullptr;
    QCheckBox* sCheckBox1 = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool german_ = false;
    std::function<QString(const QString&)> translate_;
};
