#pragma once

#include <QString>

class TQvBandwidthPlot;

// The parts of the progress window that the write pass of a fix or check run fills: the cancel button,
// the bitrate panel with its bandwidth plot, and the time position. A host whose progress display has
// them hands this out while the display is open.
class TProgressPanel {
public:
    virtual ~TProgressPanel() = default;
    virtual void ShowCancelButton(bool Show) = 0;
    virtual void ShowBitratePanel(bool Show) = 0;
    virtual void SetPtsText(const QString& Text) = 0;
    virtual TQvBandwidthPlot& BandwidthPlot() = 0;
    // After the engine changed the plot (cleared it, closed a sample period): plot and caption are drawn again.
    virtual void BandwidthChanged() = 0;
};
