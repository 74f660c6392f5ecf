#pragma once

#include "toolkit/HexText.h"
#include "toolkit/RawPacketBuffer.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Shared by the PSI/SI section readers and builders.

// Largest section_length of a PSI section (PAT, PMT): the whole section stays within 1,024 bytes.
inline constexpr int MaxPsiSectionLength = 1021;
// Largest section_length of a private section such as the EIT (4,096 bytes in all).
inline constexpr int MaxPrivateSectionLength = 4093;

// Offset of the payload of a 188-byte packet, or -1 when it carries none (adaptation field only, reserved
// adaptation_field_control, or an adaptation field that fills or overruns the packet).
inline int PacketPayloadOffset(const TRawPacketBuffer& Packet)
{
    if (Packet.Length < TSPacketSize)
        return -1;
    const int afc = (Packet.Data[3] >> 4) & 3;
    if (afc == 1)
        return 4;
    if (afc != 3)
        return -1;
    const int offset = 5 + Packet.Data[4];
    return offset < TSPacketSize ? offset : -1;
}

// The header of a packet built from a received one: payload only, payload_unit_start_indicator as asked,
// no transport error; PID, priority, scrambling bits and continuity counter kept.
inline void MakeBuiltPacketHeader(uint8_t* Header, bool PayloadStart)
{
    Header[1] = static_cast<uint8_t>((Header[1] & 0x3F) | (PayloadStart ? 0x40 : 0));
    Header[3] = static_cast<uint8_t>((Header[3] & 0xCF) | 0x10);
}

// Line end of the section readers' listings.
inline constexpr const char* CrLf = "\r\n";

inline uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t Get32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void Put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

