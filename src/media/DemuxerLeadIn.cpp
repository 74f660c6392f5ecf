/*
 * Finds which packets at the start of a transport stream must be blanked, then overwrites them in
 * whatever pieces are served. Learn cuts the incoming bytes into 188-byte packets and hands each
 * to TakePacket, which keeps packet numbers and the first and last times per PID. The first PCR, a
 * wrong sync byte or the byte limit leads to Decide, which fills hidden_ once; Touches and Hide
 * then only read it, and find nothing before that.
 */
#include "media/DemuxerLeadIn.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t PacketSize = 188;
constexpr uint8_t SyncByte = 0x47;
constexpr int64_t PtsModulo = int64_t(1) << 33;

// The 33-bit time of a PES header's PTS or DTS field.
int64_t PesTime(const uint8_t* p)
{
    // Masks out the marker bits between the parts: 21 00 05 BF 21 gives 65536 + 24448 + 16 =
    // 90000, one second.
    return (int64_t(p[0] & 0x0E) << 29) | (int64_t(p[1]) << 22) | (int64_t(p[2] & 0xFE) << 14) | (int64_t(p[3]) << 7) |
           (int64_t(p[4]) >> 1);
}

} // namespace

void TDemuxerLeadIn::Learn(int64_t Offset, const uint8_t* Data, size_t Size)
{
    if (decided_ || !Data || Offset > learned_ || Offset + int64_t(Size) <= learned_)
        return;
    // A piece may overlap what was taken: with 1000 bytes learned, one at 900 is read from its
    // byte 100.
    size_t at = static_cast<size_t>(learned_ - Offset);
    while (at < Size && !decided_) {
        const size_t take = std::min(PacketSize - partialSize_, Size - at);
        std::memcpy(partial_.data() + partialSize_, Data + at, take);
        partialSize_ += take;
        at += take;
        learned_ += int64_t(take);
        if (partialSize_ == PacketSize) {
            partialSize_ = 0;
            TakePacket(partial_.data());
            // Counted up only now, since TakePacket stores the number of the packet it is given.
            ++packetIndex_;
        }
    }
    if (!decided_ && learned_ >= MaxLearnBytes)
        Decide(false);
}

void TDemuxerLeadIn::TakePacket(const uint8_t* Packet)
{
    if (Packet[0] != SyncByte) {
        Decide(false);  // no packet stream the demultiplexer reads as one
        return;
    }
    const int pid = ((Packet[1] & 0x1F) << 8) | Packet[2];
    const bool start = (Packet[1] & 0x40) != 0;
    const int control = (Packet[3] >> 4) & 3;
    size_t payload = 4;
    if (control & 2) {
        const size_t length = Packet[4];
        if (length > 0 && 5 + length <= PacketSize && (Packet[5] & 0x10) && length >= 7) {
            Decide(true);
            return;
        }
        payload = 5 + length;
    }
    if (pid == 0x1FFF)
        return;
    TStreamStart& stream = streams_[pid];
    if (start && (control & 1) && payload + 9 <= PacketSize) {
        const uint8_t* p = Packet + payload;
        stream.Pes = p[0] == 0 && p[1] == 0 && p[2] == 1;
        const int flags = stream.Pes ? p[7] >> 6 : 0;
        const size_t field = flags == 3 ? 14 : 9;  // the DTS follows the PTS
        if (flags >= 2 && payload + field + 5 <= PacketSize) {
            const int64_t time = PesTime(p + field);
            if (!stream.HaveTime) {
                stream.HaveTime = true;
                stream.First = stream.Last = time;
            } else {
                stream.Last = time;
            }
        }
    }
    if (stream.Pes)
        stream.Packets.push_back(packetIndex_);
}

void TDemuxerLeadIn::Decide(bool HaveClock)
{
    decided_ = true;
    if (HaveClock) {
        for (const auto& [pid, stream] : streams_) {
            // The span is taken modulo 2^33, so a wrap does no harm: from 8589934000 to 40000 it
            // is 40592, above the 36000 that hides a stream.
            const int64_t span = ((stream.Last - stream.First) % PtsModulo + PtsModulo) % PtsModulo;
            if (stream.HaveTime && span >= HideSpan90k)
                hidden_.insert(hidden_.end(), stream.Packets.begin(), stream.Packets.end());
        }
        // The lists come one PID after another, while the lower_bound searches need ascending
        // numbers.
        std::sort(hidden_.begin(), hidden_.end());
    }
    streams_.clear();
}

bool TDemuxerLeadIn::Touches(int64_t Offset, size_t Size) const
{
    if (hidden_.empty() || Size == 0)
        return false;
    const int64_t first = Offset / int64_t(PacketSize);
    const int64_t last = (Offset + int64_t(Size) - 1) / int64_t(PacketSize);
    const auto it = std::lower_bound(hidden_.begin(), hidden_.end(), first);
    return it != hidden_.end() && *it <= last;
}

void TDemuxerLeadIn::Hide(int64_t Offset, uint8_t* Data, size_t Size) const
{
    if (!Data || !Touches(Offset, Size))
        return;
    uint8_t null[PacketSize];
    std::memset(null, 0xFF, PacketSize);
    null[0] = SyncByte;
    null[1] = 0x1F;
    null[2] = 0xFF;
    null[3] = 0x10;
    const int64_t end = Offset + int64_t(Size);
    for (auto it = std::lower_bound(hidden_.begin(), hidden_.end(), Offset / int64_t(PacketSize));
         it != hidden_.end() && *it * int64_t(PacketSize) < end; ++it) {
        // For a piece at 4096, packet 21 (3948 to 4136) gives only its last 40 bytes, copied from
        // byte 148 of the null packet.
        const int64_t from = std::max(Offset, *it * int64_t(PacketSize));
        const int64_t to = std::min(end, (*it + 1) * int64_t(PacketSize));
        std::memcpy(Data + (from - Offset), null + (from - *it * int64_t(PacketSize)), size_t(to - from));
    }
}
