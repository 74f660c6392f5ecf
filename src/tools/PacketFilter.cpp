/*
 * Copies a transport stream without the packets of chosen PIDs and, on request, without invalid
 * ones. ScanSource fills the found PIDs in the shared recording state, FilterEntries turns them
 * into list lines, RunFilter makes the copy and Finish clears the PIDs again. During the copy the
 * reader's events feed three counters, which limit the log lines and supply the totals at the end.
 */
#include "tools/PacketFilter.h"

#include "analysis/PidScanner.h"
#include "analysis/RecordingState.h"
#include "shell/EngineHost.h"
#include "tools/OutputGroup.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPacketWriter.h"

#include <QFile>
#include <QFileInfo>

#include <array>

namespace {

constexpr int64_t FilterProgressInterval = 10'002;
constexpr int64_t FilterMessageInterval = 10'000;

// Negative values are shown as 0; cast to unsigned, -1 would become a huge number.
QString FilterHex(int64_t Value, int Digits)
{
    return QStringLiteral("$") + QString::fromStdString(HexText(static_cast<uint64_t>(std::max<int64_t>(Value, 0)), Digits));
}

} // namespace

TPacketFilter::TPacketFilter(TRecordingState& State, TToolTexts Texts) : TStreamTool(State, std::move(Texts)) {}

QString TPacketFilter::ProposedName(const QString& Source)
{
    const QFileInfo info(Source);
    const QString extension = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    return Source.left(Source.size() - extension.size()) + QStringLiteral("_filtered") + extension;
}

bool TPacketFilter::ScanSource(const QString& Source)
{
    state_.ResetRecordingState();
    // Cleared before the source is opened, so a failed open leaves no PIDs of an earlier file in
    // the list.
    state_.ClearFoundPids();
    TTSPacketReader reader;
    if (!OpenSource(reader, Source))
        return false;
    Host().Pause(100);
    Host().ProcessMessages();
    {
        // The block ends the scanner's life before the reader it works on is asked again and
        // closed.
        TPidScanner scanner(state_, reader);
        scanner.ScanPids(0, TRecordingState::PidScanDepth);
        scanner.DetectBroadcastStandard();
        scanner.IdentifyStreamTypes(0, TPidScanner::IdentifyLimit);
    }
    // A file without packets would be copied as 188-byte pieces without sync bytes and called done.
    const bool packets = reader.DetectPacketStart() && !state_.FoundPids.IsEmpty();
    reader.SetActive(false);
    Host().EndProgress();
    if (!packets) {
        // The scan may have found PIDs although no packet start was detected; FilterEntries must
        // not offer them after a failure.
        state_.ClearFoundPids();
        return Fail(texts_.Table("NoPidsFoundText", "No PIDs found.\rThis is not a valid transport stream!"));
    }
    return true;
}

QStringList TPacketFilter::FilterEntries() const
{
    QStringList entries;
    // The entries keep the order of FoundPids, so entry 0 belongs to the first PID found.
    for (const TFoundPid& f : state_.FoundPids)
        entries << FilterHex(f.Pid, 4) + QStringLiteral(" ") + f.TypeName.Text();
    return entries;
}

void TPacketFilter::Finish()
{
    Host().EndProgress();
    state_.ClearFoundPids();
}

// Pids names the packets to leave out, not those to keep. Too many PIDs clear the found list and
// end the run before the dialog; a cancelled dialog keeps the list. In both cases the output name
// stays empty.
bool TPacketFilter::RunFilter(const QString& Source, const std::vector<int>& Pids, bool DeleteInvalid)
{
    outputFileName_.clear();
    if (static_cast<int>(Pids.size()) > MaxFilterPids) {
        state_.ClearFoundPids();
        return false;
    }
    Host().Pause(100);
    Host().ProcessMessages();
    outputFileName_ = SelectOutputFile(ProposedName(Source));
    if (outputFileName_.isEmpty())
        return false;
    Host().Pause(100);
    Host().ProcessMessages();
    TOutputGroup output({Source});
    progress_.Begin(QStringLiteral("Filtering PIDs"));
    const bool copied = CopyPackets(Source, output, Pids, DeleteInvalid);
    progress_.End();
    Host().ShowText();
    // An output that FinishOutput does not accept is removed when the group goes out of scope, so
    // false leaves no partial copy.
    if (!copied || !FinishOutput(output))
        return false;
    PlaySound(QStringLiteral("DONE"));
    return true;
}

