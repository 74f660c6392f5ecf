/*
 * Keeps the slices of a recording in time order while they are added, cut, inverted, deleted,
 * copied or streamed, and tells the painter and the listeners about it through callbacks. New
 * ranges pass through NewSlice, which rejects overlaps, finds the place in the list and lets a
 * handler veto; CutOutRange builds on it. Inverting, copying and loading write to the collection
 * directly and so skip those tests. The searches walk the list from the front and treat both ends
 * of a slice as part of it. Repaint is the one gate to the painter and obeys the suppression flag.
 */
#include "timeline/sTimeLine.h"

#include "platform/FailureText.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <utility>
#include <vector>

void TTimeLineMarker::SetVisible(bool Value)
{
    visible_ = Value;
    timeLine_.Repaint();
}

void TTimeLineMarker::SetPosition(int64_t Value)
{
    position_ = Value;
    timeLine_.UpdateMarkerPixels();
}

// The collection and both markers keep a way back to this object, so it must stay at its address
// for as long as they live.
TsTimeLine::TsTimeLine() : slices_(this), marker1_(*this), marker2_(*this) {}

bool TsTimeLine::SetMinPCR(int64_t Value)
{
    if (Value == minPcr_)
        return true;
    // While loading, the bounds arrive one after the other and may cross for a moment: a minimum
    // of 5,000,000,000 set before its maximum would be refused against the default 3,240,000,000.
    // A refusal leaves the bound as it was, and a later success does not clear failure_.
    if (!loading_ && Value > maxPcr_) {
        failure_ = QtFailure(QStringLiteral("Wert muss zwischen %1 und %2 liegen").arg(-2147483647).arg(maxPcr_ - 1));
        return false;
    }
    minPcr_ = Value;
    Repaint();
    return true;
}

bool TsTimeLine::SetMaxPCR(int64_t Value)
{
    if (Value == maxPcr_)
        return true;
    if (!loading_ && Value < minPcr_) {
        failure_ = QtFailure(QStringLiteral("Wert muss zwischen %1 und %2 liegen").arg(minPcr_ + 1).arg(2147483647));
        return false;
    }
    maxPcr_ = Value;
    Repaint();
    return true;
}

void TsTimeLine::SetPosition(int64_t Value)
{
    if (Value == position_)
        return;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // requires, when loading has left the bounds crossed.
    position_ = std::clamp(Value, minPcr_, std::max(minPcr_, maxPcr_));
    Repaint();
}

void TsTimeLine::Repaint()
{
    // A suppressed request is dropped, not remembered, so code that sets the flag has to ask for a
    // repaint after clearing it.
    if (!paintSuppressed_ && OnRepaint)
        OnRepaint(*this);
}

void TsTimeLine::DoSliceChange(int SliceIndex, bool IsSliceIn, bool IsSliceOut)
{
    Repaint();
    // Fires even while painting is suppressed; the flag silences only the painter.
    if (OnChange)
        OnChange(*this, SliceIndex, IsSliceIn, IsSliceOut);
}

int TsTimeLine::FindSliceAt(int64_t PCR) const
{
    for (int i = 0; i < slices_.Count(); ++i) {
        const TSliceItem* s = slices_.GetSlice(i);
        // Two touching slices share a tick, and the one earlier in the list gets it.
        if (s->Slice_In_PCR() <= PCR && PCR <= s->Slice_Out_PCR())
            return i;
    }
    return -1;
}

bool TsTimeLine::RangeHoldsSliceEdge(int64_t Start, int64_t End) const
{
    for (int i = 0; i < slices_.Count(); ++i) {
        const TSliceItem* s = slices_.GetSlice(i);
        // Only edges count: a slice 100..500 that covers the range 200..300 completely has no edge
        // in it and gives false.
        if ((Start <= s->Slice_In_PCR() && s->Slice_In_PCR() <= End) ||
            (Start <= s->Slice_Out_PCR() && s->Slice_Out_PCR() <= End))
            return true;
    }
    return false;
}

int TsTimeLine::FirstSliceInRange(int64_t Start, int64_t End) const
{
    for (int i = 0; i < slices_.Count(); ++i) {
        const TSliceItem* s = slices_.GetSlice(i);
        if (s->Slice_In_PCR() >= Start && s->Slice_Out_PCR() <= End)
            return i;
    }
    return -1;
}

int TsTimeLine::DeleteSlicesInRange(int64_t Start, int64_t End)
{
    int deleted = 0;
    // Each deletion shifts the later indexes, so the search starts again from the front. Slices
    // that only partly lie in the range stay.
    for (int i = FirstSliceInRange(Start, End); i >= 0; i = FirstSliceInRange(Start, End)) {
        slices_.DeleteSlice(i);
        ++deleted;
    }
    return deleted;
}

