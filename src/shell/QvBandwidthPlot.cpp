#include "shell/QvBandwidthPlot.h"

#include "shell/PixelRounding.h"

#include <algorithm>
#include <cmath>

namespace {

// Lime, navy, sky blue, blue, navy, yellow, gray, then black.
constexpr std::array<uint32_t, 7> FirstLineColors = {0x00FF00, 0x000080, 0xA6CAF0, 0x0000FF,
                                                     0x000080, 0xFFFF00, 0x808080};

} // namespace

TQvBandwidthPlot::TQvBandwidthPlot()
{
    for (int i = 0; i < LineCount; ++i)
        lines_[size_t(i)] = std::make_unique<TQvLine>(this, i < int(FirstLineColors.size()) ? FirstLineColors[size_t(i)] : 0);
}

void TQvBandwidthPlot::SetValueCount(int count)
{
    valueCount_ = std::clamp(count, 1, TQvLine::MaxSamples);
}

TQvLine* TQvBandwidthPlot::GetLine(int index)
{
    return index >= 0 && index < LineCount ? lines_[size_t(index)].get() : nullptr;
}

const TQvLine* TQvBandwidthPlot::GetLine(int index) const
{
    return index >= 0 && index < LineCount ? lines_[size_t(index)].get() : nullptr;
}

void TQvBandwidthPlot::AdvanceSamples()
{
    for (auto& line : lines_)
        line->CloseSamplePeriod(valueCount_, direction_);
}

void TQvBandwidthPlot::ClearLines()
{
    for (auto& line : lines_)
        line->Clear();
}

int TQvBandwidthPlot::PlotHeight(int bitmapHeight) const
{
    return std::max(bitmapHeight - spacingBottom_ - spacingTop_, 0);
}

int TQvBandwidthPlot::SampleY(int32_t sample, int bitmapHeight) const
{
    const int h = PlotHeight(bitmapHeight);
    const int baseline = spacingTop_ + h;
    const int64_t top = std::max<int64_t>(valueMax_, valueMin_);
    const double range = double(std::max<int64_t>(top - valueMin_, 1));
    const double scale = h / range;
    // Counted from ValueMin, so that a scale not starting at 0 still ends at the top line.
    const double u = double(std::clamp<int64_t>(sample, valueMin_, top) - valueMin_);
    if (displayType_ != TBWMDisplayType::bdtLinear && u > 0.001 && h > 1)
        return baseline - RoundEven(h * std::log(std::max(u * scale, 1.0)) / std::log(double(h)));
    return baseline - RoundEven(u * scale);
}

int TQvBandwidthPlot::SampleX0(int index, int width) const
{
    return RoundEven(double(width) / valueCount_ * index);
}
