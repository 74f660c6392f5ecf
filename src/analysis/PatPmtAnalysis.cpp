#include "analysis/PatPmtAnalysis.h"

#include "analysis/RecordingState.h"
#include "analysis/ScanErrorRule.h"
#include "analysis/ScanHelpers.h"
#include "platform/FailureText.h"
#include "platform/OutputDevice.h"
#include "shell/DecisionPolicy.h"
#include "shell/EngineHost.h"
#include "shell/LanguageStringDB.h"
#include "shell/LogPrefixes.h"
#include "toolkit/StandardIds.h"
#include "toolkit/TSPacketReader.h"


#include <algorithm>
#include <array>

namespace {

const QString Rule = QStringLiteral("-----------------------------");

QString Hex8(int64_t Value)
{
    return QString::fromStdString(HexText(Value, {.Width = 8}));
}

QString TypeNameOf(const TFoundPid& Record)
{
    return Record.TypeName.Text();
}

// Stream types the synthetic PMT builder has a descriptor template for.
bool HasSyntheticTemplate(int Type)
{
    switch (Type) {
    case StreamTypes::Mpeg2Video: case StreamTypes::Mpeg2Audio: case StreamTypes::PesPrivateData: case StreamTypes::AacLatm:
    case StreamTypes::AvcVideo: case StreamTypes::AtscAc3: case SyntheticTeletextType: case SyntheticSubtitleType:
        return true;
    default:
        return false;
    }
}

} // namespace

TPatPmtAnalysis::TPatPmtAnalysis(TRecordingState& State, TTSPacketReader& Reader) : state_(State), reader_(Reader)
{
    TSPatReader_Scan.SetTSPacketReader(&reader_);
    TSPatReader_Scan.OnPatReceived = [this](TTSPatReader& sender) { TSPatReader_ScanPatReceived(sender); };
    TSPmtReader_Scan.SetTSPacketReader(&reader_);
    TSPmtReader_Scan.OnPmtReceived = [this](TTSPmtReader& sender) { TSPmtReader_ScanPmtReceived(sender); };
}

TPatPmtAnalysis::~TPatPmtAnalysis()
{
    TSPatReader_Scan.SetActive(false);
    TSPatReader_Scan.SetTSPacketReader(nullptr);
    TSPmtReader_Scan.SetActive(false);
    TSPmtReader_Scan.SetTSPacketReader(nullptr);
    if (state_.RebuildPmt.TSPacketReader() == &reader_)
        state_.RebuildPmt.SetTSPacketReader(nullptr);
}

// ---- PAT ---------------------------------------------------------------------------------------------------

void TPatPmtAnalysis::ScanPats(int64_t Limit)
{
    if (!reader_.Active())
        return;
    TSPatReader_Scan.SetPID(0);
    TSPatReader_Scan.SetActive(true);
    const int64_t packetCount = reader_.PacketCount();
    if (Limit > packetCount)
        Limit = packetCount - 1;
    {
        TScanErrorRule rule(state_, Limit);
        for (reader_.GotoFirstValidPacket(); !reader_.Eof(); reader_.NextPacket()) {
            const int64_t index = reader_.PacketIndex();
            if (index >= Limit || index >= packetCount || !rule.Progress(index))
                break;
            if (!TScanErrorRule::IsGoodPacket(reader_.TSPacketHeader()) && !rule.BadPacket())
                break;
        }
    }
    TSPatReader_Scan.SetActive(false);
    state_.LogLimitReached = false;
}

