#include "shell/CylinderChartModel.h"

#include <gtest/gtest.h>

#include <functional>

TEST(CylinderChartModel, ValuesOutsideTheirRangeOrUnchangedAreIgnored)
{
    struct Case {
        const char* Name;
        std::function<bool(TCylinderChartModel&)> Set;
        std::function<double(const TCylinderChartModel&)> Get;
        bool Taken;
        double Expected;
    };
    const auto percent = [](double v) { return [v](TCylinderChartModel& m) { return m.SetPercent(v); }; };
    const auto rotation = [](int v) { return [v](TCylinderChartModel& m) { return m.SetRotation(v); }; };
    const auto cap = [](int v) { return [v](TCylinderChartModel& m) { return m.SetCapBrightness(v); }; };
    const auto change = [](double v) {
        return [v](TCylinderChartModel& m) { return m.SetColorChangePositionPercent(v); };
    };
    const auto getPercent = [](const TCylinderChartModel& m) { return m.Percent(); };
    const auto getRotation = [](const TCylinderChartModel& m) { return double(m.Rotation()); };
    const auto getCap = [](const TCylinderChartModel& m) { return double(m.CapBrightness()); };
    const auto getChange = [](const TCylinderChartModel& m) { return m.ColorChangePositionPercent(); };
    const Case cases[] = {
        {"Percent 0", percent(0), getPercent, false, 50},
        {"Percent 101", percent(101), getPercent, false, 50},
        {"Percent 1", percent(1), getPercent, true, 1},
        {"Percent 100", percent(100), getPercent, true, 100},
        {"Percent unchanged", percent(50), getPercent, false, 50},
        {"Rotation 4", rotation(4), getRotation, false, 30},
        {"Rotation 101", rotation(101), getRotation, false, 30},
        {"Rotation 5", rotation(5), getRotation, true, 5},
        {"Rotation 100", rotation(100), getRotation, true, 100},
        {"CapBrightness 201", cap(201), getCap, false, 50},
        {"CapBrightness -1", cap(-1), getCap, false, 50},
        {"CapBrightness 0", cap(0), getCap, true, 0},
        {"CapBrightness 200", cap(200), getCap, true, 200},
        {"ColorChange -1", change(-1), getChange, false, 40},
        {"ColorChange 100.5", change(100.5), getChange, false, 40},
        {"ColorChange 0", change(0), getChange, true, 0},
    };
    for (const Case& c : cases) {
        TCylinderChartModel model;
        EXPECT_EQ(c.Set(model), c.Taken) << c.Name;
        EXPECT_EQ(c.Get(model), c.Expected) << c.Name;
    }
}

TEST(CylinderChartModel, EllipseAndFillFollowWidthRotationAndPercent)
{
    TCylinderChartModel model;
    EXPECT_EQ(model.Geometry(50, 100).Ry, 7);  // 25 x 30 / 100, rounded down
    ASSERT_TRUE(model.SetRotation(100));
    const TCylinderChartModel::TGeometry g = model.Geometry(50, 100);
    EXPECT_EQ(g.Ry, 25);
    EXPECT_FLOAT_EQ(g.Rx, 24.5f);
    // The lower half ellipse: from the left end through the lowest point back to the right end.
    EXPECT_NEAR(g.Points.front().X, 0, 1e-4);
    EXPECT_NEAR(g.Points.front().Y, 0, 1e-4);
    EXPECT_NEAR(g.Points.back().X, 49, 1e-4);
    EXPECT_NEAR(g.Points.back().Y, 0, 1e-4);
    EXPECT_NEAR(TCylinderChartModel::CurveY(g, 24.5f), 25, 0.2);
    EXPECT_EQ(g.Columns, 49);
    // (100 - 50 - 2) x 50 % = 24; the baseline leaves room for the bottom ellipse.
    EXPECT_EQ(g.FillHeight, 24);
    EXPECT_EQ(g.Baseline, 100 - 25 - 1);

    // 71.5 rounds to the even 72.
    EXPECT_EQ(TCylinderChartModel().Geometry(205, 205).FillHeight, 72);
    EXPECT_TRUE(TCylinderChartModel().Geometry(0, 100).Empty);
    EXPECT_TRUE(TCylinderChartModel().Geometry(100, 0).Empty);
    // Too low for its ellipses: no fill rather than one reaching below the bottom.
    EXPECT_EQ(TCylinderChartModel().Geometry(100, 20).FillHeight, 0);
}

TEST(CylinderChartModel, ColumnsBlendFromTheLeftPairToTheRightPair)
{
    TCylinderChartModel model;
    ASSERT_TRUE(model.SetColorCylinderMid2(0xFF204060));
    const TCylinderChartModel::TGeometry g = model.Geometry(101, 200);
    ASSERT_EQ(g.Columns, 100);
    ASSERT_EQ(g.ChangeColumn, 40);
    EXPECT_EQ(model.ColumnColour(g, 0), model.ColorCylinderLeft());
    EXPECT_EQ(model.ColumnColour(g, 20), TCylinderChartModel::Blend(0xFFFFFFFF, 0xFF7F7F7F, 50));
    EXPECT_EQ(model.ColumnColour(g, 40), 0xFF204060u);
    EXPECT_EQ(model.ColumnColour(g, 100), model.ColorCylinderRight());

    // From the very first column the right pair.
    ASSERT_TRUE(model.SetColorChangePositionPercent(0));
    const TCylinderChartModel::TGeometry all = model.Geometry(101, 200);
    EXPECT_EQ(model.ColumnColour(all, 0), 0xFF204060u);
    EXPECT_EQ(model.ColumnColour(all, 50), TCylinderChartModel::Blend(0xFF204060, 0xFF3F3F3F, 50));
    EXPECT_EQ(model.ColumnColour(all, 100), model.ColorCylinderRight());
    // No column left for the right pair: the middle colour.
    ASSERT_TRUE(model.SetColorChangePositionPercent(100));
    const TCylinderChartModel::TGeometry none = model.Geometry(101, 200);
    EXPECT_EQ(model.ColumnColour(none, 100), model.ColorCylinderMid());
}

TEST(CylinderChartModel, BlendMovesEveryChannelAndTheCapFollowsItsBrightness)
{
    EXPECT_EQ(TCylinderChartModel::Blend(0xFF000000, 0xFFFFFFFF, 50), 0xFF7F7F7Fu);
    // Integer steps towards a smaller value are cut towards the first colour.
    EXPECT_EQ(TCylinderChartModel::Blend(0xFFFFFFFF, 0xFF000000, 50), 0xFF808080u);
    EXPECT_EQ(TCylinderChartModel::Blend(0x00000000, 0xFF102030, 100), 0xFF102030u);
    EXPECT_EQ(TCylinderChartModel::Blend(0x80FF0000, 0x800000FF, 0), 0x80FF0000u);

    TCylinderChartModel model;  // CapBrightness 50: half way to black
    EXPECT_EQ(model.CapColour(0xFF8040C0), 0xFF402060u);
    ASSERT_TRUE(model.SetCapBrightness(100));
    EXPECT_EQ(model.CapColour(0xFF8040C0), 0xFF8040C0u);
    ASSERT_TRUE(model.SetCapBrightness(150));
    EXPECT_EQ(model.CapColour(0xFF8040C0), TCylinderChartModel::Blend(0xFF8040C0, 0xFFFFFFFF, 50));
}
