#pragma once

#include <cstdint>

// Size of the packet proper; 192-byte units carry a 4-byte prefix in front of it.
inline constexpr int TSPacketSize = 188;
inline constexpr int M2TSUnitSize = 192;
inline constexpr uint8_t TSSyncByte = 0x47;
inline constexpr int NullPID = 8191;
inline constexpr int PidCount = 8192;

// One raw packet as exchanged between readers, repair code and writers: the 188 bytes of the packet
// proper (never the M2TS prefix) and the number of bytes the last read delivered.
struct TRawPacketBuffer {
    int32_t Length;
    uint8_t Data[256];
};
using PRawPacketBuffer = TRawPacketBuffer*;
static_assert(sizeof(TRawPacketBuffer) == 260);

enum TBroadcastStandard : uint8_t { bcs_DVB = 0, bcs_ATSC = 1 };
