#pragma once

#include "toolkit/RawPacketBuffer.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TRecordingState;
class TTSPacketReader;

// Puts two complete AC-3 3/2+LFE frames (silence) in front of every AC-3 5.1 stream of a run's output, so that
// a player meets 5.1 audio from the stream's first packet on. The frames are the ten packets of the PES template
// ":/PES/AC3_5_1_PES" with PID, continuity counter, PTS and stream_id replaced.
//
// The frames are planned before the loop reads its first packet (InsertAc3StartFrames) and written in front of
// the stream's first output packet (BeforeOutputPacket): only then are the output PID, the continuity counter
// and the PTS known on the output's time line, after PID remapping, the timer patch and the cut-area offsets.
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

    // Plans the lead-in of every audio slot that is AC-3, on, "5.1", on a stream PID above 0, and whose start
    // time is known: in cut mode the stream start PTS of its stream-timing record, else the first video PTS
    // plus the stream's time-base delta. Returns the number of streams planned.
    int InsertAc3StartFrames(bool CutMode);
    // The loop calls this for every packet it is about to write, after the packet's repairs. In front of the
    // first packet of a planned stream it writes both frames under the packet's PID, with counters that run
    // into the packet's own and PTS 64 and 32 ms before the packet's PTS (the planned start when the packet
    // carries none), each logged. SourcePid is the packet's PID in the recording.
    void BeforeOutputPacket(int SourcePid, const TRawPacketBuffer& Packet);
    // Streams planned and not yet started.
    int PendingCount() const;
    void Clear() { plans_.clear(); }

    // Writes the ten template packets once with the given PID, stream_id and PTS (wrapped modulo 2^33);
    // ContinuityCounter is the first packet's counter and is left one past the last packet's. False when the
    // template is unusable or no writer is set.
    bool WriteAc3ResourcePackets(int PID, int StreamId, int& ContinuityCounter, int64_t PTS);

    // True for a packet that continues (does not start) a PES of a stream whose AC-3 reader is armed, and whose
    // audio slot is on and in mode "5.1": such a packet is held back until the stream's first PES start.
    bool IsAc3SurroundContinuation(int Pid, bool PayloadStart) const;

private:
    struct Plan {
        int SourcePid;
        int StreamId;
        int64_t StartPts;
        bool Done;
    };

    TRecordingState& state_;
    QByteArray template_;
    std::unique_ptr<TTSPacketReader> patcher_;
    std::vector<Plan> plans_;
};
