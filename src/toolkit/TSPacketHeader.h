#pragma once

#include "toolkit/RawPacketBuffer.h"

#include <cstdint>
#include <string>
#include <string_view>

enum TAdaptationFieldControl : uint8_t {
    afc_RESERVED = 0,
    afc_no_adaptation_field = 1,
    afc_adaptation_field_only = 2,
    afc_adaptation_field_followed_by_payload = 3,
};

enum TTSPaketError : uint8_t {
    peSyncByte,
    pePayloadLength,
    peErrorIndicator,
    peInvalidAFT,
    peScrambled,
    peInvalidAFLength,
    peInvalidPaketLength,
};

// A set of TTSPaketError.
class TTSPaketErrors {
public:
    bool Contains(TTSPaketError e) const { return (bits_ >> e) & 1u; }
    void Include(TTSPaketError e) { bits_ = static_cast<uint8_t>(bits_ | (1u << e)); }
    bool Empty() const { return bits_ == 0; }
    void Clear() { bits_ = 0; }
    bool operator==(const TTSPaketErrors&) const = default;

private:
    uint8_t bits_ = 0;
};

class TTSPacketHeader;
// Inline: the packet reader parses every packet it reads.
[[gnu::always_inline]] inline void ParsePacketHeader(const TRawPacketBuffer& Packet, TTSPacketHeader& Header,
                                                   TBroadcastStandard Standard);

// A 27 MHz clock field of the adaptation field (PCR or OPCR).
class TTSPacketPCR {
public:
    int64_t PCR() const { return pcr_; }
    double PCRTime() const { return static_cast<double>(pcr_) / 2'332'800'000'000.0; }
    int64_t PCRBase() const { return base_; }
    int Reserved() const { return reserved_; }
    int PCRExtension() const { return extension_; }

    void Clear() { *this = TTSPacketPCR(); }
    // Takes a new value (the reserved bits stay).
    void SetValue(int64_t Pcr);

private:
    friend void ParsePacketHeader(const TRawPacketBuffer&, TTSPacketHeader&, TBroadcastStandard);
    void Parse(const uint8_t* p);

    int64_t pcr_ = 0;
    int64_t base_ = 0;
    int reserved_ = 0;
    int extension_ = 0;
};

class TTSPacketAdaptationField {
public:
    int FieldLength() const { return fieldLength_; }
    bool DiscontinuityIndicator() const { return flags_ & 0x80; }
    bool RandomAccessIndicator() const { return flags_ & 0x40; }
    bool ESPriorityIndicator() const { return flags_ & 0x20; }
    bool PCRFlag() const { return flags_ & 0x10; }
    bool OPCRFlag() const { return flags_ & 0x08; }
    bool SplicingPointFlag() const { return flags_ & 0x04; }
    bool PrivateDataFlag() const { return flags_ & 0x02; }
    bool FieldExtensionFlag() const { return flags_ & 0x01; }
    int SpliceCountdown() const { return spliceCountdown_; }
    const TTSPacketPCR& PCR() const { return pcr_; }
    const TTSPacketPCR& OPCR() const { return opcr_; }
    TTSPacketPCR& PCR() { return pcr_; }

    void Clear() { *this = TTSPacketAdaptationField(); }

private:
    friend void ParsePacketHeader(const TRawPacketBuffer&, TTSPacketHeader&, TBroadcastStandard);

    int fieldLength_ = 0;
    uint8_t flags_ = 0;
    int spliceCountdown_ = 0;
    TTSPacketPCR pcr_;
    TTSPacketPCR opcr_;
};

class TTSPacketPayload {
public:
    // Negative for an adaptation field longer than the packet.
    int PayloadLength() const { return length_; }
    int PayloadStartByte() const { return startByte_; }

private:
    friend void ParsePacketHeader(const TRawPacketBuffer&, TTSPacketHeader&, TBroadcastStandard);
    friend class TTSPacketHeader;

    int length_ = 0;
    int startByte_ = 0;
};

// The parsed header of one packet. A packet without sync byte only clears Synch: the other fields keep
// the previous packet's values, so callers look at Synch (or Valid) first.
class TTSPacketHeader {
public:
    bool Valid() const { return valid_; }
    void SetValid(bool v) { valid_ = v; }
    bool Ignore() const { return ignore_; }
    void SetIgnore(bool v) { ignore_ = v; }
    TTSPaketErrors PaketErrors() const { return errors_; }
    void SetPaketErrors(TTSPaketErrors e) { errors_ = e; }
    bool Synch() const { return synch_; }
    bool TransportError() const { return transportError_; }
    bool PayloadStart() const { return payloadStart_; }
    bool TransportPriority() const { return transportPriority_; }
    int ContinuityCounter() const { return continuityCounter_; }
    int PID() const { return pid_; }
    // Named on demand: most readers of a packet never ask.
    std::string_view PacketType() const;
    int TransportScramblingControl() const { return scrambling_; }
    void SetTransportScramblingControl(int v) { scrambling_ = v & 3; }
    TAdaptationFieldControl AdaptationFieldControl() const { return afc_; }
    const TTSPacketAdaptationField& AdaptationField() const { return adaptationField_; }
    TTSPacketAdaptationField& AdaptationField() { return adaptationField_; }
    const TTSPacketPayload& Payload() const { return payload_; }

    // The header of a closed reader: nothing valid, PID 0, every field 0.
    void Clear() { *this = TTSPacketHeader(); }

private:
    friend void ParsePacketHeader(const TRawPacketBuffer&, TTSPacketHeader&, TBroadcastStandard);

    bool valid_ = false;
    bool ignore_ = false;
    TTSPaketErrors errors_;
    bool synch_ = false;
    bool transportError_ = false;
    bool payloadStart_ = false;
    bool transportPriority_ = false;
    int continuityCounter_ = 0;
    int pid_ = 0;
    bool parsed_ = false;
    uint32_t first3_ = 0;
    TBroadcastStandard standard_ = bcs_DVB;
    int scrambling_ = 0;
    TAdaptationFieldControl afc_ = afc_RESERVED;
    TTSPacketAdaptationField adaptationField_;
    TTSPacketPayload payload_;
};

// The text that names what a packet carries ("PES", "PAT", "TDT,TOT,ST", ...); First3 holds the first three
// payload bytes big-endian (0 when the payload is shorter).
std::string_view PacketTypeText(uint32_t First3, int PID, bool PayloadStart, TBroadcastStandard Standard);

[[gnu::always_inline]] inline void ParsePacketHeader(const TRawPacketBuffer& Packet, TTSPacketHeader& Header,
                                                   TBroadcastStandard Standard)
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