void TPatPmtAnalysis::TSPatReader_ScanPatReceived(TTSPatReader& Sender)
{
    for (TPatRecord& record : state_.PatRecords)
        if (record.Crc32 == Sender.CRC32()) {
            ++record.TimesMet;
            return;
        }
    if (state_.PatRecords.Full()) {
        state_.PatRecords.Add();   // refuses and logs once
        return;
    }
    TPatRecord record;
    record.FirstPacket = Sender.PacketIndex();
    record.Crc32 = Sender.CRC32();
    record.PatPid = Sender.PID();
    record.TransportStreamId = Sender.TransportStreamID();
    record.VersionNumber = Sender.VersionNumber();
    record.TimesMet = 1;
    record.Valid = true;
    const int programs = std::clamp(Sender.PATEntryCount(), 0, PatProgramSlots);
    int dropped = 0;
    for (int i = 0; i < programs; ++i) {
        const TPatProgram& p = Sender.Programs[static_cast<size_t>(i)];
        if (!record.AddProgram(static_cast<uint16_t>(p.ProgramNumber), static_cast<uint16_t>(p.MapPID)))
            ++dropped;
    }
    if (dropped > 0)
        state_.Log(QStringLiteral("PAT with %1 programs: the last %2 are not kept").arg(programs).arg(dropped));
    CollectPmtPids(Sender);
    state_.Log(PatLogText(Sender, state_.PatRecords.Count()));
    state_.PatRecords.Add(record);
}

void TPatPmtAnalysis::CollectPmtPids(const TTSPatReader& Reader)
{
    const int programs = std::clamp(Reader.PATEntryCount(), 0, PatProgramSlots);
    for (int i = 0; i < programs; ++i) {
        const int32_t pid = Reader.Programs[static_cast<size_t>(i)].MapPID;
        if (std::find(state_.PmtPids.begin(), state_.PmtPids.end(), pid) != state_.PmtPids.end())
            continue;
        if (state_.IsFoundPid(pid)) {
            state_.PmtPids.Add(pid);
            continue;
        }
        // The text names each absent PID once.
        if (state_.MissingPmtPidText.contains(PidHex4(pid)))
            continue;
        ++state_.MissingPmtPidCount;
        state_.MissingPmtPidText += (state_.MissingPmtPidText.isEmpty() ? QStringLiteral("$") : QStringLiteral(", ")) +
                                    PidHex4(pid);
    }
}

QString TPatPmtAnalysis::PatLogText(const TTSPatReader& Reader, int Number)
{
    return QStringLiteral("\r\n----------- PAT %1 -----------\r\n").arg(Number) +
           QString::fromStdString(Reader.GetReportText()) + Rule + QStringLiteral("\r\n");
}

void TPatPmtAnalysis::LogPatSummary()
{
    state_.Log(QStringLiteral("Found %1 different PATs").arg(state_.PatRecords.Count()));
    QString line = QStringLiteral("Found %1 different PMT PIDs").arg(state_.PmtPids.Count());
    if (state_.MissingPmtPidCount > 0)
        line += QStringLiteral(" (%1 PMTPIDs ignored %2 )").arg(state_.MissingPmtPidCount).arg(state_.MissingPmtPidText);
    state_.Log(line);
}

// ---- PMT ---------------------------------------------------------------------------------------------------

void TPatPmtAnalysis::ScanPmts(int64_t Limit)
{
    if (!reader_.Active())
        return;
    TSPmtReader_Scan.SetActive(true);
    state_.Host().BeginProgress(state_.Text("SearchingPmtsText", "Searching for program maps"));
    const int64_t packetCount = reader_.PacketCount();
    if (Limit > packetCount)
        Limit = packetCount - 1;
    const int pids = state_.PmtPids.Count();
    {
        // One bad-packet count for the whole call: past the limit every further PID stops at its first bad
        // packet.
        TScanErrorRule rule(state_, Limit * pids, TScanErrorRule::PmtScanAbortLimit);
        for (int i = 0; i < pids && !rule.Stopped(); ++i) {
            TSPmtReader_Scan.SetPID(state_.PmtPids[i]);
            TSPmtReader_Scan.SetActive(true);
            for (reader_.GotoFirstValidPacket(); !reader_.Eof(); reader_.NextPacket()) {
                const int64_t index = reader_.PacketIndex();
                if (index >= Limit || !rule.ProgressOf(Limit * i + index, Limit * pids))
                    break;
                if (!TScanErrorRule::IsGoodPacket(reader_.TSPacketHeader()) && !rule.BadPacket())
                    break;
            }
        }
    }
    TSPmtReader_Scan.SetActive(false);
    state_.LogLimitReached = false;
    state_.Host().EndProgress();
}

