#pragma once

#include "toolkit/Failure.h"

#include <cstdint>
#include <map>
#include <vector>

// The values of one fix or check run: its mode and flags, its clocks and offsets, its counters. The loop
// resets them at its start; the cut rules, the patching and the output read and write them while it runs.
// Values that the run derives from the recording (trim start and end, the timer-patch decision, trimming
// by PCR) are copies: a check run changes its copy, never what a later fix run starts from.
// A fix run writes the repaired recording; a check run reads it through and writes only its log.
enum TRunMode : int { rm_Fix = 0, rm_Check = 1 };

struct TRemuxRunState {
    int RunMode = rm_Fix;           // a TRunMode
    bool CheckMode() const { return RunMode == rm_Check; }

    bool Started = false;           // the first packet to keep has been reached
    bool Ended = false;             // the end of the kept range has been passed
    bool RunFailed = false;
    bool RunAborted = false;
    // What the person is to be told of the run's failures, in the order they were met. The parts of the run
    // only gather them; whoever started the run shows them (TFixCheckRun, through its host).
    std::vector<TFailure> Failures;
    void Report(TFailure Failure)
    {
        if (Failure.Failed())
            Failures.push_back(std::move(Failure));
    }
    bool CutMode = false;           // the cut areas decide; otherwise one trimmed stretch
    bool TrimByPcr = true;
    bool Wrap = false;              // the trimmed range crosses the 2^33 wrap
    bool FillerRemoval = false;
    bool InstantSubStreamWriting = false;

    int64_t TrimStartPts = 0;       // relative to the start clock
    int64_t TrimEndPts = 0;
    int TimerPatchMode = 0;         // 0 none, 1 only across the wrap, 2 always

    int64_t TimerPatchOffset = 0;   // 90 kHz, 0 none
    int64_t TimeBase = 0;           // 90 kHz
    int64_t PtsStart = -1;
    int64_t EndTarget = -1;
    int64_t LastPesPts = -1;        // the PTS of the last PES start on the video or an audio PID
    int64_t FirstVideoPts = 0;

    int CurrentCutArea = 0;         // -1: cut away
    int64_t CurrentAreaOffset = 0;  // 90 kHz
    int VideoArea = 0;
    bool SubStreamExceptionOver = false;

    int64_t CurrentPcr = -1;        // the current PCR as a 90 kHz value
    int64_t RelativeOutputTime = 0;
    int64_t CurrentOutputTime = 0;
    int64_t FirstOutputPcr = 0;     // 90 kHz, 0 unset
    int64_t PtsPanelReference = 0;
    int PartInUse = 0;

    int64_t FirstStreamPacket = -1;
    int64_t LastStreamPacket = -1;
    int64_t FirstKeptPacket = -1;   // source indexes of the first and the last packet kept
    int64_t LastKeptPacket = -1;
    int64_t ProgressOrigin = 0;
    int64_t ProgressMaximum = 0;

    // Counters.
    int64_t PacketsWritten = 0;     // PAT and PMT packets included
    int64_t StreamPacketsKept = 0;  // packets of the streams that went to the output (or would, checking)
    int64_t CutAtBeginning = 0;
    int64_t CutAtEnd = 0;
    int64_t FillerDiscarded = 0;
    int64_t SyncDiscarded = 0;      // cut away to keep audio and video together
    int64_t NotNeededDiscarded = 0;
    int64_t InvalidPackets = 0;
    int64_t BytesRead = 0;
    int64_t OtherErrors = 0;        // errors on packets of PIDs outside the stream table
    std::map<int32_t, int64_t> OtherPidErrors;   // those of them on a packet with a PID, by PID
    int64_t Discontinuities = 0;
    int64_t ScrambledPackets = 0;
    int64_t DeletedAC3Packets = 0;
    int64_t FailedAC3Deletions = 0;
    int64_t ChangedSequenceParameterSets = 0;
    int64_t SequenceParameterSets = 0;
    int64_t WriteErrors = 0;        // packets the output refused

    int64_t OutputSize = 0;
};
