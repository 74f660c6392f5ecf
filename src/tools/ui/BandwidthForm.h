#pragma once

#include <QDialog>

class QPushButton;
class TQvBandwidthDiagram;
class TRecordingState;

// The window of the bandwidth diagram: the diagram above an OK button that stays disabled while the
// measurement runs; closing is refused meanwhile. The diagram's menu prints it.
class TBandwidthForm : public QDialog {
public:
    explicit TBandwidthForm(QWidget* parent = nullptr);

    TQvBandwidthDiagram& Diagram() { return *diagram_; }
    bool Running() const { return running_; }
    void SetRunning(bool Value);
    QPushButton& OkButton() { return *ok_; }

    // Scans FileName and, when its streams and clocks allow it, shows the window and draws the video
    // bitrate second by second. False when the measurement could not start (the reason was shown).
    bool Measure(TRecordingState& State, const QString& FileName);
    // Landscape, the print dialog, then the diagram.
    void Print();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    TQvBandwidthDiagram* diagram_;
    QPushButton* ok_;
    bool running_ = false;
};
