#pragma once

#include "analysis/StateTable.h"

#include <array>
#include <cstdint>

inline constexpr int MaxStreamTimings = 100;
inline constexpr int MaxCutAreas = 100;

// Positions of a stream at one cut area's cut-in and cut-out.
struct TCutPositions {
    int64_t In = -1;
    int64_t Out = -1;
};
using TCutTable = std::array<TCutPositions, MaxCutAreas>;

// One stream that goes to the output, with where the cut areas begin and end in it.
struct TStreamTiming {
    int32_t Pid = -1;
    TCutTable CutPackets;       // per cut area: first packet of the cut-in picture, last packet kept at the cut-out
    TCutTable DroppedPackets;   // per cut area: packets of pictures dropped after the cut-in
    TCutTable ExtraPackets;     // per cut area: packets of an extra picture kept after the cut-out
    int64_t StartPacket = -1;   // where the stream's first kept area begins
    int64_t StartPts = -1;      // clock value at the stream start
    int64_t NextPacket = -1;    // the unit that follows the stream start
    int64_t NextPts = -1;
    int64_t EndPacket = -1;     // where the stream's last kept area ends
    int64_t CurrentPts = -1;    // set by the write preparation and the run
    int64_t TimeBaseDelta = 0;
    int64_t PtsOffset = 0;
    bool JudgedByClock = false; // the stream carries no PTS; its time comes from the PCR
    bool Started = false;       // moved with the record

    // The six stream values -1, both offsets 0, both flags 0; the cut tables stay.
    void ResetStreamValues();
};

// The PIDs whose packets go to the output of a fix or check run, one record per PID in the order they
// were added. PID look-ups compare the records in use in order; the first equal one counts.
class TStreamTimings {
public:
    explicit TStreamTimings(const TStateLog* Log = nullptr) : table_("StreamTimings", Log) {}

    int Count() const { return table_.Count(); }
    TStreamTiming& operator[](int Index) { return table_[Index]; }
    const TStreamTiming& operator[](int Index) const { return table_[Index]; }

    // Every record to the empty state, count 0.
    void ClearStreamTimings() { table_.Clear(); }
    // Nothing when the PID is in use; otherwise a new record with the stream values reset and the given
    // clock flag (the cut tables of the record are left as they are). False when the PID was in use or
    // the table is full (a full table refuses and logs).
    bool AddStreamPid(int32_t Pid, bool JudgedByClock);
    // Later records move one place down; the freed last place goes to the empty state. Silent no-op
    // (false) for a PID not in use.
    bool RemoveStreamPid(int32_t Pid);
    bool IsStreamPid(int32_t Pid) const { return IndexOf(Pid) >= 0; }
    // Index of the PID's record; 0 (not -1) when the PID is not in use, as the callers expect.
    int StreamPidIndex(int32_t Pid) const;
    // -1 when the PID is not in use.
    int IndexOf(int32_t Pid) const;

    // The smallest stream start of 0 or more below 4,294,967,295; -1 when there is none.
    int64_t EarliestStreamStart() const;
    // The largest stream end of 0 or more; -1 when none.
    int64_t LatestStreamEnd() const;
    // Some record in use has a stream start and a stream end of 0 or more.
    bool HasStreamTiming() const;

    const TStreamTiming* begin() const { return table_.begin(); }
    const TStreamTiming* end() const { return table_.end(); }

private:
    TStateTable<TStreamTiming, MaxStreamTimings> table_;
};
