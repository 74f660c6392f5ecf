#include "repair/PacketPatcher.h"

#include "analysis/RecordingState.h"
#include "repair/RemuxRunState.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPacketWriter.h"
#include "toolkit/TSPesReader.h"
#include "toolkit/TimeHelpers.h"

TPacketPatcher::TPacketPatcher(TRecordingState& State, TRemuxRunState& Run, TTSPacketReader& Reader)
    : state_(State), run_(Run), reader_(Reader)
{
    remap_.fill(-1);
}

void TPacketPatcher::PrepareRemap()
{
    remap_.fill(-1);
    remapCount_ = 0;
    // Walked backwards so that the first record of a PID wins, as a search from the front would find it.
    for (int i = state_.FoundPids.Count() - 1; i >= 0; --i) {
        const TFoundPid& f = state_.FoundPids[i];
        if (f.Pid < 0 || f.Pid >= PidCount)
            continue;
        remap_[static_cast<size_t>(f.Pid)] = static_cast<int16_t>(f.RemappedPid >= 0 && f.RemappedPid < PidCount ? f.RemappedPid : -1);
    }
    for (int16_t r : remap_)
        remapCount_ += r >= 0 ? 1 : 0;
}

bool TPacketPatcher::PatchPacketPcr(int64_t Offset27)
{
    if (run_.CheckMode())
        return false;
    const TTSPacketHeader& h = reader_.TSPacketHeader();
    if (!h.AdaptationField().PCRFlag())
        return false;
    return reader_.PatchPCR(WrapClock(h.AdaptationField().PCR().PCR() + Offset27, PcrModulus));
}

bool TPacketPatcher::PatchPacketTimestamps(int64_t Offset)
{
    if (run_.CheckMode())
        return false;
    bool scrambled = false, escrValid = false, dtsValid = false, ptsValid = false;
    int64_t escr = 0, dts = 0, pts = 0;
    if (!TTSPacketReader::ReadPESTimestamps(reader_.CurrentPacket, reader_.TSPacketHeader(), scrambled, escrValid,
                                            dtsValid, ptsValid, escr, dts, pts))
        return false;
    bool ok = true;
    if (ptsValid)
        ok = reader_.PatchPTS(WrapClock(pts + Offset, PtsModulus)) && ok;
    if (dtsValid)
        ok = reader_.PatchDTS(WrapClock(dts + Offset, PtsModulus)) && ok;
    if (escrValid)
        ok = reader_.PatchESCR(WrapClock(escr + Offset * 300, PcrModulus)) && ok;
    return ok;
}

void TPacketPatcher::ApplyPidRemap(TRawPacketBuffer& Packet)
{
    if (run_.CheckMode() || remapCount_ == 0)
        return;
    const int pid = ((Packet.Data[1] & 0x1F) << 8) | Packet.Data[2];
    const int target = remap_[static_cast<size_t>(pid)];
    if (target >= 0)
        TTSPacketWriter::PatchPID(Packet, target);
}

void TPacketPatcher::PatchPesStreamId(TTSPesReader& Reader)
{
    if (run_.CheckMode())
        return;
    TStreamIdPatch* patch = nullptr;
    for (TStreamIdPatch& p : state_.StreamIdPatches)
        if (p.Pid == Reader.PID() && p.Kind == StreamIdPatchKind) {
            patch = &p;
            break;
        }
    if (!patch)
        return;
    const int64_t start = Reader.PayloadStartIndex();
    const QString at = QString::fromStdString(HexText(static_cast<uint64_t>(start), 8));
    if (start != reader_.PacketIndex()) {
        ++patch->FailedCount;
        state_.Log(QStringLiteral("Patching of StreamID failed for packet: ") + at);
        return;
    }
    const int pos = reader_.TSPacketHeader().Payload().PayloadStartByte() + 3;
    const int found = pos >= 0 && pos < TSPacketSize ? reader_.CurrentPacket.Data[pos] : -1;
    if (patch->ExpectedOldValue != found)
        state_.Log(QStringLiteral("Warning (unexpected value %1<>%2) while patching of StreamID at %3")
                       .arg(found)
                       .arg(patch->ExpectedOldValue)
                       .arg(at));
    if (reader_.PatchByte(static_cast<uint8_t>(patch->NewValue & 0xFF), pos)) {
        ++patch->PatchedCount;
    } else {
        ++patch->FailedCount;
        state_.Log(QStringLiteral("Patching of StreamID failed for packet: ") + at);
    }
}

void TPacketPatcher::TSPesReader_PayloadStart(TTSPesReader& Sender, int64_t PTS)
{
    run_.LastPesPts = Sender.PESHeader().HasPTS() ? state_.ClockStretches.ContinuedPts(Sender.PayloadStartIndex(), PTS) : PTS;
    if (!state_.StreamIdPatches.IsEmpty())
        PatchPesStreamId(Sender);
}