void TPatPmtAnalysis::TSPmtReader_ScanPmtReceived(TTSPmtReader& Sender)
{
    ++state_.ReceivedPmtCount;
    for (int i = 0; i < Sender.PMTEntryCount(); ++i)
        state_.NotePmtListing(static_cast<int32_t>(Sender.PMTEntries(i).PID), Sender.PID(), Sender.ProgramNumber());
    int samePid = -1;
    for (int i = 0; i < state_.PmtCandidates.Count(); ++i) {
        TPmtCandidate& c = state_.PmtCandidates[i];
        if (c.Crc32 == Sender.CRC32()) {
            ++c.TimesMet;
            return;
        }
        if (samePid < 0 && c.PmtPid == Sender.PID())
            samePid = i;
    }
    TPmtCandidate candidate;
    candidate.PmtPid = Sender.PID();
    candidate.FirstPacket = Sender.PacketIndex();
    candidate.Crc32 = Sender.CRC32();
    candidate.TimesMet = 1;
    candidate.PacketSpan = Sender.PMTPacketCount();
    candidate.Valid = true;
    candidate.Ignored = false;
    candidate.SamePidCandidate = samePid;
    candidate.FoundStreamCount = CountFoundEsPids(Sender);
    const int number = state_.PmtCandidates.Count();
    if (!state_.PmtCandidates.Add(candidate))
        return;
    state_.Log(PmtLogText(Sender, number));
}

QString TPatPmtAnalysis::PmtLogText(const TTSPmtReader& Reader, int Number)
{
    // The report shows the descriptor bytes as the characters they are in the broadcast's 8-bit text.
    return QStringLiteral("\r\n----------- PMT %1 -----------\r\n").arg(Number) +
           DecodeWindows1252(QByteArray::fromStdString(Reader.GetReportText())) + Rule + QStringLiteral("\r\n");
}

int TPatPmtAnalysis::CountFoundEsPids(const TTSPmtReader& Reader) const
{
    int n = 0;
    for (int i = 0; i < Reader.PMTEntryCount(); ++i)
        if (state_.IsFoundPid(static_cast<int32_t>(Reader.PMTEntries(i).PID)))
            ++n;
    return n;
}

bool TPatPmtAnalysis::ChoosePmt()
{
    auto& candidates = state_.PmtCandidates;
    state_.Log(QStringLiteral("Found %1 different PMTs").arg(candidates.Count()));
    if (candidates.IsEmpty())
        return false;
    state_.Log(QString());
    if (candidates.Count() == 1)
        return SelectPmt(candidates[0].PmtPid, candidates[0].PacketSpan, candidates[0].FirstPacket);

    ResolveSamePidCandidates();
    int chosen = FirstSelectablePmt();
    const int selectable = CountSelectablePmts();
    if (selectable > 1) {
        state_.Log(PesWarning(QStringLiteral("%1 PMTs found with existing elementary PIDs").arg(selectable)));
        chosen = ChoosePmtDialog(chosen);
        IgnorePmtPids(candidates[chosen].PmtPid);
    }
    state_.Log(PesWarning(QStringLiteral("More than one PMT found, selecting PMT %1, PID %2")
                   .arg(chosen)
                   .arg(PidHex4(candidates[chosen].PmtPid))));
    state_.Log(QString());
    return SelectPmt(candidates[chosen].PmtPid, candidates[chosen].PacketSpan, candidates[chosen].FirstPacket);
}

void TPatPmtAnalysis::ResolveSamePidCandidates()
{
    auto& c = state_.PmtCandidates;
    for (int i = 0; i < c.Count(); ++i) {
        if (!c[i].Valid || c[i].FoundStreamCount < 1 || c[i].Ignored) {
            c[i].Ignored = true;
            continue;
        }
        for (int j = 0; j < c.Count() && !c[i].Ignored; ++j) {
            if (j == i || c[j].PmtPid != c[i].PmtPid || c[j].Ignored)
                continue;
            if (c[j].FoundStreamCount < c[i].FoundStreamCount)
                c[j].Ignored = true;
            else if (c[i].FoundStreamCount < c[j].FoundStreamCount)
                c[i].Ignored = true;
        }
    }
}

int TPatPmtAnalysis::FirstSelectablePmt() const
{
    const auto& c = state_.PmtCandidates;
    for (int i = 0; i < c.Count(); ++i)
        if (c[i].Valid && !c[i].Ignored)
            return i;
    return c.Count() - 1;
}

