#pragma once

// Sections as packets, for the tests of the section readers and builders.

#include "support/TestSupport.h"
#include "toolkit/DvbCrc32.h"
#include "toolkit/RawPacketBuffer.h"
#include "toolkit/TSPacketReader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace sections {

using testsupport::Bytes;

inline TRawPacketBuffer ToRaw(const Bytes& b)
{
    TRawPacketBuffer p;
    p.Length = static_cast<int32_t>(b.size());
    std::memset(p.Data, 0, sizeof p.Data);
    std::copy(b.begin(), b.end(), p.Data);
    return p;
}

inline Bytes ToBytes(const TRawPacketBuffer& p)
{
    return Bytes(p.Data, p.Data + p.Length);
}

// The section with its CRC_32 appended.
inline Bytes WithCrc(Bytes section)
{
    const uint32_t crc = DvbCrc32(section.data(), 0xFFFFFFFF, section.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        section.push_back(static_cast<uint8_t>(crc >> shift));
    return section;
}

// Sets section_length for the bytes (header to last data byte) and appends the CRC.
inline Bytes FinishSection(Bytes section)
{
    const size_t length = section.size() + 4 - 3;
    section[1] = static_cast<uint8_t>((section[1] & 0xF0) | ((length >> 8) & 0x0F));
    section[2] = static_cast<uint8_t>(length & 0xFF);
    return WithCrc(section);
}

struct Layout {
    int pointer = 0;         // stuffing bytes between pointer_field and the section
    int firstAfLength = -1;  // adaptation field in the first packet (-1: none)
    int cc = 0;
};

// One section in as many packets as it needs: the first with payload_unit_start_indicator and the
// pointer_field, the others payload only; unused bytes 0xFF.
inline std::vector<TRawPacketBuffer> SectionToPackets(int pid, const Bytes& section, Layout layout = {})
{
    std::vector<TRawPacketBuffer> packets;
    Bytes payload(static_cast<size_t>(layout.pointer), 0xFF);
    payload.insert(payload.begin(), static_cast<uint8_t>(layout.pointer));
    payload.insert(payload.end(), section.begin(), section.end());
    size_t at = 0;
    int cc = layout.cc;
    bool first = true;
    while (at < payload.size()) {
        testsupport::PacketSpec spec;
        spec.pid = pid;
        spec.payloadStart = first;
        spec.cc = cc;
        size_t room = 184;
        if (first && layout.firstAfLength >= 0) {
            spec.afc = 3;
            spec.afLength = layout.firstAfLength;
            room = 183 - static_cast<size_t>(layout.firstAfLength);
        }
        const size_t n = std::min(room, payload.size() - at);
        spec.payload.assign(payload.begin() + static_cast<long>(at), payload.begin() + static_cast<long>(at + n));
        packets.push_back(ToRaw(testsupport::MakePacket(spec)));
        at += n;
        cc = (cc + 1) & 0x0F;
        first = false;
    }
    return packets;
}

// Runs a whole file through a packet reader (which dispatches to the readers registered with it).
inline bool ReadWholeFile(TTSPacketReader& reader, const std::string& file)
{
    reader.SetFileName(file);
    reader.SetActive(true);
    if (!reader.Active())
        return false;
    while (!reader.Eof())
        reader.NextPacket();
    return true;
}

} // namespace sections
