#include "toolkit/TSPacketHeader.h"

void TTSPacketPCR::Parse(const uint8_t* p)
{
    base_ = (static_cast<int64_t>(p[0]) << 25) | (static_cast<int64_t>(p[1]) << 17) | (static_cast<int64_t>(p[2]) << 9) |
            (static_cast<int64_t>(p[3]) << 1) | (p[4] >> 7);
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

void ParsePacketHeader(const TRawPacketBuffer& Packet, TTSPacketHeader& Header, TBroadcastStandard Standard)
{
    const uint8_t* b = Packet.Data;
    if (b[0] != TSSyncByte) {
        Header.synch_ = false;
        return;
    }
    // Read once: every store into the header could otherwise be taken to change the packet's bytes.
    const uint8_t b1 = b[1];
    const uint8_t b2 = b[2];
    const uint8_t b3 = b[3];
    const int length = Packet.Length;
    Header.synch_ = true;
    Header.pid_ = ((b1 & 0x1F) << 8) | b2;
    Header.transportError_ = b1 & 0x80;
    Header.payloadStart_ = b1 & 0x40;
    Header.transportPriority_ = b1 & 0x20;
    Header.scrambling_ = b3 >> 6;
    Header.continuityCounter_ = b3 & 0x0F;
    Header.afc_ = static_cast<TAdaptationFieldControl>((b3 >> 4) & 3);

    TTSPacketAdaptationField& af = Header.adaptationField_;
    if (Header.afc_ == afc_RESERVED || Header.afc_ == afc_no_adaptation_field) {
        // A field of length 0 without flags is clear already (its clocks go with the flags): most packets
        // have none, one after the other.
        if (af.fieldLength_ != 0 || af.flags_ != 0)
            af.Clear();
    } else {
        af.fieldLength_ = b[4];
        int pos = 5;
        if (af.fieldLength_ == 0) {
            af.flags_ = 0;
        } else {
            af.flags_ = b[5];
            pos = 6;
        }
        // Every optional field ends by byte 24, well inside the 188 bytes, whatever the field length says.
        if (af.PCRFlag()) {
            af.pcr_.Parse(b + pos);
            pos += 6;
        } else {
            af.pcr_.Clear();
        }
        if (af.OPCRFlag()) {
            af.opcr_.Parse(b + pos);
            pos += 6;
        } else {
            af.opcr_.Clear();
        }
        af.spliceCountdown_ = af.SplicingPointFlag() ? static_cast<int8_t>(b[pos]) : 0;
    }

    TTSPacketPayload& pl = Header.payload_;
    if (Header.afc_ == afc_adaptation_field_only) {
        pl.length_ = 0;
        pl.startByte_ = 0;
    } else {
        pl.startByte_ = Header.afc_ == afc_adaptation_field_followed_by_payload ? af.fieldLength_ + 5 : 4;
        pl.length_ = length - pl.startByte_;
    }

    uint32_t first3 = 0;
    if (pl.length_ >= 3 && pl.startByte_ + 3 <= length) {
        const uint8_t* p = b + pl.startByte_;
        first3 = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    Header.parsed_ = true;
    Header.first3_ = first3;
    Header.standard_ = Standard;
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
    if (PID < 32 || Standard == bcs_ATSC) {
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
