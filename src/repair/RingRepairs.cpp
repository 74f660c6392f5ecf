/*
 * Edits packets that the output writer still holds, while the readers go on parsing the same
 * stream. Each repair takes a position from a PES reader, a packet index or a byte in the PES
 * buffer, looks the packet up in the writer's ring, and then either marks it deleted or changes
 * one bit in it. A packet that has left the ring can no longer be repaired, so each lookup may
 * fail and the failure is counted or logged. The AC-3 repair also gathers state per audio stream
 * over several frames, because its decision covers a whole PES.
 */
#include "repair/RingRepairs.h"

#include "analysis/RecordingState.h"
#include "repair/RemuxLoop.h"
#include "shell/LogPrefixes.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/TSAC3Reader.h"
#include "toolkit/TSH264Reader.h"
#include "toolkit/TSPacketWriter.h"
#include "toolkit/TSPesReader.h"

#include <algorithm>

namespace {

// A packet index as hexadecimal text for the log; a negative index, which stands for no packet
// found, is shown as 0.
QString Idx(int64_t Index)
{
    return QString::fromStdString(HexText(static_cast<uint64_t>(std::max<int64_t>(0, Index)), 8));
}

// 00 00 00, 00 00 01, 00 00 02 and 00 00 03 may not stand in the raw bytes of a NAL unit unless the 03
// is an emulation-prevention byte that was there before.
bool FormsEmulation(uint8_t A, uint8_t B, uint8_t C)
{
    return A == 0 && B == 0 && C <= 3;
}

} // namespace

TRingRepairs::TRingRepairs(TRemuxLoop& Loop) : loop_(Loop) {}

// A default record has no reader and PES number -1, so the first frame that arrives afterwards
// opens a new one.
void TRingRepairs::Reset()
{
    frames_.fill(TPesFrames{});
}

bool TRingRepairs::InsideStreamRange() const
{
    return loop_.Run.Started && !loop_.Run.Ended;
}

// ---- AC-3 channel mode --------------------------------------------------------------------------------------

void TRingRepairs::TSAC3Reader1FrameReceived(TTSAC3Reader& Sender, int AudioIndex)
{
    // The range test comes first because the index goes straight into the stream list and into
    // frames_.
    if (AudioIndex < 0 || AudioIndex >= static_cast<int>(frames_.size()) || !InsideStreamRange())
        return;
    const TAudioInfo& stream = loop_.State().StreamSlots.AudioStreams[static_cast<size_t>(AudioIndex)];
    TTSPesReader* pes = Sender.TSPesReader();
    if (!stream.KeepModeConsistent || !pes || pes->TSPacketCount() <= 0)
        return;
    // The frames handed over with one PES are gathered until they fill its elementary data.
    TPesFrames& f = frames_[static_cast<size_t>(AudioIndex)];
    // A change of reader or of its PES count means a new PES has begun. What was gathered for an
    // earlier PES that never filled up is dropped here without a decision.
    if (f.Reader != pes || f.PesNumber != pes->PESPacketCount()) {
        f = TPesFrames{};
        f.Reader = pes;
        f.PesNumber = pes->PESPacketCount();
        const TRawPesBuffer& b = pes->Buffer();
        const int start = pes->PESDataStart();
        // The PES is whole at its front only if its data begins with the AC-3 sync word 0B 77.
        // Otherwise its first bytes belong to a frame begun in the PES before, and deleting it
        // would cut that frame.
        f.Whole = b.Data && start >= 0 && start + 1 < b.Length && b.Data[start] == 0x0B && b.Data[start + 1] == 0x77;
    }
    f.FrameBytes += Sender.AC3Frame().FrameSize();
    // Both flags can become set within one PES; such a mixed PES is kept, as its wanted frames
    // would go with the others.
    if (QString::fromStdString(Sender.AC3Frame().AC3AudioMode()) != stream.ChannelMode)
        f.Unwanted = true;
    else
        f.Wanted = true;
    // With 3584 data bytes and frames of 1792, the first frame leaves 1792 < 3584 and returns, and
    // the second reaches 3584 and decides. A sum above the data length means that the last frame
    // did not end in this PES, so it is not whole.
    if (f.FrameBytes < pes->PESDataLength())
        return;
    // The last frame of the PES: decide for all of them.
    const bool whole = f.Whole && f.FrameBytes == pes->PESDataLength();
    if (f.Unwanted) {
        if (whole && !f.Wanted)
            DeletePes(*pes);
        else
            loop_.Run.FailedAC3Deletions += pes->TSPacketCount();
    }
    // This number matches no PES count, so the next frame opens a new record and the decision is
    // not taken twice from the same sums.
    f.PesNumber = -2;
}

