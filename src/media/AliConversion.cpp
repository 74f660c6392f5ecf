/*
 * Turns a transport stream into a receiver recording: Run makes the folder, fills the information
 * file, has CopyPackets copy the stream and build the seek index in DVRHeader1, and then writes
 * the header and the information file. The header follows the copy because its index is complete
 * only then. Positions in the index are byte positions in the packet file, counted from the first
 * valid packet plus the header offset. A failure after the folder is made goes through one path
 * that removes what was created.
 */
#include "media/AliConversion.h"

#include "platform/FailureText.h"
#include "platform/NativeFileName.h"
#include "platform/OutputDevice.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPacketWriter.h"
#include "toolkit/TSPesReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>

namespace {

// 27,000,000 ticks a second times 86,400 seconds.
constexpr int64_t PcrTicksPerDay = 2'332'800'000'000LL;
// The 33-bit base counts at 90 kHz and is multiplied by 300 to reach 27 MHz, so the clock wraps
// after about 26.5 hours.
constexpr int64_t PcrWrap = (int64_t(1) << 33) * 300;
constexpr int ProgressStep = 1000;
// Without a PCR for the first entries the receivers are given this many milliseconds.
constexpr int FallbackEntryMs = 516;

uint16_t Clamp16(int64_t Value)
{
    // Index values are 16 bits wide: a gap of 70,000 ms is stored as 65,535 and a negative one as
    // 0.
    return uint16_t(std::clamp<int64_t>(Value, 0, 0xFFFF));
}

} // namespace

QString TAliConversion::RecordingFolderName(const QString& Folder, const QString& Source, const QDateTime& Now)
{
    QString base = QDir::fromNativeSeparators(Folder);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // A folder that already has this name anywhere in its path is used as it is, so choosing the
    // receiver's own folder does not nest a second one.
    if (!base.contains(QLatin1String("ALIDVRS2")))
        base += QStringLiteral("ALIDVRS2/");
    const QString shortName = QFileInfo(Source).completeBaseName().left(16);
    return base + Now.toString(QStringLiteral("yyyy-MM-dd.hh.mm.ss-")) + shortName + QLatin1Char('-') +
           QString::number(Now.time().msec()) + QLatin1Char('/');
}

int64_t TAliConversion::PcrDifference(int64_t Later, int64_t Earlier)
{
    // The remainder of a negative number is negative in C++, hence the added wrap and the second
    // remainder. With Earlier 200 ticks before the wrap and Later at 100, the first remainder is
    // 300 - PcrWrap and the result 300.
    return ((Later - Earlier) % PcrWrap + PcrWrap) % PcrWrap;
}

