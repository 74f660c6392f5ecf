#pragma once

#include <cstdint>

class TRecordingState;
class TTSPacketReader;
class TTSPmtReader;

// What the video PTS sampling found besides its list.
struct TVideoPtsSearchResult {
    bool Ok = false;                 // every place gave a PTS and the video never went missing
    int32_t FailedPlaces = 0;        // places whose PES headers could not be read 20 times in a row
    int32_t MissedPackets = 0;       // packets since the last video PES start
    int64_t LastPtsPacket = -1;
    int64_t LastPts = -1;
};

// The recording's clocks: the first and the last usable PCR of the PCR PID, the PCR and video PTS sampled
// at evenly spaced places into PcrList and VideoPtsList (clock value to packet index), whether the PCR
// wraps, and the video duration.
class TClockLists {
public:
    static constexpr int PcrListSamples = 100;
    static constexpr int VideoPtsListSamples = 30;
    // The period added to PCR values behind a wrap.
    static constexpr int64_t PcrWrapPeriod = 2'576'980'377'300;

    TClockLists(TRecordingState& State, TTSPacketReader& Reader);

    // The first PCR of the first run of five regular PCRs of the PID (-1 when none) within Limit packets
    // from the first valid packet, or from Start when that lies behind it. RunStart is the packet where that
    // run began after a skipped irregular start (0 otherwise), FirstPcrPacket the PID's first PCR packet;
    // the PCRs skipped before the run are counted in the state's RejectedPcrCount.
    int64_t FindFirstPcr(int32_t Pid, int64_t& RunStart, int64_t& FirstPcrPacket, int64_t Limit, int64_t Start);
    // The last PCR of the PID before GarbageAtEnd, searched backwards over at most Limit packets; -1 when none.
    // A last PCR off the run of the two before it is damage: the one before it is the last. Packet, when
    // given, gets the packet of the PCR.
    int64_t FindLastPcr(int32_t Pid, int64_t Limit, int64_t* Packet = nullptr);
    static int64_t PcrToPts90k(int64_t Pcr);

    // The stretches of the PID's clock from Start to GarbageAtEnd into the state's ClockStretches (with Start
    // in the first); each jump is logged with the place where its stretch begins in the recording, from
    // FirstPcr on. False when no PCR was found.
    bool FindClockStretches(int32_t Pid, int64_t Start);
    // The entries of PcrList on the recording's continued clock.
    void ContinuePcrList();

    // Samples Count PCRs of the PID into PcrList; true when all Count were found.
    bool BuildPcrList(int Count, int32_t Pid);
    // False when PcrList runs backwards more than once (a single outlier does not count).
    bool HasSinglePcrWrap() const;
    // Adds the wrap period to the filled entries below the first one; always true.
    bool UnwrapPcrList();
    // Packet index for a clock value: the entry before the first one above it, the last entry's for a value
    // at or past the last entry; -1 only for an empty list.
    int64_t PacketIndexOfPcr(int64_t Pcr) const;

    // Samples Count video PTS (of the first video entry of RebuildPmt) into VideoPtsList; Result.Ok.
    bool BuildVideoPtsList(int Count, TVideoPtsSearchResult& Result, const TTSPmtReader& RebuildPmt);

    // Duration between FirstPcr and LastPcr in 90 kHz ticks. A last PCR far enough behind the first is a
    // wrap of the 33-bit clock: logged and noted in PcrWrapDetected.
    int64_t ComputeVideoDuration();

private:
    // First place, and step between places, of a list of Count samples.
    void SamplePlaces(int Count, int64_t& FirstPlace, int64_t& Step) const;

    TRecordingState& state_;
    TTSPacketReader& reader_;
};
