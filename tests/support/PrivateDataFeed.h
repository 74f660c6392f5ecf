#pragma once

#include "support/TestSupport.h"
#include "toolkit/DvbCrc32.h"

#include <cstdint>

namespace testsupport {

// A packet of one section (pointer field 0, CRC-32 appended).
inline Bytes SectionPacket(int Pid, Bytes Section, int Cc)
{
    const uint32_t crc = DvbCrc32(Section.data(), 0xFFFFFFFF, Section.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        Section.push_back(static_cast<uint8_t>(crc >> shift));
    Section.insert(Section.begin(), 0);
    return MakePacket({.pid = Pid, .payloadStart = true, .cc = Cc, .payload = Section});
}

// A feed of one private data stream without PES (stream type 0x06 on PID 0x40, with the PCR), as an outer
// T2-MI feed is: its payload starts hold T2-MI packet headers, whose bytes read as a PES header would claim
// scrambling. Scrambled sets the packets' scrambling bits; Audio adds a small MPEG audio PES stream on 0x41.
inline Bytes PrivateDataFeed(bool Scrambled, bool Audio)
{
    const Bytes pat = {0x00, 0xB0, 13, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00};
    const Bytes pmt = {0x02, 0xB0, 23, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE0, 0x40, 0xF0, 0x00,
                       0x06, 0xE0, 0x40, 0xF0, 0x00, 0x03, 0xE0, 0x41, 0xF0, 0x00};
    Bytes file;
    int cc = 0, audioCc = 0;
    for (int i = 0; i < 6000; ++i) {
        if (i % 500 == 0) {
            const Bytes a = SectionPacket(0, pat, (i / 500) & 15), b = SectionPacket(0x100, pmt, (i / 500) & 15);
            file.insert(file.end(), a.begin(), a.end());
            file.insert(file.end(), b.begin(), b.end());
        }
        if (Audio && i % 10 == 5) {
            Bytes payload = PesHeaderWithTimestamps(90'000 + i * 90, -1, 0xC0);
            payload.insert(payload.end(), {0xFF, 0xFD, 0x94, 0x00});
            const Bytes a = MakePacket({.pid = 0x41, .payloadStart = true, .cc = audioCc++ & 15,
                                                     .payload = payload, .fill = 0x55});
            file.insert(file.end(), a.begin(), a.end());
        }
        const bool start = i % 7 == 0;
        // pointer field, packet type 0 (BB frame), packet count, superframe index 14, rfu, payload length.
        Bytes payload;
        if (start)
            payload = {0x00, 0x00, static_cast<uint8_t>(0x80 | (i / 7 & 0x7F)), 0xE0, 0x00, 0x10, 0x30, 0x00};
        for (size_t k = payload.size(); k < 176; ++k)
            payload.push_back(static_cast<uint8_t>((i * 131 + k * 29) & 0xFF));
        Bytes packet = MakePacket({.pid = 0x40, .payloadStart = start, .scrambling = Scrambled ? 2 : 0,
                                                .afc = i % 40 == 0 ? 3 : 1, .cc = cc++ & 15,
                                                .afLength = i % 40 == 0 ? 7 : -1, .afFlags = 0x10, .payload = payload});
        if (i % 40 == 0)
            SetPacketPcr(packet, 27'000'000LL * 10 + int64_t(i) * 27'000'000 * 188 * 8 / 5'000'000);
        file.insert(file.end(), packet.begin(), packet.end());
    }
    return file;
}

} // namespace testsupport
