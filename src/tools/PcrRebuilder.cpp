/*
 * Makes a new copy of a recording in two passes over the source. RunPcrRebuilder fixes the mode,
 * ScanSource reads the PIDs and the PMT and may set droppedPid_, and CopyPackets opens the source
 * again and writes the packets. The scan has to come first, since the copy relies on droppedPid_.
 * In offset mode that field stays -1 and PCR values are shifted; otherwise the offset passed on is
 * 0 and they are copied unchanged.
 */
#include "tools/PcrRebuilder.h"

#include "analysis/PatPmtAnalysis.h"
#include "analysis/PidScanner.h"
#include "analysis/RecordingState.h"
#include "shell/EngineHost.h"
#include "tools/OutputGroup.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPacketWriter.h"
#include "toolkit/TimeHelpers.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr int64_t PcrMessageInterval = 10'000;

// Applied to the reader of the copy before it is opened; the reader of ScanSource goes without
// these settings.
void SetUpRebuildReader(TTSPacketReader& Reader)
{
    Reader.SetNotPassReservedPIDForward(true);
    Reader.SetPacketBufferSize(1'880'000);
    Reader.SetIgnorePacketErrors(false);
    Reader.SetM2TSMode(false);
    Reader.SetNoStartByteCheck(false);
}

} // namespace

TPcrRebuilder::TPcrRebuilder(TRecordingState& State, TToolTexts Texts) : TStreamTool(State, std::move(Texts)) {}

QString TPcrRebuilder::ProposedName(const QString& Source)
{
    // Only the last extension is replaced: rec.part.m2ts gives rec.part_PCRFixed.ts, and a name
    // without one just gets the ending.
    const QFileInfo info(Source);
    const QString extension = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    return Source.left(Source.size() - extension.size()) + QStringLiteral("_PCRFixed.ts");
}

// Wrapping both operands first makes negative offsets work: Pcr 100 with Offset -300 becomes 100 +
// 2,576,980,377,300 = 2,576,980,377,400.
int64_t TPcrRebuilder::ShiftedPcr(int64_t Pcr, int64_t Offset)
{
    // PCR values stay far below 2^62: the sum cannot overflow before it is wrapped.
    return WrapClock(WrapClock(Pcr, PcrModulus) + WrapClock(Offset, PcrModulus), PcrModulus);
}

bool TPcrRebuilder::RunPcrRebuilder(const QString& FileName, int64_t Offset)
{
    // Cleared before anything can return, so a cancelled run does not report the PID or file of
    // the run before.
    droppedPid_ = -1;
    outputFileName_.clear();
    QString source;
    // If one of the three conditions fails, the run falls back to asking for a source, even when a
    // FileName was given.
    offsetMode_ = !FileName.isEmpty() && Offset != 0 && QFileInfo(FileName).isFile();
    if (offsetMode_) {
        source = FileName;
    } else if (!OnSelectSourceFile || !OnSelectSourceFile(*this, source) || source.isEmpty()) {
        return false;
    }

    state_.ResetRecordingState();
    if (!ScanSource(source))
        return false;

    outputFileName_ = SelectOutputFile(ProposedName(source));
    if (outputFileName_.isEmpty()) {
        Host().ShowText();
        return false;
    }
    TOutputGroup output({source});
    int64_t written = 0;
    const bool copied = CopyPackets(source, output, offsetMode_ ? Offset : 0, written);
    Host().EndProgress();
    if (!copied || !FinishOutput(output))
        return false;
    if (OnAddResultHistory)
        OnAddResultHistory(*this, outputFileName_);
    Host().ShowText();
    // An output without packets still counts as written and is already in the history; it is just
    // not offered for opening.
    if (written == 0) {
        Log(QStringLiteral("No packets written to ") + outputFileName_);
        return true;
    }
    if (Host().StyledMessageDlg(texts_.Choose("Open fixed file?", "Reparierte Datei öffnen?"), false) == TModalResult::mrYes &&
        OnOpenFixedFile)
        OnOpenFixedFile(*this, outputFileName_);
    return true;
}

