#pragma once

#include "toolkit/StandardIds.h"

#include <cstdint>

// The clock fields of transport-stream packets as their bytes hold them (ISO 13818-1): the five bytes of a
// PES time stamp (PTS, DTS) and the six of a PCR. Writing keeps the bits around the value (a time stamp's
// prefix and marker bits, a PCR's reserved bits) as they are.

// The 33-bit value of a PES time stamp field, marker bits dropped.
inline int64_t PesTimestamp(const uint8_t* Field)
{
    return (int64_t((Field[0] >> 1) & 0x07) << 30) | (int64_t(Field[1]) << 22) | (int64_t(Field[2] >> 1) << 15) |
           (int64_t(Field[3]) << 7) | (Field[4] >> 1);
}

inline void SetPesTimestamp(uint8_t* Field, int64_t Value)
{
    Field[0] = static_cast<uint8_t>((Field[0] & 0xF1) | (((Value >> 30) & 0x07) << 1));
    Field[1] = static_cast<uint8_t>((Value >> 22) & 0xFF);
    Field[2] = static_cast<uint8_t>((Field[2] & 0x01) | (((Value >> 15) & 0x7F) << 1));
    Field[3] = static_cast<uint8_t>((Value >> 7) & 0xFF);
    Field[4] = static_cast<uint8_t>((Field[4] & 0x01) | ((Value & 0x7F) << 1));
}

// The 33-bit base of a PCR field (90 kHz).
inline int64_t PcrFieldBase(const uint8_t* Field)
{
    return (int64_t(Field[0]) << 25) | (int64_t(Field[1]) << 17) | (int64_t(Field[2]) << 9) | (int64_t(Field[3]) << 1) |
           (Field[4] >> 7);
}

// The 27 MHz value of a PCR field: base x 300 + extension.
inline int64_t PcrField(const uint8_t* Field)
{
    return PcrFieldBase(Field) * 300 + (((Field[4] & 1) << 8) | Field[5]);
}

// Writes the base (33 bits) of a PCR field; its extension stays.
inline void SetPcrFieldBase(uint8_t* Field, int64_t Base)
{
    Field[0] = static_cast<uint8_t>(Base >> 25);
    Field[1] = static_cast<uint8_t>(Base >> 17);
    Field[2] = static_cast<uint8_t>(Base >> 9);
    Field[3] = static_cast<uint8_t>(Base >> 1);
    Field[4] = static_cast<uint8_t>((Field[4] & 0x7F) | ((Base & 1) << 7));
}

// Writes a 27 MHz value, which is not negative, into a PCR field; its base is kept to 33 bits.
inline void SetPcrField(uint8_t* Field, int64_t Pcr)
{
    const int64_t ext = Pcr % 300;
    SetPcrFieldBase(Field, (Pcr / 300) & 0x1FFFFFFFFLL);
    Field[4] = static_cast<uint8_t>((Field[4] & 0xFE) | ((ext >> 8) & 1));
    Field[5] = static_cast<uint8_t>(ext & 0xFF);
}

// The same fields found in a whole 188-byte packet as it stands in a file.
inline int RawPacketPid(const uint8_t* Packet)
{
    return ((Packet[1] & 0x1F) << 8) | Packet[2];
}

inline bool RawPacketHasPcr(const uint8_t* Packet)
{
    return (Packet[3] & 0x20) && Packet[4] >= 7 && (Packet[5] & 0x10);
}

// The 27 MHz PCR of a packet that carries one.
inline int64_t RawPacketPcr(const uint8_t* Packet)
{
    return PcrField(Packet + 6);
}

// Where the PTS and DTS fields of a PES header that begins in a packet stand (offsets into it, 0 for an
// absent DTS), and its stream id; false for a packet that begins no PES with a PTS.
struct TRawPesTimes {
    int Pts = 0;
    int Dts = 0;
    int StreamId = 0;
};

inline bool RawPesTimes(const uint8_t* Packet, TRawPesTimes& Times)
{
    if (!(Packet[1] & 0x40) || !(Packet[3] & 0x10))
        return false;
    int at = 4;
    if (Packet[3] & 0x20)
        at += 1 + Packet[4];
    if (at + 14 > 188 || Packet[at] != 0 || Packet[at + 1] != 0 || Packet[at + 2] != 1)
        return false;
    const int id = Packet[at + 3];
    if (!StreamIds::HasOptionalPesHeader(id))
        return false;
    if ((Packet[at + 6] & 0xC0) != 0x80)
        return false;
    const int flags = Packet[at + 7] >> 6;
    if (!(flags & 2))
        return false;
    Times.StreamId = id;
    Times.Pts = at + 9;
    Times.Dts = flags == 3 && at + 19 <= 188 ? at + 14 : 0;
    return true;
}
