#include "repair/Ac3LeadInInserter.h"

#include "analysis/RecordingState.h"
#include "analysis/ScanHelpers.h"
#include "toolkit/StandardIds.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPacketWriter.h"
#include "toolkit/TimeHelpers.h"

#include <QFile>

#include <cstring>

TAc3LeadInInserter::TAc3LeadInInserter(TRecordingState& State)
    : state_(State), template_(Ac3Template()), patcher_(std::make_unique<TTSPacketReader>())
{
}

TAc3LeadInInserter::~TAc3LeadInInserter() = default;

QByteArray TAc3LeadInInserter::Ac3Template()
{
    QFile file(QStringLiteral(":/PES/AC3_5_1_PES"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

int TAc3LeadInInserter::InsertAc3StartFrames(bool CutMode, int ContinuityCounter)
{
    int streams = 0;
    const TStreamSlots& streamSlots = state_.StreamSlots;
    for (int slot = 0; slot < StreamSlotCount; ++slot) {
        const TAudioInfo& audio = streamSlots.AudioStreams[static_cast<size_t>(slot)];
        if (audio.Kind != ak_AC3 || !audio.Enabled || audio.ChannelMode != QLatin1String("5.1") ||
            audio.Pid <= 0 || !state_.StreamTimings.IsStreamPid(audio.Pid))
            continue;
        int64_t start = -1;
        if (CutMode) {
            start = state_.StreamTimings[state_.StreamTimings.IndexOf(audio.Pid)].StartPts;
        } else {
            int64_t firstVideoPts = state_.FirstPts;
            if (state_.VideoEntryIndex >= 0 && state_.VideoEntryIndex < state_.PidStatistics.Count())
                firstVideoPts = state_.PidStatistics[state_.VideoEntryIndex].FirstPts;
            int64_t delta = 0;
            for (const TPidStatistics& s : state_.PidStatistics)
                if (s.Pid == audio.Pid && s.DelayToVideo > 0) {
                    delta = s.DelayToVideo;
                    break;
                }
            if (firstVideoPts >= 0)
                start = firstVideoPts + delta;
        }
        if (start == -1)
            continue;
        // A stream whose stream_id the scan did not learn gets private_stream_1, AC-3's in DVB: with 0 or -1
        // the frames would not be a PES at all.
        const int streamId = audio.StreamId > 0 ? audio.StreamId : StreamIds::PrivateStream1;
        const QString line = QStringLiteral("AC3 5.1 packets (32ms) inserted for PID ") + PidHex4(audio.Pid);
        int counter = ContinuityCounter & 0x0F;
        if (WriteAc3ResourcePackets(audio.Pid, streamId, counter, start - 2 * FrameTicks))
            state_.Log(line);
        if (WriteAc3ResourcePackets(audio.Pid, streamId, counter, start - FrameTicks))
            state_.Log(line);
        ++streams;
    }
    return streams;
}

bool TAc3LeadInInserter::WriteAc3ResourcePackets(int PID, int StreamId, int& ContinuityCounter, int64_t PTS)
{
    if (template_.size() != TemplateSize || !WriteOutputPacket)
        return false;
    TRawPacketBuffer& packet = patcher_->CurrentPacket;
    for (int i = 0; i < TemplatePackets; ++i) {
        std::memset(&packet, 0, sizeof packet);
        packet.Length = TSPacketSize;
        std::memcpy(packet.Data, template_.constData() + i * TSPacketSize, TSPacketSize);
        TTSPacketWriter::PatchContinuityCounter(packet, ContinuityCounter);
        TTSPacketWriter::PatchPID(packet, PID);
        if (i == 0) {
            ParsePacketHeader(packet, patcher_->TSPacketHeader(), bcs_DVB);
            patcher_->PatchPTS(WrapClock(PTS, PtsModulus));
            patcher_->PatchStreamID(static_cast<uint8_t>(StreamId));
        }
        WriteOutputPacket(packet);
        ContinuityCounter = (ContinuityCounter + 1) % 16;
    }
    return true;
}

bool TAc3LeadInInserter::IsAc3SurroundContinuation(int Pid, bool PayloadStart) const
{
    if (PayloadStart)
        return false;
    const TStreamSlots& streamSlots = state_.StreamSlots;
    for (int i = 0; i < StreamSlotCount; ++i) {
        const TSlotReaders& readers = streamSlots.AudioReaders[static_cast<size_t>(i)];
        if (!readers.AC3Armed || readers.Pid != Pid)
            continue;
        const TAudioInfo& audio = streamSlots.AudioStreams[static_cast<size_t>(i)];
        return audio.Enabled && audio.ChannelMode == QLatin1String("5.1");
    }
    return false;
}
