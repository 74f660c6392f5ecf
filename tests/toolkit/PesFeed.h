#pragma once

#include "support/TestSupport.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"

#include <cstring>
#include <string>

namespace pesfeed {

// Hands one 188-byte packet made by testsupport::MakePacket to a PES reader as the packet reader would.
inline void Feed(TTSPesReader& reader, const testsupport::Bytes& bytes, int64_t index)
{
    TRawPacketBuffer packet{};
    packet.Length = TSPacketSize;
    std::memcpy(packet.Data, bytes.data(), TSPacketSize);
    const bool start = bytes[1] & 0x40;
    const int afc = (bytes[3] >> 4) & 3;
    const int offset = afc == 3 ? 5 + bytes[4] : 4;
    reader.ProcessPacket(packet, start, offset, index, bytes[3] & 0x0F);
}

// Reads a whole file with a packet reader that feeds the readers registered with it.
inline bool ReadAll(TTSPacketReader& packets, const std::string& file)
{
    packets.SetFileName(file);
    packets.SetActive(true);
    if (!packets.Active())
        return false;
    while (!packets.Eof())
        packets.NextPacket();
    return true;
}

} // namespace pesfeed
