#pragma once

#include "repair/RemuxRunState.h"

#include <QString>

#include <cstdint>

class TFrameScan;
class TRecordingState;
class TTSPacketReader;

// Where a packet of the run belongs: the cut areas that the cut-point alignment prepared (cut mode) or
// one stretch between the trim start and the trim end (trim mode); when the kept range starts and ends;
// which clock offset each kept part gets; the time arithmetic of several output parts. Clock values are
// 33-bit 90 kHz values unless a name says PCR (27 MHz).
class TCutAreaRules {
public:
    TCutAreaRules(TRecordingState& State, TRemuxRunState& Run, TTSPacketReader& Reader);

    void ClearCutAreas();
    bool IsInCutArea(int64_t Clock) const;
    // The first area holding a 33-bit clock; an area whose InPts is not below its OutPts wraps across 2^33.
    int FindCutAreaOfTime(int64_t Clock) const;
    int64_t CutAreasTotalDuration() const;
    void LogCutAreas(QString& Text) const;
    void LogCutAreaIntersections() const;

    void ComputeStreamTimeBases();
    // Start, next and end packets of every stream for the first and last area, from frame scans.
    void LocateStreamCutPositions(TFrameScan& Scan, int PcrPid);
    // Area of the current packet of a stream and its clock offset; -1 (offset 0) when it is cut away.
    int FindCutAreaOfPacket(int StreamIndex, int64_t& AreaOffset, int64_t PacketIndex);

    int64_t OutputPartStartPts(int Part) const;
    int64_t OutputPartEndPts(int Part) const;
    int64_t OutputPartTimeOffset(int Part) const;
    int CurrentOutputPart() const;
    int64_t ClockToOutputTime(int64_t Clock) const;

    int64_t OutputStreamFirstPts(int Pid) const;
    int64_t OutputStreamTimeBaseDelta(int Pid) const;
    int64_t OutputStreamPtsOffset(int Pid) const;

    int64_t StartClock() const;
    bool TrimStartReached() const;
    bool ClockReached(int64_t Target) const;
    int64_t EarliestStartClock() const;
    int64_t VideoTimeBaseReference() const;

    // Cut mode: start and end of the stream range at a valid stream packet, with the timer offset.
    void UpdateStreamRange(int64_t PacketIndex);
    // Trim mode: the lines before the loop, start and end detection at a valid stream packet.
    void PrepareTrim();
    void LogTrimLines() const;
    void UpdateTrimStart(int64_t PacketIndex, int64_t FirstValidPacket);
    // VideoPesValid and VideoPtsFixed are the video PES reader's header state. The test is inline: it runs
    // for every packet of a trimmed run, which ends once.
    void UpdateTrimEnd(int64_t PacketIndex, bool VideoPesValid, int64_t VideoPtsFixed)
    {
        if (run_.Started && !run_.Ended && VideoPesValid && run_.EndTarget >= 0)
            TryTrimEnd(PacketIndex, VideoPtsFixed);
    }
    // The line of the garbage at the end of the source.
    void LogGarbageEnd(int64_t PacketIndex) const;

private:
    void TryTrimEnd(int64_t PacketIndex, int64_t VideoPtsFixed);
    QString TimeText(int64_t Pts) const;

    TRecordingState& state_;
    TRemuxRunState& run_;
    TTSPacketReader& reader_;
};
