#pragma once

#include "timeline/sTimeLine.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace analysistest {

// The cut-in and cut-out positions of every slice of a time line, in order.
inline std::vector<std::pair<int64_t, int64_t>> SlicesOf(const TsTimeLine& t)
{
    std::vector<std::pair<int64_t, int64_t>> s;
    for (int i = 0; i < t.Slices().Count(); ++i)
        s.emplace_back(t.Slices().GetSlice(i)->Slice_In_PCR(), t.Slices().GetSlice(i)->Slice_Out_PCR());
    return s;
}

} // namespace analysistest
