#pragma once

#include <array>
#include <cstdint>

// A 32-bit colour with alpha, 0xAARRGGBB.
using TColor32 = uint32_t;

// One point of the cylinder's outline.
struct T2DPoint {
    float X = 0;
    float Y = 0;
};

// The geometry and colours of the cylinder gauge: its properties with their accepted ranges, the lower
// half of the ellipse, the fill height and the colour of each body column. The control only draws what
// this computes, so the figures can be checked without a display.
class TCylinderChartModel {
public:
    static constexpr int PointCount = 32;

    TColor32 ColorOutline() const { return colorOutline_; }
    TColor32 ColorCylinderLeft() const { return colorLeft_; }
    TColor32 ColorCylinderMid() const { return colorMid_; }
    TColor32 ColorCylinderMid2() const { return colorMid2_; }
    TColor32 ColorCylinderRight() const { return colorRight_; }
    int Rotation() const { return rotation_; }
    double Percent() const { return percent_; }
    double ColorChangePositionPercent() const { return colorChange_; }
    int CapBrightness() const { return capBrightness_; }
    bool DrawInnerGlow() const { return innerGlow_; }
    bool DrawInnerDark() const { return innerDark_; }
    bool DrawOutline() const { return outline_; }

    // Each setter returns true when the value was taken: a value equal to the current one or outside the
    // accepted range is ignored (the control then need not render again).
    bool SetColorOutline(TColor32 Value) { return Take(colorOutline_, Value); }
    bool SetColorCylinderLeft(TColor32 Value) { return Take(colorLeft_, Value); }
    bool SetColorCylinderMid(TColor32 Value) { return Take(colorMid_, Value); }
    bool SetColorCylinderMid2(TColor32 Value) { return Take(colorMid2_, Value); }
    bool SetColorCylinderRight(TColor32 Value) { return Take(colorRight_, Value); }
    // 5 .. 100: the ellipse's height in percent of half the width.
    bool SetRotation(int Value) { return Value >= 5 && Value <= 100 && Take(rotation_, Value); }
    // 1 .. 100: the fill level.
    bool SetPercent(double Value) { return Value >= 1 && Value <= 100 && Take(percent_, Value); }
    // 0 .. 100: where the gradient changes from the left pair of colours to the right pair.
    bool SetColorChangePositionPercent(double Value) { return Value >= 0 && Value <= 100 && Take(colorChange_, Value); }
    // 0 .. 200: 100 draws the cap like the body, below darker, above lighter.
    bool SetCapBrightness(int Value) { return Value >= 0 && Value <= 200 && Take(capBrightness_, Value); }
    bool SetDrawInnerGlow(bool Value) { return Take(innerGlow_, Value); }
    bool SetDrawInnerDark(bool Value) { return Take(innerDark_, Value); }
    bool SetDrawOutline(bool Value) { return Take(outline_, Value); }

    // Where a control of Width x Height draws: the ellipse's half-axes, the outline points (x from 0 to
    // 2 Rx, y from 0 through Ry back to 0), the fill height, the baseline and the body columns.
    struct TGeometry {
        bool Empty = true;  // width or height below 1: nothing is drawn
        float Rx = 0;
        int Ry = 0;
        std::array<T2DPoint, PointCount> Points{};
        int FillHeight = 0;
        int Baseline = 0;
        int Columns = 0;      // n: the columns run from 0 to n
        int ChangeColumn = 0; // k: the first column of the right pair of colours
    };
    TGeometry Geometry(int Width, int Height) const;

    // The curve's y at X (from the first point's x), interpolated between neighbouring points.
    static float CurveY(const TGeometry& G, float X);
    // The body colour of column J (0 .. n) and the cap colour drawn over it.
    TColor32 ColumnColour(const TGeometry& G, int J) const;
    TColor32 CapColour(TColor32 Column) const;

    // Each of the four channels moves from C1 towards C2 by P percent (integer arithmetic).
    static TColor32 Blend(TColor32 C1, TColor32 C2, int P);

private:
    template <class T>
    static bool Take(T& Field, T Value)
    {
        if (Field == Value)
            return false;
        Field = Value;
        return true;
    }

    TColor32 colorOutline_ = 0xFF000000;
    TColor32 colorLeft_ = 0xFFFFFFFF;
    TColor32 colorMid_ = 0xFF7F7F7F;
    TColor32 colorMid2_ = 0xFF7F7F7F;
    TColor32 colorRight_ = 0xFF3F3F3F;
    int rotation_ = 30;
    double percent_ = 50;
    double colorChange_ = 40;
    int capBrightness_ = 50;
    bool innerGlow_ = true;
    bool innerDark_ = true;
    bool outline_ = true;
};