// Resets the counters for the new run and installs handlers that count every event but log only
// the first EventLogLimit of each kind. The increment comes before the test: with a limit of 3,
// the third event is still logged and the fourth only counted. CopyPackets logs the totals.
void TPacketFilter::WireReaderEvents(TTSPacketReader& Reader, bool DeleteInvalid)
{
    invalidPackets_ = discontinuities_ = resyncs_ = 0;
    Reader.OnInvalidPacketEvent = [this, DeleteInvalid](TTSPacketReader& Sender, int64_t PacketNo, const std::string& Errors) {
        if (++invalidPackets_ > EventLogLimit)
            return;
        // Without a valid sync the header's PID means nothing, so 0 is logged in its place.
        const TTSPacketHeader& h = Sender.TSPacketHeader();
        Log(QStringLiteral("TS  ERROR  : For PID %1, invalid paket %2%3 Error: %4")
                .arg(FilterHex(h.Synch() ? h.PID() : 0, 4), FilterHex(PacketNo, 8),
                     DeleteInvalid ? QStringLiteral(", skipped!") : QStringLiteral(","), QString::fromStdString(Errors)));
    };
    Reader.OnDisconinuity = [this](TTSPacketReader&, int64_t PacketNo, int PID, int Current, int Last) {
        if (++discontinuities_ > EventLogLimit)
            return;
        Log(QStringLiteral("TS  WARNING: For PID %1 TS packet %2: Packet discontinuity  last=%3 , current=%4")
                .arg(FilterHex(PID, 4), FilterHex(PacketNo, 8))
                .arg(Last)
                .arg(Current));
    };
    Reader.OnPacketResynchEvent = [this](TTSPacketReader&, int64_t PacketNo, int Offset) {
        if (++resyncs_ > EventLogLimit)
            return;
        Log(QStringLiteral("Resync found for next paket %1 with Offset: %2").arg(FilterHex(PacketNo + 1, 8)).arg(Offset));
    };
}

bool TPacketFilter::CopyPackets(const QString& Source, TOutputGroup& Output, const std::vector<int>& Pids, bool DeleteInvalid)
{
    TOutputGroup::TFile* file = Output.Create(outputFileName_);
    if (!file)
        return Fail(Output.ErrorText());
    std::array<bool, PidCount> leftOut{};
    // One flag per PID makes the test in the copy loop a single lookup, however many PIDs are
    // chosen. Numbers outside the table are ignored, and duplicates set the same flag again.
    for (const int pid : Pids)
        if (pid >= 0 && pid < PidCount)
            leftOut[static_cast<size_t>(pid)] = true;

    TTSPacketReader reader;
    reader.SetPacketBufferSize(1'000'000);
    reader.SetBroadcastStandard(bcs_DVB);
    // If errors were ignored, the reader would call every packet valid and DeleteInvalid would
    // find nothing to remove.
    reader.SetIgnorePacketErrors(false);
    reader.SetNotPassReservedPIDForward(true);
    reader.SetNoStartByteCheck(false);
    // Wired before OpenCopy, so that events raised while the source is opened are counted as well.
    WireReaderEvents(reader, DeleteInvalid);
    TTSPacketWriter writer;
    writer.SetPacketBufferSize(200'000);
    if (!OpenCopy(reader, Source, writer, *file))
        return false;

    int64_t filtered = 0;
    while (!reader.Eof() && !writer.WriteFailed()) {
        const int64_t index = reader.PacketIndex();
        if (index % FilterProgressInterval == 0)
            progress_.Show(index, reader.PacketCount());
        const TTSPacketHeader& h = reader.TSPacketHeader();
        if (reader.CurrentPacket.Length == TSPacketSize) {
            // A packet that is both unwanted and invalid counts once. With DeleteInvalid off, an
            // invalid packet is still written unless its PID is left out.
            if (leftOut[static_cast<size_t>(h.PID())] || (DeleteInvalid && !h.PaketErrors().Empty()))
                ++filtered;
            else
                writer.WritePacket(reader.CurrentPacket, index);
        }
        reader.NextPacket();
        // Uses the index taken before NextPacket, so the packet just handled is finished when an
        // abort ends the loop. The function still returns true then, and FinishOutput decides
        // about the copy.
        if (index % FilterMessageInterval == 0 && progress_.Breathe())
            break;
    }
    writer.Flush();
    const int64_t written = writer.PacketCount();
    CloseCopy(reader, writer, *file);
    // A total is logged only when lines were held back; up to the limit each event already has its
    // own line.
    if (invalidPackets_ > EventLogLimit)
        Log(QStringLiteral("TS  ERROR  : %1 invalid pakets").arg(invalidPackets_));
    if (discontinuities_ > EventLogLimit)
        Log(QStringLiteral("TS  WARNING: %1 packet discontinuities").arg(discontinuities_));
    Log(QStringLiteral("%1 packets written, %2 packets left out").arg(written).arg(filtered));
    return true;
}
