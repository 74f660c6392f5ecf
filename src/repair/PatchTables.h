#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TRecordingState;
class TStreamSelection;
class TTSPmtReader;

// The patch tables that the analysis fills and the fix run applies: streams moved off the PIDs that the
// DVB and ATSC rules reserve, the audio order of the rebuilt PMT for players that take the first audio
// entry, and the streams outside the PMT that the user may keep (the preserve list).
class TPatchTables {
public:
    TPatchTables(TRecordingState& State, TTSPmtReader& RebuildPmt, TStreamSelection& Selection);

    // A found PID 1..31 typed "PMT" or as a video, audio or text stream.
    bool HasStreamsOnReservedPids() const;
    // Gives every found PID 1..31 without a remap the next PID from 256 up that is not a found PID.
    void MoveStreamsOffReservedPids();

    // Whether the first audio entry of the rebuilt PMT is AC-3 or E-AC-3; false without audio entries.
    bool IsAc3FirstInPmt() const;
    // Orders the audio streams so that the PMT's first audio entry is of the kind of the reference stream
    // (AtRunStart: the audio nearest the video start; else the earliest audio of the output table).
    void ReorderPmtAudioForWmp12(bool AtRunStart);
    // PIDs of the reference streams; 0 when there is none.
    int32_t AudioPidNearestVideoStart() const;
    int32_t EarliestAudioPid() const;

    // The lines of the preserve dialog: "$" + PID (4 hex digits) + ": " + type name (UnknownText for an
    // empty one) for every found PID that is not 0, not written and not the rebuilt PMT's PID. Ticks are
    // cleared.
    void FillPreserveList(const QString& UnknownText = QStringLiteral("Unknown"));
    QStringList PreserveList;
    std::vector<bool> PreserveTicks;
    // Adds the ticked PIDs to the written streams and puts their preserved PMT entries back; true when
    // the PMT took one.
    bool ApplyPreservedStreams();
    bool RestorePreservedPmtEntry(int32_t Pid);

private:
    void OrderKindFirst(bool Ac3Kinds);

    TRecordingState& state_;
    TTSPmtReader& pmt_;
    TStreamSelection& selection_;
};
