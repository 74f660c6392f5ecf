#pragma once

#include "tools/StreamTool.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPacketWriter.h"

#include <QString>

#include <cstdint>

// The low-level sync repair: copies a transport-stream file packet by packet without resynchronising
// and sets the first byte of every packet to a chosen sync byte, for recordings whose packets all carry
// a wrong one (the "Minerva" receiver format writes 0x74) or that are too damaged for the normal reader.
// The copy gets the log of the run beside it.
class TLowLevelFix : public TStreamTool {
public:
    static constexpr uint8_t MinervaSyncByte = 0x74;

    TLowLevelFix(TRecordingState& State, TToolTexts Texts);

    TTSPacketReader TSPacketReader_LowLevel;
    TTSPacketWriter TSPacketWriter_LowLevel;

    // The input box's answer: decimal or "$" hexadecimal. False when it is no number (Valid false) or
    // outside 0 .. 255 (Valid true).
    static bool ParseSyncByte(const QString& Text, uint8_t& Value, bool* IsNumber = nullptr);
    // Source with Suffix before its extension: rec.ts and "_lowLevelFixed" give rec_lowLevelFixed.ts.
    static QString ProposedName(const QString& Source, const QString& Suffix);

    // The repair of FileName into the file chosen in the save dialog (proposal: Suffix inserted). True
    // when the copy was written; false when the dialog was cancelled (OutputFileName empty), the run
    // was aborted or failed (nothing left behind).
    bool RunLowLevelFix(const QString& FileName, const QString& Suffix, uint8_t SyncByte);
    // The file chosen in the save dialog by the last run; empty after a cancelled dialog.
    const QString& OutputFileName() const { return outputFileName_; }

    void TSPacketReader_LowLevelNoValidStartByte(TTSPacketReader& Sender, int Offset, bool& Continue);

private:
    bool CopyPackets(const QString& Source, TOutputGroup& Output, uint8_t SyncByte);

    QString outputFileName_;
};
