#include "shell/QvBandwidthPlot.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(QvBandwidthPlot, StartsAsCreated)
{
    TQvBandwidthPlot plot;
    EXPECT_EQ(plot.ValueMin(), 0);
    EXPECT_EQ(plot.ValueMax(), 20000);
    EXPECT_EQ(plot.ValueCount(), 100);
    EXPECT_EQ(plot.Direction(), TBWMDirection::bdRightToLeft);
    EXPECT_EQ(plot.DisplayType(), TBWMDisplayType::bdtLinear);
    const uint32_t colors[] = {0x00FF00, 0x000080, 0xA6CAF0, 0x0000FF, 0x000080, 0xFFFF00, 0x808080, 0};
    for (int i = 0; i < TQvBandwidthPlot::LineCount; ++i) {
        EXPECT_EQ(plot.GetLine(i)->Color(), colors[std::min(i, 7)]) << i;
        EXPECT_FALSE(plot.GetLine(i)->Visible());
        EXPECT_EQ(plot.GetLine(i)->Meter(), &plot);
    }
    EXPECT_EQ(plot.GetLine(16), nullptr);
    EXPECT_EQ(plot.GetLine(-1), nullptr);
}

TEST(QvBandwidthPlot, ClosedPeriodEntersAsNewestSample)
{
    TQvBandwidthPlot plot;
    TQvLine& line = *plot.GetLine(0);
    for (int64_t amount : {500'000, 700'000, 800'000})
        line.AddValue(amount);
    plot.AdvanceSamples();
    EXPECT_EQ(line.Value(), 2'000'000);
    EXPECT_EQ(line.Sample(99), 2'000'000);
    EXPECT_EQ(line.Sum(), 0);
    plot.AdvanceSamples();   // nothing added: the value repeats
    EXPECT_EQ(line.Sample(98), 2'000'000);
    EXPECT_EQ(line.Sample(99), 2'000'000);
    EXPECT_EQ(line.Sample(97), 0);
}

TEST(QvBandwidthPlot, LeftToRightEntersAtSampleZero)
{
    TQvBandwidthPlot plot;
    plot.SetDirection(TBWMDirection::bdLeftToRight);
    plot.SetValueCount(3);
    TQvLine& line = *plot.GetLine(2);
    for (int v : {1, 2, 3, 4}) {
        line.AddValue(v);
        plot.AdvanceSamples();
    }
    EXPECT_EQ(line.Sample(0), 4);
    EXPECT_EQ(line.Sample(1), 3);
    EXPECT_EQ(line.Sample(2), 2);
    EXPECT_EQ(line.Sample(3), 0);   // beyond ValueCount nothing moves
}

TEST(QvBandwidthPlot, SumsAreLimitedToTheLineMaximum)
{
    TQvBandwidthPlot plot;
    TQvLine& line = *plot.GetLine(0);
    line.AddValue(20'000'000);
    line.AddValue(5'000'000);
    plot.AdvanceSamples();
    EXPECT_EQ(line.Value(), 20'000'000);
    line.AddValue(-1234);
    plot.AdvanceSamples();
    EXPECT_EQ(line.Value(), -1234);
    // A negative sum beyond 32 bits is cut at the lowest value instead of wrapping round.
    line.AddValue(std::numeric_limits<int64_t>::min() / 2);
    plot.AdvanceSamples();
    EXPECT_EQ(line.Value(), std::numeric_limits<int32_t>::min());
}

TEST(QvBandwidthPlot, ValueCountStaysInsideTheSampleRow)
{
    TQvBandwidthPlot plot;
    for (int count : {0, -5, 1025, 1 << 30}) {
        plot.SetValueCount(count);
        EXPECT_GE(plot.ValueCount(), 1);
        EXPECT_LE(plot.ValueCount(), TQvLine::MaxSamples);
        for (auto direction : {TBWMDirection::bdLeftToRight, TBWMDirection::bdRightToLeft}) {
            plot.SetDirection(direction);
            plot.GetLine(0)->AddValue(7);
            plot.AdvanceSamples();   // ASan catches a write past the row
        }
    }
    plot.SetValueCount(1024);
    plot.SetDirection(TBWMDirection::bdRightToLeft);
    plot.GetLine(0)->AddValue(9);
    plot.AdvanceSamples();
    EXPECT_EQ(plot.GetLine(0)->Sample(1023), 9);
}

TEST(QvBandwidthPlot, ClearLinesBringsBackTheStartState)
{
    TQvBandwidthPlot plot;
    TQvLine& line = *plot.GetLine(5);
    line.SetVisible(true);
    line.SetErrorLine(true);
    line.SetColor(0xFF0000);
    line.AddValue(3);
    plot.AdvanceSamples();
    line.AddValue(4);
    plot.ClearLines();
    EXPECT_FALSE(line.Visible());
    EXPECT_EQ(line.Value(), 0);
    EXPECT_EQ(line.Sum(), 0);
    EXPECT_EQ(line.Sample(99), 0);
    plot.AdvanceSamples();   // the cleared count adds nothing
    EXPECT_EQ(line.Value(), 0);
}

// The progress window's meter: 93 rows, spacings 2 and 2, so H = 89, values up to 30,000,000.
TQvBandwidthPlot ProgressPlot(TBWMDisplayType type)
{
    TQvBandwidthPlot plot;
    plot.SetValueMax(30'000'000);
    plot.SetValueCount(60);
    plot.SetSpacing_Top(2);
    plot.SetSpacing_Bottom(2);
    plot.SetDisplayType(type);
    return plot;
}

TEST(QvBandwidthPlot, ScalePlacesSamplesBetweenTopLineAndBaseline)
{
    for (auto type : {TBWMDisplayType::bdtLinear, TBWMDisplayType::bdtLog2, TBWMDisplayType::bdtLog10}) {
        const TQvBandwidthPlot plot = ProgressPlot(type);
        EXPECT_EQ(plot.PlotHeight(93), 89);
        EXPECT_EQ(plot.Baseline(93), 91);
        EXPECT_EQ(plot.SampleY(30'000'000, 93), 2);
        EXPECT_EQ(plot.SampleY(40'000'000, 93), 2);   // clamped
        EXPECT_EQ(plot.SampleY(0, 93), 91);
        EXPECT_EQ(plot.SampleY(-5, 93), 91);
        if (type != TBWMDisplayType::bdtLinear) {
            EXPECT_EQ(plot.SampleY(30'000'000 / 89 - 1, 93), 91);   // below one pixel
        }
    }
    // Where the background's guide lines sit on the logarithmic scale.
    const TQvBandwidthPlot log = ProgressPlot(TBWMDisplayType::bdtLog10);
    EXPECT_EQ(log.SampleY(20'000'000, 93), 10);
    EXPECT_EQ(log.SampleY(2'000'000, 93), 56);
    // 44.5 pixels rounds to the even 44.
    EXPECT_EQ(ProgressPlot(TBWMDisplayType::bdtLinear).SampleY(15'000'000, 93), 47);
}

TEST(QvBandwidthPlot, NewestSampleOfSixtyAtTheRight)
{
    const TQvBandwidthPlot plot = ProgressPlot(TBWMDisplayType::bdtLog10);
    EXPECT_EQ(plot.SampleX0(59, 389) + 2, 385);   // round(389 / 60 * 59) + 2
    EXPECT_EQ(plot.SampleX0(0, 389), 0);
}

// Degenerate scales are drawn, never divided by: equal bounds, bounds the wrong way round, a plot of
// height 1 or none, the extremes of int.
TEST(QvBandwidthPlot, DegenerateScalesStayInsideThePlot)
{
    struct Case {
        int min, max, height;
        TBWMDisplayType type;
    };
    const Case cases[] = {
        {500, 500, 93, TBWMDisplayType::bdtLinear}, {500, 500, 93, TBWMDisplayType::bdtLog10},
        {900, 100, 93, TBWMDisplayType::bdtLinear}, {0, 30'000'000, 5, TBWMDisplayType::bdtLog10},
        {0, 30'000'000, 4, TBWMDisplayType::bdtLog2}, {0, 30'000'000, 0, TBWMDisplayType::bdtLog10},
        {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 93, TBWMDisplayType::bdtLinear},
    };
    for (const Case& c : cases) {
        TQvBandwidthPlot plot;
        plot.SetValueMin(c.min);
        plot.SetValueMax(c.max);
        plot.SetSpacing_Top(2);
        plot.SetSpacing_Bottom(2);
        plot.SetDisplayType(c.type);
        for (int32_t sample : {std::numeric_limits<int32_t>::min(), 0, 499, 500, 501, 30'000'000,
                               std::numeric_limits<int32_t>::max()}) {
            const int y = plot.SampleY(sample, c.height);
            EXPECT_GE(y, 2) << c.min << " " << c.max << " " << c.height << " " << sample;
            EXPECT_LE(y, plot.Baseline(c.height)) << c.min << " " << c.max << " " << c.height << " " << sample;
        }
    }
    // Height 1 on a logarithmic scale: the top value reaches the one row, nothing else does.
    TQvBandwidthPlot one = ProgressPlot(TBWMDisplayType::bdtLog10);
    EXPECT_EQ(one.SampleY(30'000'000, 5), 2);
    EXPECT_EQ(one.SampleY(1'000'000, 5), 3);
}

TEST(QvBandwidthPlot, ScaleNotStartingAtZeroEndsAtTheTopLine)
{
    TQvBandwidthPlot plot;
    plot.SetValueMin(10'000);
    plot.SetValueMax(20'000);
    EXPECT_EQ(plot.PlotHeight(120), 100);
    EXPECT_EQ(plot.SampleY(20'000, 120), 10);
    EXPECT_EQ(plot.SampleY(15'000, 120), 60);
    EXPECT_EQ(plot.SampleY(10'000, 120), 110);
}

} // namespace
