#pragma once

#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

class TSliceCollection;

// The sizes a time line control is laid out from.
struct TTimeLineMetrics {
    int Width = 120;
    int Height = 40;
    int SpaceH = 10;
    int TrackBarHeight = 10;
    int SliceBarHeight = 20;
    int MarkerBarHeight = 8;
    int MarkerBarWidth = 12;
};

// A slice edge under the mouse; SliceIndex -1 when there is none.
struct TTimeLineEdge {
    int SliceIndex = -1;
    int Pixel = 0;
    bool IsIn = false;
    bool IsOut = false;
};

// One mark of the time scale. LabelPoints 0: no label.
struct TScaleMark {
    int64_t PCR = 0;
    int Pixel = 0;
    int TickLength = 0;
    int LabelPoints = 0;
    // Rows between the slice bar's bottom and the top of the label.
    int LabelOffset = 0;
};

// Where the bars of a time line control lie and how its scale maps ticks of the 27 MHz clock to pixel
// columns. The scale always starts at tick 0 at the left margin and spans LengthPCR over the usable width.
// A control narrower than its margins, or a clock of no length, collapses the scale onto the left margin
// instead of dividing by zero.
class TTimeLineLayout {
public:
    static constexpr int64_t MinutePCR = 1'620'000'000;
    static constexpr int64_t TenMinutesPCR = 16'200'000'000;
    static constexpr int64_t HourPCR = 97'200'000'000;
    // An edge this close to the mouse (in pixels, either side) is grabbed.
    static constexpr int EdgeGrabDistance = 3;

    TTimeLineLayout(const TTimeLineMetrics& Metrics, int64_t LengthPCR);

    const TTimeLineMetrics& Metrics() const { return metrics_; }
    int64_t LengthPCR() const { return lengthPcr_; }
    // Width - 2 x SpaceH, never below 0.
    int UsableWidth() const { return usable_; }
    int Left() const { return metrics_.SpaceH; }
    int Right() const { return metrics_.SpaceH + usable_; }

    // Bars as drawn: columns Left .. Right, bottom row exclusive. An inverted row range gives an empty bar.
    QRect TrackBar() const { return trackBar_; }
    QRect SliceBar() const { return sliceBar_; }
    QRect MarkerBar() const { return markerBar_; }
    int TrackBarBottom() const { return metrics_.TrackBarHeight + 2; }
    int SliceBarBottom() const { return metrics_.TrackBarHeight + 2 + metrics_.SliceBarHeight; }

    // Left .. Right, both included: the column of LengthPCR belongs to the bars.
    bool InBarColumns(int x) const { return x >= Left() && x <= Right(); }
    bool InTrackBar(int x, int y) const { return InBar(trackBar_, x, y); }
    bool InSliceBar(int x, int y) const { return InBar(sliceBar_, x, y); }
    bool InMarkerBar(int x, int y) const { return InBar(markerBar_, x, y); }

    // Column of a tick, kept within Left .. Right.
    int PcrToPixel(int64_t PCR) const;
    // The same without the bound, for tests of what lies under the mouse.
    int64_t PcrToPixelUnclamped(int64_t PCR) const;
    // Tick of a column, rounded to the nearest tick (ties to even) and not bounded: columns left of the
    // margin give negative ticks.
    int64_t PixelToPcr(int x) const;
    // Drawn width of a slice; a slice of width 0 or less is not drawn.
    int64_t SliceWidth(int64_t InPCR, int64_t OutPCR) const;

    // The first slice whose columns (unbounded) hold x; -1 when none does.
    int SliceAtPixel(const TSliceCollection& Slices, int x) const;
    // Slices in order, the in edge before the out edge: the first edge within EdgeGrabDistance of x.
    TTimeLineEdge EdgeAtPixel(const TSliceCollection& Slices, int x) const;
    // Within MarkerBarWidth / 2 of a marker's column: where a marker is grabbed.
    bool NearMarker(int MarkerPixel, int x) const;
    // A point of the marker bar between the columns of two visible markers.
    bool IsBetweenMarkers(int x, int y, int Marker1Pixel, int Marker2Pixel, bool BothVisible) const;

    // Minute, ten-minute and hour marks over 0 .. LengthPCR. Every tenth minute mark and every sixth
    // ten-minute mark gives way to the longer mark at its place. A kind of mark denser than two to a column
    // is given as one tick per column without labels: drawing more would look the same.
    std::vector<TScaleMark> ScaleMarks() const;
    // "H:MM" of a tick: whole hours, then the minutes within the hour with two digits.
    static QString ScaleLabel(int64_t PCR);

private:
    static bool InBar(const QRect& bar, int x, int y)
    {
        return x >= bar.left() && x <= bar.right() + 1 && y >= bar.top() && y <= bar.bottom();
    }
    void AddMarks(std::vector<TScaleMark>& Marks, int64_t Step, int Skip, int TickLength, int LabelPoints,
                  int LabelOffset) const;

    TTimeLineMetrics metrics_;
    int64_t lengthPcr_;
    int usable_;
    QRect trackBar_;
    QRect sliceBar_;
    QRect markerBar_;
};
