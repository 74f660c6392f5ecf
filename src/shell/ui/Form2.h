#pragma once

#include "shell/ProgressPanel.h"

#include <QFrame>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class TQvBandwidthMeter;
class TzymButton;

// The floating progress window: a title, a percentage gauge and, for the runs that offer them, a cancel
// button and the bitrate display with the time position and the cut area being written. It lies over the
// main window's client area as a child of it; the main window creates it when a progress display opens
// while its own progress box is hidden, and frees it when the display ends.
class TForm2 : public QFrame, public TProgressPanel {
public:
    explicit TForm2(QWidget* parent = nullptr);

    static constexpr int DesignWidth = 402;
    static constexpr int BitratePanelHeight = 95;

    QString Caption() const;
    void SetCaption(const QString& Text);
    QString Title() const;
    void SetTitle(const QString& Text);          // sLabel1, repainted at once
    int GaugeValue() const;
    void SetGaugeValue(int Percent);             // repainted at once
    void SetCancelText(const QString& Text);

    // Height: (95 with the bitrate panel) + (120 with the button, 100 without).
    void ShowCancelButton(bool Show) override;
    // With the panel: height 223, the gauge below it and the time position shown; without: height 100.
    void ShowBitratePanel(bool Show) override;
    bool CancelButtonShown() const;
    bool BitratePanelShown() const;
    void SetPtsText(const QString& Text) override;
    TQvBandwidthPlot& BandwidthPlot() override;
    void BandwidthChanged() override;
    void SetCuttingAreaText(const QString& Text); // shows the label; an empty text hides it

    TQvBandwidthMeter& QvBandwidthMeter1() { return *meter_; }

    // Set by the cancel button; cleared by every show. OnCancel tells the owner.
    bool CancelRequested() const { return cancelRequested_; }
    void SetCancelRequested(bool Value) { cancelRequested_ = Value; }
    std::function<void(TForm2& Sender)> OnCancel;

    // The write pass's counts of warnings and errors, and their values at the last closed sample period.
    int64_t WarningCount = 0;
    int64_t ErrorCount = 0;
    int64_t LastWarningCount = 0;
    int64_t LastErrorCount = 0;
    int64_t LastSampleTime = 0;  // video PTS (90 kHz) of the last closed sample period
    void ClearCounts();
    // Growth since the last closed period; closing makes the current counts the last ones.
    int64_t WarningGrowth() const { return WarningCount - LastWarningCount; }
    int64_t ErrorGrowth() const { return ErrorCount - LastErrorCount; }
    void CloseSamplePeriod(int64_t VideoPts);

    // Centres the window in the client area of its parent.
    void CentreInParent();

    void sBitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Relayout();

    QLabel* caption_;
    QLabel* title_;
    QProgressBar* gauge_;
    TzymButton* cancel_;
    QFrame* panel_;
    TQvBandwidthMeter* meter_;
    QLabel* pts_;
    QLabel* cuttingArea_;
    bool cancelRequested_ = false;
};
