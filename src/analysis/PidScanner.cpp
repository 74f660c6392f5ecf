#include "analysis/PidScanner.h"

#include "analysis/FoundPidList.h"
#include "analysis/RecordingState.h"
#include "analysis/ScanErrorRule.h"
#include "analysis/ScanHelpers.h"
#include "shell/EngineHost.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TimeHelpers.h"

#include <exception>

namespace {

// A PID's identification ends once its stream-type reader has seen this many PES packets, or once
// this many PES starts of one packet type were met.
constexpr int64_t EnoughScannedPes = 20;
constexpr int EnoughTypedStarts = 30;
constexpr double ScrambledWarningShare = 30.0;
constexpr double ScrambledNoteShare = 10.0;


} // namespace

TPidScanner::TPidScanner(TRecordingState& State, TTSPacketReader& Reader) : state_(State), reader_(Reader)
{
    TSPesReader_Scan.PESHeader().SetIgnorePaketErrors(ControlBitErrors());
    TSPesReader_Scan.SetTSPacketReader(&reader_);
    TSPesReader_Scan.OnPayloadStart = [this](TTSPesReader& sender, int64_t, int64_t, int, int64_t) {
        TSPesReader_ScanPayloadStart(sender);
    };
    TSStreamTypeReader1.SetTSPesReader(&TSPesReader_Scan);
    TSPmtReader_ScanType.SetTSPacketReader(&reader_);
}

TPidScanner::~TPidScanner()
{
    TSStreamTypeReader1.SetActive(false);
    TSStreamTypeReader1.SetTSPesReader(nullptr);
    TSPesReader_Scan.SetActive(false);
    TSPesReader_Scan.SetTSPacketReader(nullptr);
    TSPmtReader_ScanType.SetActive(false);
    TSPmtReader_ScanType.SetTSPacketReader(nullptr);
}

// ---- PID scan ----------------------------------------------------------------------------------------------

void TPidScanner::ScanPids(int64_t Start, int64_t Count)
{
    if (!reader_.Active())
        return;
    const int64_t packetCount = reader_.PacketCount();
    if (Start < 0)
        Start = 0;
    // A count of 0 scans to the end (the tools scan whole files so).
    if (Count == 0 || Start + Count > packetCount)
        Count = packetCount - 1 - Start;
    TScanErrorRule rule(state_, Count);
    if (Count <= 0)
        return;

    // The packet at Start is read, the Count packets behind it are counted.
    reader_.SetPacketIndex(Start);
    while (reader_.PacketIndex() - Start < Count && !reader_.Eof() && reader_.PacketIndex() < packetCount) {
        const int64_t before = reader_.PacketIndex();
        reader_.NextPacket();
        const int64_t index = reader_.PacketIndex();
        // At the end the reader stays on its last packet, which is counted already.
        if (index == before)
            break;
        if (!rule.Progress(index - Start - 1))
            break;
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        const TScanErrorRule::TStep step = rule.Judge(header);
        if (step == TScanErrorRule::TStep::Stop)
            break;
        if (step == TScanErrorRule::TStep::Skip)
            continue;
        const bool pcr = CarriesPcr(header);
        const int found = state_.FoundPidIndex(header.PID());
        if (found < 0) {
            TFoundPid record;
            record.Pid = header.PID();
            record.PacketCount = 1;
            record.PcrSeen = pcr;
            record.FirstPacket = index;
            state_.FoundPids.Add(record);
            continue;
        }
        TFoundPid& record = state_.FoundPids[found];
        ++record.PacketCount;
        if (index > record.LastPacket)
            record.LastPacket = index;
        if (pcr)
            record.PcrSeen = true;
        if (!header.PayloadStart())
            continue;
        const TPesTimestamps t = ReadCurrentPesTimestamps(reader_);
        if (!t.Found)
            continue;
        const int64_t pts = t.Pts;
        if (t.PtsValid) {
            record.PtsSeen = true;
            if (record.FirstPts == -1)
                record.FirstPts = pts;
            else if (record.LastPts == pts)
                ++record.EqualPtsCount;
            else
                ++record.ChangedPtsCount;
            record.LastPts = pts;
        }
        if (t.DtsValid)
            record.DtsSeen = true;
        if (t.EscrValid)
            record.EscrSeen = true;
    }
}

