#include "shell/ui/CylinderChart.h"

#include <gtest/gtest.h>

namespace {

// Bounding box of the pixels with any coverage; empty when all are transparent.
QRect DrawnBounds(const QImage& Image)
{
    QRect bounds;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (qAlpha(Image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The rendered picture, as straight (not premultiplied) colours.
QImage Rendered(const TCylinderChart& Chart)
{
    return Chart.Picture().convertToFormat(QImage::Format_ARGB32);
}

TEST(CylinderChart, RendersOnlyOnceLoadedAndNothingWithoutArea)
{
    TCylinderChart chart;
    chart.resize(60, 200);
    chart.SetPercent(80);
    EXPECT_TRUE(chart.Picture().isNull());
    chart.Loaded();
    EXPECT_EQ(chart.Picture().size(), QSize(60, 200));
    EXPECT_FALSE(DrawnBounds(Rendered(chart)).isEmpty());

    chart.resize(0, 200);
    chart.SetPercent(90);  // renders again at the new size
    const QImage empty = Rendered(chart);
    EXPECT_TRUE(DrawnBounds(empty).isEmpty());
}

TEST(CylinderChart, BodyAndCapTakeTheirColumnColoursUpToTheFillLevel)
{
    TCylinderChart chart;
    chart.resize(60, 200);
    chart.SetRotation(24);
    chart.SetPercent(50);
    chart.Loaded();
    TCylinderChartModel model;
    model.SetRotation(24);
    model.SetPercent(50);
    const TCylinderChartModel::TGeometry g = model.Geometry(60, 200);
    ASSERT_EQ(g.Ry, 7);
    ASSERT_EQ(g.FillHeight, 92);
    ASSERT_EQ(g.Baseline, 192);

    const QImage half = Rendered(chart);
    // Whatever is drawn lies between the cap's back and the bottom's front curve.
    const QRect drawn = DrawnBounds(half);
    EXPECT_GE(drawn.top(), g.Baseline - g.FillHeight - g.Ry - 1);
    EXPECT_LE(drawn.top(), g.Baseline - g.FillHeight - g.Ry + 1);
    EXPECT_LE(drawn.bottom(), 199);
    // In the middle column, clear of shading and glow: the body colour, above it the darker cap.
    const QRgb body = model.ColumnColour(g, 30);
    EXPECT_EQ(half.pixel(30, 146), body);
    EXPECT_EQ(half.pixel(30, 100), model.CapColour(body));
    EXPECT_EQ(half.pixel(30, 80), 0u);

    chart.SetPercent(100);
    const QRect full = DrawnBounds(Rendered(chart));
    EXPECT_LT(full.top(), drawn.top() - 80);
    // Out of range: ignored, the picture stays.
    const QImage before = Rendered(chart);
    chart.SetPercent(101);
    EXPECT_EQ(Rendered(chart), before);
    EXPECT_EQ(chart.Percent(), 100);
}

} // namespace
