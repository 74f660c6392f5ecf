#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The file merger's progress: what is merged, how far the current file and the whole run are, and the
// button that stops the run.
class TMergeProgressForm : public QDialog {
public:
    explicit TMergeProgressForm(QWidget* Parent = nullptr);

    bool Abort = false;

    void SetTexts(const QString& Caption, const QString& AbortText);
    void ShowState(const QString& Text, int FilePercent, int TotalPercent);

    QLabel* TextLabel() const { return sLabel1; }
    QProgressBar* FileGauge() const { return sGauge2; }
    QProgressBar* TotalGauge() const { return sGauge1; }
    QPushButton* AbortButton() const { return sBitBtn1; }

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QLabel* sLabel1 = nullptr;
    QProgressBar* sGauge2 = nullptr;
    QProgressBar* sGauge1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;
};
