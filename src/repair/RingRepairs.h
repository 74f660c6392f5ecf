#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class TRemuxLoop;
class TTSAC3Reader;
class TTSH264Reader;
class TTSPesReader;

// The repairs of a fix run that change packets the output writer still holds in its ring: AC-3 frames
// of a channel mode other than the stream's are dropped, the H.264 video_full_range_flag is cleared in
// every sequence parameter set, and packets that merely repeat the packet before them are dropped.
//
// A deletion never breaks the stream: AC-3 packets go only as the whole PES of frames that started and
// ended in it, and only when every packet of that PES is still in the ring; the continuity counters of
// the later packets of that PID are moved back by the packets taken out (the loop's Continuity). A repeat is
// a packet with the continuity counter and the payload of the packet before it, and one that carries a
// PCR stays. A full-range flag that cannot be cleared, or whose clearing would form a start-code
// emulation, is reported and counted, never passed over.
class TRingRepairs {
public:
    explicit TRingRepairs(TRemuxLoop& Loop);

    // Back to no shifted counters, at the start of a run.
    void Reset();

    // A frame of the AC-3 reader of audio stream AudioIndex (0..3).
    void TSAC3Reader1FrameReceived(TTSAC3Reader& Sender, int AudioIndex);
    // A sequence parameter set of the write pass's H.264 reader.
    void TSH264Reader1SequenceParameterSet(TTSH264Reader& Sender);
    // An invalid video or audio PES of Reader.
    void DeleteDuplicatePesPackets(TTSPesReader& Reader);

private:
    struct TPesFrames {
        const TTSPesReader* Reader = nullptr;
        int64_t PesNumber = -1;
        int64_t FrameBytes = 0;
        bool Whole = true;
        bool Unwanted = false;
        bool Wanted = false;
    };
    void DeletePes(TTSPesReader& Reader);
    bool InsideStreamRange() const;

    TRemuxLoop& loop_;
    std::array<TPesFrames, 4> frames_{};
};
