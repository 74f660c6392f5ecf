#include "analysis/PidScanner.h"

#include "analysis/FoundPidList.h"
#include "analysis/RecordingState.h"
#include "analysis/ScanErrorRule.h"
#include "analysis/ScanHelpers.h"
#include "shell/EngineHost.h"
#include "shell/LogPrefixes.h"
#include "toolkit/StandardIds.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A PID's identification ends once its stream-type reader has seen this many PES packets, or once
// this many PES starts of one packet type were met.
constexpr int64_t EnoughScannedPes = 20;
constexpr int EnoughTypedStarts = 30;
constexpr double ScrambledWarningShare = 30.0;
constexpr double ScrambledNoteShare = 10.0;

// The time stamps of a PES start, as the PID scan takes them into a PID's record.
void AddTimestamps(TFoundPid& Record, const TPesTimestamps& T)
{
    if (T.PtsValid) {
        Record.PtsSeen = true;
        if (Record.FirstPts == -1)
            Record.FirstPts = T.Pts;
        else if (Record.LastPts == T.Pts)
            ++Record.EqualPtsCount;
        else
            ++Record.ChangedPtsCount;
        Record.LastPts = T.Pts;
    }
    if (T.DtsValid)
        Record.DtsSeen = true;
    if (T.EscrValid)
        Record.EscrSeen = true;
}

// One more packet of a PID that Record holds: its count, the last packet, PCR and a PES start's time stamps.
void CountPacket(TFoundPid& Record, int64_t Index, bool Pcr, const TTSPacketHeader& Header, TTSPacketReader& Reader)
{
    ++Record.PacketCount;
    if (Index > Record.LastPacket)
        Record.LastPacket = Index;
    if (Pcr)
        Record.PcrSeen = true;
    if (!Header.PayloadStart())
        return;
    const TPesTimestamps t = ReadCurrentPesTimestamps(Reader);
    if (t.Found)
        AddTimestamps(Record, t);
}

// What one stretch of a shared PID scan met of a PID: its first packet, which the scan takes as the first of
// the PID or as one more, as the stretches before tell; and what the packets behind it add (Rest: their
// count, the last of them, PCR, and the time stamps as the PID's record takes them).
struct TStretchPid {
    int32_t Pid = -1;
    int64_t FirstPacket = -1;
    bool FirstPcr = false;
    TPesTimestamps FirstTimes;
    TFoundPid Rest;
};

// The packets Begin + 1 .. End of the scan, read from Begin on; Clean once every one of them was a good
// packet (and the reader read them as the scan's one pass reads them).
struct TStretch {
    int64_t Begin = 0;
    int64_t End = 0;
    std::vector<TStretchPid> Pids; // in the order met
    bool Clean = false;
    // The stretch ended on a read that did not move the reader (the end of the file), or on the piece of a
    // packet at the end; the last whole packet read.
    bool EndedAtEof = false;
    bool BadTail = false;
    int64_t LastRead = -1;
    std::atomic<int64_t> Counted{0};
};

// How many stretches are still being read; each one's thread counts itself off when it is done.
struct TStretchesLeft {
    std::mutex Lock;
    std::condition_variable Changed;
    size_t Left = 0;

    void CountOff()
    {
        {
            std::lock_guard<std::mutex> guard(Lock);
            --Left;
        }
        Changed.notify_all();
    }
};

// How the analysis reader reads its file, taken before the stretches are read.
struct TReaderModel {
    std::string FileName;
    int PacketBufferSize = 0;
    bool NoStartByteCheck = false;
    bool AutoResync = false;
    bool NotPassReservedPIDForward = false;
    TBroadcastStandard Standard = bcs_DVB;
    int64_t PcrWrapOffset = 0;
    int64_t FileSize = 0;
    int FilePacketSize = 0;
    int PacketSize = 0;
    bool M2TSMode = false;
    int GarbageOffset = 0;
    int GarbageEnd = 0;
    int64_t PacketCount = 0;

    explicit TReaderModel(const TTSPacketReader& R)
        : FileName(R.FileName()), PacketBufferSize(R.PacketBufferSize()), NoStartByteCheck(R.NoStartByteCheck()),
          AutoResync(R.AutoResync()), NotPassReservedPIDForward(R.NotPassReservedPIDForward()), Standard(R.BroadcastStandard()),
          PcrWrapOffset(R.PCRWrapOffset()), FileSize(R.FileSize()), FilePacketSize(R.FilePacketSize()),
          PacketSize(R.PacketSize()), M2TSMode(R.M2TSMode()), GarbageOffset(R.GarbageOffset()), GarbageEnd(R.GarbageEnd()),
          PacketCount(R.PacketCount())
    {
    }