int TPatPmtAnalysis::CountSelectablePmts() const
{
    int n = 0;
    for (const TPmtCandidate& c : state_.PmtCandidates)
        if (c.Valid && !c.Ignored && c.FoundStreamCount > 0)
            ++n;
    return n;
}

int TPatPmtAnalysis::ChoosePmtDialog(int Default)
{
    QStringList lines;
    std::vector<int> candidateOfLine;
    for (int i = 0; i < state_.PmtCandidates.Count(); ++i) {
        const TPmtCandidate& c = state_.PmtCandidates[i];
        if (c.Valid && c.FoundStreamCount > 0) {
            lines << QStringLiteral("$") + PidHex4(c.PmtPid);
            candidateOfLine.push_back(i);
        }
    }
    if (lines.isEmpty())
        return Default;
    int line = static_cast<int>(lines.size()) - 1;
    if (state_.Host().Unattended() || !OnChoosePmtDialog) {
        state_.Host().Notice(QStringLiteral("Unattended run: Select PMT -> PMT %1, PID %2")
                                 .arg(Default)
                                 .arg(PidHex4(state_.PmtCandidates[Default].PmtPid)));
        return Default;
    }
    if (!OnChoosePmtDialog(*this, lines, line) || line < 0 || line >= static_cast<int>(candidateOfLine.size()))
        return Default;
    return candidateOfLine[static_cast<size_t>(line)];
}

void TPatPmtAnalysis::IgnorePmtPids(int32_t ChosenPid)
{
    for (const TPmtCandidate& c : state_.PmtCandidates)
        if (c.PmtPid != ChosenPid)
            state_.IgnoredPmtPids.Add(c.PmtPid);
}

bool TPatPmtAnalysis::SelectPmt(int32_t Pid, int32_t PmtPacketCount, int64_t Position)
{
    TTSPmtReader& pmt = state_.RebuildPmt;
    state_.Log(QStringLiteral("Selecting PMT with PID ") + PidHex4(Pid) + QStringLiteral(" at position ") + Hex8(Position));
    pmt.Clear();
    pmt.SetPID(Pid);
    pmt.SetActive(true);
    pmt.SetTSPacketReader(&reader_);
    if (reader_.Active()) {
        reader_.GotoFirstValidPacket();
        while (reader_.PacketIndex() < Position && !reader_.Eof())
            reader_.NextPacket();
        if (PmtPacketCount > 1) {
            int read = 0;
            for (int64_t n = 0; read < PmtPacketCount - 1 && n < TRecordingState::PmtScanLimit && !reader_.Eof(); ++n) {
                reader_.NextPacket();
                if (reader_.TSPacketHeader().PID() == Pid)
                    ++read;
            }
        }
    }
    pmt.SetTSPacketReader(nullptr);

    if (pmt.PacketIndex() != Position) {
        state_.Log(QStringLiteral("PMT not found!"));
        pmt.SetActive(false);
        return false;
    }
    if (pmt.CRC32() != pmt.CRC32_Calculated()) {
        state_.Log(QStringLiteral("CRC error!"));
        return false;
    }
    state_.Log(QStringLiteral("CRC OK!"));

    if (pmt.VideoEntryCount() == 0) {
        state_.Log(QString());
        state_.Log(QStringLiteral("No video stream in PMT!"));
        state_.Log(QStringLiteral("Starting video stream search!"));
        const int32_t video = FindH264VideoPid();
        if (video >= 0) {
            state_.Log(QStringLiteral("Video stream found: PID ") + PidHex4(video));
            if (pmt.ChangeStreamType(video, 27)) {
                const TTSPmtEntry& e = pmt.PMTEntries(pmt.IndexOfPID(video));
                state_.Log(QStringLiteral("Patched PMT entry for %1 to stream type %2: %3")
                               .arg(PidHex4(video))
                               .arg(e.StreamType)
                               .arg(QString::fromStdString(e.Description)));
                state_.Host().StyledMessageDlg(
                    QStringLiteral("No video stream in PMT found!\rA H264 video stream was detected and the PMT was patched!"),
                    true);
            }
        }
        state_.Log(QString());
    }

    const int removed = DeleteAbsentPmtEntries();
    if (removed > 0)
        state_.Log(QStringLiteral("%1 entries deleted from stream list (not found in stream)!").arg(removed));
    for (int n = 0; n < pmt.PMTEntryCount(); ++n) {
        LogPmtEntry(n, pmt.PMTEntries(n));
        state_.AddStreamPid(static_cast<int32_t>(pmt.PMTEntries(n).PID));
    }
    state_.Log(QString());
    // The write pass and the side file take the packets as they stand now.
    pmt.BuildPMTPackets();
    pmt.SetActive(false);
    return pmt.PMTEntryCount() > 0;
}