// ---- Broadcast standard ------------------------------------------------------------------------------------

void TPidScanner::DetectBroadcastStandard(TTSPacketReader* RemuxReader)
{
    const bool noPidsReserved =
        state_.Settings() ? state_.Settings()(QStringLiteral("noPIDsReserved")).value_or(0) != 0 : false;
    bool atsc = false;
    for (const TFoundPid& record : state_.FoundPids)
        if (record.Pid >= 16 && record.Pid <= 31 && (record.PcrSeen || record.PtsSeen))
            atsc = true;
    const TBroadcastStandard standard = atsc ? bcs_ATSC : bcs_DVB;
    for (TTSPacketReader* reader : {&reader_, RemuxReader}) {
        if (!reader)
            continue;
        reader->SetNotPassReservedPIDForward(!noPidsReserved);
        reader->SetBroadcastStandard(standard);
    }
    if (noPidsReserved)
        state_.Log(QStringLiteral("Broadcast standard: NONE"));
    else
        state_.Log(atsc ? QStringLiteral("Broadcast standard: ATSC") : QStringLiteral("Broadcast standard: DVB"));
}

// ---- Stream types ------------------------------------------------------------------------------------------

QString TPidScanner::ReservedPidName(int32_t Pid) const
{
    if (Pid == 0)
        return QStringLiteral("PAT");
    if (!reader_.NotPassReservedPIDForward())
        return {};
    if (Pid == 1)
        return QStringLiteral("CAT");
    if (Pid == 2)
        return QStringLiteral("TSDT");
    if (Pid >= 3 && Pid <= 15)
        return QStringLiteral("Reserved");
    if (Pid == NullPID)
        return QStringLiteral("NULL");
    if (reader_.BroadcastStandard() != bcs_DVB || Pid < 16 || Pid > 31)
        return {};
    switch (Pid) {
    case 16: return QStringLiteral("NIT,ST");
    case 17: return QStringLiteral("SDT,BAT,ST");
    case 18: return QStringLiteral("EIT,ST");
    case 19: return QStringLiteral("RST,ST");
    case 20: return QStringLiteral("TDT,TOT,ST");
    case 21: return QStringLiteral("Network synchronization");
    case 28: return QStringLiteral("Inband signalling");
    case 29: return QStringLiteral("Measurement");
    case 30: return QStringLiteral("DIT");
    case 31: return QStringLiteral("SIT");
    default: return QStringLiteral("Reserved");
    }
}

void TPidScanner::IdentifyStreamTypes(int64_t Start, int64_t Limit)
{
    if (!reader_.Active())
        return;
    const int64_t packetCount = reader_.PacketCount();
    if (Limit > packetCount)
        Limit = packetCount - 1;
    const int pids = state_.FoundPids.Count();
    const int64_t progressMax = Limit > 0 ? Limit * pids : 0;
    // One bad-packet count serves the whole call.
    TScanErrorRule rule(state_, progressMax);
    TFoundPidList list(state_);

    for (int i = 0; i < pids && !rule.Stopped(); ++i) {
        const int32_t pid = state_.FoundPids[i].Pid;
        const QString reserved = ReservedPidName(pid);
        if (!reserved.isEmpty()) {
            list.SetFoundPidTypeName(pid, reserved);
            continue;
        }
        if (!state_.FoundPids[i].TypeName.IsEmpty())
            continue;
        const QString name = IdentifyPid(i, Start, Limit, rule, Limit * i, progressMax);
        if (!name.isEmpty())
            list.SetFoundPidTypeName(pid, name);
    }
}

