/*
 * Copies a transport stream packet by packet and overwrites the first byte of each full-length
 * packet with a given value. RunLowLevelFix sets up the member reader, asks for the target and
 * hands a TOutputGroup to CopyPackets, which moves the packets from reader to writer. The copy
 * counts as done only once FinishOutput has accepted the group, and the log is saved after that.
 */
#include "tools/LowLevelFix.h"

#include "analysis/RecordingState.h"
#include "platform/NativeFileName.h"
#include "repair/PatchTables.h"
#include "shell/EngineHost.h"
#include "tools/OutputGroup.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr int64_t LowLevelProgressInterval = 10'002;
constexpr int64_t LowLevelMessageInterval = 10'000;
constexpr int LowLevelWriterRing = 20'000;

} // namespace

TLowLevelFix::TLowLevelFix(TRecordingState& State, TToolTexts Texts) : TStreamTool(State, std::move(Texts))
{
    TSPacketReader_LowLevel.OnNoValidStartByte = [this](TTSPacketReader& Sender, int Offset, bool& Continue) {
        TSPacketReader_LowLevelNoValidStartByte(Sender, Offset, Continue);
    };
    TSPacketWriter_LowLevel.SetPacketBufferSize(LowLevelWriterRing);
}

// Parses into 64 bits and tests the range before narrowing, since 256 cast to uint8_t would become
// 0. For "300" IsNumber gets true while the result is false, and Value keeps its old content.
bool TLowLevelFix::ParseSyncByte(const QString& Text, uint8_t& Value, bool* IsNumber)
{
    int64_t v = 0;
    const bool number = TPatchTables::ParseNumber(Text, v);
    if (IsNumber)
        *IsNumber = number;
    if (!number || v < 0 || v > 255)
        return false;
    Value = static_cast<uint8_t>(v);
    return true;
}

QString TLowLevelFix::ProposedName(const QString& Source, const QString& Suffix)
{
    const QFileInfo info(Source);
    // Only the part after the last dot counts as extension: "a.b.ts" with "_x" keeps the first 3
    // of 6 characters and gives "a.b_x.ts".
    const QString extension = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    return Source.left(Source.size() - extension.size()) + Suffix + extension;
}

void TLowLevelFix::TSPacketReader_LowLevelNoValidStartByte(TTSPacketReader&, int Offset, bool& Continue)
{
    Continue = true;
    Log(QStringLiteral("Cutting %1 bytes at the start").arg(Offset));
}

bool TLowLevelFix::RunLowLevelFix(const QString& FileName, const QString& Suffix, uint8_t SyncByte)
{
    outputFileName_.clear();
    state_.ResetRecordingState();
    TSPacketReader_LowLevel.SetFileName(FileNameBytes(FileName).toStdString());
    TSPacketReader_LowLevel.SetActive(false);
    // The first byte may be wrong in every packet, so the reader must not search for a new start
    // or reject packets over it.
    TSPacketReader_LowLevel.SetAutoResync(false);
    TSPacketReader_LowLevel.SetIgnorePacketErrors(true);
    Host().Pause(100);
    Host().ProcessMessages();

    outputFileName_ = SelectOutputFile(ProposedName(FileName, Suffix));
    if (outputFileName_.isEmpty())
        return false;

    const QString logName = TOutputGroup::LogNameFor(outputFileName_);
    // Naming the source keeps it from being chosen as the target. Each return before the commit
    // lets the group's destructor remove the unfinished copy.
    TOutputGroup output({FileName});
    progress_.Begin(QStringLiteral("Fixing transport stream format"));
    const bool copied = CopyPackets(FileName, output, SyncByte);
    progress_.End();
    if (!copied || !FinishOutput(output))
        return false;
    PlaySound(QStringLiteral("DONE"));
    SaveLogFile(logName, {FileName, outputFileName_});
    return true;
}

bool TLowLevelFix::CopyPackets(const QString& Source, TOutputGroup& Output, uint8_t SyncByte)
{
    TOutputGroup::TFile* file = Output.Create(outputFileName_);
    if (!file)
        return Fail(Output.ErrorText());
    TTSPacketReader& reader = TSPacketReader_LowLevel;
    TTSPacketWriter& writer = TSPacketWriter_LowLevel;
    if (!OpenCopy(reader, Source, writer, *file))
        return false;
    int64_t invalid = 0;
    // A failed write or an abort only ends the loop, and the function still returns true. Whether
    // the copy is kept is decided by FinishOutput in RunLowLevelFix.
    while (!reader.Eof() && !writer.WriteFailed()) {
        const int64_t index = reader.PacketIndex();
        if (index % LowLevelProgressInterval == 0)
            progress_.Show(index, reader.PacketCount());
        // A shorter piece is neither written nor counted.
        if (reader.CurrentPacket.Length == TSPacketSize) {
            // Counted as the reader's checks find the packet read, before its patch: with packet errors
            // ignored the reader itself calls every packet valid, and a patched one is valid by its sync byte.
            TTSPacketHeader read = reader.TSPacketHeader();
            std::string errors;
            if (!reader.CheckPacket(errors, read))
                ++invalid;
            reader.PatchByte(SyncByte, 0);
            writer.WritePacket(reader.CurrentPacket, index);
        }
        if (index % LowLevelMessageInterval == 0 && progress_.Breathe())
            break;
        reader.NextPacket();
    }
    writer.Flush();
    Log(QStringLiteral("0 packets skipped"));
    Log(QStringLiteral("%1 packets written incl. %2 invalid packets").arg(writer.PacketCount()).arg(invalid));
    CloseCopy(reader, writer, *file);
    Host().ShowText();
    return true;
}