bool TAliConversion::Run(const TAliSource& Source, TDVRRecordingType Type, const QString& Folder, const QDateTime& Now)
{
    failure_ = {};
    lastSequencePosition_ = -1;
    lastPacketPosition_ = -1;
    // 1. The folder.
    recordingFolder_ = RecordingFolderName(Folder, Source.FileName, Now);
    // The folders this run makes ("ALIDVRS2" too, when it was not there): a failed run takes them away again.
    QString firstMade = QDir::cleanPath(recordingFolder_);
    // Climbs to the topmost folder that does not exist yet. If only "ALIDVRS2" is missing from an
    // existing folder, firstMade ends there; if it exists, firstMade stays the recording's own
    // folder. The second condition ends the climb where a path is its own parent.
    while (!QFileInfo::exists(QFileInfo(firstMade).path()) && QFileInfo(firstMade).path() != firstMade)
        firstMade = QFileInfo(firstMade).path();
    // An existing folder is refused, so the removal in fail cannot hit an earlier recording.
    if (QFileInfo::exists(recordingFolder_) || !QDir().mkpath(recordingFolder_)) {
        failure_ = QtFailure(QStringLiteral("Directory could not be created!"));
        recordingFolder_.clear();
        return false;
    }
    const auto fail = [this, firstMade](const QString& Text) {
        failure_ = QtFailure(Text);
        // Nothing of a failed recording is left for the receiver to stumble over.
        QDir(recordingFolder_).removeRecursively();
        QDir(firstMade).removeRecursively();
        return false;
    };

    // 2. Duration.
    const double days = double(PcrDifference(Source.LastPCR, Source.FirstPCR)) / double(PcrTicksPerDay);
    // A difference of 162,000,000,000 ticks is 6,000 seconds and gives 6,000,000 ms.
    const int64_t durationMs = std::llround(days * 24 * 60 * 60 * 1000);

    // 3. The information file.
    const bool ts = Type == dvrTS;
    InfoDvr1.DVR_Recording_Type = Type;
    InfoDvr1.Reset();
    InfoDvr1.SetH264Flag(Source.VideoKind == QLatin1String("H264"));
    InfoDvr1.SetPID_Video(uint16_t(Source.VideoPid));
    InfoDvr1.SetPID_PMT(uint16_t(Source.PmtPid));
    if (ts)
        InfoDvr1.SetPID_PCR(uint16_t(Source.PcrPid));
    InfoDvr1.SetPID_Audio(uint16_t(Source.AudioPid));
    InfoDvr1.SetAC3Flag(Source.AudioIsAC3);
    InfoDvr1.SetProgrammTitel(QFileInfo(Source.FileName).completeBaseName().left(16));
    InfoDvr1.SetProgramNumber(uint16_t(Source.ProgramNumber));
    InfoDvr1.SetTimeStart(Now);
    InfoDvr1.SetTimeEnd(Now.addMSecs(durationMs));
    InfoDvr1.SetFileID(15);
    InfoDvr1.SetNumberFiles(1);
    InfoDvr1.SetSizeInKB(uint32_t(Source.SourceSize / 1024 + (ts ? 0 : 64)));

    // 4. - 6. Packets and index.
    TOutputDevice packetFile(recordingFolder_ + (ts ? QStringLiteral("000.ts") : QStringLiteral("000.dvr")));
    packetFile.AddSource(Source.FileName);
    // The device creates the file first; CopyPackets then fills it through a writer of its own on
    // WritePath() and closes that before the header is written through this device.
    if (!packetFile.Create())
        return fail(FailureText(packetFile.Failure()));
    // Type and Reset come before the copy, which asks DVRHeader1 for its offset and adds the index
    // entries to it.
    DVRHeader1.SetDVR_Recording_Type(Type);
    DVRHeader1.Reset();
    if (!CopyPackets(Source, packetFile))
        return fail(FailureText(failure_));
    if (ts) {
        DVRHeader1.WriteMinuteTable(60'000, durationMs);
        // Sixteen bytes replace sixteen, so everything behind them in the header keeps its place.
        // The information fields must be set before this, and the header written after it.
        DVRHeader1.Buffer().replace(49'440, 16, InfoDvr1.Buffer().mid(424, 16));
    }

    // 7. The header.
    // The old format's header stands in front of its packets; the TS format's is a file of its own.
    TOutputDevice headerFile(recordingFolder_ + QStringLiteral("000.dvr"));
    // In the old format headerFile has the same name as packetFile, so it is never created there;
    // doing so would put the packets at risk.
    if ((!ts && !DVRHeader1.WriteTo(packetFile)) || (ts && (!headerFile.Create() || !DVRHeader1.WriteTo(headerFile))))
        return fail(QStringLiteral("000.dvr could not be patched!"));
    if (!packetFile.Commit() || (ts && !headerFile.Commit()))
        return fail(packetFile.Failed() ? FailureText(packetFile.Failure()) : FailureText(headerFile.Failure()));

    // 8. - 9. The part entry and the information file.
    if (!ts)
        InfoDvr1.SetPartEntry(0, durationMs, DVRHeader1.IndexCount() - 1, Source.SourceSize / 188,
                              TInfoDvr::MsOfDay(Now));
    // Written last, because the old format's part entry needs the final index count.
    if (!InfoDvr1.SaveToFile(recordingFolder_ + (ts ? QStringLiteral("info3.dvr") : QStringLiteral("info.dvr"))))
        return fail(QStringLiteral("Info.dvr could not be created!"));
    return true;
}

bool TAliConversion::CopyPackets(const TAliSource& Source, TOutputDevice& PacketFile)
{
    const int64_t offset = DVRHeader1.HeaderOffset();
    TTSPacketReader reader;
    reader.SetPacketBufferSize(1'000'000);
    reader.SetFileName(QFile::encodeName(Source.FileName).toStdString());
    reader.SetActive(true);
    if (!reader.Active()) {
        failure_ = QtFailure(QStringLiteral("Could not open file ") + Source.FileName);
        return false;
    }
    TTSPacketWriter writer;
    writer.SetAutoContinuityCounter(true);
    writer.SetPacketBufferSize(200'000);
    // The same offset goes into positionOf, so the index positions match the places where the
    // writer puts the packets.
    writer.SetLeadInSize(offset);
    writer.SetFileName(FileNameBytes(PacketFile.WritePath()).toStdString());
    writer.SetActive(true);
    if (!writer.Active()) {
        failure_ = QtFailure(QStringLiteral("Could not create ") + PacketFile.Target());
        return false;
    }

    reader.GotoFirstValidPacket();
    const int64_t first = reader.PacketIndex();
    // Packets before the first valid one are not copied and must not count: with first = 3, packet
    // 13 lies at offset + 1880.
    const auto positionOf = [offset, first](int64_t PacketIndex) { return (PacketIndex - first) * 188 + offset; };
    int64_t currentPcr = -1;
    const bool h264 = Source.VideoKind == QLatin1String("H264");

    // MPEG-2: an entry per sequence header that had pictures since the one before.
    TTSPesReader pes;
    int64_t seqPts = -1;
    int pictures = 0;
    bool seqSeen = false;
    // The copy loop never calls pes while packets pass; attached to the reader, it is fed as the
    // reader moves on, and the callback below adds entries during the copy.
    if (!h264) {
        pes.SetTSPacketReader(&reader);
        pes.SetPID(Source.VideoPid);
        pes.OnPESPacketCompleted = [&](TTSPesReader& Sender, int64_t PTS, int, int, int, int PacketCount, bool isValid) {
            if (!isValid || PacketCount <= 0)
                return;
            const uint8_t* p = Sender.Buffer().Data + Sender.PESDataStart();
            const int n = Sender.PESDataLength();
            // The position is that of the packet in the PES packet's first row, not of the one
            // holding the sequence header, so playback can start at a PES boundary.
            const int64_t position = positionOf(Sender.Rows(0).PacketIndex);
            for (int i = 0; i + 3 < n; ++i) {
                if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1)
                    continue;
                // After the prefix 00 00 01, the code 00 starts a picture and B3 a sequence
                // header.
                if (p[i + 3] == 0x00) {
                    ++pictures;
                } else if (p[i + 3] == 0xB3) {
                    // An entry is written for the previous sequence header once the next one
                    // arrives, since its duration is known only then. Headers at PTS 900,000 and
                    // 945,000 give 500 ms at the earlier position. A header repeated without
                    // pictures in between adds no entry.
                    if (seqSeen && pictures > 0) {
                        const int64_t ms = seqPts < 0 ? 0 : std::llround(double(PTS - seqPts) / 90.0);
                        DVRHeader1.AddIndexEntry(Clamp16(ms), lastSequencePosition_);
                    }
                    seqSeen = true;
                    seqPts = PTS;
                    lastSequencePosition_ = position;
                    pictures = 0;
                }
            }
        };
        pes.SetActive(true);
    }

    // H.264: entries every so many packets, valued by the PCR time between them.
    int64_t sinceEntry = 0;
    int64_t pcrAtEntry = -1;
    const int64_t total = reader.PacketCount();
    bool aborted = false;
    for (int64_t n = 0; !reader.Eof(); ++n) {
        const TTSPacketHeader& header = reader.TSPacketHeader();
        if (header.Valid() && header.AdaptationField().PCRFlag())
            currentPcr = header.AdaptationField().PCR().PCR();
        const int64_t index = reader.PacketIndex();
        // False also when the packet filled the ring and a block went to the write thread: only a failed
        // write ends the copy.
        writer.WritePacket(reader.CurrentPacket, index);
        // Leaves the loop only; the failure is reported below, after the writer has been closed.
        if (writer.WriteFailed())
            break;
        lastPacketPosition_ = positionOf(index);
        if (h264) {
            ++sinceEntry;
            const int entries = DVRHeader1.IndexCount();
            int64_t value = -1, position = -1;
            // sinceEntry already includes this packet, so the condition first holds at the 129th,
            // the one at offset + 128 * 188. The value is the clock itself in milliseconds, not a
            // difference: a PCR of 13,500,000 gives 500.
            if (entries == 0 && sinceEntry > 128) {
                position = offset + 128 * 188;
                value = currentPcr > 0 ? std::llround(double(currentPcr) / 27'000.0) : FallbackEntryMs;
            } else if (entries == 1 && sinceEntry > 4736) {
                // This position is also fixed, counted from the start of the packets and not from
                // the first entry.
                position = offset + 4736LL * 188;
                value = currentPcr > 0 && pcrAtEntry > 0
                            ? std::llround(double(PcrDifference(currentPcr, pcrAtEntry)) / 27'000.0)
                            : FallbackEntryMs;
            } else if (entries >= 2 && sinceEntry > 5376) {
                // From the third entry on, the position is that of the current packet, 5377
                // packets after the entry before. If the stream has no PCR, both clock values are
                // -1 and the entry gets 0.
                position = positionOf(index);
                value = std::llround(double(PcrDifference(currentPcr, pcrAtEntry)) / 27'000.0);
            }
            // A negative position means that no entry is due at this packet.
            if (position >= 0) {
                DVRHeader1.AddIndexEntry(Clamp16(value), position);
                pcrAtEntry = currentPcr;
                sinceEntry = 0;
            }
        }
        // Also true for the first packet, so progress is reported and an abort noticed right at
        // the start.
        if (n % ProgressStep == 0) {
            if (OnProgress)
                OnProgress(total > 0 ? int(index * 100 / total) : 0);
            if (OnIdle && OnIdle()) {
                aborted = true;
                break;
            }
        }
        reader.NextPacket();
    }
    // The last PES packet is completed only here and may still add an entry, so this must precede
    // the closing entry and the release of the reader.
    if (!h264)
        pes.Flush();
    pes.SetActive(false);
    // Flushing and closing happen after an abort or a write error too, so the writer has let go of
    // the file before Run removes the folder.
    const bool flushed = writer.Flush();
    const bool closed = writer.Close();
    // Taken before the reader is deactivated, so the reason is kept whatever that does to the
    // reader's state.
    const std::string readError = reader.ReadFailure().Why;
    reader.SetActive(false);
    // An abort is reported ahead of read and write errors, which may have occurred in the same
    // run.
    if (aborted) {
        failure_ = QtFailure(QStringLiteral("Conversion aborted"));
        return false;
    }
    // A source that ends before its size while it is copied gives a recording cut short: no result.
    if (!readError.empty()) {
        failure_ = QtFailure(QStringLiteral("The recording could not be read to its end: ") +
                     FileNameFromBytes(QByteArray::fromStdString(readError)));
        return false;
    }
    if (writer.WriteFailed() || !flushed || !closed) {
        failure_ = QtFailure(QStringLiteral("Could not write ") + PacketFile.Target() +
                     (writer.WriteErrorCode() != 0 ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(writer.WriteErrorCode()))
                                                   : QString()));
        return false;
    }
    if (OnProgress)
        OnProgress(100);
    // The closing entry: at the last sequence header of MPEG-2 video; H.264 video records none, so there it
    // marks the last packet.
    DVRHeader1.AddIndexEntry(0, h264 || lastSequencePosition_ < 0 ? lastPacketPosition_ : lastSequencePosition_);
    return true;
}