void TPatPmtAnalysis::LogPmtEntry(int Index, const TTSPmtEntry& Entry)
{
    state_.Log(QString());
    state_.Log(QString::number(Index) + QStringLiteral("."));
    state_.Log(QStringLiteral("  stream_type              : %1 = %2")
                   .arg(Entry.StreamType)
                   .arg(QString::fromStdString(TTSPmtReader::StreamTypeText(static_cast<int>(Entry.StreamType)))));
    state_.Log(QStringLiteral("  elementary_pid           : ") + PidHex4(static_cast<int32_t>(Entry.PID)));
    state_.Log(QStringLiteral("  ES_info_length           : %1").arg(Entry.ESInfoLength));
}

int32_t TPatPmtAnalysis::FindH264VideoPid() const
{
    for (const TFoundPid& r : state_.FoundPids)
        if (TypeNameOf(r).contains(QStringLiteral("H264")))
            return r.Pid;
    return -1;
}

int TPatPmtAnalysis::DeleteAbsentPmtEntries()
{
    TTSPmtReader& pmt = state_.RebuildPmt;
    int removed = 0;
    // In entry order, so that the log and the preserve list keep the PMT's order.
    for (int i = 0; i < pmt.PMTEntryCount();) {
        const TTSPmtEntry& e = pmt.PMTEntries(i);
        const int32_t pid = static_cast<int32_t>(e.PID);
        const int type = static_cast<int>(e.StreamType);
        const bool found = state_.IsFoundPid(pid);
        const bool kind = e.IsAudio || e.IsVideo || TTSPmtReader::IsAudioType(type) ||
                          TTSPmtReader::IsVideoType(type) || type == StreamTypes::PesPrivateData;
        if (found && kind) {
            ++i;
            continue;
        }
        state_.Log(DeletingPmtEntryLine(e));
        if (found) {
            const TPmtStreamEntry kept = TPmtStreamEntry::Of(e);
            state_.PreservedPmtEntries.Add(kept);
        }
        pmt.DeleteEntry(i);
        ++removed;
    }
    return removed;
}

int TPatPmtAnalysis::FindStreamsMissingInPmt()
{
    int count = 0;
    for (TFoundPid& r : state_.FoundPids) {
        // A stream that another PMT lists belongs to another programme (of a multiplex): nobody misses it.
        // Taken as missing, the streams of every programme went into this one's PMT. One that only this
        // programme's PMT lists, under a stream type that took it out of the stream list (E-AC-3 as 0x87),
        // is missed: left out, the sound of the recording was lost.
        const TTSPmtReader& chosen = state_.RebuildPmt;
        if (state_.ListedByAnotherPmt(r.Pid, chosen.PID(), chosen.ProgramNumber()) || chosen.IndexOfPID(r.Pid) >= 0)
            continue;
        const QString name = TypeNameOf(r).toLower();
        if (!name.contains(QStringLiteral("audio")) && !name.contains(QStringLiteral("text")))
            continue;
        r.AddedToPmt = true;
        state_.Log(QStringLiteral("PID : ") + PidHex4(r.Pid) + QStringLiteral(" missing in PMT"));
        ++count;
    }
    if (count > 0)
        state_.Log(QString());
    return count;
}

void TPatPmtAnalysis::CompleteRebuiltPmt()
{
    if (FindStreamsMissingInPmt() <= 0)
        return;
    TDecisionPolicy policy(state_.Host(), state_.Settings());
    if (policy.Decide(TQuestion::AdditionalStreamsAddToPmt,
                      QStringLiteral("Additional streams detected, that are not listed in the stream table (PMT).\r\n"
                                     "Add entries?"))) {
        state_.Log(QStringLiteral("Adding additional streams to PMT"));
        AddMissingStreamsToPmt();
    } else {
        state_.Log(QStringLiteral("Ignore additional stream!"));
    }
}

