/*
 * Turns a transport stream into text reports and guesses its packet size and sync byte. The four
 * reports share one path: WriteDump opens the source, creates the text file and runs
 * ForEachPacket, while each report supplies functions for the head, for one packet and for the
 * work after the last packet. Those functions keep their counts and tables in locals of the
 * calling method, captured by reference. The two detectors write no file; they count bytes or
 * distances and send the result to the log. Each run starts by resetting the shared recording
 * state.
 */
#include "tools/StreamDumps.h"

#include "analysis/PidScanner.h"
#include "analysis/RecordingState.h"
#include "platform/FailureText.h"
#include "platform/NativeFileName.h"
#include "repair/PatchTables.h"
#include "shell/EngineHost.h"
#include "tools/OutputGroup.h"
#include "tools/TextOutput.h"
#include "toolkit/HexText.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TimeHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace {

// Packets between two looks at the progress display and the person's wish to stop.
constexpr int64_t DumpProgressInterval = 10'000;
constexpr int SizeDetectorBlock = 1'000'000;
// Slots of the distance table: 1 to 511 are real distances, and slot 0 takes everything else.
constexpr int SizeDetectorDistances = 512;
constexpr int SyncDetectorWindow = 1'880'000;

void AppendHexDigits(std::string& Out, uint64_t Value, int Digits)
{
    char digits[16];
    Out.append(digits, WriteHex(digits, Value, {.Width = Digits}));
}

QString HexByte(int Value)
{
    return QString::fromStdString(HexText(Value, {.Width = 2, .Negative = THexNegative::MinusSign}));
}

} // namespace

TStreamDumps::TStreamDumps(TRecordingState& State, TToolTexts Texts) : TStreamTool(State, std::move(Texts)) {}

// rec.ts with "_timing.txt" gives rec_timing.txt. The extra 1 taken off is the dot; a name without
// an extension is kept whole.
QString TStreamDumps::DumpName(const QString& Source, const QString& Suffix)
{
    const QFileInfo info(Source);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? Source : Source.left(Source.size() - suffix.size() - 1);
    return stem + Suffix;
}

bool TStreamDumps::ParsePid(const QString& Text, int& Pid)
{
    // The number is parsed into 64 bits and checked against 1 .. 0x1FFF, the top of the 13-bit PID
    // range, before it is narrowed. Pid is left unchanged when the text is refused, and PID 0 is
    // refused too.
    int64_t value = 0;
    if (!TPatchTables::ParseNumber(Text, value) || value < 1 || value > 0x1FFF)
        return false;
    Pid = static_cast<int>(value);
    return true;
}

// Calls Visit for each packet of full length, from the first one to the end of the file, and
// returns false when the person stopped the pass. Visit reads the packet from Reader, which must
// not be moved by it.
template <class TVisit>
bool TStreamDumps::ForEachPacket(TTSPacketReader& Reader, const QString& Title, TVisit Visit)
{
    progress_.Begin(Title);
    progress_.Show(0, Reader.PacketCount());
    Reader.GotoFirstPacket();
    while (!Reader.Eof()) {
        if (Reader.CurrentPacket.Length == TSPacketSize)
            Visit();
        // The test uses the packet index, so it comes up at packets 0, 10000, 20000 and so on,
        // also when a packet was too short to be visited. It stands before NextPacket, so a stop
        // takes effect after the current packet was handled.
        if (Reader.PacketIndex() % DumpProgressInterval == 0) {
            progress_.Show(Reader.PacketIndex(), Reader.PacketCount());
            if (progress_.Breathe())
                break;
        }
        Reader.NextPacket();
    }
    progress_.End();
    return !progress_.Aborted();
}

// Runs one report from opening the source to the final sound. Head gets the reader already open,
// so it can print the packet count; After runs only when the pass reached the end.
template <class THead, class TVisit, class TAfter>
bool TStreamDumps::WriteDump(const QString& Source, const char* Suffix, const char* Title, TTextOutput::TEncoding Encoding,
                             THead Head, TVisit Visit, TAfter After)
{
    TTSPacketReader reader;
    if (!OpenSource(reader, Source))
        return false;
    // Naming Source here lets the output refuse a report that would overwrite the file being read.
    TOutputGroup output({Source});
    TOutputGroup::TFile* file = output.Create(DumpName(Source, QString::fromLatin1(Suffix)));
    if (!file)
        return Fail(FailureText(output.Failure()));
    TTextOutput text(*file, Encoding);
    Head(text, reader);
    if (ForEachPacket(reader, QString::fromLatin1(Title), [&] { Visit(text, reader); }))
        After(text);
    // The text has to be flushed into the file before FinishOutput deals with the output, also
    // after a stopped pass.
    text.Flush();
    reader.SetActive(false);
    if (!FinishOutput(output))
        return false;
    PlaySound(QStringLiteral("DONE"));
    return true;
}

