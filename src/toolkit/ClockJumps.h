#pragma once

#include "toolkit/ClockStretches.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// A packet stream served with its programme clock continued across its jumps (a broadcast splice, two
// captures joined end to end): every PCR, PTS and DTS gets the shift of its stretch (TClockStretches), so
// that the stream's pictures go on one after the other and its clock never steps back. tsdemux cannot follow
// such a jump: its seeks after it land seconds off or on the new stretch's first picture, and its times
// there are the raw clock's. Served the continued clock, it sees one recording, on the time line that the
// analysis gives the recording.
//
// The stream is the one the demuxer reads (188-byte packets, or 192 with a 4-byte prefix), read through
// Read. Its PCR, PTS and DTS fields are rewritten piece by piece as the demuxer reads them; a field cut by
// the piece's edge stays as it is (the demuxer reads whole packets).
class TClockJumps {
public:
    // Copies up to Size bytes from Offset into Data; the bytes copied, 0 at the end.
    using TReadAt = std::function<int64_t(int64_t Offset, uint8_t* Data, int64_t Size)>;

    // A stream this big or smaller is read whole (see TClockStretches).
    static constexpr int64_t WholeScanBytes = TClockStretches::WholeScanPackets * 188;

    // Finds the jumps of the stream of Length bytes; false when it is no packet stream with a clock.
    bool Scan(const TReadAt& Read, int64_t Length);
    bool HasJumps() const { return stretches_.HasJumps(); }
    // The stretches, by the packet index of the stream.
    const TClockStretches& Stretches() const { return stretches_; }
    // The byte of the stream where a packet begins.
    int64_t PacketOffset(int64_t Packet) const { return first_ + Packet * packetSize_; }

    // Rewrites the clock fields of the packets that lie whole in the piece at Offset.
    void Edit(int64_t Offset, uint8_t* Data, size_t Size) const;

private:
    bool FindLayout(const TReadAt& Read, int64_t Length);
    void ForEachPacket(const TReadAt& Read, int64_t From, int64_t To, const TClockStretches::TEachPacket& Each) const;

    int64_t first_ = 0;       // byte of the first packet's sync byte
    int packetSize_ = 188;
    int64_t packets_ = 0;
    TClockStretches stretches_;
};
