#pragma once

#include "toolkit/TSH264Slice.h"

#include <QString>

#include <array>
#include <cstdint>

// The NAL units of the H.264 stream that a run wrote, by kind, and the bytes of its filler units.
class TNalStatistic {
public:
    static constexpr int CounterCount = 19;

    void ClearNalStatistic();
    void CountUnit(TH264NALUnitType Type, int64_t Size);
    void NalStatisticText(QString& Text) const;

    int64_t Count(TH264NALUnitType Type) const;
    int64_t SliceCount() const { return counters_[0]; }
    int64_t FillerBytes() const { return fillerBytes_; }
    int64_t OtherUnits() const { return counters_[CounterCount - 1]; }

private:
    std::array<int64_t, CounterCount> counters_{};
    int64_t fillerBytes_ = 0;
};