// ---- Packet protocol ----------------------------------------------------------------------------------------

std::string TStreamDumps::ProtocolLine(int64_t PacketIndex, const TTSPacketHeader& Header, uint32_t Crc)
{
    // Indexed by the two-bit adaptation field control: 0 prints RES, 1 NO, 2 AON and 3 AFP.
    static const char* const controls[] = {" RES", " NO ", " AON", " AFP"};
    std::string line;
    // A line has 39 characters: 8 + 1 + 4 + 1 + 8 = 22 up to the CRC, 13 for the flags and single
    // digits, and 4 for the last column. The widths must match the heading in PacketProtocol,
    // where V stands at column 23 and AFC at 36.
    line.reserve(48);
    AppendHexDigits(line, static_cast<uint64_t>(PacketIndex), 8);
    line += ' ';
    AppendHexDigits(line, static_cast<uint64_t>(Header.PID()), 4);
    line += ' ';
    AppendHexDigits(line, Crc, 8);
    line += Header.Valid() ? " Y" : " N";
    line += ' ';
    AppendHexDigits(line, static_cast<uint64_t>(Header.ContinuityCounter()), 1);
    line += Header.TransportError() ? " Y" : " N";
    line += Header.TransportPriority() ? " Y" : " N";
    line += ' ';
    AppendHexDigits(line, static_cast<uint64_t>(Header.TransportScramblingControl()), 1);
    line += Header.PayloadStart() ? " Y " : " N ";
    // The mask keeps the index within the four texts.
    line += controls[Header.AdaptationFieldControl() & 3];
    return line;
}

bool TStreamDumps::PacketProtocol(const QString& Source)
{
    state_.ResetRecordingState();
    const auto head = [](TTextOutput& Text, TTSPacketReader&) {
        Text.Write("V=Valid,C=ContinuityCounter,E=Transport Error,P=Transport Priority,S=TransportScramblingControl,"
                   "PS=PayloadStart,AFC=AdaptationFieldControl\r\n \r\nPacket   PID  CRC32    V C E P S PS AFC\r\n");
    };
    const auto visit = [](TTextOutput& Text, TTSPacketReader& Reader) {
        Text.Write(ProtocolLine(Reader.PacketIndex(), Reader.TSPacketHeader(), Reader.PacketCrc32()));
        Text.Write("\r\n");
    };
    return WriteDump(Source, "_protocoll.txt", "TS Packet Protocoll", TTextOutput::teUtf16Le, head, visit, [](TTextOutput&) {});
}

// ---- Packet timing ------------------------------------------------------------------------------------------

std::string TStreamDumps::TimingLine(int64_t PacketIndex, const TTSPacketHeader& Header, const TRawPacketBuffer& Packet)
{
    // As wide as a time text with its separating blank, so that a missing value leaves the later
    // columns in place.
    const std::string noValue(13, ' ');
    std::string line;
    AppendHexDigits(line, static_cast<uint64_t>(PacketIndex), 8);
    line += ' ';
    AppendHexDigits(line, static_cast<uint64_t>(Header.PID()), 4);
    const TAdaptationFieldControl afc = Header.AdaptationFieldControl();
    // The adaptation field is looked at only when the control bits say that the packet has one;
    // otherwise those bytes are payload and the flag would be chance.
    const bool pcr = (afc == afc_adaptation_field_only || afc == afc_adaptation_field_followed_by_payload) &&
                     Header.AdaptationField().PCRFlag();
    line += pcr ? " " + PcrToTimeText(Header.AdaptationField().PCR().PCR()) : noValue;
    bool scrambled = false, escrValid = false, dtsValid = false, ptsValid = false;
    int64_t escr = -1, dts = -1, pts = -1;
    // The result says whether the packet carried timestamps at all, and the separate flags say
    // which of them are valid.
    const bool timestamps =
        TTSPacketReader::ReadPESTimestamps(Packet, Header, scrambled, escrValid, dtsValid, ptsValid, escr, dts, pts);
    if (timestamps) {
        // The star marks the start of a payload unit. With 8 + 1 + 4 characters for index and PID,
        // 13 for the PCR and 3 for the mark, the PTS begins at column 29, as in the heading.
        line += Header.PayloadStart() ? " * " : "   ";
        line += ptsValid ? PtsToTimeText(pts) + " " : noValue;
        line += dtsValid ? PtsToTimeText(dts) + " " : noValue;
        // The ESCR counts 27 MHz ticks, as the PCR does.
        line += escrValid ? PcrToTimeText(escr) : std::string(12, ' ');
    } else if (Header.PayloadStart()) {
        line += " * ";
    }
    // A packet with no PCR, no timestamps and no payload start has nothing to report; the empty
    // string tells PacketTiming to leave it out.
    if (!pcr && !timestamps && !Header.PayloadStart())
        return {};
    return line;
}

