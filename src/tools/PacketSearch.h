#pragma once

#include <cstdint>
#include <functional>

class TTSPacketReader;

// The packet editor's searches over the packets of a reader. Each starts from the reader's current packet
// and leaves the reader on the packet found; a search that finds nothing goes back to where it started.
// Continue is asked as the search goes on (packet index, packet count); false stops it as not found.
class TPacketSearch {
public:
    enum TKind { skPayloadStart, skPcr, skError };
    using TContinue = std::function<bool(int64_t Index, int64_t Count)>;

    // From the next packet on (the last packet tests itself).
    static bool Forward(TTSPacketReader& Reader, TKind Kind, const TContinue& Continue);
    // From the previous packet back to packet 0. A payload start must have the PID of the packet the
    // search began on; that search stays on packet 0 when it gets there and reports whether packet 0
    // starts a payload unit.
    static bool Backward(TTSPacketReader& Reader, TKind Kind, const TContinue& Continue);
    // The next sync byte from byte From of the current packet on, through the packets before the last
    // one; -1 when none (the reader is back at the start packet unless the last packet is invalid).
    static int Sync(TTSPacketReader& Reader, int From, const TContinue& Continue);
    // Whether the reader's current packet is one the search stops at (PID -1: any PID).
    static bool Matches(const TTSPacketReader& Reader, TKind Kind, int Pid = -1);
};
