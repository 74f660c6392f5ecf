#include "shell/QvImageGeometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(QvImageGeometry, RotationIsStoredNormalised)
{
    const std::pair<int, int> cases[] = {{370, 10}, {-10, 350}, {-360, 360}, {0, 0}, {359, 359}, {360, 0},
                                         {720, 0}, {-370, 350}, {std::numeric_limits<int>::min(), 232}};
    for (auto [in, out] : cases)
        EXPECT_EQ(TQvImageGeometry::NormaliseRotation(in), out) << in;
}

TEST(QvImageGeometry, DestRect)
{
    struct Case {
        QSize picture, client;
        bool stretch, center, proportional;
        QRect rect;
    };
    const Case cases[] = {
        {{200, 100}, {50, 50}, false, false, true, {0, 0, 50, 25}},
        {{200, 100}, {50, 50}, false, true, true, {0, 12, 50, 25}},
        {{100, 200}, {50, 50}, false, true, true, {12, 0, 25, 50}},
        {{200, 100}, {50, 20}, false, false, true, {0, 0, 40, 20}},   // wide, but the height limits
        {{30, 20}, {50, 50}, false, false, true, {0, 0, 30, 20}},     // smaller: drawn as it is
        {{30, 20}, {50, 50}, false, true, false, {10, 15, 30, 20}},
        {{30, 20}, {50, 50}, true, false, false, {0, 0, 50, 50}},
        {{30, 20}, {50, 50}, true, false, true, {0, 0, 50, 33}},
        {{0, 0}, {48, 48}, true, false, true, {0, 0, 48, 48}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQvImageGeometry::DestRect(c.picture, c.client, c.stretch, c.center, c.proportional), c.rect)
            << c.picture.width() << "x" << c.picture.height() << " in " << c.client.width() << "x" << c.client.height();
}

} // namespace
