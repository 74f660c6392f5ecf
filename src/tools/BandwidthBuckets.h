#pragma once

#include <cstdint>

// One value of the bandwidth diagram: kbit counted in the second that ends at Time (seconds from the start).
struct TBWEntry {
    int32_t Time = 0;
    int32_t Value = 0;
};

// Cuts a pass over a stream into buckets of at least one second of PCR time and gives the kbit of each.
// The PCR may wrap (the difference is taken modulo the clock's period) or jump back (the bucket starts
// again at the new clock), so a bucket always closes; a forward gap gives one bucket that holds all bytes
// of the gap.
class TBandwidthBuckets {
public:
    // A backward difference shorter than this, taken modulo the clock's period, is a wrap.
    static constexpr int64_t MaxWrapStepMs = 60'000;

    void Start(int64_t Pcr);
    void AddBytes(int64_t Bytes) { bytes_ += Bytes; }
    // For every packet, with the latest PCR seen; true when a bucket closed into Entry.
    bool Packet(int64_t CurrentPcr, TBWEntry& Entry);
    int64_t ElapsedMs() const { return elapsedMs_; }

private:
    int64_t start_ = 0;
    int64_t bytes_ = 0;
    int64_t elapsedMs_ = 0;
};