bool TsTimeLine::CanMoveSliceEdge(int Index, int64_t PCR, bool IsIn, bool IsOut) const
{
    const TSliceItem* slice = slices_.GetSlice(Index);
    if (!slice)
        return false;
    // A moved edge may not meet the opposite one, so a slice cannot shrink to nothing. If both
    // flags are set, only the in edge is tested here.
    if (IsIn && PCR >= slice->Slice_Out_PCR())
        return false;
    if (!IsIn && IsOut && PCR <= slice->Slice_In_PCR())
        return false;
    if (PCR < minPcr_ || PCR > maxPcr_)
        return false;
    // Stricter than NewSlice, which lets slices touch: between a neighbour ending at 100 and one
    // starting at 500, only 101..499 is allowed.
    if (Index > 0 && PCR <= slices_.GetSlice(Index - 1)->Slice_Out_PCR())
        return false;
    if (Index < slices_.Count() - 1 && PCR >= slices_.GetSlice(Index + 1)->Slice_In_PCR())
        return false;
    return true;
}

TSliceItem* TsTimeLine::NewSlice(const QString& Caption, int64_t PCR1, int64_t PCR2)
{
    if (PCR1 == PCR2)
        return nullptr;
    const int64_t in = std::min(PCR1, PCR2);
    const int64_t out = std::max(PCR1, PCR2);
    if (in < 0 || out > maxPcr_)
        return nullptr;
    // Slices never overlap; sharing a boundary tick is not an overlap.
    bool append = true;
    for (int i = 0; i < slices_.Count(); ++i) {
        const TSliceItem* s = slices_.GetSlice(i);
        // Strict comparisons let 200..300 follow an existing 100..200, while 199..300 is refused.
        if (in < s->Slice_Out_PCR() && out > s->Slice_In_PCR())
            return nullptr;
        if (s->Slice_In_PCR() > in && s->Slice_Out_PCR() > in)
            append = false;
    }
    int position = slices_.Count();
    if (!append) {
        position = -1;
        if (slices_.GetSlice(0)->Slice_In_PCR() >= out)
            position = 0;
        // The last slice that ends by the new in point decides the place. With 0..100 and 300..400
        // in the list, 150..200 gets index 1.
        for (int i = 0; i < slices_.Count(); ++i)
            if (slices_.GetSlice(i)->Slice_Out_PCR() <= in)
                position = i + 1;
        // Only a list that is out of time order leaves no place.
        if (position < 0)
            return nullptr;
    }

    // Handlers called during the insertion see this state. They can veto the slice or change its
    // caption, but the range reaches them by value and stays fixed.
    state_ = TTimeLineState::tls_AddingSlice;
    bool canInsert = true;
    QString caption = Caption;
    if (OnInsertSlice)
        OnInsertSlice(*this, in, out, canInsert, caption);
    TSliceItem* item = canInsert ? slices_.InsertSlice(position, caption, in, out) : nullptr;
    state_ = TTimeLineState::tls_ready;
    return item;
}

int TsTimeLine::CutOutRange(int64_t PCR1, int64_t PCR2)
{
    if (PCR1 == PCR2)
        return -1;
    const int k = FindSliceAt(PCR2);
    if (k < 0 || FindSliceAt(PCR1) != k)
        return -1;
    const int64_t lo = std::min(PCR1, PCR2);
    const int64_t hi = std::max(PCR1, PCR2);
    TSliceItem* slice = slices_.GetSlice(k);
    const int64_t oldOut = slice->Slice_Out_PCR();
    // Shortening comes first, because NewSlice would otherwise find the tail overlapping this
    // slice and refuse it. Cutting 200..300 out of 100..500 leaves 100..200 and adds 300..500; a
    // cut that reaches the old out point adds no tail.
    slice->SetSlice_Out_PCR(lo);
    NewSlice(QString(), hi, oldOut);
    return k;
}

