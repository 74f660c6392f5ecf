#pragma once

#include "toolkit/RawPacketBuffer.h"

#include <array>
#include <cstdint>

class TTSPacketHeader;

// The continuity counters of the output. A run drops packets inside the streams it keeps (H.264 filler,
// packets cut to keep audio and video together, AC-3 frames of another channel mode): the later packets
// of such a PID get their counters moved back by the packets taken out, so that the output has no gap the
// source did not have, and a gap the source had stays where it was. A dropped repeat (a packet with the
// counter of the packet before it) and a packet without payload do not advance the counter (ISO/IEC
// 13818-1, 2.4.3.3) and move nothing. Counted per source PID, whatever PID the packet is written under.
class TOutputContinuity {
public:
    void Reset();

    // A packet of a kept stream that does not go to the output.
    void Dropped(int SourcePid, const TTSPacketHeader& Header);
    // Packets of the PID taken out of the output after they were handed over (each with payload).
    void Removed(int SourcePid, int Packets);
    // A packet that goes to the output: its counter is moved back by the packets dropped before it.
    void Kept(int SourcePid, TRawPacketBuffer& Packet);

    int Shift(int SourcePid) const { return shift_[static_cast<size_t>(SourcePid & 0x1FFF)]; }

private:
    // Notes the counter of a packet; true when it repeats the PID's last one.
    bool Seen(size_t Pid, int Counter, bool Payload);

    std::array<uint8_t, PidCount> shift_{};
    // The counter of the PID's last packet with payload, kept or dropped; -1 none yet.
    std::array<int8_t, PidCount> lastCounter_{};
};
