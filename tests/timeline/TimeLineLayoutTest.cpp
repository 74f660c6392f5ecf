/*
 * Checks the geometry of the time line without a widget: where the bars lie, how clock ticks map
 * to columns and back, what the mouse finds at a column, and which marks the scale gets. Each test
 * builds a layout from a size and a clock length through Make and picks sizes that give round
 * ratios, so that the expected numbers can be worked out by hand. Slices come from a TsTimeLine
 * that is handed to the queries. The remaining tests cover sizes and lengths with nothing to
 * divide by, or far too much to draw.
 */
#include "timeline/TimeLineLayout.h"
#include "timeline/sTimeLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets only the two sizes and leaves the other metrics at their defaults. The expected numbers
// build on the default margin of 10 columns on either side, so a width of 120 leaves 100 usable
// columns.
TTimeLineLayout Make(int width, int64_t length, int height = 40)
{
    TTimeLineMetrics m;
    m.Width = width;
    m.Height = height;
    return TTimeLineLayout(m, length);
}

TEST(TimeLineLayout, BarsOfTheDefaultSizes)
{
    const TTimeLineLayout l = Make(120, 1000);
    EXPECT_EQ(l.UsableWidth(), 100);
    EXPECT_EQ(l.TrackBar(), QRect(10, 2, 100, 10));
    EXPECT_EQ(l.SliceBar(), QRect(10, 12, 100, 20));
    // The marker bar covers rows 28 to 35 and the slice bar rows 12 to 31, so rows 28 to 31 belong
    // to both.
    EXPECT_EQ(l.MarkerBar(), QRect(10, 28, 100, 8));
    // The column of the clock's end belongs to the bars, the row below a bar does not.
    EXPECT_TRUE(l.InSliceBar(110, 31));
    EXPECT_FALSE(l.InSliceBar(111, 20));
    EXPECT_FALSE(l.InSliceBar(50, 32));
    EXPECT_TRUE(l.InMarkerBar(50, 28));
    EXPECT_FALSE(l.InTrackBar(50, 1));
}

TEST(TimeLineLayout, TicksAndColumns)
{
    // 200 usable columns over 1000 ticks: five ticks a column.
    const TTimeLineLayout l = Make(220, 1000);
    struct TCase {
        int64_t pcr;
        int pixel;
        int64_t unclamped;
    };
    // The nearest column wins: tick 2 is 0.4 columns and stays at 10, tick 3 is 0.6 and goes to
    // 11. Outside the clock the clamped form stops at 10 or 210, while the other runs on: 2000 / 5
    // + 10 = 410.
    for (const TCase& c : std::vector<TCase>{
             {0, 10, 10}, {2, 10, 10}, {3, 11, 11}, {500, 110, 110}, {1000, 210, 210}, {-50, 10, 0}, {2000, 210, 410}})
    {
        EXPECT_EQ(l.PcrToPixel(c.pcr), c.pixel) << c.pcr;
        EXPECT_EQ(l.PcrToPixelUnclamped(c.pcr), c.unclamped) << c.pcr;
    }
    struct TBack {
        int x;
        int64_t pcr;
    };
    // The way back is not clamped: column 0 lies 10 columns before the start and gives -50, column
    // 300 gives 290 * 5 = 1450.
    for (const TBack& c : std::vector<TBack>{{10, 0}, {110, 500}, {210, 1000}, {0, -50}, {300, 1450}})
        EXPECT_EQ(l.PixelToPcr(c.x), c.pcr) << c.x;
}

TEST(TimeLineLayout, ColumnToTickRoundsHalfToEven)
{
    // Half a tick a column.
    const TTimeLineLayout l = Make(220, 100);
    struct TCase {
        int x;
        int64_t pcr;
    };
    // Column 11 is 0.5 ticks and goes to 0, 13 is 1.5 and goes to 2, 15 is 2.5 and also goes to 2.
    // Rounding halves up would give 1 and 3 for the first and third. The same holds left of the
    // margin, where column 5 is -2.5 and goes to -2.
    for (const TCase& c : std::vector<TCase>{{11, 0}, {13, 2}, {15, 2}, {17, 4}, {5, -2}, {7, -2}})
        EXPECT_EQ(l.PixelToPcr(c.x), c.pcr) << c.x;
}

