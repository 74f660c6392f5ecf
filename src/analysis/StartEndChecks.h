#pragma once

#include <cstdint>

class TRecordingState;
class TTSPacketReader;
class TTSPesReader;

// Measures the stretches at the start and the end of a recording that do not belong to the programme:
// fill packets, scrambled packets before decryption began, PCR runs of an earlier recording, a broken
// tail behind a resynchronisation, and a PCR that runs backwards near the end. Each returns a packet count
// (or index); the pipeline stores them as GarbageAtStart, ScrambledAtStart, PcrGarbageAtStart,
// GarbageAtEnd and PcrGarbageAtEnd. Windows are clamped to the packets the file has; a file too short for
// a window gives 0. QuietScan is set while a check runs and cleared on every way out.
class TStartEndChecks {
public:
    // Packets from the first backward PCR the pipeline checks at the end.
    static constexpr int64_t PcrDiscontinuityDepth = 5'000;

    TStartEndChecks(TRecordingState& State, TTSPacketReader& Reader);

    // PAT, null and invalid packets at the start (0 when fewer than 10).
    int64_t CountFillPacketsAtStart(int64_t Depth);
    // Scrambled packets from Start until the scrambling has stopped for more than 10 packets.
    int64_t CountScrambledPacketsAtStart(int64_t Start, int64_t Depth);
    // Index of the last stable PCR run when the start shows at least two PCR restarts, else 0.
    int64_t FindPcrGarbageAtStart(int64_t Depth);
    // PAT and invalid packets at the end (0 when fewer than 10).
    int64_t CountFillPacketsAtEnd(int64_t Depth);
    // Packets from the first PCR jump in the second half near the end; 0 without one.
    int64_t FindPcrGarbageAtEnd(int64_t Depth);
    // Packets from the first resynchronisation within the last Depth packets; 0 without one.
    int64_t FindResyncGarbageAtEnd(int64_t Depth);
    // First packet of the first run of three valid PES of the PID from Start; 0 when there is none.
    int64_t FindValidPesStart(int32_t Pid, int64_t Start, int64_t Depth);
    // Packets from the first backward PCR of the PID near the end; 0 without one, and for a recording that
    // is not longer than Depth.
    int64_t FindPcrDiscontinuityAtEnd(int32_t Pid, int64_t Depth = PcrDiscontinuityDepth);

    // OnPESPacketCompleted of the valid-PES search's own PES reader.
    void ValidPesRunCompleted(TTSPesReader& Sender, bool IsValid);

private:
    bool Tick(int64_t Position, int64_t Max);

    TRecordingState& state_;
    TTSPacketReader& reader_;
    int64_t FirstValidPesIndex = -1;
    int32_t ValidPesRun = 0;
};
