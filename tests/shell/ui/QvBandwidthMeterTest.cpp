#include "shell/ui/QvBandwidthMeter.h"

#include "shell/ui/ProgressMeterBackground.h"
#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

QImage White(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

TEST(QvBandwidthMeter, WuSegmentBlendsThePixelPairAlongTheMajorAxis)
{
    QImage image = White(10, 10);
    // Slope 1/2 from (0,0) to (4,2): exact rows 0, 0.5, 1, 1.5, 2.
    TQvBandwidthMeter::DrawAntiAliasedSegment(image, {4, 2}, {0, 0}, qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(0, 1), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(127, 127, 127));   // 255 * 128 >> 8
    EXPECT_EQ(image.pixel(1, 1), qRgb(127, 127, 127));
    EXPECT_EQ(image.pixel(2, 1), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(4, 2), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(5, 2), qRgb(255, 255, 255));
}

TEST(QvBandwidthMeter, StraightSegmentsAreNotBlended)
{
    QImage image = White(10, 10);
    TQvBandwidthMeter::DrawAntiAliasedSegment(image, {3, 8}, {3, 2}, qRgb(255, 0, 0));
    EXPECT_EQ(uitest::ColourBounds(image, [](QRgb p) { return p != qRgb(255, 255, 255); }), QRect(3, 2, 1, 7));
    EXPECT_EQ(image.pixel(3, 5), qRgb(255, 0, 0));
}

// Segments reaching past the bitmap on any side are cut, not written outside it (ASan watches).
TEST(QvBandwidthMeter, SegmentsLeavingTheBitmapAreClipped)
{
    QImage image = White(8, 6);
    const QPoint ends[][2] = {{{-20, -3}, {30, 9}}, {{2, -50}, {5, 50}}, {{7, 0}, {9, 5}}, {{0, 5}, {7, 6}},
                              {{-5, 2}, {20, 2}}, {{4, -9}, {4, 40}}};
    for (const auto& end : ends)
        TQvBandwidthMeter::DrawAntiAliasedSegment(image, end[0], end[1], qRgb(0, 0, 0));
    EXPECT_EQ(image.size(), QSize(8, 6));
}

QImage Render(TQvBandwidthMeter& meter)
{
    return meter.RenderPlot().convertToFormat(QImage::Format_RGB32);
}

TEST(QvBandwidthMeter, ErrorLineDrawsBarsAtTheNewestSample)
{
    for (bool antiAliased : {false, true}) {
        TQvBandwidthMeter meter;
        TProgressMeterBackground::Setup(meter);
        meter.SetAntiAliased(antiAliased);
        meter.SetBackground(White(389, 93));
        TQvLine& errors = *meter.GetLine(6);
        errors.SetVisible(true);
        errors.SetErrorLine(true);
        errors.SetColor(0xFF0000);
        meter.AdvanceSamples();
        // All samples 0: nothing drawn.
        EXPECT_TRUE(uitest::ColourBounds(Render(meter), [](QRgb p) { return p != qRgb(255, 255, 255); }).isEmpty());
        errors.AddValue(30'000'000);
        meter.AdvanceSamples();
        // The value is limited to 20,000,000, row 10 on this scale; round(389 / 60 * 59) = 383, so the bars
        // stand at 384 and 385 down to the baseline 91.
        EXPECT_EQ(uitest::ColourBounds(Render(meter), [](QRgb p) { return p == qRgb(255, 0, 0); }),
                  QRect(384, 10, 2, 82)) << antiAliased;
    }
}

TEST(QvBandwidthMeter, LineRunsFromOldToNewSample)
{
    TQvBandwidthMeter meter;
    meter.resize(200, 120);
    meter.SetValueCount(10);
    TQvLine& line = *meter.GetLine(0);
    line.SetVisible(true);
    for (int v : {0, 20'000}) {
        line.AddValue(v);
        meter.AdvanceSamples();
    }
    // Sample 8 (0) at x = 162 on the baseline 110, sample 9 (20,000) at x = 182 on the top line 10.
    const QRect lime = uitest::ColourBounds(Render(meter), [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 100; });
    EXPECT_EQ(lime.left(), 2);
    EXPECT_EQ(lime.right(), 182);
    EXPECT_EQ(lime.top(), 10);
    EXPECT_EQ(lime.bottom(), 110);
}

// Equal bounds, a plot of height 1 or none and a sample count of 0 are drawn without dividing by zero.
TEST(QvBandwidthMeter, DegenerateMetersRender)
{
    struct Case {
        int min, max, height, count;
        TBWMDisplayType type;
    };
    const Case cases[] = {{500, 500, 93, 60, TBWMDisplayType::bdtLinear}, {500, 500, 93, 60, TBWMDisplayType::bdtLog10},
                          {0, 30'000'000, 5, 60, TBWMDisplayType::bdtLog10},
                          {0, 30'000'000, 1, 60, TBWMDisplayType::bdtLog2},
                          {0, 30'000'000, 93, 0, TBWMDisplayType::bdtLinear}};
    for (const Case& c : cases) {
        for (bool antiAliased : {false, true}) {
            TQvBandwidthMeter meter;
            meter.resize(389, c.height);
            meter.SetSpacing_Top(2);
            meter.SetSpacing_Bottom(2);
            meter.SetValueMin(c.min);
            meter.SetValueMax(c.max);
            meter.SetValueCount(c.count);
            meter.SetDisplayType(c.type);
            meter.SetAntiAliased(antiAliased);
            for (int i = 0; i < 7; ++i) {
                meter.GetLine(i)->SetVisible(true);
                meter.GetLine(i)->SetErrorLine(i >= 5);
                meter.GetLine(i)->AddValue(i % 2 ? 30'000'000 : 700);
            }
            meter.AdvanceSamples();
            EXPECT_EQ(Render(meter).size(), QSize(389, c.height));
        }
    }
}

TEST(QvBandwidthMeter, ProgressWindowSetup)
{
    TQvBandwidthMeter meter;
    TProgressMeterBackground::Setup(meter);
    EXPECT_EQ(meter.size(), QSize(389, 93));
    EXPECT_EQ(meter.ValueMax(), 30'000'000);
    EXPECT_EQ(meter.ValueCount(), 60);
    EXPECT_EQ(meter.DisplayType(), TBWMDisplayType::bdtLog10);
    EXPECT_TRUE(meter.AntiAliased());
    const QImage background = meter.Background();
    EXPECT_EQ(background.size(), QSize(389, 93));
    // Guide lines brighter than the gradient around them.
    EXPECT_GT(qGreen(background.pixel(200, 9)), qGreen(background.pixel(200, 12)));
    EXPECT_GT(qGreen(background.pixel(200, 54)), qGreen(background.pixel(200, 51)));
    EXPECT_GT(qGreen(background.pixel(200, 5)), qGreen(background.pixel(200, 80)));
}

} // namespace