bool TPcrRebuilder::ScanSource(const QString& Source)
{
    TTSPacketReader reader;
    if (!OpenSource(reader, Source))
        return false;
    state_.PmtPids.Clear();
    state_.ClearPmtCandidates();
    Host().Pause(100);
    Host().ProcessMessages();
    reader.GotoFirstValidPacket();
    {
        TPidScanner scanner(state_, reader);
        Host().BeginProgress(QStringLiteral("Searching for PIDs"));
        Host().SetProgress(0, 100);
        scanner.ScanPids(reader.FirstValidPacket(), TRecordingState::PidScanDepth);
        scanner.DetectBroadcastStandard();
        Host().BeginProgress(QStringLiteral("Searching for stream types"));
        Host().SetProgress(0, 100);
        scanner.IdentifyStreamTypes(reader.FirstValidPacket(), TPidScanner::IdentifyLimit);
    }
    // The type names come from IdentifyStreamTypes, so the PMT PIDs can be collected only after
    // the scanner has finished.
    for (const TFoundPid& f : state_.FoundPids)
        if (f.TypeName.Text() == QLatin1String("PMT"))
            state_.PmtPids.Add(f.Pid);
    if (state_.PmtPids.Count() > 0) {
        TPatPmtAnalysis tables(state_, reader);
        tables.ScanPmts(TRecordingState::PmtScanLimit);
        // With several candidates there is no telling which programme is meant, so SelectPmt is
        // called only for a single one.
        if (state_.PmtCandidates.Count() == 1) {
            const TPmtCandidate& c = state_.PmtCandidates[0];
            tables.SelectPmt(c.PmtPid, c.PacketSpan, c.FirstPacket);
        }
    }
    Host().EndProgress();
    reader.SetActive(false);

    if (!offsetMode_) {
        const int pcrPid = state_.RebuildPmt.PcrPid();
        for (const TFoundPid& f : state_.FoundPids) {
            // Both conditions are needed: a PCR PID that the scan gave another type name is more
            // than a bare clock and stays in the copy.
            if (f.Pid != pcrPid || f.TypeName.Text() != QLatin1String("PCR"))
                continue;
            droppedPid_ = f.Pid;
            // The copy keeps the PMT as it is: it goes on naming the PID as the programme's PCR PID.
            Log(QStringLiteral("PID $%1 carries nothing but the PCR and is left out; the PMT still names it as PCR PID")
                    .arg(QString::fromStdString(HexText(static_cast<uint64_t>(f.Pid), 4))));
            break;
        }
    }
    return true;
}

bool TPcrRebuilder::CopyPackets(const QString& Source, TOutputGroup& Output, int64_t Offset, int64_t& Written)
{
    TOutputGroup::TFile* file = Output.Create(outputFileName_);
    if (!file)
        return Fail(Output.ErrorText());
    TTSPacketReader reader;
    SetUpRebuildReader(reader);
    TTSPacketWriter writer;
    writer.SetAutoContinuityCounter(true);
    writer.SetPacketBufferSize(200'000);
    if (!OpenCopy(reader, Source, writer, *file))
        return false;

    progress_.Begin(QStringLiteral("Fixing PCR"));
    progress_.Show(0, reader.PacketCount());
    reader.GotoFirstValidPacket();
    while (!reader.Eof() && !writer.WriteFailed()) {
        const int64_t index = reader.PacketIndex();
        progress_.Show(index, reader.PacketCount());
        // Messages and the abort request are handled at every 10,000th index. Stopping leaves the
        // loop but not with false, so the caller still goes on to FinishOutput.
        if (index % PcrMessageInterval == 0 && progress_.Breathe())
            break;
        const TTSPacketHeader& h = reader.TSPacketHeader();
        // The control value is checked first because the adaptation field, and with it the PCR
        // flag, exists only for these two values. The patch has to precede WritePacket, which is
        // given the current packet.
        if (Offset != 0 && (h.AdaptationFieldControl() == afc_adaptation_field_only ||
                            h.AdaptationFieldControl() == afc_adaptation_field_followed_by_payload) &&
            h.AdaptationField().PCRFlag())
            reader.PatchPCR(ShiftedPcr(h.AdaptationField().PCR().PCR(), Offset));
        // A droppedPid_ of -1 equals no real PID, so nothing is left out by PID then. Packets of
        // any length other than TSPacketSize are not written.
        if (h.PID() != droppedPid_ && reader.CurrentPacket.Length == TSPacketSize)
            writer.WritePacket(reader.CurrentPacket, index);
        reader.NextPacket();
    }
    writer.Flush();
    Written = writer.PacketCount();
    CloseCopy(reader, writer, *file);
    return true;
}