TEST(TimeLineLayout, NoWidthOrNoLengthCollapsesOntoTheMargin)
{
    struct TCase {
        const char* what;
        int width;
        int64_t length;
        int height;
    };
    for (const TCase& c : std::vector<TCase>{{"narrower than the margins", 15, 1000, 40},
                                             {"exactly the margins", 20, 1000, 40},
                                             {"no width at all", 0, 1000, 40},
                                             {"clock of no length", 220, 0, 40},
                                             {"clock ending before it starts", 220, -500, 40},
                                             {"one row high", 220, 0, 1}})
    {
        const TTimeLineLayout l = Make(c.width, c.length, c.height);
        // The last value is so large that multiplying it by just two columns would overflow 64
        // bits.
        for (int64_t pcr : {int64_t(0), int64_t(500), int64_t(-7), int64_t(1) << 62})
            EXPECT_EQ(l.PcrToPixel(pcr), 10) << c.what;
        EXPECT_EQ(l.SliceWidth(0, 1000), 0) << c.what;
        EXPECT_LE(l.ScaleMarks().size(), 3u * (l.UsableWidth() + 1)) << c.what;
        // Only a layout without a usable column is held to this: there is no ratio to convert
        // with, so any column has to give tick 0.
        if (l.UsableWidth() == 0) {
            EXPECT_EQ(l.PixelToPcr(100), 0) << c.what;
        }
    }
}

TEST(TimeLineLayout, SlicesAndEdgesUnderTheMouse)
{
    TsTimeLine t;
    t.SetMaxPCR(100);
    // A column is the tick plus 10, so the slices cover columns 20 to 30, 30 to 50 and 70 to 72.
    // Two of them touch at column 30, and the third is so narrow that both its edges are within
    // reach at once.
    t.Slices().AddSlice("1", 10, 20);
    t.Slices().AddSlice("2", 20, 40);
    t.Slices().AddSlice("3", 60, 62);
    // One tick a column.
    const TTimeLineLayout l = Make(120, 100);
    struct TCase {
        int x;
        int slice;
        int edgeSlice;
        int edgePixel;
        bool isIn;
    };
    // Column 24 is four columns from the in edge at 20 and six from the out edge at 30, so it lies
    // in the slice but grabs nothing. Column 75 is three from 72 and five from 70, so it gets the
    // out edge although it is outside the slice.
    for (const TCase& c : std::vector<TCase>{
             {17, -1, 0, 20, true},  // three columns away still grabs
             {16, -1, -1, 0, false}, // four do not
             {20, 0, 0, 20, true},
             {24, 0, -1, 0, false},
             {30, 0, 0, 30, false}, // the out edge of the first of two touching slices wins
             {45, 1, -1, 0, false},
             {55, -1, -1, 0, false},
             {71, 2, 2, 70, true}, // in before out of a narrow slice
             {75, -1, 2, 72, false}})
    {
        EXPECT_EQ(l.SliceAtPixel(t.Slices(), c.x), c.slice) << c.x;
        const TTimeLineEdge e = l.EdgeAtPixel(t.Slices(), c.x);
        EXPECT_EQ(e.SliceIndex, c.edgeSlice) << c.x;
        // For a column without an edge the table's pixel and direction are only filler, so they
        // are not compared.
        if (c.edgeSlice >= 0) {
            EXPECT_EQ(e.Pixel, c.edgePixel) << c.x;
            EXPECT_EQ(e.IsIn, c.isIn) << c.x;
            EXPECT_EQ(e.IsOut, !c.isIn) << c.x;
        }
    }
}

