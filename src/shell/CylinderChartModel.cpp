#include "shell/CylinderChartModel.h"

#include "shell/PixelRounding.h"

#include <cmath>

TCylinderChartModel::TGeometry TCylinderChartModel::Geometry(int Width, int Height) const
{
    TGeometry g;
    if (Width < 1 || Height < 1)
        return g;
    g.Empty = false;
    g.Rx = static_cast<float>(Width / 2.0 - 0.5);
    g.Ry = (Width / 2) * rotation_ / 100;
    constexpr double pi = 3.14159265358979323846;
    for (int i = 0; i < PointCount; ++i) {
        // The last point lands exactly on 360 degrees, closing the half ellipse.
        const double degrees = i == PointCount - 1 ? 360.0 : 180.0 + i * 180.0 / (PointCount - 1);
        const double theta = -degrees * pi / 180.0;
        g.Points[i].X = static_cast<float>(g.Rx * std::cos(theta) + g.Rx);
        g.Points[i].Y = static_cast<float>(g.Ry * std::sin(theta));
    }
    // A control too low for its ellipses has no room for a fill: the cap then sits on the bottom.
    const int fill = RoundEven((Height - 2 * g.Ry - 2) * percent_ / 100.0);
    g.FillHeight = fill < 0 ? 0 : fill;
    g.Baseline = Height - g.Ry - 1;
    g.Columns = RoundEven(g.Points[PointCount - 1].X - g.Points[0].X);
    g.ChangeColumn = RoundEven(g.Columns * colorChange_ / 100.0);
    return g;
}

float TCylinderChartModel::CurveY(const TGeometry& G, float X)
{
    const float x = G.Points[0].X + X;
    if (x <= G.Points[0].X)
        return G.Points[0].Y;
    for (int i = 1; i < PointCount; ++i) {
        const T2DPoint& a = G.Points[i - 1];
        const T2DPoint& b = G.Points[i];
        if (x <= b.X) {
            const float span = b.X - a.X;
            return span > 0 ? a.Y + (b.Y - a.Y) * (x - a.X) / span : b.Y;
        }
    }
    return G.Points[PointCount - 1].Y;
}

TColor32 TCylinderChartModel::ColumnColour(const TGeometry& G, int J) const
{
    const int n = G.Columns;
    const int k = G.ChangeColumn;
    if (J < k)
        return Blend(colorLeft_, colorMid_, J * 100 / k);
    if (n - k < 1)
        return colorMid_;
    return Blend(colorMid2_, colorRight_, (J - k) * 100 / (n - k));
}

TColor32 TCylinderChartModel::CapColour(TColor32 Column) const
{
    if (capBrightness_ < 100)
        return Blend(Column, 0xFF000000, 100 - capBrightness_);
    if (capBrightness_ > 100)
        return Blend(Column, 0xFFFFFFFF, capBrightness_ - 100);
    return Column;
}

TColor32 TCylinderChartModel::Blend(TColor32 C1, TColor32 C2, int P)
{
    TColor32 result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((C1 >> shift) & 0xFF);
        const int b = static_cast<int>((C2 >> shift) & 0xFF);
        int c = a + P * (b - a) / 100;
        c = c < 0 ? 0 : (c > 255 ? 255 : c);
        result |= static_cast<TColor32>(c) << shift;
    }
    return result;
}
