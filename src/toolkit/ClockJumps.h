#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The jumps of a recording's programme clock (a broadcast splice, two captures joined end to end), and a
// clock without them: every stretch after a jump is moved so that its pictures go on right after the last
// picture of the stretch before (the time line of the program's own demux, whose length is the sum of the
// stretches), and its clock never steps back. tsdemux cannot follow such a jump: its seeks after it land
// seconds off or on the new stretch's first picture, and its times there are the raw clock's. Served the
// moved clock, it sees one recording.
//
// The stream is the one the demuxer reads (188-byte packets, or 192 with a 4-byte prefix), read through
// Read. Its PCR, PTS and DTS fields are rewritten piece by piece as the demuxer reads them; a field cut by
// the piece's edge stays as it is (the demuxer reads whole packets).
class TClockJumps {
public:
    // Copies up to Size bytes from Offset into Data; the bytes copied, 0 at the end.
    using TReadAt = std::function<int64_t(int64_t Offset, uint8_t* Data, int64_t Size)>;

    // A PCR step beyond this (27 MHz, 1 s) or backward is a jump: the clock comes at least every 0.1 s.
    static constexpr int64_t MaxPcrStep = 27'000'000;
    // A stream this big or smaller is read whole; a bigger one at SamplePlaces places, and read whole only
    // between two places whose clocks do not fit the bytes between them.
    static constexpr int64_t WholeScanBytes = 16 * 1024 * 1024;
    static constexpr int SamplePlaces = 128;

    // Finds the jumps of the stream of Length bytes; false when it is no packet stream with a clock.
    bool Scan(const TReadAt& Read, int64_t Length);
    bool HasJumps() const { return stretches_.size() > 1; }

    // One stretch of the clock: where it begins (byte of its first packet), its first and last PCR as read,
    // and the shift (90 kHz) its times get.
    struct TStretch {
        int64_t Begin = 0;
        int64_t FirstPcr = 0;
        int64_t LastPcr = 0;
        int64_t Shift = 0;
    };
    const std::vector<TStretch>& Stretches() const { return stretches_; }

    // Rewrites the clock fields of the packets that lie whole in the piece at Offset.
    void Edit(int64_t Offset, uint8_t* Data, size_t Size) const;

private:
    struct TPicture {
        int64_t Packet = 0;
        int64_t Pts = 0;
    };
    struct TJump {
        int64_t Packet = 0;
        int64_t Pcr = 0;
        int64_t PreviousPcr = 0;
        int64_t PreviousStep = 0;
    };

    bool FindLayout(const TReadAt& Read, int64_t Length);
    // Packets [From, To) read in order; Each gets the packet's index and its 188 bytes.
    void ForEachPacket(const TReadAt& Read, int64_t From, int64_t To, const std::function<bool(int64_t, const uint8_t*)>& Each) const;
    void FindJumps(const TReadAt& Read, int64_t From, int64_t To, int64_t& LastPcr, std::vector<TJump>& Jumps) const;
    void PlaceStretches(const TReadAt& Read, const std::vector<TJump>& Jumps);
    // The stretch whose clock a time stamp (90 kHz) of a packet in stretch Index belongs to: its own, or a
    // neighbour's (the sound of a capture may come before its first clock reference).
    size_t StretchOfTime(size_t Index, int64_t Time) const;
    size_t StretchOfPacket(int64_t Packet) const;

    int64_t first_ = 0;       // byte of the first packet's sync byte
    int packetSize_ = 188;
    int64_t packets_ = 0;
    int pcrPid_ = -1;
    std::vector<int64_t> beginPackets_;  // of each stretch
    std::vector<TStretch> stretches_;
};
