#pragma once

#include "shell/QvBandwidthPlot.h"

#include <QColor>
#include <QImage>
#include <QWidget>

// Plots up to 16 data rates over time from the lines of its plot, linearly or on a logarithmic scale,
// optionally anti-aliased. It draws into a work bitmap of its own size only after a sample period was closed
// and copies that to the screen.
class TQvBandwidthMeter : public QWidget {
public:
    explicit TQvBandwidthMeter(QWidget* parent = nullptr);

    bool AntiAliased() const { return antiAliased_; }
    void SetAntiAliased(bool on) { antiAliased_ = on; }
    int ValueMin() const { return plot_.ValueMin(); }
    void SetValueMin(int value) { plot_.SetValueMin(value); }
    int ValueMax() const { return plot_.ValueMax(); }
    void SetValueMax(int value) { plot_.SetValueMax(value); }
    int ValueCount() const { return plot_.ValueCount(); }
    // Kept within 1 .. 1024; a change redraws.
    void SetValueCount(int count);
    QImage Background() const { return background_; }
    // Copied; drawn stretched behind the lines when not empty.
    void SetBackground(const QImage& picture);
    int Spacing_Top() const { return plot_.Spacing_Top(); }
    void SetSpacing_Top(int pixels) { plot_.SetSpacing_Top(pixels); }
    int Spacing_Bottom() const { return plot_.Spacing_Bottom(); }
    void SetSpacing_Bottom(int pixels) { plot_.SetSpacing_Bottom(pixels); }
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    TBWMDirection Direction() const { return plot_.Direction(); }
    void SetDirection(TBWMDirection direction) { plot_.SetDirection(direction); }
    TBWMDisplayType DisplayType() const { return plot_.DisplayType(); }
    void SetDisplayType(TBWMDisplayType type) { plot_.SetDisplayType(type); }

    // Line 0 .. 15, nullptr otherwise.
    TQvLine* GetLine(int index) { return plot_.GetLine(index); }
    // Closes the sample period of every line and repaints.
    void AdvanceSamples();
    // Every line invisible and zero; redraws.
    void ClearLines();
    // Redraws after the plot was changed through Plot().
    void PlotChanged();
    TQvBandwidthPlot& Plot() { return plot_; }

    // The work bitmap as the next paint shows it.
    QImage RenderPlot();
    // Wu's anti-aliased segment, blended into the 32-bit image; exactly horizontal or vertical segments are
    // drawn plainly. Pixel pairs that would leave the image are skipped.
    static void DrawAntiAliasedSegment(QImage& image, QPoint from, QPoint to, QRgb color);

    QSize sizeHint() const override { return {389, 93}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void RedrawBackground();
    void RedrawPlot();
    void DrawLine(QPainter* painter, const TQvLine& line);

    TQvBandwidthPlot plot_;
    bool antiAliased_ = false;
    QColor color_{Qt::white};
    QImage background_;
    QImage backgroundBitmap_;
    QImage work_;
    bool redraw_ = true;
};
