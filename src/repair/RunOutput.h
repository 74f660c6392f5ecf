#pragma once

#include "toolkit/RawPacketBuffer.h"
#include "toolkit/TSPacketWriter.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TCutAreaRules;
class TOutputDevice;
class TRecordingState;
class TTSPatReader;
class TTSPmtReader;
struct TRemuxRunState;

// The output files of a fix run: PAT and PMT at the start of each file and at intervals, each packet into
// the file of its cut area with two writers taking turns when the split plan asks for several files.
//
// Every part is an output file of its own, written by the rules of toolkit/OutputFile.h; the parts take their
// names only when the run completes.
class TRunOutput {
public:
    TRunOutput(TRecordingState& State, TRemuxRunState& Run, TCutAreaRules& Rules, TTSPatReader& RebuildPat,
               TTSPmtReader& RebuildPmt);
    ~TRunOutput();
    TRunOutput(const TRunOutput&) = delete;
    TRunOutput& operator=(const TRunOutput&) = delete;

    TTSPacketWriter TSPacketWriter1;
    TTSPacketWriter TSPacketWriter2;

    // Before Open: the files the run reads, which no part may be.
    void SetSources(const QStringList& Value) { sources_ = Value; }
    // The save dialog's file name: the first part's final name; later parts go into its folder.
    void SetOutputFileName(const QString& Value) { outputFileName_ = Value; }
    const QString& OutputFileName() const { return outputFileName_; }
    // Packets of the writers' rings (0 writes directly).
    void SetPacketBufferSize(int Value);

    // Opens the first part with TSPacketWriter1; false when it cannot be created.
    bool Open();
    // PAT and PMT with the run's own continuity counters; the number of packets sent (0 in a check run).
    int WritePatPmtPackets();
    // SourceIndex is the packet's index in the source, -1 for packets the run creates; SourcePosition where
    // its bytes stand in the recording's file (-1: unknown).
    void WriteOutputPacket(TRawPacketBuffer& Packet, int64_t SourceIndex, int64_t SourcePosition = -1);
    // Flushes and closes both writers and records each part's size in the plan. With Keep the temporary
    // files take their final names; otherwise they are removed. False when anything could not be written.
    bool Finish(bool Keep);
    bool WriteFailed() const { return TSPacketWriter1.WriteFailed() || TSPacketWriter2.WriteFailed() || failed_; }
    int64_t LogFileSizes();
    // Final names of the parts opened so far, in order.
    QStringList OutputFileNames() const;
    // The final name of the part Writer writes now (empty when it writes none).
    QString TargetOf(const TTSPacketWriter& Writer) const;

    int PatContinuityCounter = 0;
    int PmtContinuityCounter = 0;

private:
    struct TOpenedPart {
        int Part;
        QString FinalName;
        const TTSPacketWriter* Writer;
        std::unique_ptr<TOutputDevice> File;
    };
    TTSPacketWriter& Current();
    bool OpenPart(TTSPacketWriter& Writer, int Part);
    void StoreSize(TTSPacketWriter& Writer);
    void WritePacketTo(TTSPacketWriter& Writer, TRawPacketBuffer& Packet, int64_t SourceIndex, int64_t SourcePosition);

    TRecordingState& state_;
    TRemuxRunState& run_;
    TCutAreaRules& rules_;
    TTSPatReader& pat_;
    TTSPmtReader& pmt_;
    QString outputFileName_;
    QStringList sources_;
    TTSPacketWriter* current_ = &TSPacketWriter1;
    std::vector<TOpenedPart> parts_;
    QStringList names_;
    bool failed_ = false;
};
