#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// What the preview's demultiplexer must not see of a recording's start. tsdemux times its streams by the
// programme's clock; when it gets more than half a second of one stream before the first PCR (ffmpeg's
// remuxes put the sound 0.6 s ahead of the first video packet, which carries the PCR) it gives the clock
// up for good: no duration, no position, and no seek can be made. The streams whose packets before the
// first PCR span that long are hidden there (served as null packets, so no offset moves); that sound lies
// before the first picture. Fed the stream from its start as it is read, in any pieces; a stream that is
// no 188-byte packet stream, or has no PCR in its first MaxLearnBytes, is left as it is.
class TDemuxerLeadIn {
public:
    static constexpr int64_t MaxLearnBytes = 16 * 1024 * 1024;
    // A stream ahead of the clock by at least this (90 kHz) is hidden; the demultiplexer gives up at 0.5 s.
    static constexpr int64_t HideSpan90k = 400 * 90;

    // Takes the bytes at Offset while their place is not decided; only a piece that continues what it has
    // is read.
    void Learn(int64_t Offset, const uint8_t* Data, size_t Size);
    bool Decided() const { return decided_; }
    // Whether a piece at Offset holds a packet to hide.
    bool Touches(int64_t Offset, size_t Size) const;
    // Writes null packets over the parts of hidden packets that lie in the piece.
    void Hide(int64_t Offset, uint8_t* Data, size_t Size) const;
    // The packets to hide, ascending.
    const std::vector<int64_t>& HiddenPackets() const { return hidden_; }

private:
    struct TStreamStart {
        bool Pes = false;       // its last payload start began a PES
        bool HaveTime = false;
        int64_t First = 0;      // DTS (else PTS) of its first PES, 90 kHz
        int64_t Last = 0;
        std::vector<int64_t> Packets;
    };

    void TakePacket(const uint8_t* Packet);
    void Decide(bool HaveClock);

    bool decided_ = false;
    int64_t learned_ = 0;  // bytes taken from the start
    int64_t packetIndex_ = 0;
    std::array<uint8_t, 188> partial_{};
    size_t partialSize_ = 0;
    std::map<int, TStreamStart> streams_;  // by PID
    std::vector<int64_t> hidden_;
};
