#pragma once

#include "tools/StreamTool.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TTSPacketReader;

// The packet filter copies a transport-stream file packet by packet into "<name>_filtered.<ext>" and
// leaves out the packets of chosen PIDs and, on request, every invalid packet. Packets of 192-byte files
// are written as 188-byte packets. The PIDs to choose from come from a PID scan of the file.
class TPacketFilter : public TStreamTool {
public:
    static constexpr int MaxFilterPids = 255;
    static constexpr int EventLogLimit = 40;

    TPacketFilter(TRecordingState& State, TToolTexts Texts);

    // x.ts gives x_filtered.ts.
    static QString ProposedName(const QString& Source);

    // The reset and the PID scan of Source into the found-PID table; false (with a message) when the file
    // cannot be opened or holds no transport-stream packets.
    bool ScanSource(const QString& Source);
    // One entry per found PID, in table order: "$" + four hex digits + " " + its type name.
    QStringList FilterEntries() const;
    // The copy without the packets of Pids (and, with DeleteInvalid, without invalid packets) into the
    // file chosen in the save dialog. False when more than MaxFilterPids are given (nothing happens), the
    // dialog was cancelled, or the run was aborted or failed (nothing left behind).
    bool RunFilter(const QString& Source, const std::vector<int>& Pids, bool DeleteInvalid);
    // The end of every run that scanned: the found-PID table is emptied.
    void Finish();

    const QString& OutputFileName() const { return outputFileName_; }

private:
    bool CopyPackets(const QString& Source, TOutputGroup& Output, const std::vector<int>& Pids, bool DeleteInvalid);
    void WireReaderEvents(TTSPacketReader& Reader, bool DeleteInvalid);

    QString outputFileName_;
    int64_t invalidPackets_ = 0;
    int64_t discontinuities_ = 0;
    int64_t resyncs_ = 0;
};