bool TStreamDumps::PacketTiming(const QString& Source)
{
    state_.ResetRecordingState();
    const auto head = [](TTextOutput& Text, TTSPacketReader&) {
        Text.WriteByteOrderMark();
        Text.Write(" \r\n \r\nPacket   PID  PCR            PTS          DTS           ESCR\r\n");
    };
    const auto visit = [](TTextOutput& Text, TTSPacketReader& Reader) {
        const std::string line = TimingLine(Reader.PacketIndex(), Reader.TSPacketHeader(), Reader.CurrentPacket);
        if (!line.empty()) {
            Text.Write(line);
            Text.Write("\r\n");
        }
    };
    return WriteDump(Source, "_timing.txt", "TS Packet Timing", TTextOutput::teUtf16Le, head, visit, [](TTextOutput&) {});
}

// ---- PES protocol -------------------------------------------------------------------------------------------

bool TStreamDumps::PesProtocol(const QString& Source)
{
    state_.ResetRecordingState();
    // The PID list is shared state: it is emptied before the scan so that PIDs of an earlier file
    // do not count, and again at the end.
    state_.ClearFoundPids();
    {
        // A first pass finds the PIDs. Its reader lives only in this block, so it is gone before
        // WriteDump opens the file for the second pass.
        TTSPacketReader scanReader;
        if (!OpenSource(scanReader, Source))
            return false;
        TPidScanner scanner(state_, scanReader);
        Host().Pause(100);
        Host().ProcessMessages();
        scanner.ScanPids(0, TRecordingState::PidScanDepth);
        scanner.DetectBroadcastStandard();
        scanner.IdentifyStreamTypes(0, TPidScanner::IdentifyLimit);
        Host().EndProgress();
    }
    // A table by PID makes the test for each packet a single lookup instead of a search through
    // the list.
    std::array<bool, PidCount> found{};
    std::vector<int64_t> bytes(PidCount, 0);
    for (const TFoundPid& f : state_.FoundPids)
        if (f.Pid >= 0 && f.Pid < PidCount)
            found[static_cast<size_t>(f.Pid)] = true;
    std::string line;
    const auto visit = [&](TTextOutput& Text, TTSPacketReader& Reader) {
        const TTSPacketHeader& h = Reader.TSPacketHeader();
        const int pid = h.PID();
        // A packet without its sync byte has no PID to rely on, and PIDs the scan did not find are
        // left out.
        if (!h.Synch() || !found[static_cast<size_t>(pid)])
            return;
        int64_t& count = bytes[static_cast<size_t>(pid)];
        // A payload start ends the previous PES packet of this PID, so the line gives the index of
        // the new start and the bytes gathered before it. With 170 payload bytes in the starting
        // packet and two more packets of 184, the next start prints 170 + 2 x 184 = 538. The first
        // start prints what came before it, 0 if nothing did.
        if (h.PayloadStart()) {
            line.clear();
            AppendHexDigits(line, static_cast<uint64_t>(Reader.PacketIndex()), 8);
            line += ' ';
            AppendHexDigits(line, static_cast<uint64_t>(pid), 4);
            line += ' ';
            line += std::to_string(count);
            line += "\r\n";
            Text.Write(line);
            count = 0;
        }
        // Added after the line was written, so the payload of the starting packet counts for the
        // new PES packet.
        if (h.Payload().PayloadLength() > 0)
            count += h.Payload().PayloadLength();
    };
    const bool done = WriteDump(Source, "_pes_protocoll.txt", "PES Packet Protocoll", TTextOutput::teAnsi,
                                [](TTextOutput&, TTSPacketReader&) {}, visit, [](TTextOutput&) {});
    state_.ClearFoundPids();
    return done;
}

// ---- Duplicate finder ---------------------------------------------------------------------------------------

