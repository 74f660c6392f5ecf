#pragma once

class TRecordingState;

// What the write pass does to the rebuilt tables of the state before it sends them: drops PMT entries
// of streams that are not written, puts video first and the audio streams in their chosen order, applies
// the PID remapping of the found-PID table to PAT and PMT, and logs the PIDs that go into the output.
class TPmtWritePass {
public:
    explicit TPmtWritePass(TRecordingState& State) : state_(State) {}

    void DeleteUnusedPmtEntries();
    void ApplyAudioOrderToPmt();
    void ApplyPidRemapping();
    void LogImportedPids();

private:
    TRecordingState& state_;
};