// Works in two passes: the first only looks for the packets and changes nothing, the second marks
// them. A missing packet thus counts the whole PES as failed before any mark is set.
void TRingRepairs::DeletePes(TTSPesReader& Reader)
{
    TTSPacketWriter& writer = loop_.Output.TSPacketWriter1;
    const int rows = Reader.TSPacketCount();
    // Half a PES would leave half a frame: all packets go, or none.
    for (int i = 0; i < rows; ++i)
        if (writer.FindBufferedPacket(Reader.Rows(i).PacketIndex) < 0) {
            loop_.Run.FailedAC3Deletions += rows;
            return;
        }
    for (int i = 0; i < rows; ++i) {
        if (writer.MarkPacketDeleted(Reader.Rows(i).PacketIndex))
            ++loop_.Run.DeletedAC3Packets;
        else
            ++loop_.Run.FailedAC3Deletions;
    }
    loop_.Continuity.Removed(Reader.PID(), rows);
}

// ---- H.264 full range ---------------------------------------------------------------------------------------

void TRingRepairs::TSH264Reader1SequenceParameterSet(TTSH264Reader& Sender)
{
    TRemuxRunState& run = loop_.Run;
    TRecordingState& state = loop_.State();
    if (run.CheckMode())
        return;
    const int video = loop_.VideoPid();
    // Without the rewrite the set is only reported. IgnoreFullRangeFlag silences the line, but the
    // warning is counted all the same.
    if (!state.ResetFullRangeFlag) {
        if (Sender.VideoFullRangeFlag()) {
            if (!state.IgnoreFullRangeFlag)
                state.Log(EsWarning(QStringLiteral("video_full_range_flag on")));
            loop_.IncPidWarningCount(video);
        }
        return;
    }
    if (!InsideStreamRange())
        return;
    ++run.SequenceParameterSets;
    const QString n = QString::number(run.SequenceParameterSets);
    // The bit is counted from the start of the PES buffer, highest bit of a byte first: bit 1234
    // is byte 154 and, within it, mask 0x80 >> 2.
    const int64_t bit = Sender.VideoFullRangeFlagPesBit();
    if (bit < 0) {
        // A set without video signal information has no flag to clear.
        if (Sender.VideoFullRangeFlag()) {
            state.Log(EsWarning(QStringLiteral("Sequence Parameter Set (%1) video_full_range_flag not found!").arg(n)));
            loop_.IncPidWarningCount(video);
        }
        return;
    }
    if (!Sender.VideoFullRangeFlag())
        return;
    TTSPesReader* pes = Sender.TSPesReader();
    int64_t index = -1;
    uint8_t offset = 0;
    if (!pes || !pes->FindPacketOfByte(static_cast<int>(bit / 8), index, offset)) {
        state.Log(EsError(QStringLiteral("Changing Sequence Parameter Set (%1) video_full_range_flag byte position not found!").arg(n)));
        loop_.IncPidErrorCount(video);
        return;
    }
    TTSPacketWriter& writer = loop_.Output.TSPacketWriter1;
    const int slot = writer.FindBufferedPacket(index);
    if (slot < 0) {
        // A set whose packets were cut away was never written; any other is a correction that was missed.
        if (!run.CutMode || loop_.CutRules.IsInCutArea(loop_.ContinuedPts(Sender.H264Slice().PTS()))) {
            state.Log(EsError(QStringLiteral("Changing Sequence Parameter Set (%1) video_full_range_flag in paket %2 "
                                     "failed! Packet not found in buffer!")
                          .arg(n, Idx(index))));
            loop_.IncPidErrorCount(video);
        }
        return;
    }
    const uint8_t byte = writer.GetBufferedByte(slot, offset);
    // The first byte seen becomes the reference for later sets and is kept in the recording state.
    // A different byte is counted as an error, but the flag is still cleared below.
    if (state.FullRangeFirstSeen < 0 || byte == state.FullRangeFirstSeen) {
        state.FullRangeFirstSeen = byte;
    } else {
        state.Log(EsError(QStringLiteral("Sequence Parameter Set (%1) video_full_range_flag byte is %2 and should be %3 !")
                      .arg(n)
                      .arg(byte)
                      .arg(state.FullRangeFirstSeen)));
        loop_.IncPidErrorCount(video);
    }
    // The neighbours in the raw elementary data decide whether the cleared byte may stand there.
    const TRawPesBuffer& b = pes->Buffer();
    const int at = static_cast<int>(bit / 8);
    // Positions outside the buffer give 0x100, which is no byte value, so a triple that reaches
    // past either end is never taken for an emulation.
    auto raw = [&](int Pos) -> int { return Pos >= 0 && Pos < b.Length && b.Data ? b.Data[Pos] : 0x100; };
    // For bit % 8 = 2 the mask is 0x20, and a byte 0x64 becomes 0x44.
    const uint8_t cleared = static_cast<uint8_t>(byte & ~(0x80 >> (bit % 8)));
    auto emulation = [&](int A, int B, int C) { return A < 0x100 && B < 0x100 && C < 0x100 && FormsEmulation(A, B, C); };
    // The changed byte can be the third, second or first of a triple, so two neighbours on each
    // side are enough. A 0x20 after 00 00 would become 00 and is therefore refused.
    const bool unsafe = emulation(raw(at - 2), raw(at - 1), cleared) || emulation(raw(at - 1), cleared, raw(at + 1)) ||
                        emulation(cleared, raw(at + 1), raw(at + 2));
    // The emulation test stands first, so that a refused change leaves the ring untouched. The bit
    // is now counted from the start of the packet: offset 26 and bit 2 give 210.
    if (unsafe || !writer.SetBufferedBit(slot, static_cast<int>(bit % 8) + 8 * offset, false)) {
        state.Log(EsError(QStringLiteral("Changing Sequence Parameter Set (%1) video_full_range_flag in paket %2 failed!")
                      .arg(n, Idx(index))));
        loop_.IncPidErrorCount(video);
        return;
    }
    ++run.ChangedSequenceParameterSets;
    ++state.FullRangeRewriteCount;
}