bool TStreamDumps::DuplicateFinder(const QString& Source, int Pid)
{
    state_.ResetRecordingState();
    // One chain per packet CRC, in file order. Equal CRCs are not equal packets (two packets that each
    // carry a whole section with its own CRC-32 and the same header have one packet CRC whatever the
    // sections hold): the packets of a chain are read again and compared byte for byte.
    struct TEntry {
        int64_t Index;
        int64_t Position;  // of the packet's 188 bytes in the file
        // Index in entries of the next packet with the same CRC, -1 at the end of the chain. An
        // index stays right when the vector grows, where a pointer would not.
        int32_t Next;
        bool Head;
    };
    std::vector<TEntry> entries;
    std::unordered_map<uint32_t, std::pair<int32_t, int32_t>> chains; // CRC -> first and last entry
    // A second handle on the source, so that seeking in it does not disturb the reader. It is
    // opened before WriteDump, so a failure here leaves no output file begun.
    QFile again;
    // Without the second look at the bytes every packet of one CRC would count as a copy.
    if (const TOutcome<> opened = NativeOpenRead(again, Source); !opened.Ok())
        return Fail(QStringLiteral("Cannot open \"%1\": %2").arg(Source, FailureText(opened.Failure())));
    const auto head = [Pid](TTextOutput& Text, TTSPacketReader& Reader) {
        std::string line = "Packets: " + std::to_string(Reader.PacketCount()) + "\r\nPID: ";
        AppendHexDigits(line, static_cast<uint64_t>(Pid), 4);
        line += "\r\n \r\n";
        Text.Write(line);
    };
    const auto visit = [&](TTextOutput&, TTSPacketReader& Reader) {
        // The chains use 32-bit indexes, so packets beyond INT32_MAX entries are not recorded.
        if (Reader.TSPacketHeader().PID() != Pid || entries.size() >= static_cast<size_t>(INT32_MAX))
            return;
        const int32_t at = static_cast<int32_t>(entries.size());
        // For a new CRC the entry is both first and last of its chain. For a known one it is hung
        // behind the last: entries 4, 9 and 12 with one CRC give Next 4 to 9 and 9 to 12, and the
        // map holds (4, 12).
        auto [it, fresh] = chains.try_emplace(Reader.PacketCrc32(), at, at);
        // The 188 bytes are taken from the end of the unit in the file: a 192-byte unit at 1920
        // has its packet at 1920 + 192 - 188 = 1924, and with plain 188-byte packets nothing is
        // added.
        entries.push_back({Reader.PacketIndex(), Reader.PacketPosition() + Reader.FilePacketSize() - TSPacketSize, -1, fresh});
        if (!fresh) {
            entries[static_cast<size_t>(it->second.second)].Next = at;
            it->second.second = at;
        }
    };
    const auto after = [&](TTextOutput& Text) {
        // Each packet with its later copies, in the order of the first ones.
        std::vector<std::pair<int64_t, std::vector<int64_t>>> found;
        std::string bytes(TSPacketSize, '\0');
        for (const TEntry& e : entries) {
            // Each chain is walked once, from its first entry; a chain of one packet has no copy
            // and needs no reading.
            if (!e.Head || e.Next < 0)
                continue;
            // Sorts the chain by its real bytes: contents maps a packet's bytes to its group. A
            // chain A, B, A with equal CRCs gives a group for A with the third packet as copy and
            // a group for B with none, which is dropped below.
            std::unordered_map<std::string, size_t> contents;
            std::vector<std::pair<int64_t, std::vector<int64_t>>> groups;
            for (int32_t j = static_cast<int32_t>(&e - entries.data()); j >= 0; j = entries[static_cast<size_t>(j)].Next) {
                const TEntry& member = entries[static_cast<size_t>(j)];
                // A packet that cannot be read again is left out, since equality was not shown for
                // it.
                if (!again.seek(member.Position) || again.read(bytes.data(), TSPacketSize) != TSPacketSize)
                    continue;
                auto [g, fresh] = contents.try_emplace(bytes, groups.size());
                if (fresh)
                    groups.push_back({member.Index, {}});
                else
                    groups[g->second].second.push_back(member.Index);
            }
            for (auto& g : groups)
                if (!g.second.empty())
                    found.push_back(std::move(g));
        }
        // One chain can give several groups whose first packets lie behind the start of the next
        // chain, so the order by first packet has to be restored here.
        std::sort(found.begin(), found.end());
        std::string line;
        for (const auto& [first, copies] : found) {
            // Packet 16 with a copy at 32 prints "Dupplicate packet: 00000010 > $00000020, ".
            line = "Dupplicate packet: ";
            AppendHexDigits(line, static_cast<uint64_t>(first), 8);
            line += " > ";
            for (const int64_t copy : copies) {
                line += '$';
                AppendHexDigits(line, static_cast<uint64_t>(copy), 8);
                line += ", ";
            }
            line += "\r\n";
            Text.Write(line);
        }
    };
    return WriteDump(Source, "_duplicates.txt", "TS Duplicate Finder", TTextOutput::teUtf16Le, head, visit, after);
}

