#pragma once

#include "toolkit/RawPacketBuffer.h"

#include <array>
#include <cstdint>

class TRecordingState;
class TTSPacketReader;
class TTSPesReader;
struct TRemuxRunState;

// The edits a fix run makes to the current packet of its reader before writing it: clocks moved by the
// run's offsets (wrapping at 2^33, x 300 for 27 MHz values), PIDs remapped, PES stream_id bytes rewritten.
// A check run changes nothing.
class TPacketPatcher {
public:
    TPacketPatcher(TRecordingState& State, TRemuxRunState& Run, TTSPacketReader& Reader);

    // Takes the remapped PIDs of FoundPids into a per-PID table; call before the loop.
    void PrepareRemap();
    bool HasRemap() const { return remapCount_ > 0; }

    // New PCR := (PCR + Offset27) modulo 2^33 x 300; false in a check run or when the packet has no PCR.
    bool PatchPacketPcr(int64_t Offset27);
    // Moves PTS and DTS by Offset and ESCR by Offset x 300; true when every write tried succeeded.
    bool PatchPacketTimestamps(int64_t Offset);
    // Gives the packet the PID it is remapped to (fix runs only).
    void ApplyPidRemap(TRawPacketBuffer& Packet);
    // Applies the stream_id patch of the reader's PID to the PES that starts in the current packet.
    void PatchPesStreamId(TTSPesReader& Reader);

    // The payload-start handlers of the video and audio PES readers: they note the last PES PTS and
    // drive the stream_id patch.
    void TSPesReader_PayloadStart(TTSPesReader& Sender, int64_t PTS);

private:
    TRecordingState& state_;
    TRemuxRunState& run_;
    TTSPacketReader& reader_;
    std::array<int16_t, PidCount> remap_{};
    int remapCount_ = 0;
};
