#include "analysis/StreamTimings.h"

void TStreamTiming::ResetStreamValues()
{
    StartPacket = StartPts = NextPacket = NextPts = EndPacket = CurrentPts = -1;
    TimeBaseDelta = PtsOffset = 0;
    JudgedByClock = Started = false;
}

bool TStreamTimings::AddStreamPid(int32_t Pid, bool JudgedByClock)
{
    if (IsStreamPid(Pid) || table_.Full()) {
        if (!IsStreamPid(Pid))
            table_.Add();   // logs the refusal
        return false;
    }
    // The record keeps its cut tables: the slot beyond the count is reused as it stands.
    const int index = table_.Count();
    table_.SetCount(index + 1);
    TStreamTiming& record = table_[index];
    record.Pid = Pid;
    record.ResetStreamValues();
    record.JudgedByClock = JudgedByClock;
    return true;
}

bool TStreamTimings::RemoveStreamPid(int32_t Pid)
{
    return table_.RemoveAt(IndexOf(Pid));
}

int TStreamTimings::IndexOf(int32_t Pid) const
{
    for (int i = 0; i < table_.Count(); ++i)
        if (table_[i].Pid == Pid)
            return i;
    return -1;
}

int TStreamTimings::StreamPidIndex(int32_t Pid) const
{
    const int index = IndexOf(Pid);
    return index < 0 ? 0 : index;
}

int64_t TStreamTimings::EarliestStreamStart() const
{
    constexpr int64_t none = 4'294'967'295;
    int64_t earliest = none;
    for (const TStreamTiming& t : table_)
        if (t.StartPacket >= 0 && t.StartPacket < earliest)
            earliest = t.StartPacket;
    return earliest == none ? -1 : earliest;
}

int64_t TStreamTimings::LatestStreamEnd() const
{
    int64_t latest = -1;
    for (const TStreamTiming& t : table_)
        if (t.EndPacket >= 0 && t.EndPacket > latest)
            latest = t.EndPacket;
    return latest;
}

bool TStreamTimings::HasStreamTiming() const
{
    for (const TStreamTiming& t : table_)
        if (t.StartPacket >= 0 && t.EndPacket >= 0)
            return true;
    return false;
}
