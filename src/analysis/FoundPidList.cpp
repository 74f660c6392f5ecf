#include "analysis/FoundPidList.h"

#include "analysis/RecordingState.h"

#include <algorithm>

namespace {

constexpr int64_t IncompleteStartMargin = 100'000;

} // namespace

TFoundPid* TFoundPidList::Find(int32_t Pid)
{
    const int index = state_.FoundPidIndex(Pid);
    return index >= 0 ? &state_.FoundPids[index] : nullptr;
}

const TFoundPid* TFoundPidList::Find(int32_t Pid) const
{
    const int index = state_.FoundPidIndex(Pid);
    return index >= 0 ? &state_.FoundPids[index] : nullptr;
}

bool TFoundPidList::IsFoundPid(int32_t Pid) const
{
    return state_.IsFoundPid(Pid);
}

int TFoundPidList::FoundPidIndex(int32_t Pid) const
{
    return state_.FoundPidIndex(Pid);
}

bool TFoundPidList::PidHasPcr(int32_t Pid) const
{
    const TFoundPid* record = Find(Pid);
    return record && record->PcrSeen;
}

bool TFoundPidList::PidHasPts(int32_t Pid) const
{
    const TFoundPid* record = Find(Pid);
    return record && record->PtsSeen;
}

int TFoundPidList::CountPcrPids() const
{
    int count = 0;
    for (const TFoundPid& record : state_.FoundPids)
        if (record.PcrSeen)
            ++count;
    return count;
}

int TFoundPidList::CountPtsPids() const
{
    return static_cast<int>(std::count_if(state_.FoundPids.begin(), state_.FoundPids.end(),
                                          [](const TFoundPid& Record) { return Record.PtsSeen; }));
}

int32_t TFoundPidList::FirstPcrPid() const
{
    for (const TFoundPid& record : state_.FoundPids)
        if (record.PcrSeen)
            return record.Pid;
    return 0;
}

int TFoundPidList::MainFoundPidIndex() const
{
    int best = -1;
    for (int i = 0; i < state_.FoundPids.Count(); ++i)
        if (best < 0 || state_.FoundPids[i].PacketCount > state_.FoundPids[best].PacketCount)
            best = i;
    return best;
}

int TFoundPidList::CountPmtTypedPids() const
{
    int count = 0;
    for (const TFoundPid& record : state_.FoundPids)
        if (record.TypeName.Text().contains(QStringLiteral("PMT")))
            ++count;
    return count;
}

int32_t TFoundPidList::FirstPmtTypedPid() const
{
    for (const TFoundPid& record : state_.FoundPids)
        if (record.TypeName.Text().contains(QStringLiteral("PMT")))
            return record.Pid;
    return -1;
}

bool TFoundPidList::SetFoundPidTypeName(int32_t Pid, const QString& Name)
{
    TFoundPid* record = Find(Pid);
    if (!record)
        return false;
    record->SetTypeName(Name);
    return true;
}

bool TFoundPidList::SetFoundPidPesInfo(int32_t Pid, const TScanPesInfo& Info)
{
    TFoundPid* record = Find(Pid);
    if (!record)
        return false;
    record->PesStreamId = Info.StreamId;
    record->StreamIdKind = Info.StreamIdKind;
    record->PesLengthGiven = Info.PesLengthGiven;
    record->ScrambledShare = Info.ScrambledShare;
    return true;
}

bool TFoundPidList::SetPmtPlaceholderName(int32_t Pid)
{
    return SetFoundPidTypeName(Pid, QStringLiteral("P-M-T-?"));
}

bool TFoundPidList::AddFoundPid(int32_t Pid, int64_t PacketCount, const QString& Name)
{
    if (IsFoundPid(Pid))
        return false;
    TFoundPid record;
    record.Pid = Pid;
    record.PacketCount = PacketCount;
    record.SetTypeName(Name);
    return state_.FoundPids.Add(record) != nullptr;
}

void TFoundPidList::MarkIncompleteStream(int Row, int32_t Pid, int64_t StartLimit, int64_t EndLimit)
{
    const TFoundPid* record = Find(Pid);
    if (!record)
        return;
    const bool incomplete = record->FirstPacket > StartLimit + IncompleteStartMargin || record->LastPacket < EndLimit;
    if (!incomplete)
        return;
    if (Row >= 0 && Row < StreamSlotCount)
        state_.StreamSlots.MarkIncomplete(TSlotKind::Audio, Row);
    else if (Row >= StreamSlotCount && Row < 2 * StreamSlotCount)
        state_.StreamSlots.MarkIncomplete(TSlotKind::Text, Row - StreamSlotCount);
}
