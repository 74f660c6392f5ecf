/*
 * Gathers reported I-frame times in a ring and merges them into a sorted list that answers
 * neighbour queries. Report, the ring queries and the merge share the ring under lock_.
 * FirstAfter, Previous and Next read list_ without the lock, so they must not overlap a merge or
 * Reset.
 */
#include "media/IFrameList.h"

#include <algorithm>

namespace {

// For A >= 0, B > 0.
int64_t CeilDiv(int64_t A, int64_t B)
{
    return (A + B - 1) / B;
}

} // namespace

void TIFrameList::Reset()
{
    std::lock_guard guard(lock_);
    ring_.fill(0);
    written_.fill(false);
    index_ = 0;
    reports_ = 0;
    list_.clear();
}

void TIFrameList::Report(int64_t Ms)
{
    std::lock_guard guard(lock_);
    // A full ring overwrites its oldest slot, so a time not merged within RingSize further reports
    // is lost to the list.
    ring_[static_cast<size_t>(index_)] = Ms;
    written_[static_cast<size_t>(index_)] = true;
    index_ = (index_ + 1) % RingSize;
    ++reports_;
}

int64_t TIFrameList::ReportCount() const
{
    std::lock_guard guard(lock_);
    return reports_;
}

int64_t TIFrameList::GridPointShowing(int64_t Ticks, int FrameDuration)
{
    // Taking off one tick forgives a time just past a whole ms. With a 40 ms frame, 400,001 ticks
    // give 40, while 400,002 give 41 ms and so 80.
    const int64_t ms = CeilDiv(std::max<int64_t>(0, Ticks - 1), 10'000);
    return FrameDuration > 0 ? CeilDiv(ms, FrameDuration) * FrameDuration : ms;
}

void TIFrameList::SnapToGrid(int FrameDuration)
{
    if (FrameDuration <= 0)
        return;
    // Slots never written hold 0 and stay 0. list_ is not touched, so snapping has to precede the
    // merge for the list to hold grid points.
    std::lock_guard guard(lock_);
    // The whole ms at or after a picture lies on its grid point or before it.
    for (int64_t& slot : ring_)
        slot = CeilDiv(slot, FrameDuration) * FrameDuration;
}

void TIFrameList::MergeIFrameReports()
{
    // The ring keeps its entries, so later merges meet them again; Insert drops the repeats.
    std::lock_guard guard(lock_);
    for (int i = 0; i < RingSize; ++i)
        if (written_[static_cast<size_t>(i)])
            Insert(ring_[static_cast<size_t>(i)]);
}

bool TIFrameList::InRing(int64_t Ms) const
{
    std::lock_guard guard(lock_);
    for (int i = 0; i < RingSize; ++i)
        if (written_[static_cast<size_t>(i)] && ring_[static_cast<size_t>(i)] == Ms)
            return true;
    return false;
}

bool TIFrameList::InRingBetween(int64_t After, int64_t UpTo) const
{
    std::lock_guard guard(lock_);
    for (int i = 0; i < RingSize; ++i) {
        const int64_t t = ring_[static_cast<size_t>(i)];
        if (written_[static_cast<size_t>(i)] && After < t && t <= UpTo)
            return true;
    }
    return false;
}

std::optional<int64_t> TIFrameList::FirstAfter(int64_t After, int64_t UpTo) const
{
    const auto first = std::upper_bound(list_.begin(), list_.end(), After);
    if (first == list_.end() || *first > UpTo)
        return std::nullopt;
    return *first;
}

void TIFrameList::Insert(int64_t Ms)
{
    // Inserting at the lower bound keeps list_ ascending and free of duplicates, which the binary
    // search in FirstAfter relies on.
    const size_t at = static_cast<size_t>(std::lower_bound(list_.begin(), list_.end(), Ms) - list_.begin());
    if (at < list_.size() && list_[at] == Ms)
        return;
    if (list_.size() == list_.capacity())
        list_.reserve(list_.capacity() + GrowBy);
    list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(at), Ms);
}

std::optional<int64_t> TIFrameList::Previous(int64_t T) const
{
    // The search runs from the end. For 0, 500, 1000, both 500 exactly and 300 give 0, and 700
    // gives 500; times outside the list give nothing.
    for (size_t i = list_.size(); i-- > 0;) {
        if (list_[i] == T)
            return i > 0 ? std::optional<int64_t>(list_[i - 1]) : std::nullopt;
        if (i > 0 && list_[i - 1] < T && T < list_[i])
            return list_[i - 1];
    }
    return std::nullopt;
}

std::optional<int64_t> TIFrameList::Next(int64_t T) const
{
    // The same walk as in Previous, giving the upper neighbour: for 0, 500, 1000, both 500 and 700
    // give 1000, and 1000 itself gives nothing.
    for (size_t i = list_.size(); i-- > 0;) {
        if (list_[i] == T)
            return i + 1 < list_.size() ? std::optional<int64_t>(list_[i + 1]) : std::nullopt;
        if (i > 0 && list_[i - 1] < T && T < list_[i])
            return list_[i];
    }
    return std::nullopt;
}
