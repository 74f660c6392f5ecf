/*
 * Finds the packet grid of a stream, has the clock stretches worked out over it, and adds their
 * shifts to the clock fields of pieces read later. Scan comes first: it sets the first sync byte,
 * packet size and packet count by which ForEachPacket and Edit address packets. Edit changes just
 * the caller's buffer, so pieces may come in any order, but each must hold the stream's own bytes:
 * a second pass would add the shifts again.
 */
#include "toolkit/ClockJumps.h"

#include "toolkit/ClockFields.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int TsPacket = 188;
constexpr int64_t FirstChunkPackets = 32;
constexpr int64_t ChunkPackets = 4096;

// A moved time stamp gets its second and third marker bits set, whatever they were.
void WriteMovedTimestamp(uint8_t* Field, int64_t Value)
{
    SetPesTimestamp(Field, Value);
    Field[2] |= 1;
    Field[4] |= 1;
}

} // namespace

bool TClockJumps::FindLayout(const TReadAt& Read, int64_t Length)
{
    std::vector<uint8_t> head(size_t(std::min<int64_t>(Length, 192 * 64)));
    head.resize(size_t(std::max<int64_t>(0, Read(0, head.data(), int64_t(head.size())))));
    for (const int size : {188, 192}) {
        for (int offset = 0; offset < size && offset + TsPacket <= int(head.size()); ++offset) {
            int checked = 0;
            bool ok = true;
            for (size_t at = size_t(offset); at + TsPacket <= head.size() && checked < 8; at += size_t(size), ++checked)
                ok = ok && head[at] == 0x47;
            // A short stream needs as many sync bytes as whole packets fit in it: 600 bytes at 188
            // need three.
            if (ok && checked >= std::min<int>(8, int(head.size() / size_t(size)))) {
                first_ = offset;
                packetSize_ = size;
                // A cut last packet is not counted: 1000 bytes from offset 0 at 188 give 812 / 188
                // + 1 = 5.
                packets_ = (Length - offset - TsPacket) / size + 1;
                return true;
            }
        }
    }
    return false;
}

void TClockJumps::ForEachPacket(const TReadAt& Read, int64_t From, int64_t To, const TClockStretches::TEachPacket& Each) const
{
    std::vector<uint8_t> chunk;
    // Small pieces first: a search for the next PCR mostly ends within a few packets.
    int64_t piece = FirstChunkPackets;
    for (int64_t at = std::max<int64_t>(0, From); at < std::min(To, packets_); piece = std::min(piece * 2, ChunkPackets)) {
        const int64_t count = std::min(piece, std::min(To, packets_) - at);
        // Ends with the last packet's 188 bytes, since no next prefix follows at the stream's end.
        chunk.resize(size_t((count - 1) * packetSize_ + TsPacket));
        const int64_t got = Read(first_ + at * packetSize_, chunk.data(), int64_t(chunk.size()));
        if (got < TsPacket)
            return;
        for (int64_t i = 0; i < count && i * packetSize_ + TsPacket <= got; ++i) {
            const uint8_t* p = chunk.data() + i * packetSize_;
            // A packet without its sync byte is passed over but keeps its index, so indices stay
            // byte positions.
            if (p[0] == 0x47 && !Each(at + i, p))
                return;
        }
        at += count;
    }
}

bool TClockJumps::Scan(const TReadAt& Read, int64_t Length)
{
    // Cleared before the checks, so a failed scan keeps no stretches of an earlier stream.
    stretches_.Clear();
    if (Length < TsPacket || !FindLayout(Read, Length))
        return false;
    return stretches_.Scan([&](int64_t From, int64_t To, const TClockStretches::TEachPacket& Each) { ForEachPacket(Read, From, To, Each); },
                           0, packets_, -1);
}

void TClockJumps::Edit(int64_t Offset, uint8_t* Data, size_t Size) const
{
    if (!HasJumps())
        return;
    const std::vector<TClockStretches::TStretch>& stretches = stretches_.Stretches();
    const int64_t end = Offset + int64_t(Size);
    // Rounds up to the first packet that begins in the piece: with first_ 4, size 192 and Offset
    // 200, 387 / 192 gives packet 2, at byte 388.
    int64_t k = Offset <= first_ ? 0 : (Offset - first_ + packetSize_ - 1) / packetSize_;
    for (; first_ + k * packetSize_ + TsPacket <= end && k < packets_; ++k) {
        uint8_t* p = Data + (first_ + k * packetSize_ - Offset);
        if (p[0] != 0x47)
            continue;
        const size_t index = stretches_.StretchOfPacket(k);
        if (RawPacketHasPcr(p) && stretches[index].Shift != 0)
            SetPcrFieldBase(p + 6, WrapClock(PcrFieldBase(p + 6) + stretches[index].Shift, PtsModulus));
        TRawPesTimes t;
        if (!RawPesTimes(p, t))
            continue;
        // The PCR goes by the packet's place, but a time stamp near a joint may still belong to
        // the neighbouring clock, so its value decides too.
        const int64_t shift = stretches[stretches_.StretchOfTime(k, PesTimestamp(p + t.Pts))].Shift;
        if (shift == 0)
            continue;
        WriteMovedTimestamp(p + t.Pts, WrapClock(PesTimestamp(p + t.Pts) + shift, PtsModulus));
        // The DTS takes the shift found for the PTS, which keeps the distance between them.
        if (t.Dts)
            WriteMovedTimestamp(p + t.Dts, WrapClock(PesTimestamp(p + t.Dts) + shift, PtsModulus));
    }
}