QString TPatPmtAnalysis::PmtEntryKindText(const QString& TypeName)
{
    // The builder tells its templates apart by words; "E-AC3" has to reach it as "EAC3", or an E-AC-3
    // stream would be described as AC-3.
    const QString upper = TypeName.toUpper();
    if (upper.contains(QStringLiteral("AUDIO"))) {
        if (upper.contains(QStringLiteral("E-AC3")) || upper.contains(QStringLiteral("EAC3")))
            return QStringLiteral("Audio EAC3");
        if (upper.contains(QStringLiteral("AC3")))
            return QStringLiteral("Audio AC3");
        if (upper.contains(QStringLiteral("DTS")))
            return QStringLiteral("Audio DTS");
        if (upper.contains(QStringLiteral("AAC")))
            return QStringLiteral("Audio AAC");
        return QStringLiteral("Audio");
    }
    if (upper.contains(QStringLiteral("SUBTITLE")))
        return QStringLiteral("Text Subtitle");
    if (upper.contains(QStringLiteral("TELETEXT")))
        return QStringLiteral("Text Teletext");
    return TypeName;
}

void TPatPmtAnalysis::AddMissingStreamsToPmt()
{
    for (const TFoundPid& r : state_.FoundPids) {
        if (!r.AddedToPmt)
            continue;
        state_.RebuildPmt.AddEntryOfKind(r.Pid, PmtEntryKindText(TypeNameOf(r)).toStdString());
        // A stream the PMT listed under a stream type of no use gets the template of its kind with the
        // language and audio type it was listed with, not the template's.
        if (const TPmtStreamEntry* listed = state_.PreservedPmtEntryOf(r.Pid)) {
            if (!listed->Language.trimmed().isEmpty())
                state_.RebuildPmt.SetEntryLanguage(r.Pid, listed->Language.toStdString());
            const int audioType = TTSPmtReader::AudioTypeOf(listed->Descriptors.data(), static_cast<int>(listed->Descriptors.size()));
            if (audioType >= 0)
                state_.RebuildPmt.SetEntryAudioType(r.Pid, audioType);
        }
        state_.AddStreamPid(r.Pid);
    }
    state_.RebuildPmt.BuildPMTPackets();
}

// ---- PAT, PCR and the self-made PMT ------------------------------------------------------------------------

bool TPatPmtAnalysis::BuildNewPat(int32_t PmtPid, int32_t ProgramNumber)
{
    TTSPatReader& pat = state_.RebuildPat;
    pat.ResetChangeSignature();
    int transportStreamId = state_.DefaultTransportStreamId;
    int version = 3;
    for (const TPatRecord& r : state_.PatRecords) {
        const int programs = std::clamp(r.ProgramCount, 0, MaxPatPrograms);
        if (std::find(r.PmtPids.begin(), r.PmtPids.begin() + programs, static_cast<uint16_t>(PmtPid)) !=
            r.PmtPids.begin() + programs) {
            transportStreamId = r.TransportStreamId;
            version = r.VersionNumber;
            break;
        }
    }
    pat.SetTableID(0);
    pat.SetSectionSyntaxIndicator(true);
    pat.SetTransportStreamID(transportStreamId);
    pat.SetVersionNumber(version);
    pat.SetCurrentNextIndicator(true);
    pat.SetSectionNumber(0);
    pat.SetLastSectionNumber(0);
    pat.SetPATEntryCount(0);
    pat.AddProgram(ProgramNumber, PmtPid);
    pat.UpdateSectionLength();
    const std::array<uint8_t, 6> head{0x47, 0x40, 0x00, 0x10, 0x00, 0x00};
    std::copy(head.begin(), head.end(), pat.Gather.Buffer.begin());
    pat.BuildPATPacket();
    return true;
}