    // Opens Reader on the file so that it reads the packets as the analysis reader does; false when it
    // cannot be made so.
    bool Open(TTSPacketReader& Reader) const
    {
        Reader.SetReadOnly(true);
        Reader.SetPacketBufferSize(PacketBufferSize);
        Reader.SetNoStartByteCheck(NoStartByteCheck);
        Reader.SetAutoResync(AutoResync);
        Reader.SetNotPassReservedPIDForward(NotPassReservedPIDForward);
        Reader.SetBroadcastStandard(Standard);
        Reader.SetPCRWrapOffset(PcrWrapOffset);
        Reader.SetFileName(FileName);
        Reader.SetActive(true);
        return Reader.Active() && Reader.FileSize() == FileSize && Reader.FilePacketSize() == FilePacketSize &&
               Reader.PacketSize() == PacketSize && Reader.M2TSMode() == M2TSMode && Reader.GarbageOffset() == GarbageOffset &&
               Reader.GarbageEnd() == GarbageEnd && Reader.PacketCount() == PacketCount;
    }
};

// Reads one stretch (on a thread of its own) as the scan's one pass would read it; it stops at the first
// bad packet, which leaves it unclean.
void ReadStretch(const TReaderModel& Model, int64_t Start, int64_t Count, TStretch& S, const std::atomic<bool>& Stop,
                 TStretchesLeft& Left)
{
    TTSPacketReader reader;
    if (Model.Open(reader)) {
        const int64_t packetCount = reader.PacketCount();
        reader.SetPacketIndex(S.Begin);
        bool good = reader.PacketIndex() == S.Begin && TScanErrorRule::IsGoodPacket(reader.TSPacketHeader());
        std::vector<int32_t> met(PidCount, -1);
        while (good && reader.PacketIndex() < S.End && reader.PacketIndex() - Start < Count && !reader.Eof() &&
               reader.PacketIndex() < packetCount) {
            if (Stop.load(std::memory_order_relaxed)) {
                good = false;
                break;
            }
            const int64_t before = reader.PacketIndex();
            reader.NextPacket();
            const int64_t index = reader.PacketIndex();
            if (index == before) {
                S.EndedAtEof = true;
                break;
            }
            const TTSPacketHeader& header = reader.TSPacketHeader();
            if (!TScanErrorRule::IsGoodPacket(header)) {
                // The piece of a packet behind the last whole one, where a budget reaches it, is the one pass's
                // last packet too: a bad one, which ends nothing.
                if (index == packetCount && reader.Eof()) {
                    S.BadTail = true;
                    S.LastRead = before;
                    break;
                }
                good = false;
                break;
            }
            if ((index & 0x3FFF) == 0)
                S.Counted.store(index - S.Begin, std::memory_order_relaxed);
            const bool pcr = CarriesPcr(header);
            int32_t& slot = met[static_cast<size_t>(header.PID())];
            if (slot < 0) {
                slot = static_cast<int32_t>(S.Pids.size());
                TStretchPid p;
                p.Pid = header.PID();
                p.FirstPacket = index;
                p.FirstPcr = pcr;
                if (header.PayloadStart())
                    p.FirstTimes = ReadCurrentPesTimestamps(reader);
                S.Pids.push_back(p);
                continue;
            }
            CountPacket(S.Pids[static_cast<size_t>(slot)].Rest, index, pcr, header, reader);
        }
        if (!S.BadTail)
            S.LastRead = reader.PacketIndex();
        // A stretch before the last one that ends early ends where the one pass has to go on.
        const bool last = S.End == Start + Count;
        S.Clean = good && reader.ReadFailure().Why.empty() &&
                  (S.LastRead == S.End || (last && (S.EndedAtEof || S.BadTail || reader.Eof() || S.LastRead >= packetCount)));
    }
    Left.CountOff();
}

// Adds a clean stretch to the found-PID table as the one pass would have counted its packets.
void AddStretch(TRecordingState& State, const TStretch& S)
{
    for (const TStretchPid& p : S.Pids) {
        int found = State.FoundPidIndex(p.Pid);
        if (found < 0) {
            TFoundPid record;
            record.Pid = p.Pid;
            record.PacketCount = 1;
            record.PcrSeen = p.FirstPcr;
            record.FirstPacket = p.FirstPacket;
            State.FoundPids.Add(record);
            found = State.FoundPidIndex(p.Pid);
            if (found < 0)
                continue;
        } else {
            TFoundPid& record = State.FoundPids[found];
            ++record.PacketCount;
            if (p.FirstPacket > record.LastPacket)
                record.LastPacket = p.FirstPacket;
            if (p.FirstPcr)
                record.PcrSeen = true;
            if (p.FirstTimes.Found)
                AddTimestamps(record, p.FirstTimes);
        }
        TFoundPid& record = State.FoundPids[found];
        const TFoundPid& rest = p.Rest;
        record.PacketCount += rest.PacketCount;
        if (rest.LastPacket > record.LastPacket)
            record.LastPacket = rest.LastPacket;
        if (rest.PcrSeen)
            record.PcrSeen = true;
        if (rest.PtsSeen) {
            // The first time stamp of the rest follows the record's last one; the rest's own steps follow it.
            record.PtsSeen = true;
            if (record.FirstPts == -1)
                record.FirstPts = rest.FirstPts;
            else if (record.LastPts == rest.FirstPts)
                ++record.EqualPtsCount;
            else
                ++record.ChangedPtsCount;
            record.EqualPtsCount += rest.EqualPtsCount;
            record.ChangedPtsCount += rest.ChangedPtsCount;
            record.LastPts = rest.LastPts;
        }
        if (rest.DtsSeen)
            record.DtsSeen = true;
        if (rest.EscrSeen)
            record.EscrSeen = true;
    }
}

} // namespace