QString TPidScanner::IdentifyPid(int Index, int64_t Start, int64_t Limit, TScanErrorRule& Rule, int64_t ProgressBase,
                                 int64_t ProgressMax)
{
    const int32_t pid = state_.FoundPids[Index].Pid;
    const int64_t packetCount = reader_.PacketCount();
    state_.ScanPesInfo = TScanPesInfo{};
    TSPesReader_Scan.SetPID(pid);
    TSPesReader_Scan.SetActive(true);
    TSStreamTypeReader1.SetActive(true);

    reader_.GotoFirstValidPacket();
    if (reader_.PacketIndex() < Start && 2 * Limit < packetCount)
        reader_.SetPacketIndex(Start);
    const int64_t from = reader_.PacketIndex();

    int64_t pesStarts = 0, scrambledStarts = 0;
    int64_t packetScrambledStarts = 0, startCodeStarts = 0;
    int pmtStarts = 0, patStarts = 0, otherStarts = 0;
    QString otherType;
    for (; !reader_.Eof(); reader_.NextPacket()) {
        const int64_t index = reader_.PacketIndex();
        if (index >= Start + Limit || index >= packetCount || TSStreamTypeReader1.ScannedPackets() >= EnoughScannedPes)
            break;
        if ((index - from) % (Limit / 100 > 0 ? Limit / 100 : 1) == 0 &&
            !Rule.ProgressOf(ProgressBase + (index - from), ProgressMax))
            break;
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        const TScanErrorRule::TStep step = Rule.Judge(header);
        if (step == TScanErrorRule::TStep::Stop)
            break;
        if (step == TScanErrorRule::TStep::Skip)
            continue;
        if (header.PID() != pid || !header.PayloadStart())
            continue;
        ++pesStarts;
        // A packet scrambled as a whole hides its PES header, so it counts as a scrambled start as well.
        const TTSPesHeader& pes = TSPesReader_Scan.PESHeader();
        if (header.TransportScramblingControl() != 0 || pes.PaketErrors().Contains(pseScrambled))
            ++scrambledStarts;
        if (header.TransportScramblingControl() != 0)
            ++packetScrambledStarts;
        else if (!pes.PaketErrors().Contains(psePSCPrefix))
            ++startCodeStarts;
        const std::string_view type = header.PacketType();
        if (type == "PMT")
            ++pmtStarts;
        else if (type == "PAT")
            ++patStarts;
        else {
            ++otherStarts;
            otherType = QString::fromLatin1(type.data(), static_cast<int>(type.size()));
        }
        if (pmtStarts >= EnoughTypedStarts || patStarts >= EnoughTypedStarts || otherStarts >= EnoughTypedStarts)
            break;
    }

    QString name;
    if (TSStreamTypeReader1.ScannedPackets() > 0) {
        name = QString::fromStdString(TTSStreamTypeReader::StreamTypeName(TSStreamTypeReader1.MostFrequentType()));
        TFoundPidList(state_).SetFoundPidPesInfo(pid, state_.ScanPesInfo);
    } else if (pmtStarts >= EnoughTypedStarts) {
        name = QStringLiteral("PMT");
    } else if (patStarts >= EnoughTypedStarts) {
        name = QStringLiteral("PAT");
    } else if (otherStarts >= EnoughTypedStarts) {
        name = otherType;
    } else {
        TSStreamTypeReader1.SetActive(false);
        TSPesReader_Scan.SetActive(false);
        try {
            if (PmtTest(pid, Limit))
                name = QStringLiteral("PMT");
        } catch (const std::exception&) {
            state_.Log(QStringLiteral("Exception during PMT detection (PID ") + PidHex4(pid) + QStringLiteral(")"));
        }
    }
    TFoundPid& record = state_.FoundPids[Index];
    if (name.isEmpty() && record.PcrSeen)
        name = QStringLiteral("PCR");

    if (pesStarts > 0 && name != QStringLiteral("PMT")) {
        record.ScrambledShare = static_cast<double>(scrambledStarts) / static_cast<double>(pesStarts) * 100.0;
        record.ScrambledStartSeen = packetScrambledStarts > 0;
        // Private data may begin with 00 00 01 by chance now and then; a PES stream does at every start.
        record.CarriesPes = startCodeStarts > 0 && 2 * startCodeStarts >= pesStarts - packetScrambledStarts;
        if (record.ScrambledShare >= ScrambledWarningShare)
            state_.Log(QStringLiteral("PES WARNING: PID ") + PidHex4(pid) + QStringLiteral(" scrambled ") +
                       QString::number(record.ScrambledShare, 'f', 2) + QStringLiteral("%"));
    }

    TSStreamTypeReader1.SetActive(false);
    TSPesReader_Scan.SetActive(false);
    TSPmtReader_ScanType.SetActive(false);
    TSPesReader_Scan.SetPID(0);
    return name;
}

