#include "shell/QvLine.h"

#include <algorithm>
#include <limits>

void TQvLine::CloseSamplePeriod(int valueCount, TBWMDirection direction)
{
    if (count_ > 0) {
        // A negative sum stays as it is, but must still fit the 32-bit value.
        value_ = static_cast<int32_t>(std::clamp<int64_t>(sum_, std::numeric_limits<int32_t>::min(), MaxValue));
        sum_ = 0;
        count_ = 0;
    }
    const int n = std::clamp(valueCount, 1, MaxSamples);
    if (direction == TBWMDirection::bdRightToLeft) {
        std::copy(samples_.begin() + 1, samples_.begin() + n, samples_.begin());
        samples_[size_t(n - 1)] = value_;
    } else {
        std::copy_backward(samples_.begin(), samples_.begin() + n - 1, samples_.begin() + n);
        samples_[0] = value_;
    }
}

void TQvLine::Clear()
{
    visible_ = false;
    value_ = 0;
    sum_ = 0;
    count_ = 0;
    samples_.fill(0);
}
