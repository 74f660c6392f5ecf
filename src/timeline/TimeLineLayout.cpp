/*
 * Places the three bars of the control and converts between clock ticks and pixel columns in both
 * directions. The constructor computes the usable width and the bar rectangles once, so a resize
 * or another clock length needs a newly built layout. The hit tests send slice points through the
 * same tick-to-column conversion that places the scale marks, which keeps both on one scale.
 * Slices are only read, in list order, and the first match wins.
 */
#include "timeline/TimeLineLayout.h"

#include "timeline/SliceCollection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

QRect Rows(int left, int width, int top, int bottom)
{
    return QRect(left, top, width, std::max(0, bottom - top));
}

// Rounds to the nearest integer, ties to even, and keeps the result inside int64.
int64_t RoundTicks(long double value)
{
    // Half the int64 range leaves room to add the margin or to subtract two results, as SliceWidth
    // does, without overflow.
    constexpr long double limit = static_cast<long double>(std::numeric_limits<int64_t>::max() / 2);
    return static_cast<int64_t>(std::nearbyint(std::clamp(value, -limit, limit)));
}

} // namespace

TTimeLineLayout::TTimeLineLayout(const TTimeLineMetrics& Metrics, int64_t LengthPCR)
    : metrics_(Metrics), lengthPcr_(LengthPCR), usable_(std::max(0, Metrics.Width - 2 * Metrics.SpaceH))
{
    const int top = 2;
    const int trackBottom = TrackBarBottom();
    const int sliceBottom = SliceBarBottom();
    trackBar_ = Rows(Left(), usable_, top, trackBottom);
    sliceBar_ = Rows(Left(), usable_, trackBottom, sliceBottom);
    // The marker bar overlaps the slice bar by four rows: with the default sizes the slice bar
    // takes rows 12 to 31 and the marker bar 28 to 35.
    markerBar_ = Rows(Left(), usable_, sliceBottom - 4,
                      metrics_.MarkerBarHeight + metrics_.TrackBarHeight + metrics_.SliceBarHeight - 2);
}

int TTimeLineLayout::PcrToPixel(int64_t PCR) const
{
    return static_cast<int>(std::clamp<int64_t>(PcrToPixelUnclamped(PCR), Left(), Right()));
}

int64_t TTimeLineLayout::PcrToPixelUnclamped(int64_t PCR) const
{
    if (lengthPcr_ <= 0 || usable_ == 0)
        return Left();
    // Multiplied in floating point because ticks times width could overflow int64. With margin 10,
    // 100 usable columns and a length of 3,240,000,000, tick 1,620,000,000 lands on column 60.
    return Left() + RoundTicks(static_cast<long double>(PCR) * usable_ / lengthPcr_);
}

int64_t TTimeLineLayout::PixelToPcr(int x) const
{
    if (usable_ == 0)
        return 0;
    const long double ticksPerPixel = static_cast<long double>(lengthPcr_) / usable_;
    return RoundTicks(static_cast<long double>(x - Left()) * ticksPerPixel);
}

int64_t TTimeLineLayout::SliceWidth(int64_t InPCR, int64_t OutPCR) const
{
    return PcrToPixelUnclamped(OutPCR) - PcrToPixelUnclamped(InPCR);
}

int TTimeLineLayout::SliceAtPixel(const TSliceCollection& Slices, int x) const
{
    for (int i = 0; i < Slices.Count(); ++i) {
        const TSliceItem* s = Slices.GetSlice(i);
        // Clamped columns would pile slices beyond the clock onto the last column and report hits
        // there.
        if (PcrToPixelUnclamped(s->Slice_In_PCR()) <= x && x <= PcrToPixelUnclamped(s->Slice_Out_PCR()))
            return i;
    }
    return -1;
}

TTimeLineEdge TTimeLineLayout::EdgeAtPixel(const TSliceCollection& Slices, int x) const
{
    for (int i = 0; i < Slices.Count(); ++i) {
        const TSliceItem* s = Slices.GetSlice(i);
        // Clamped, unlike in SliceAtPixel, so an edge outside the clock can be grabbed at the end
        // of the bar.
        const int in = PcrToPixel(s->Slice_In_PCR());
        if (std::abs(in - x) <= EdgeGrabDistance)
            return {i, in, true, false};
        const int out = PcrToPixel(s->Slice_Out_PCR());
        if (std::abs(out - x) <= EdgeGrabDistance)
            return {i, out, false, true};
    }
    return {};
}

bool TTimeLineLayout::NearMarker(int MarkerPixel, int x) const
{
    return std::abs(x - MarkerPixel) <= metrics_.MarkerBarWidth / 2;
}

bool TTimeLineLayout::IsBetweenMarkers(int x, int y, int Marker1Pixel, int Marker2Pixel, bool BothVisible) const
{
    return BothVisible && InMarkerBar(x, y) && x >= std::min(Marker1Pixel, Marker2Pixel) &&
           x <= std::max(Marker1Pixel, Marker2Pixel);
}

std::vector<TScaleMark> TTimeLineLayout::ScaleMarks() const
{
    std::vector<TScaleMark> marks;
    AddMarks(marks, MinutePCR, 10, 3, 0, 0);
    AddMarks(marks, TenMinutesPCR, 6, 5, 7, 9);
    AddMarks(marks, HourPCR, 0, 12, 8, 16);
    return marks;
}

void TTimeLineLayout::AddMarks(std::vector<TScaleMark>& Marks, int64_t Step, int Skip, int TickLength,
                               int LabelPoints, int LabelOffset) const
{
    const int64_t last = RoundTicks(static_cast<long double>(lengthPcr_) / Step);
    if (last < 0)
        return;
    // With 100 usable columns the limit is 202 marks: 201 minutes are still marked one by one, 202
    // minutes switch to 101 column ticks.
    if (last + 1 > 2 * (int64_t(usable_) + 1)) {
        for (int x = Left(); x <= Right(); ++x)
            Marks.push_back({PixelToPcr(x), x, TickLength, 0, 0});
        return;
    }
    for (int64_t n = 0; n <= last; ++n) {
        if (Skip > 0 && n % Skip == 0)
            continue;
        const int64_t pcr = n * Step;
        Marks.push_back({pcr, PcrToPixel(pcr), TickLength, LabelPoints, LabelOffset});
    }
}

QString TTimeLineLayout::ScaleLabel(int64_t PCR)
{
    const int64_t minutes = (PCR / MinutePCR) % 60;
    return QString::number(PCR / HourPCR) + QLatin1Char(':') +
           QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0'));
}