bool TPidScanner::PmtTest(int32_t Pid, int64_t Limit)
{
    TSPmtReader_ScanType.SetPID(Pid);
    TSPmtReader_ScanType.SetActive(true);
    bool found = false;
    int64_t read = 0;
    for (reader_.GotoFirstValidPacket(); !reader_.Eof() && reader_.PacketIndex() < Limit; reader_.NextPacket()) {
        if (TSPmtReader_ScanType.PMTEntryCount() > 0) {
            found = true;
            break;
        }
        if (++read % 10'000 == 0) {
            state_.Host().ProcessMessages();
            if (state_.Host().StopRequested())
                break;
        }
    }
    // The last packet read may complete the PMT.
    found = found || TSPmtReader_ScanType.PMTEntryCount() > 0;
    TSPmtReader_ScanType.SetActive(false);
    return found;
}

void TPidScanner::TSPesReader_ScanPayloadStart(TTSPesReader& Sender)
{
    const TTSPesHeader& header = Sender.PESHeader();
    if (!header.Valid())
        return;
    state_.ScanPesInfo.StreamId = header.StreamID();
    state_.ScanPesInfo.StreamIdKind = static_cast<uint8_t>(header.StreamIDType());
    state_.ScanPesInfo.PesLengthGiven = header.PacketLength() != 0;
}

// ---- Log text ----------------------------------------------------------------------------------------------

QString TPidScanner::FoundPidsText() const
{
    int64_t total = 0;
    for (const TFoundPid& record : state_.FoundPids)
        total += record.PacketCount;
    QString text;
    for (const TFoundPid& record : state_.FoundPids) {
        const int64_t percent = total > 0 ? RoundDivHalfEven(record.PacketCount * 100, total) : 0;
        QString share = QString::number(percent) + QStringLiteral("%");
        if (share.size() == 2)
            share += QLatin1Char(' ');
        QString line = QStringLiteral("$") + PidHex4(record.Pid) + QStringLiteral(": ") + share + QStringLiteral("  = ") +
                       record.TypeName.Text();
        if (record.TypeName.IsEmpty() && record.ScrambledShare > ScrambledNoteShare)
            line += QStringLiteral("[SCRAMBLED ") + QString::number(record.ScrambledShare, 'f', 2) + QStringLiteral("%]");
        if (record.PesStreamId >= 0)
            line += QStringLiteral(" (PES_StreamID ") +
                    QString::number(record.PesStreamId, 16).toUpper().rightJustified(2, QChar('0')) +
                    QStringLiteral(" = ") + QString::fromStdString(TTSPesReader::StreamIDName(record.PesStreamId)) +
                    QStringLiteral(")");
        QString flags;
        if (record.PcrSeen)
            flags += QStringLiteral("PCR,");
        if (record.PtsSeen)
            flags += QStringLiteral("PTS,");
        if (record.DtsSeen)
            flags += QStringLiteral("DTS,");
        if (record.EscrSeen)
            flags += QStringLiteral("ESCR,");
        if (!flags.isEmpty()) {
            flags.chop(1);
            line += QStringLiteral(" [") + flags + QStringLiteral("]");
        }
        if (record.PesLengthGiven)
            line += QStringLiteral("[PESLength]");
        text += line + QStringLiteral("\r\n");
    }
    return text;
}
