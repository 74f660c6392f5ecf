#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class TQvBandwidthPlot;

enum class TBWMDirection { bdLeftToRight, bdRightToLeft };

// One data rate of the bandwidth meter: amounts collected in the running sample period and the row of
// closed periods. Colours are 0xRRGGBB.
class TQvLine {
public:
    static constexpr int MaxSamples = 1024;
    static constexpr int32_t MaxValue = 20'000'000;

    explicit TQvLine(TQvBandwidthPlot* meter, uint32_t color) : meter_(meter), color_(color) {}

    TQvBandwidthPlot* Meter() const { return meter_; }
    uint32_t Color() const { return color_; }
    void SetColor(uint32_t color) { color_ = color; }
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    int32_t Value() const { return value_; }
    void SetValue(int32_t value) { value_ = value; }
    bool ErrorLine() const { return errorLine_; }
    void SetErrorLine(bool errorLine) { errorLine_ = errorLine; }

    // Cheap enough for every packet of a run.
    void AddValue(int64_t amount)
    {
        sum_ += amount;
        ++count_;
    }
    int64_t Sum() const { return sum_; }

    // Sample i of the row, 0 outside it.
    int32_t Sample(int index) const { return index >= 0 && index < MaxSamples ? samples_[size_t(index)] : 0; }

    // Makes the collected amounts the line's value (at most MaxValue) and moves it into the row of
    // valueCount samples, at its end or start by direction. A period without additions repeats the value.
    void CloseSamplePeriod(int valueCount, TBWMDirection direction);
    // Invisible, value, samples, sum and count 0.
    void Clear();

private:
    TQvBandwidthPlot* meter_;
    uint32_t color_;
    bool visible_ = false;
    int32_t value_ = 0;
    bool errorLine_ = false;
    int64_t sum_ = 0;
    int64_t count_ = 0;
    std::array<int32_t, MaxSamples> samples_{};
};
