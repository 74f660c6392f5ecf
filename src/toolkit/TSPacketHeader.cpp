#include "toolkit/TSPacketHeader.h"

#include "toolkit/ClockFields.h"
#include "toolkit/StandardIds.h"

void TTSPacketPCR::Parse(const uint8_t* p)
{
    base_ = PcrFieldBase(p);
    reserved_ = (p[4] >> 1) & 0x3F;
    extension_ = ((p[4] & 1) << 8) | p[5];
    pcr_ = base_ * 300 + extension_;
}

void TTSPacketPCR::SetValue(int64_t Pcr)
{
    pcr_ = Pcr;
    base_ = Pcr / 300;
    extension_ = static_cast<int>(Pcr % 300);
}

std::string_view TTSPacketHeader::PacketType() const
{
    if (!parsed_)
        return {};
    return PacketTypeText(first3_, pid_, payloadStart_, standard_);
}

namespace {

std::string_view PatternType(uint32_t v, bool PayloadStart)
{
    if (v == 0x000001)
        return "PES";
    if (PayloadStart) {
        uint32_t masked = v & 0xFFFFCF;
        if (masked >= 0x000280 && masked <= 0x000284)
            return "PMT";
        if (v == 0x0000B0)
            return "PAT";
    }
    return {};
}

} // namespace

std::string_view PacketTypeText(uint32_t First3, int PID, bool PayloadStart, TBroadcastStandard Standard)
{
    if (Standard == bcs_ATSC && PID > 15)
        return PatternType(First3, PayloadStart);
    if (PID <= StandardPids::LastReservedSi || Standard == bcs_ATSC) {
        switch (PID) {
        case 0: return "PAT";
        case 1: return "CAT";
        case 2: return "TSDT";
        case 16: return "NIT,ST";
        case 17: return "SDT,BAT,ST";
        case 18: return "EIT,ST";
        case 19: return "RST,ST";
        case 20: return "TDT,TOT,ST";
        case 21: return "network synchronization";
        case 28: return "inband signalling";
        case 29: return "measurement";
        case 30: return "DIT";
        case 31: return "SIT";
        default: return "reserved";
        }
    }
    return PatternType(First3, PayloadStart);
}
