#pragma once

#include "toolkit/RawPacketBuffer.h"

#include <array>
#include <cstdint>
#include <utility>

inline constexpr int SectionGatherSize = 2048;
inline constexpr int SectionRecordedPacketIndexes = 32;

// The bytes of one PSI section as its packets arrive: the first packet whole (its header and pointer_field
// stay in front of the section), then the payload of each continuation packet. The table reader parses
// what was gathered and says through Waiting whether the section still needs more.
class TSectionGatherer {
public:
    enum class TTake {
        First,      // a payload_unit_start packet began a section
        Continued,  // a continuation packet was appended
        Ignored,    // an adaptation-field-only packet within a section: nothing to take, nothing broken
        Broken,     // the packet cannot begin or continue a section; the reader starts over
    };

    std::array<uint8_t, SectionGatherSize> Buffer{};
    int Length = 0;
    int PacketCount = 0;
    // Where the section's packets were read: the first, and the first SectionRecordedPacketIndexes of all.
    int64_t FirstPacketIndex = 0;
    std::array<int64_t, SectionRecordedPacketIndexes> PacketIndexes{};
    int PacketIndexCount = 0;
    int PointerField = 0;
    int PayloadStart = 4;  // payload offset of the first packet
    int SectionStart = 5;  // behind its pointer_field and the bytes that field skips
    bool Waiting = false;

    TTake Take(const TRawPacketBuffer& Packet, int64_t PacketIndex);
    // The reader's way in: a payload_unit_start packet or a broken section first runs Restart (the reader
    // clears itself and this); true when the gathered bytes are to be parsed.
    template <class TRestart>
    bool Gather(const TRawPacketBuffer& Packet, int64_t PacketIndex, TRestart&& Restart)
    {
        if (Packet.Data[1] & 0x40)
            Restart();
        switch (Take(Packet, PacketIndex)) {
        case TTake::Ignored:
            return false;
        case TTake::Broken:
            Restart();
            return false;
        default:
            return true;
        }
    }
    void Clear();
    // A section written into Buffer by a table builder, Length bytes from a 4-byte header and a zero
    // pointer_field, to be parsed as if it had been received.
    void MadeUp(int BuiltLength);
};