void TsTimeLine::InvertSlices()
{
    const int count = slices_.Count();
    if (count == 0) {
        slices_.AddSlice(QStringLiteral("1"), minPcr_, maxPcr_);
        return;
    }
    // All gaps are collected before any slice is changed, since SetRange overwrites the points
    // they come from. On a clock 0..1000, the slices 100..200 and 500..600 give 0..100, 200..500
    // and 600..1000.
    std::vector<std::pair<int64_t, int64_t>> gaps;
    const TSliceItem* first = slices_.GetSlice(0);
    const TSliceItem* last = slices_.GetSlice(count - 1);
    if (first->Slice_In_PCR() > minPcr_)
        gaps.emplace_back(minPcr_, first->Slice_In_PCR());
    for (int i = 0; i + 1 < count; ++i)
        gaps.emplace_back(slices_.GetSlice(i)->Slice_Out_PCR(), slices_.GetSlice(i + 1)->Slice_In_PCR());
    if (last->Slice_Out_PCR() < maxPcr_)
        gaps.emplace_back(last->Slice_Out_PCR(), maxPcr_);

    // The existing items are reused in order; the list grows or shrinks by at most one.
    const int reused = std::min<int>(count, static_cast<int>(gaps.size()));
    for (int i = 0; i < reused; ++i)
        slices_.GetSlice(i)->SetRange(gaps[static_cast<size_t>(i)].first, gaps[static_cast<size_t>(i)].second);
    for (int i = reused; i < static_cast<int>(gaps.size()); ++i)
        slices_.AddSlice(QString(), gaps[static_cast<size_t>(i)].first, gaps[static_cast<size_t>(i)].second);
    // Slices that reach both ends of the clock leave one gap fewer than there were slices; a
    // single slice over the whole clock leaves an empty list.
    while (slices_.Count() > static_cast<int>(gaps.size()))
        slices_.DeleteSlice(slices_.Count() - 1);

    for (int i = 0; i < slices_.Count(); ++i)
        slices_.GetSlice(i)->SetCaption(QString::number(i + 1));
    Repaint();
}

void TsTimeLine::ClearSlices()
{
    // The collection destroys its items here, so pointers obtained from GetSlice or NewSlice
    // become invalid.
    slices_.Clear();
    Repaint();
}

void TsTimeLine::CopyFrom(const TsTimeLine& Source)
{
    // Clearing the list would otherwise destroy the source before it is read.
    if (&Source == this)
        return;
    slices_.Clear();
    // The bounds are written directly because the setters could refuse one of them against the old
    // value of the other. Position, markers, flags and handlers are not copied.
    minPcr_ = Source.minPcr_;
    maxPcr_ = Source.maxPcr_;
    for (int i = 0; i < Source.slices_.Count(); ++i) {
        const TSliceItem* s = Source.slices_.GetSlice(i);
        slices_.AddSlice(s->Caption(), s->Slice_In_PCR(), s->Slice_Out_PCR());
    }
    Repaint();
}

int64_t TsTimeLine::SlicesEndPCR() const
{
    if (slices_.Count() == 0)
        return 0;
    // Starts from the first slice instead of 0, so a list with only negative points gives a
    // negative end. Both points are compared because the collection does not enforce their order.
    int64_t end = std::max(slices_.GetSlice(0)->Slice_In_PCR(), slices_.GetSlice(0)->Slice_Out_PCR());
    for (int i = 1; i < slices_.Count(); ++i) {
        const TSliceItem* s = slices_.GetSlice(i);
        end = std::max({end, s->Slice_In_PCR(), s->Slice_Out_PCR()});
    }
    return end;
}

bool TsTimeLine::SaveSlicesToStream(QIODevice& Stream) const
{
    // Two slices take 36 bytes, with in points at offsets 4 and 20 and out points at 12 and 28.
    QByteArray bytes(4 + 16 * slices_.Count(), Qt::Uninitialized);
    char* p = bytes.data();
    qToLittleEndian<qint32>(slices_.Count(), p);
    for (int i = 0; i < slices_.Count(); ++i) {
        const TSliceItem* s = slices_.GetSlice(i);
        qToLittleEndian<qint64>(s->Slice_In_PCR(), p + 4 + 16 * i);
        qToLittleEndian<qint64>(s->Slice_Out_PCR(), p + 12 + 16 * i);
    }
    return Stream.write(bytes) == bytes.size();
}

bool TsTimeLine::LoadSlicesFromStream(QIODevice& Stream)
{
    char head[4];
    if (Stream.read(head, 4) != 4)
        return false;
    const qint32 count = qFromLittleEndian<qint32>(head);
    if (count < 0)
        return false;
    const qint64 needed = qint64(count) * 16;
    // Sequential devices cannot tell their size, so for them a wrong count shows only when a read
    // falls short.
    if (!Stream.isSequential() && Stream.size() - Stream.pos() != needed)
        return false;

    // Read pair by pair so that a count far beyond the data costs no memory.
    std::vector<std::pair<int64_t, int64_t>> pairs;
    char pair[16];
    for (qint32 i = 0; i < count; ++i) {
        if (Stream.read(pair, 16) != 16)
            return false;
        pairs.emplace_back(qFromLittleEndian<qint64>(pair), qFromLittleEndian<qint64>(pair + 8));
    }
    // Reached only after every pair was read, so a failed load leaves the list untouched.
    for (size_t i = 0; i < pairs.size(); ++i)
        slices_.AddSlice(QString::number(i + 1), pairs[i].first, pairs[i].second);
    return true;
}
