#pragma once

#include "shell/QvLine.h"

#include <array>
#include <cstdint>
#include <memory>

enum class TBWMDisplayType { bdtLinear, bdtLog2, bdtLog10 };

// The model of the bandwidth meter: 16 lines of samples and the scale that places a sample in the plot.
// The meter widget draws it; a run feeds it through GetLine and AdvanceSamples.
class TQvBandwidthPlot {
public:
    static constexpr int LineCount = 16;

    TQvBandwidthPlot();

    int ValueMin() const { return valueMin_; }
    void SetValueMin(int value) { valueMin_ = value; }
    int ValueMax() const { return valueMax_; }
    void SetValueMax(int value) { valueMax_ = value; }
    int ValueCount() const { return valueCount_; }
    // Kept within 1 .. 1024, the length of a sample row.
    void SetValueCount(int count);
    int Spacing_Top() const { return spacingTop_; }
    void SetSpacing_Top(int pixels) { spacingTop_ = pixels; }
    int Spacing_Bottom() const { return spacingBottom_; }
    void SetSpacing_Bottom(int pixels) { spacingBottom_ = pixels; }
    TBWMDirection Direction() const { return direction_; }
    void SetDirection(TBWMDirection direction) { direction_ = direction; }
    TBWMDisplayType DisplayType() const { return displayType_; }
    void SetDisplayType(TBWMDisplayType type) { displayType_ = type; }

    // Line 0 .. 15; nullptr for any other index.
    TQvLine* GetLine(int index);
    const TQvLine* GetLine(int index) const;

    // Closes the sample period of every line.
    void AdvanceSamples();
    // Every line back to its state after creation, colours kept.
    void ClearLines();

    // Plot height H of a bitmap of bitmapHeight rows (never negative) and its baseline Spacing_Top + H.
    int PlotHeight(int bitmapHeight) const;
    int Baseline(int bitmapHeight) const { return spacingTop_ + PlotHeight(bitmapHeight); }
    // Row of a sample value: clamped into [ValueMin, ValueMax] and scaled linearly or logarithmically over H.
    // A range of 0 and a plot too low for a logarithm are drawn, not divided by.
    int SampleY(int32_t sample, int bitmapHeight) const;
    // Left column x0 of sample i in a bitmap of width pixels; the sample's point is at x0 + 2.
    int SampleX0(int index, int width) const;

private:
    int valueMin_ = 0;
    int valueMax_ = 20'000;
    int valueCount_ = 100;
    int spacingTop_ = 10;
    int spacingBottom_ = 10;
    TBWMDirection direction_ = TBWMDirection::bdRightToLeft;
    TBWMDisplayType displayType_ = TBWMDisplayType::bdtLinear;
    std::array<std::unique_ptr<TQvLine>, LineCount> lines_;
};