bool TPatPmtAnalysis::CheckPcrPid()
{
    TTSPmtReader& pmt = state_.RebuildPmt;
    state_.PcrPid = pmt.PcrPid();
    const auto hasPcr = [this](int32_t pid) {
        const int i = state_.FoundPidIndex(pid);
        return i >= 0 && state_.FoundPids[i].PcrSeen;
    };
    int32_t firstPcr = -1;
    for (const TFoundPid& r : state_.FoundPids)
        if (r.PcrSeen) {
            firstPcr = r.Pid;
            break;
        }
    if (firstPcr < 0) {
        state_.Log(QStringLiteral("No PIDs with PCR infos found!"));
        return false;
    }
    if (!hasPcr(state_.PcrPid)) {
        state_.Log(QString());
        state_.Log(QStringLiteral("PCR entry in PMT invalid (No PCR infos found for PID ") + PidHex4(state_.PcrPid) +
                   QStringLiteral(") !!!"));
        int32_t newPid = -1;
        for (int i = 0; i < pmt.PMTEntryCount() && newPid < 0; ++i)
            if (pmt.PMTEntries(i).IsVideo && hasPcr(static_cast<int32_t>(pmt.PMTEntries(i).PID)))
                newPid = static_cast<int32_t>(pmt.PMTEntries(i).PID);
        if (newPid < 0)
            newPid = firstPcr;
        pmt.SetPcrPid(newPid);
        state_.PcrPid = newPid;
        state_.Log(QStringLiteral("Change PCR entry in PMT to PID ") + PidHex4(newPid) + QStringLiteral("!"));
        state_.Log(QString());
    }
    if (!state_.IsFoundPid(state_.PcrPid))
        return false;
    state_.AddStreamPid(state_.PcrPid);
    return true;
}

int32_t TPatPmtAnalysis::SelfmadePmtPcrPid()
{
    int32_t pid = -1;
    for (const TFoundPid& r : state_.FoundPids)
        if (r.PcrSeen) {
            state_.Log(QStringLiteral("PCR for selfmade PMT: ") + PidHex4(r.Pid));
            pid = r.Pid;
        }
    return pid;
}

int TPatPmtAnalysis::TypeNameToStreamType(const QString& Name)
{
    // Every name the stream identification gives an elementary stream has its type here, so that a
    // self-made PMT drops none of them.
    static const std::array<std::pair<const char*, int>, 16> types{{
        {"H264 VIDEO", StreamTypes::AvcVideo},
        {"HEVC VIDEO", StreamTypes::HevcVideo},
        {"MPEG2 VIDEO", StreamTypes::Mpeg2Video},
        {"MPEG4 VIDEO", StreamTypes::Mpeg4Visual},
        {"VC1 VIDEO", StreamTypes::Vc1Video},
        {"AC3 AUDIO", StreamTypes::AtscAc3},
        {"E-AC3 AUDIO", StreamTypes::PesPrivateData},
        {"MPEG1 AUDIO", StreamTypes::Mpeg2Audio},
        {"MPEG2 AUDIO", StreamTypes::Mpeg2Audio},
        {"MP3 AUDIO", StreamTypes::Mpeg2Audio},
        {"AAC AUDIO", StreamTypes::AacLatm},
        {"DTS AUDIO", StreamTypes::HdmvDts},
        {"TELETEXT", SyntheticTeletextType},
        {"SUBTITLES", SyntheticSubtitleType},
        {"TELETEXT SUBTITLES", SyntheticTeletextType},
        {"DVB SUBTITLES", SyntheticSubtitleType},
    }};
    for (const auto& [name, type] : types)
        if (Name == QLatin1String(name))
            return type;
    return -1;
}

