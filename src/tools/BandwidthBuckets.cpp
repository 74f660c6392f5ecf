/*
 * Adds up bytes until the stream clock has moved on by a second or more, then hands them out as
 * one entry and starts the next bucket at that clock.
 */
#include "tools/BandwidthBuckets.h"

#include "analysis/ClockLists.h"
#include "toolkit/TimeHelpers.h"

void TBandwidthBuckets::Start(int64_t Pcr)
{
    start_ = Pcr;
    bytes_ = 0;
    elapsedMs_ = 0;
}

bool TBandwidthBuckets::Packet(int64_t CurrentPcr, TBWEntry& Entry)
{
    int64_t difference = CurrentPcr - start_;
    if (difference < 0) {
        difference += TClockLists::PcrWrapPeriod;
        if (difference < 0 || PcrToMs(difference) > MaxWrapStepMs) {
            // Only the clock starts again: bytes_ keeps its count, which goes into the next entry.
            start_ = CurrentPcr;
            return false;
        }
    }
    const int64_t ms = PcrToMs(difference);
    if (ms < 1000)
        return false;
    elapsedMs_ += ms;
    Entry.Time = static_cast<int32_t>(elapsedMs_ / 1000);
    Entry.Value = static_cast<int32_t>(bytes_ * 8 / 1000);
    bytes_ = 0;
    start_ = CurrentPcr;
    return true;
}
