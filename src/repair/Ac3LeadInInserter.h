#pragma once

#include "toolkit/RawPacketBuffer.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TRecordingState;
class TTSPacketReader;

// Puts two complete AC-3 3/2+LFE frames (silence) in front of every AC-3 5.1 stream of a run's output, so that
// a player meets 5.1 audio from the stream's first packet on. The frames are the ten packets of the PES template
// ":/PES/AC3_5_1_PES" with PID, continuity counter, PTS and stream_id replaced. They are written once, after the
// first PAT and PMT and before the loop reads its first packet; the loop then holds back the stream's packets
// up to its first PES start.
class TAc3LeadInInserter {
public:
    explicit TAc3LeadInInserter(TRecordingState& State);
    ~TAc3LeadInInserter();
    TAc3LeadInInserter(const TAc3LeadInInserter&) = delete;
    TAc3LeadInInserter& operator=(const TAc3LeadInInserter&) = delete;

    static constexpr int TemplateSize = 1'880;
    static constexpr int TemplatePackets = TemplateSize / TSPacketSize;
    // One AC-3 frame of 1,536 samples at 48 kHz.
    static constexpr int64_t FrameTicks = 2'880;
    // The template as compiled in; empty when the resource is missing.
    static QByteArray Ac3Template();

    // Writes one packet to the run's current output file (no source packet index).
    std::function<void(const TRawPacketBuffer& Packet)> WriteOutputPacket;

    // Writes the lead-in of every audio slot that is AC-3, on, "5.1", on a stream PID above 0, and whose start time
    // T is known: in cut mode the stream start PTS of its stream-timing record, else the first video PTS plus the
    // stream's time-base delta. Two frames per stream, with PTS T - 64 ms and T - 32 ms as they are (the loop's
    // timer and area offsets are not applied to them), their counters running on from ContinuityCounter, the
    // counter of the packet the run's reader holds; each frame logged. Returns the number of streams.
    int InsertAc3StartFrames(bool CutMode, int ContinuityCounter);

    // Writes the ten template packets once with the given PID, stream_id and PTS (wrapped modulo 2^33);
    // ContinuityCounter is the first packet's counter and is left one past the last packet's. False when the
    // template is unusable or no writer is set.
    bool WriteAc3ResourcePackets(int PID, int StreamId, int& ContinuityCounter, int64_t PTS);

    // True for a packet that continues (does not start) a PES of a stream whose AC-3 reader is armed, and whose
    // audio slot is on and in mode "5.1": such a packet is held back until the stream's first PES start.
    bool IsAc3SurroundContinuation(int Pid, bool PayloadStart) const;

private:
    TRecordingState& state_;
    QByteArray template_;
    std::unique_ptr<TTSPacketReader> patcher_;
};
