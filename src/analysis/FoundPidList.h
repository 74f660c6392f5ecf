#pragma once

#include "analysis/RecordingRecords.h"

#include <QString>

#include <cstdint>

class TRecordingState;

// The queries and edits of the found-PID table (FoundPids) that the scans, the PAT and PMT analysis, the
// repair run and the tools share. Searches go through the table in order; the first record of a PID counts.
class TFoundPidList {
public:
    explicit TFoundPidList(TRecordingState& State) : state_(State) {}

    bool IsFoundPid(int32_t Pid) const;
    int FoundPidIndex(int32_t Pid) const;
    // The flag of the PID's record; false when the PID is not in the table.
    bool PidHasPcr(int32_t Pid) const;
    bool PidHasPts(int32_t Pid) const;
    int CountPcrPids() const;
    int CountPtsPids() const;
    // PID of the first record that carried a PCR; 0 when none did.
    int32_t FirstPcrPid() const;
    // The record with the most packets (the first of equal counts); -1 for an empty table.
    int MainFoundPidIndex() const;
    // Records whose type name contains "PMT", and the PID of the first of them (-1 when none).
    int CountPmtTypedPids() const;
    int32_t FirstPmtTypedPid() const;

    // The type name is cut to 15 characters. False when the PID is not in the table.
    bool SetFoundPidTypeName(int32_t Pid, const QString& Name);
    // Copies stream_id, stream-id kind, PES length given and the share of Info into the PID's record.
    bool SetFoundPidPesInfo(int32_t Pid, const TScanPesInfo& Info);
    // Names the PID's record "P-M-T-?"; false when the PID is not in the table.
    bool SetPmtPlaceholderName(int32_t Pid);
    // Appends a record for a PID that is not in the table yet; false when it is there or the table is full.
    bool AddFoundPid(int32_t Pid, int64_t PacketCount, const QString& Name);

    // Marks stream panel Row (0-3 the audio panels, 4-7 the text panels) as not covering the whole
    // recording when the PID's first packet lies more than 100,000 packets behind StartLimit or its last
    // packet before EndLimit. A complete stream leaves the mark as it is; the reset clears all marks.
    void MarkIncompleteStream(int Row, int32_t Pid, int64_t StartLimit, int64_t EndLimit);

private:
    TFoundPid* Find(int32_t Pid);
    const TFoundPid* Find(int32_t Pid) const;

    TRecordingState& state_;
};
