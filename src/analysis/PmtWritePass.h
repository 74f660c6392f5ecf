#pragma once

class TRecordingState;
class TTSPatReader;
class TTSPmtReader;

// What the write pass does to the rebuilt tables of the state before it sends them: drops PMT entries
// of streams that are not written, puts video first and the audio streams in their chosen order, applies
// the PID remapping of the found-PID table to PAT and PMT, and logs the PIDs that go into the output.
class TPmtWritePass {
public:
    // On the state's rebuilt tables, or on the tables a run was given.
    explicit TPmtWritePass(TRecordingState& State);
    TPmtWritePass(TRecordingState& State, TTSPatReader& Pat, TTSPmtReader& Pmt) : state_(State), pat_(Pat), pmt_(Pmt) {}

    void DeleteUnusedPmtEntries();
    void ApplyAudioOrderToPmt();
    void ApplyPidRemapping();
    void LogImportedPids();

private:
    TRecordingState& state_;
    TTSPatReader& pat_;
    TTSPmtReader& pmt_;
};
