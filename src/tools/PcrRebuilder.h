#pragma once

#include "tools/StreamTool.h"

#include <QString>

#include <cstdint>
#include <functional>

class TTSPacketReader;

// The PCR rebuilder copies a recording packet by packet into "<name>_PCRFixed.ts", the packet writer
// making every PID's continuity counters continuous. From the menu it drops a PID that carries nothing
// but the programme's PCR; started by the analysis with an offset (PCR values outside the range of the
// PTS values) it moves every PCR by that offset instead, wrapping at 2^33 x 300.
class TPcrRebuilder : public TStreamTool {
public:
    TPcrRebuilder(TRecordingState& State, TToolTexts Texts);

    // The open dialog, when the run asks for its source; false when cancelled.
    std::function<bool(TPcrRebuilder& Sender, QString& FileName)> OnSelectSourceFile;
    // The new file goes into the history of created files.
    std::function<void(TPcrRebuilder& Sender, const QString& FileName)> OnAddResultHistory;
    // "Open fixed file?" answered Yes: the recording to analyse next.
    std::function<void(TPcrRebuilder& Sender, const QString& FileName)> OnOpenFixedFile;

    // rec.ts gives rec_PCRFixed.ts.
    static QString ProposedName(const QString& Source);
    // Pcr + Offset brought back into 0 .. 2^33 x 300 - 1.
    static int64_t ShiftedPcr(int64_t Pcr, int64_t Offset);

    // With an existing FileName and an Offset other than 0, the offset run on that file; otherwise the
    // source is asked for and the PCR-only PID dropped. True when a file was written.
    bool RunPcrRebuilder(const QString& FileName, int64_t Offset);

    bool OffsetMode() const { return offsetMode_; }
    // The PID left out by the last run; -1 for none.
    int DroppedPid() const { return droppedPid_; }
    const QString& OutputFileName() const { return outputFileName_; }

private:
    bool ScanSource(const QString& Source);
    bool CopyPackets(const QString& Source, TOutputGroup& Output, int64_t Offset, int64_t& Written);

    bool offsetMode_ = false;
    int droppedPid_ = -1;
    QString outputFileName_;
};