// ---- Detectors ----------------------------------------------------------------------------------------------

int TStreamDumps::PacketSizeDetector(const QString& Source)
{
    // Takes the most frequent distance between neighbouring sync bytes as the packet size. Returns
    // -1 when the file cannot be read or the pass was stopped, and 0 when no distance stands out.
    state_.ResetRecordingState();
    QFile file(Source);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(QStringLiteral("Cannot open \"%1\": %2").arg(Source, file.errorString()));
        return -1;
    }
    std::array<uint32_t, SizeDetectorDistances> counters{};
    std::vector<char> block(SizeDetectorBlock);
    const int64_t size = file.size();
    progress_.Begin(QStringLiteral("TS packet size detector"));
    int64_t position = 0;
    for (;;) {
        const qint64 got = file.read(block.data(), SizeDetectorBlock);
        if (got < 0) {
            progress_.End();
            Fail(QStringLiteral("Cannot read \"%1\": %2").arg(Source, file.errorString()));
            return -1;
        }
        if (got == 0)
            break;
        // Starts anew in each block, so a distance across a block border is not measured; the
        // first sync byte of a block goes into slot 0.
        int64_t previous = -1;
        for (int64_t i = 0; i < got; ++i) {
            if (static_cast<uint8_t>(block[static_cast<size_t>(i)]) != TSSyncByte)
                continue;
            const int64_t d = previous < 0 ? 0 : i - previous;
            // Distances of 512 and more also go into slot 0, which keeps the index inside the
            // table. Sync bytes at 0, 188 and 376 count 1 in slot 0 and 2 in slot 188.
            ++counters[static_cast<size_t>(d >= 1 && d < SizeDetectorDistances ? d : 0)];
            previous = i;
        }
        position += got;
        progress_.Show(position, size);
        if (progress_.Breathe())
            break;
    }
    progress_.End();
    if (progress_.Aborted()) {
        Log(texts_.Table("ProcessAbortedText", "Process aborted!"));
        return -1;
    }
    // Cleared only after a complete pass, so a stopped one keeps the earlier log.
    Host().ClearLog();
    Log(Source);
    Log(QStringLiteral("Start byte ($47) detection"));
    int best = 0;
    for (int n = 0; n < SizeDetectorDistances; ++n) {
        Log(QStringLiteral("%1 : %2").arg(n).arg(counters[static_cast<size_t>(n)]));
        // Only a larger count takes over, so the smaller distance wins a tie.
        if (counters[static_cast<size_t>(n)] > counters[static_cast<size_t>(best)])
            best = n;
    }
    Log(QString());
    // When slot 0 has the highest count, or all counts are zero, best is 0 and so is the result.
    const int packetSize = counters[static_cast<size_t>(best)] > 0 ? best : 0;
    Log(QStringLiteral("Packet size: %1").arg(packetSize));
    Host().ShowText();
    return packetSize;
}

int TStreamDumps::SyncByteDetector(const QString& Source)
{
    state_.ResetRecordingState();
    TTSPacketReader reader;
    if (!OpenSource(reader, Source))
        return -1;
    progress_.Begin(QStringLiteral("TS Sync byte detector"));
    int best = -1;
    int bestCount = 0;
    // Both spacings are counted because the file's packet size is not taken for granted. best and
    // bestCount run on through the two rounds, so a byte of the second spacing wins only with a
    // higher count than the best of the first.
    for (const int spacing : {TSPacketSize, M2TSUnitSize}) {
        const std::array<int, 256> counts = reader.CountSpacedByteValues(static_cast<uint8_t>(spacing), SyncDetectorWindow);
        for (int b = 0; b < 256; ++b) {
            Log(QStringLiteral("Packet count for %1 = %2").arg(HexByte(b)).arg(counts[static_cast<size_t>(b)]));
            if (counts[static_cast<size_t>(b)] > bestCount) {
                bestCount = counts[static_cast<size_t>(b)];
                best = b;
            }
        }
        // After the second round this names the best of both spacings. best is still -1 only if no
        // byte value was counted at all.
        if (best >= 0)
            Log(QStringLiteral("Max count for %1").arg(HexByte(best)));
        progress_.Show(spacing == TSPacketSize ? 1 : 2, 2);
        if (progress_.Breathe())
            break;
    }
    progress_.End();
    reader.SetActive(false);
    Host().ShowText();
    // A stop between the rounds gives -1 even though best may already hold a value from the first
    // spacing.
    if (progress_.Aborted()) {
        Log(texts_.Table("ProcessAbortedText", "Process aborted!"));
        return -1;
    }
    return best;
}
