#pragma once

#include "tools/DriveTool.h"
#include "tools/ToolTexts.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

// "Disk Tool": the drives that can hold recordings, the chosen one's free space and file system, and a
// measurement of its unbuffered write and read speed.
class TDriveToolForm : public QDialog {
public:
    TDriveToolForm(const TToolTexts& Texts, QWidget* Parent = nullptr);
    ~TDriveToolForm() override;

    TDriveTool Tool;
    // The messages of a failed test; a message box by default.
    std::function<void(TDriveToolForm& Sender, const QString& Text)> OnMessage;

    // Lists Drives (the system's by default) and selects the first.
    void FillDriveList(const std::vector<TDriveEntry>& Drives);
    void FillDriveList();
    const QStringList& DriveRoots() const { return roots_; }
    void sComboBoxEx1Change();
    void sButton1Click();

    QComboBox* DriveCombo() const { return sComboBoxEx1; }
    QProgressBar* UsedBar() const { return sProgressBar1; }
    QLabel* FreeLabel() const { return sLabel1; }
    QLabel* FileSystemPanel() const { return sPanel1; }
    QLabel* ReadSpeedLabel() const { return sLabelFX1; }
    QLabel* WriteSpeedLabel() const { return sLabelFX2; }
    QPushButton* TestButton() const { return sButton1; }

    // True while a speed test runs; Escape and closing wait for it.
    bool Testing() const { return testing_; }
    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void SetTexts();
    void FitResultGroups();
    void ShowDriveSpace();
    QString SpeedText(double Speed, bool Buffered) const;
    QString Text(const char* English, const char* German) const;

    TToolTexts texts_;
    QStringList roots_;
    QString freePattern_;
    QString speedUnit_;
    QString testingText_;
    QComboBox* sComboBoxEx1 = nullptr;
    QGroupBox* sGroupBox4 = nullptr;
    QProgressBar* sProgressBar1 = nullptr;
    QLabel* sLabel1 = nullptr;
    QLabel* sPanel1 = nullptr;
    QGroupBox* sGroupBox3 = nullptr;
    QGroupBox* sGroupBox1 = nullptr;
    QLabel* sLabelFX1 = nullptr;
    QGroupBox* sGroupBox2 = nullptr;
    QLabel* sLabelFX2 = nullptr;
    QPushButton* sButton1 = nullptr;
    QLabel* sLabel2 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
    bool testing_ = false;
};
