#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// The I pictures the frame-type detector reported, in ms on the frame grid: a ring of the last 32 reports
// (written on the detector's streaming thread) and the ascending list, free of duplicates, that the ring
// is merged into on the main thread. Ring and merge take the ring's own lock.
class TIFrameList {
public:
    static constexpr int RingSize = 32;
    static constexpr size_t GrowBy = 20'000;

    // The time in ms of a picture that starts at Ticks (100 ns) on the grid of FrameDuration (ms): the first
    // grid point at or after its start, a tick of leeway for the rounding of its time, which is where a seek
    // goes to show it (the nearest grid point lies in the frame before when the pictures sit less than
    // half a frame after the grid). Without a frame duration the first whole ms at or after it.
    static int64_t GridPointShowing(int64_t Ticks, int FrameDuration);

    // Empties ring and list (the start of a play thread).
    void Reset();
    // An I picture at Ms (already on the frame grid) into the next ring slot; the 33rd overwrites the oldest.
    void Report(int64_t Ms);
    // Puts the reports on the grid of a frame duration learnt after they came in (pictures reported while
    // the pipeline prerolled), as GridPointShowing does; reports already on it stay.
    void SnapToGrid(int FrameDuration);
    // Every written ring slot into the list. A slot never written holds no report and is left out.
    void MergeIFrameReports();
    // The number of reports so far (it grows with every report, the ring's index wraps).
    int64_t ReportCount() const;
    // The position is one of the reported times still in the ring.
    bool InRing(int64_t Ms) const;
    // A reported time still in the ring lies in (After, UpTo]: playing from After to UpTo passed it.
    bool InRingBetween(int64_t After, int64_t UpTo) const;

    // The entry before t (for t on an entry) or the lower neighbour (t between two entries); none before
    // the first or after the last entry.
    std::optional<int64_t> Previous(int64_t T) const;
    // The entry after t, or the upper neighbour; none before the first or after the last entry.
    std::optional<int64_t> Next(int64_t T) const;
    // The first entry in (After, UpTo]; none when no entry lies there.
    std::optional<int64_t> FirstAfter(int64_t After, int64_t UpTo) const;
    // Keeps the list ascending and free of duplicates.
    void Insert(int64_t Ms);
    const std::vector<int64_t>& Times() const { return list_; }

private:
    mutable std::mutex lock_;
    std::array<int64_t, RingSize> ring_{};
    std::array<bool, RingSize> written_{};
    int index_ = 0;
    int64_t reports_ = 0;
    std::vector<int64_t> list_;
};
