#include "repair/OutputContinuity.h"

#include "toolkit/TSPacketHeader.h"

void TOutputContinuity::Reset()
{
    shift_.fill(0);
    lastCounter_.fill(-1);
}

bool TOutputContinuity::Seen(size_t Pid, int Counter, bool Payload)
{
    if (!Payload)
        return false;
    const bool repeat = lastCounter_[Pid] == Counter;
    lastCounter_[Pid] = static_cast<int8_t>(Counter);
    return repeat;
}

void TOutputContinuity::Dropped(int SourcePid, const TTSPacketHeader& Header)
{
    const size_t pid = static_cast<size_t>(SourcePid & 0x1FFF);
    const bool payload = Header.AdaptationFieldControl() == afc_no_adaptation_field ||
                         Header.AdaptationFieldControl() == afc_adaptation_field_followed_by_payload;
    if (!Seen(pid, Header.ContinuityCounter(), payload) && payload)
        shift_[pid] = static_cast<uint8_t>((shift_[pid] + 1) & 0x0F);
}

void TOutputContinuity::Removed(int SourcePid, int Packets)
{
    const size_t pid = static_cast<size_t>(SourcePid & 0x1FFF);
    shift_[pid] = static_cast<uint8_t>((shift_[pid] + Packets) & 0x0F);
}

void TOutputContinuity::Kept(int SourcePid, TRawPacketBuffer& Packet)
{
    const size_t pid = static_cast<size_t>(SourcePid & 0x1FFF);
    uint8_t* d = Packet.Data;
    const bool payload = (d[3] & 0x10) != 0;
    Seen(pid, d[3] & 0x0F, payload);
    // Packets without payload keep their counter: it does not advance on them.
    if (shift_[pid] != 0 && payload)
        d[3] = static_cast<uint8_t>((d[3] & 0xF0) | ((d[3] - shift_[pid]) & 0x0F));
}
