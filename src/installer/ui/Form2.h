#pragma once

// The options dialog: one check box per optional setup step.

#include "installer/DataModule1.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

class TForm2 : public QDialog {
public:
    explicit TForm2(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;

    // A box per option ("Checkbox1", ...), 18 pixels apart from top 30; the dialog grows with them and
    // scrolls them once it would be taller than the screen.
    void SetOptions(const std::vector<TInstallOption>& options, const QString& caption, const QString& heading);
    // The ticks into the options (by the boxes' record index); the boxes go.
    void TakeTicks(std::vector<TInstallOption>& options);
    std::vector<QCheckBox*> CheckBoxes() const { return boxes_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QScrollArea* scroll_ = nullptr;
    QWidget* boxPanel_ = nullptr;
    std::vector<QCheckBox*> boxes_;
};