bool TPatPmtAnalysis::BuildSelfmadePmt(int32_t PmtPid)
{
    int32_t pcrPid = SelfmadePmtPcrPid();
    struct TSlot {
        int32_t Pid = -1;
        int Type = -1;
    };
    TSlot video;
    int64_t videoPackets = -1;
    std::array<TSlot, 4> audio{};
    std::array<TSlot, 4> text{};
    for (const TFoundPid& r : state_.FoundPids) {
        const QString name = TypeNameOf(r);
        const int type = TypeNameToStreamType(name.toUpper());
        if (type == -1)
            continue;
        if (name.contains(QStringLiteral("Video"))) {
            if (video.Pid < 0 || r.PacketCount > videoPackets) {
                video = {r.Pid, type};
                videoPackets = r.PacketCount;
            }
            if (r.PcrSeen)
                pcrPid = video.Pid;
        } else if (name.contains(QStringLiteral("Audio"))) {
            for (TSlot& s : audio)
                if (s.Pid < 0) {
                    s = {r.Pid, type};
                    break;
                }
        } else if (name.contains(QStringLiteral("text")) || name.contains(QStringLiteral("titles"))) {
            for (TSlot& s : text)
                if (s.Pid < 0) {
                    s = {r.Pid, type};
                    break;
                }
        }
    }
    if (audio[0].Pid < 0 || pcrPid < 0) {
        if (video.Pid < 0)
            state_.Log(QStringLiteral("New PMT: No video stream found error!"));
        if (audio[0].Pid < 0)
            state_.Log(QStringLiteral("New PMT: No audio stream found error!"));
        if (pcrPid < 0)
            state_.Log(QStringLiteral("New PMT: No PCR found error!"));
        return false;
    }

    TPmtBuildList list;
    list.PmtPid = PmtPid;
    list.PcrPid = pcrPid;
    std::array<TSlot, 9> order{video, audio[0], audio[1], audio[2], audio[3], text[0], text[1], text[2], text[3]};
    std::vector<TSlot> later;   // types the builder has no template for
    for (size_t i = 0; i < order.size(); ++i) {
        list.Pairs[i] = {-1, -1};
        if (order[i].Pid < 0)
            continue;
        if (HasSyntheticTemplate(order[i].Type))
            list.Pairs[i] = {order[i].Pid, order[i].Type};
        else
            later.push_back(order[i]);
    }
    TTSPmtReader& pmt = state_.RebuildPmt;
    pmt.Clear();
    pmt.SetPMTEntryCount(0);
    const bool built = pmt.BuildSyntheticPMT(list);
    if (!built || pmt.CRC32() != pmt.CRC32_Calculated()) {
        state_.Log(QStringLiteral("New PMT: CRC error!"));
        return false;
    }
    if (!later.empty()) {
        for (const TSlot& s : later) {
            if (s.Type == StreamTypes::HdmvDts) {
                pmt.AddEntryOfKind(s.Pid, "Audio DTS");
                continue;
            }
            TTSPmtEntry e;
            e.PID = static_cast<uint32_t>(s.Pid);
            e.StreamType = static_cast<uint32_t>(s.Type);
            e.IsVideo = TTSPmtReader::IsVideoType(s.Type);
            e.IsAudio = TTSPmtReader::IsAudioType(s.Type);
            e.Description = TTSPmtReader::StreamTypeText(s.Type);
            pmt.AddEntry(e);
        }
        // Video first, as the builder places it.
        if (video.Pid >= 0)
            pmt.MoveEntry(video.Pid, 0);
    }
    pmt.BuildPMTPackets();
    state_.Log(QStringLiteral("New PMT: CRC OK!"));
    state_.Log(QString());
    for (int n = 0; n < pmt.PMTEntryCount(); ++n) {
        LogPmtEntry(n, pmt.PMTEntries(n));
        state_.AddStreamPid(static_cast<int32_t>(pmt.PMTEntries(n).PID));
    }
    state_.Log(QString());
    return true;
}

bool TPatPmtAnalysis::WritePatPmtSideFile(const QString& FileName, bool M2TS)
{
    const TTSPatReader& pat = state_.RebuildPat;
    const TTSPmtReader& pmt = state_.RebuildPmt;
    QByteArray bytes;
    const auto add = [&](const TRawPacketBuffer& packet) {
        if (M2TS)
            bytes.append(4, '\0');
        bytes.append(reinterpret_cast<const char*>(packet.Data), TSPacketSize);
    };
    add(pat.PatPacket);
    for (int i = 0; i < pmt.RebuiltPacketCount(); ++i)
        add(pmt.RebuiltPackets[static_cast<size_t>(i)]);
    const TOutcome<> saved = TOutputDevice::SaveBytes(FileName, bytes);
    if (!saved.Ok()) {
        state_.Log(FailureText(saved.Failure()));
        return false;
    }
    return true;
}