TEST(TimeLineLayout, MarkersAreGrabbedWithinHalfTheirWidth)
{
    const TTimeLineLayout l = Make(220, 1000);
    // Six columns to either side still count as near, seven do not.
    EXPECT_TRUE(l.NearMarker(50, 56));
    EXPECT_TRUE(l.NearMarker(50, 44));
    EXPECT_FALSE(l.NearMarker(50, 57));
    // The two marker columns may come in descending order, here 120 and 60. The row has to lie in
    // the marker bar as well, and a last argument of false refuses whatever the position.
    EXPECT_TRUE(l.IsBetweenMarkers(80, 30, 120, 60, true));
    EXPECT_FALSE(l.IsBetweenMarkers(80, 30, 120, 60, false));
    EXPECT_FALSE(l.IsBetweenMarkers(80, 20, 120, 60, true)) << "above the marker bar";
    EXPECT_FALSE(l.IsBetweenMarkers(130, 30, 120, 60, true));
}

TEST(TimeLineLayout, ScaleOfEightyMinutes)
{
    // 800 usable columns for 80 minutes, so ten columns a minute: enough room for every minute
    // tick.
    const TTimeLineLayout l = Make(820, 80 * TTimeLineLayout::MinutePCR);
    std::vector<std::string> labels;
    int minuteTicks = 0;
    for (const TScaleMark& m : l.ScaleMarks()) {
        EXPECT_EQ(m.Pixel, l.PcrToPixel(m.PCR));
        if (m.TickLength == 3) {
            ++minuteTicks;
            EXPECT_NE(m.PCR % TTimeLineLayout::TenMinutesPCR, 0) << "a ten-minute place holds a minute tick";
        }
        if (m.LabelPoints > 0)
            labels.push_back(TTimeLineLayout::ScaleLabel(m.PCR).toStdString());
        // In both kinds of longer tick the label starts four rows beyond its end: 5 + 4 = 9 and 12
        // + 4 = 16.
        if (m.TickLength == 5) {
            EXPECT_EQ(m.LabelOffset, 9);
        }
        if (m.TickLength == 12) {
            EXPECT_EQ(m.LabelOffset, 16);
        }
    }
    // Minutes 0 to 80 are 81 places, and the nine multiples of ten among them get a longer tick
    // instead.
    EXPECT_EQ(minuteTicks, 81 - 9);
    // The order is part of the check: the marks of the ten-minute places come before those of the
    // full hours, so 0:00 and 1:00 stand at the end.
    const std::vector<std::string> expected{"0:10", "0:20", "0:30", "0:40", "0:50", "1:10", "1:20", "0:00", "1:00"};
    EXPECT_EQ(labels, expected);
}

TEST(TimeLineLayout, ScaleLabels)
{
    struct TCase {
        int64_t pcr;
        const char* label;
    };
    // Ticks beyond the full minute are dropped, and the hours are written without a leading zero.
    for (const TCase& c : std::vector<TCase>{{0, "0:00"},
                                             {9 * TTimeLineLayout::MinutePCR, "0:09"},
                                             {61 * TTimeLineLayout::MinutePCR + 5, "1:01"},
                                             {10 * TTimeLineLayout::HourPCR, "10:00"}})
        EXPECT_EQ(TTimeLineLayout::ScaleLabel(c.pcr).toStdString(), c.label);
}

TEST(TimeLineLayout, AClockOfAbsurdLengthGivesATickPerColumnNotBillions)
{
    const TTimeLineLayout l = Make(120, int64_t(1) << 60);
    const std::vector<TScaleMark> marks = l.ScaleMarks();
    // 100 usable columns have 101 positions counting both ends, and each takes at most one mark of
    // each of the three tick lengths. Without such a limit the number of marks would grow with the
    // clock.
    EXPECT_EQ(marks.size(), 3u * 101u);
    for (const TScaleMark& m : marks)
        EXPECT_EQ(m.LabelPoints, 0);
}

} // namespace