// ---- Duplicate packets --------------------------------------------------------------------------------------

void TRingRepairs::DeleteDuplicatePesPackets(TTSPesReader& Reader)
{
    if (loop_.Run.CheckMode())
        return;
    TTSPacketWriter& writer = loop_.Output.TSPacketWriter1;
    // The comparison below reads PayloadCRC, so the checksums have to be computed before it.
    Reader.ComputePacketChecksums();
    // Each packet is compared with the row directly before it, even if that one was just deleted:
    // of three equal packets the first stays and the other two go.
    for (int k = 1; k < Reader.TSPacketCount(); ++k) {
        const TPesPacketRow& r = Reader.Rows(k);
        const TPesPacketRow& p = Reader.Rows(k - 1);
        // Two rows with the same packet index are one packet listed twice; deleting it would take
        // out the only copy.
        if (r.ContinuityCounter != p.ContinuityCounter || r.PayloadLength != p.PayloadLength ||
            r.PayloadOffset != p.PayloadOffset || r.PayloadCRC != p.PayloadCRC || r.PacketIndex == p.PacketIndex)
            continue;
        const int slot = writer.FindBufferedPacket(r.PacketIndex);
        if (slot >= 0) {
            // Bits 4 and 5 of byte 3 tell whether an adaptation field follows: 0x37 gives 3,
            // payload and field. Its flags in byte 5 exist only if the length in byte 4 is above
            // 0, hence the order of the tests.
            const uint8_t afc = (writer.GetBufferedByte(slot, 3) >> 4) & 3;
            const bool pcr = afc >= 2 && writer.GetBufferedByte(slot, 4) > 0 && (writer.GetBufferedByte(slot, 5) & 0x10);
            // The clock of the stream is never taken out with a repeat.
            if (pcr)
                continue;
        }
        if (slot >= 0 && writer.MarkPacketDeleted(r.PacketIndex))
            loop_.State().Log(QStringLiteral("Deleting redundant paket %1 to fix PES size missmatch!").arg(Idx(r.PacketIndex)));
        else
            loop_.State().Log(QStringLiteral("Error deleting redundant paket %1 to fix PES size missmatch! Paket not found!")
                                  .arg(Idx(r.PacketIndex)));
    }
}
