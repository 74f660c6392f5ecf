#pragma once

#include "repair/BatchRunner.h"

#include <QWidget>

#include <functional>

class QCloseEvent;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

// The batch window "Batch Processing": the jobs of a TBatchRunner in a grid, the gauge of jobs done,
// Start, Close, the end action and Delete. It shows the runner's rows; the runner does the work.
class TBatchForm : public QWidget {
public:
    explicit TBatchForm(TBatchRunner& Runner, QWidget* parent = nullptr);

    // The start flag and the reload flag that the main window's batch timer reads.
    bool StartRequested() const { return start_; }
    bool ReloadRequested() const { return reload_; }
    void ClearReload() { reload_ = false; }
    // The delete question; true when the person agreed.
    std::function<bool(TBatchForm& Sender)> OnConfirmDelete;
    // The window is being closed (by its close button, Delete or the window manager).
    std::function<void(TBatchForm& Sender)> OnFormClose;

    void ShowRows();
    void ShowRow(int Row);
    void ShowProgress(int Done, int Count);
    void ShowFinished(const QString& Text);

    void sBitBtn1Click();
    void zymButton1Click();
    void Deleteentry1Click();

    QTableWidget* zymStringGrid1 = nullptr;
    QProgressBar* sGauge1 = nullptr;
    QLabel* sLabelFX1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
    QComboBox* sComboBox1 = nullptr;
    QPushButton* zymButton1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TBatchRunner& runner_;
    bool start_ = false;
    bool reload_ = false;
};