int TPidScanner::DefaultStretches()
{
    // A stretch keeps two threads busy: its reader's and the one that reads ahead for it.
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency() / 2), 1, 4);
}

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
    int64_t from = Start;
    if (Stretches > 1 && Count >= 2 * StretchPackets && reader_.FileNamesCount() == 0 && !reader_.FileName().empty() &&
        !reader_.IgnorePacketErrors() && !reader_.UseIgnorePIDList() && !reader_.HasPacketListeners())
        from = ScanPidsInStretches(Start, Count, rule);
    if (from >= 0)
        ScanPidsFrom(Start, Count, from, rule);
}

int64_t TPidScanner::ScanPidsInStretches(int64_t Start, int64_t Count, TScanErrorRule& Rule)
{
    const int n = static_cast<int>(std::min<int64_t>(Stretches, Count / StretchPackets));
    std::vector<std::unique_ptr<TStretch>> stretches;
    for (int k = 0; k < n; ++k) {
        auto s = std::make_unique<TStretch>();
        s->Begin = Start + Count * k / n;
        s->End = Start + Count * (k + 1) / n;
        stretches.push_back(std::move(s));
    }
    const TReaderModel model(reader_);
    std::atomic<bool> stop{false};
    TStretchesLeft left;
    left.Left = stretches.size();
    std::vector<std::thread> threads;
    try {
        for (auto& s : stretches)
            threads.emplace_back(ReadStretch, std::cref(model), Start, Count, std::ref(*s), std::cref(stop), std::ref(left));
    } catch (const std::system_error&) {
        stop = true;
        for (std::thread& t : threads)
            t.join();
        return Start;
    }
    // The progress and the stop requests, as the one pass polls them; the end of the last stretch is taken
    // when it comes, not at the next poll.
    bool stopped = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(left.Lock);
            if (left.Changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return left.Left == 0; }))
                break;
        }
        int64_t counted = 0;
        for (const auto& s : stretches)
            counted += s->Counted.load(std::memory_order_relaxed);
        if (!stopped && !Rule.ProgressOf(counted, Count)) {
            stopped = true;
            stop = true;
        }
    }
    for (std::thread& t : threads)
        t.join();
    for (const auto& s : stretches) {
        if (!s->Clean)
            return stopped ? -1 : s->Begin;
        AddStretch(state_, *s);
    }
    // The reader stands where the one pass leaves it, and the piece at the end counts as its bad packet.
    const TStretch& last = *stretches.back();
    if (last.BadTail)
        Rule.BadPacket();
    reader_.SetPacketIndex(last.LastRead);
    if (last.EndedAtEof || last.BadTail)
        reader_.NextPacket();
    return -1;
}

void TPidScanner::ScanPidsFrom(int64_t Start, int64_t Count, int64_t From, TScanErrorRule& Rule)
{
    const int64_t packetCount = reader_.PacketCount();
    // The packet at From is read, the packets behind it up to Start + Count are counted.
    reader_.SetPacketIndex(From);
    while (reader_.PacketIndex() - Start < Count && !reader_.Eof() && reader_.PacketIndex() < packetCount) {
        const int64_t before = reader_.PacketIndex();
        reader_.NextPacket();
        const int64_t index = reader_.PacketIndex();
        // At the end the reader stays on its last packet, which is counted already.
        if (index == before)
            break;
        if (!Rule.Progress(index - Start - 1))
            break;
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        const TScanErrorRule::TStep step = Rule.Judge(header);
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
        CountPacket(state_.FoundPids[found], index, pcr, header, reader_);
    }
}

// ---- Broadcast standard ------------------------------------------------------------------------------------

void TPidScanner::DetectBroadcastStandard(TTSPacketReader* RemuxReader)
{
    const bool noPidsReserved = state_.Settings().Flag(Setting::noPIDsReserved);
    bool atsc = false;
    for (const TFoundPid& record : state_.FoundPids)
        if (record.Pid >= StandardPids::Nit && record.Pid <= StandardPids::LastReservedSi && (record.PcrSeen || record.PtsSeen))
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
    if (reader_.BroadcastStandard() != bcs_DVB || Pid < StandardPids::Nit || Pid > StandardPids::LastReservedSi)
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
            state_.Log(PesWarning(QStringLiteral("PID ") + PidHex4(pid) + QStringLiteral(" scrambled ") +
                       QString::number(record.ScrambledShare, 'f', 2) + QStringLiteral("%")));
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
                    QString::fromStdString(HexText(record.PesStreamId, 2)) +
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
