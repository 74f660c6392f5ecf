#include "analysis/StartEndChecks.h"

#include "analysis/RecordingState.h"
#include "analysis/ScanErrorRule.h"
#include "analysis/ScanHelpers.h"
#include "shell/EngineHost.h"
#include "toolkit/ClockStretches.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <functional>

namespace {

constexpr int64_t MinFillRun = 10;
constexpr int64_t ScrambledGap = 10;
constexpr int64_t MaxPacketsWithoutSync = 10;
constexpr int64_t StablePcrRun = 6;
constexpr int StableRunsNeeded = 2;
// A PCR more than about 0.37 s ahead of the previous one, or behind it, is a jump.
constexpr int64_t PcrJumpAhead = 10'000'000;
constexpr int ValidPesRunNeeded = 3;

// The PCR of a good packet that carries one.
bool PacketPcr(const TTSPacketHeader& Header, int64_t& Pcr)
{
    if (!TScanErrorRule::IsGoodPacket(Header) || !HasAdaptationField(Header) || !Header.AdaptationField().PCRFlag())
        return false;
    Pcr = Header.AdaptationField().PCR().PCR();
    return true;
}

} // namespace

TStartEndChecks::TStartEndChecks(TRecordingState& State, TTSPacketReader& Reader) : state_(State), reader_(Reader) {}

bool TStartEndChecks::Tick(int64_t Position, int64_t Max)
{
    TEngineHost& host = state_.Host();
    host.SetProgress(Position, Max);
    if (Position % 10'000 == 0)
        host.ProcessMessages();
    return !host.StopRequested();
}

int64_t TStartEndChecks::CountFillPacketsAtStart(int64_t Depth)
{
    TQuietScan quiet(state_);
    if (!reader_.Active())
        return 0;
    reader_.GotoFirstValidPacket();
    if (!reader_.DetectPacketStart())
        return 0;
    if (reader_.FirstValidPacket() >= 2)
        return reader_.FirstValidPacket();
    int64_t count = 0;
    while (!reader_.Eof() && reader_.PacketIndex() < reader_.PacketCount() && count < Depth) {
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        if (header.Valid() && header.PID() != 0 && header.PID() != NullPID)
            return count < MinFillRun ? 0 : count;
        ++count;
        if (!Tick(count, Depth))
            break;
        reader_.NextPacket();
    }
    return count < MinFillRun ? 0 : count;
}

int64_t TStartEndChecks::CountScrambledPacketsAtStart(int64_t Start, int64_t Depth)
{
    TQuietScan quiet(state_);
    if (!reader_.Active())
        return 0;
    const int64_t packetCount = reader_.PacketCount();
    if (Start < 0 || Start >= packetCount)
        return 0;
    // A recording shorter than the window is searched to its end.
    const int64_t end = std::min(Start + Depth, packetCount);
    reader_.GotoFirstValidPacket();
    int64_t count = 0;
    int64_t lastScrambled = Start;
    for (reader_.SetPacketIndex(Start); !reader_.Eof() && reader_.PacketIndex() < end; reader_.NextPacket()) {
        const int64_t index = reader_.PacketIndex();
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        if (header.Synch() && header.TransportScramblingControl() != 0) {
            ++count;
            lastScrambled = index;
        }
        if (index - lastScrambled > ScrambledGap)
            break;
        if (!Tick(index - Start, end - Start))
            break;
    }
    return count;
}

int64_t TStartEndChecks::FindPcrGarbageAtStart(int64_t Depth)
{
    TQuietScan quiet(state_);
    if (!reader_.Active())
        return 0;
    reader_.GotoFirstValidPacket();
    if (!reader_.DetectPacketStart() || reader_.FirstValidPacket() >= 2)
        return 0;
    // A single PCR off the run is a damaged packet: it neither begins nor breaks a run.
    TPcrRun pcrRun(PcrJumpAhead);
    bool jumpSeen = false;
    int64_t runStart = 0, runLength = 0, candidate = 0, read = 0;
    int stableRuns = 0;
    while (!reader_.Eof() && reader_.PacketIndex() < reader_.PacketCount() && read < Depth) {
        int64_t pcr = 0;
        const int64_t index = reader_.PacketIndex();
        if (PacketPcr(reader_.TSPacketHeader(), pcr)) {
            const TPcrRun::TStep step = pcrRun.Add(index, pcr);
            bool grew = true;
            if (step.Jump) {
                // The PCR that began the run and the one that followed it.
                runStart = step.JumpPacket;
                runLength = 2;
                jumpSeen = true;
            } else if (pcrRun.LastPacket() == index) {
                ++runLength;
            } else {
                grew = false;
            }
            if (grew && runLength == StablePcrRun && jumpSeen) {
                ++stableRuns;
                candidate = runStart;
            }
        }
        ++read;
        if (!Tick(read, Depth))
            break;
        reader_.NextPacket();
    }
    return stableRuns >= StableRunsNeeded ? candidate : 0;
}

int64_t TStartEndChecks::CountFillPacketsAtEnd(int64_t Depth)
{
    TQuietScan quiet(state_);
    if (!reader_.Active() || reader_.PacketCount() <= 0)
        return 0;
    const int64_t packetCount = reader_.PacketCount();
    reader_.SetPacketIndex(packetCount - 1);
    int64_t count = 0, withoutSync = 0;
    // The search for the last valid packet always starts at the end of the file, so its answer is the same
    // for every invalid packet of the walk: it is asked once. Asked again for each of them, a scrambled tail
    // (whose packets all fail the search's check) made the walk quadratic in the file.
    bool searched = false;
    auto lastValidPacket = [&]() {
        if (searched)
            return false;
        searched = true;
        return reader_.FindLastValidPacket();
    };
    while (reader_.PacketIndex() > 0 && count < Depth) {
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        if (header.Valid() && header.PID() != 0)
            return count < MinFillRun ? 0 : count;
        if (!header.Valid()) {
            if (reader_.FindSyncByte() < 0) {
                // A tail without sync bytes (a recorder that died on a pre-allocated, zeroed file) is not
                // programme either: where the last valid packet is found, everything behind it is garbage.
                // Stopping at the eleventh such packet left the whole zeroed tail in the range to repair.
                if (++withoutSync > MaxPacketsWithoutSync)
                    return lastValidPacket() ? packetCount - reader_.PacketIndex() : count;
            } else if (lastValidPacket()) {
                return packetCount - reader_.PacketIndex();
            }
        }
        ++count;
        if (!Tick(count, Depth))
            break;
        const int64_t before = reader_.PacketIndex();
        reader_.SetPacketIndex(before - 1);
        if (reader_.PacketIndex() != before - 1)
            break;
    }
    return count < MinFillRun ? 0 : count;
}

int64_t TStartEndChecks::FindPcrGarbageAtEnd(int64_t Depth)
{
    TQuietScan quiet(state_);
    if (!reader_.Active())
        return 0;
    const int64_t packetCount = reader_.PacketCount();
    int64_t start = packetCount - state_.GarbageAtEnd - Depth;
    if (state_.GarbageAtEnd == 0 && state_.PcrGarbageAtStart == 0)
        start = packetCount - 1 - Depth;
    const int64_t startGarbage = state_.GarbageAtStart + state_.PcrGarbageAtStart;
    if (start < startGarbage)
        start = startGarbage + 1;
    if (start < packetCount / 2)
        start = packetCount / 2;
    TPcrRun pcrRun(PcrJumpAhead);
    int64_t jumpIndex = -1, read = 0;
    for (reader_.SetPacketIndex(start); !reader_.Eof() && reader_.PacketIndex() < packetCount && read < Depth;
         reader_.NextPacket()) {
        int64_t pcr = 0;
        if (PacketPcr(reader_.TSPacketHeader(), pcr)) {
            const TPcrRun::TStep step = pcrRun.Add(reader_.PacketIndex(), pcr);
            if (step.Jump && jumpIndex < 0)
                jumpIndex = step.JumpPacket;
        }
        if (!Tick(++read, Depth))
            break;
    }
    return jumpIndex < 0 ? 0 : packetCount - jumpIndex - state_.GarbageAtEnd + 1;
}

int64_t TStartEndChecks::FindResyncGarbageAtEnd(int64_t Depth)
{
    TQuietScan quiet(state_);
    if (!reader_.Active())
        return 0;
    const int64_t packetCount = reader_.PacketCount();
    const int64_t start = std::max<int64_t>(packetCount - Depth, 0);

    // The analysis reader's own handler keeps logging; the position of the resynchronisation is taken here.
    auto previousHandler = reader_.OnPacketResynchEvent;
    reader_.OnPacketResynchEvent = [this, previousHandler](TTSPacketReader& sender, int64_t packetNo, int offset) {
        if (previousHandler)
            previousHandler(sender, packetNo, offset);
        state_.LastResyncPacket = packetNo;
    };
    state_.LastResyncPacket = -1;
    int64_t result = 0;
    for (reader_.SetPacketIndex(start); state_.LastResyncPacket < 0 && !reader_.Eof(); reader_.NextPacket())
        if (!Tick(reader_.PacketIndex() - start, packetCount - start))
            break;
    if (state_.LastResyncPacket >= 0)
        result = packetCount - state_.LastResyncPacket + 1;
    reader_.OnPacketResynchEvent = previousHandler;
    return result;
}

int64_t TStartEndChecks::FindValidPesStart(int32_t Pid, int64_t Start, int64_t Depth)
{
    TQuietScan quiet(state_);
    if (!reader_.Active())
        return 0;
    FirstValidPesIndex = -1;
    ValidPesRun = 0;
    TTSPesReader pesReader;
    pesReader.SetPID(Pid);
    pesReader.OnPESPacketCompleted = [this](TTSPesReader& sender, int64_t, int, int, int, int, bool isValid) {
        ValidPesRunCompleted(sender, isValid);
    };
    pesReader.SetTSPacketReader(&reader_);
    pesReader.SetActive(true);

    const int64_t packetCount = reader_.PacketCount();
    const int64_t begin = std::max<int64_t>(Start, 0);
    const int64_t end = std::min(begin + Depth, packetCount - 1);
    int64_t result = 0;
    reader_.GotoFirstValidPacket();
    for (reader_.SetPacketIndex(begin); !reader_.Eof() && reader_.PacketIndex() < end; reader_.NextPacket()) {
        if (ValidPesRun >= ValidPesRunNeeded) {
            state_.Log(QStringLiteral("$") + PidHex4(Pid) + QStringLiteral(" 3 valid PES packets found at ") +
                       QString::number(FirstValidPesIndex));
            result = FirstValidPesIndex;
            break;
        }
        if (!Tick(reader_.PacketIndex() - begin, end - begin))
            break;
    }
    pesReader.SetActive(false);
    pesReader.SetTSPacketReader(nullptr);
    return result;
}

void TStartEndChecks::ValidPesRunCompleted(TTSPesReader& Sender, bool IsValid)
{
    if (!IsValid) {
        ValidPesRun = 0;
        FirstValidPesIndex = -1;
        return;
    }
    ++ValidPesRun;
    if (FirstValidPesIndex < 0)
        FirstValidPesIndex = Sender.PayloadStartIndex();
}

int64_t TStartEndChecks::FindPcrDiscontinuityAtEnd(int32_t Pid, int64_t Depth)
{
    TQuietScan quiet(state_);
    if (!reader_.Active())
        return 0;
    const int64_t packetCount = reader_.PacketCount();
    const int64_t start = state_.GarbageAtEnd == 0 ? packetCount - 1 - Depth : packetCount - state_.GarbageAtEnd - Depth;
    // A recording too short for the window has no end of its own to search: the window would be nearly
    // all of it, and a clock step anywhere would cut the recording down to its first packets.
    if (start <= 0)
        return 0;
    // Only a clock that goes on from the step back: a single damaged PCR, far off with the next ones back
    // on the run, is no problem of the end, and neither is a wrap of the 33-bit clock.
    TPcrRun pcrRun(PcrJumpAhead);
    int64_t result = 0, read = 0;
    for (reader_.SetPacketIndex(start); !reader_.Eof() && reader_.PacketIndex() < packetCount && read < Depth;
         reader_.NextPacket()) {
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        int64_t pcr = 0;
        if (header.PID() == Pid && PacketPcr(header, pcr)) {
            const TPcrRun::TStep step = pcrRun.Add(reader_.PacketIndex(), pcr);
            if (step.Jump && WrapClock(step.JumpPcr - step.FromPcr, PcrModulus) > PcrModulus / 2) {
                const int64_t index = step.JumpPacket;
                result = packetCount - index - state_.GarbageAtEnd;
                state_.Log(QStringLiteral("PCR discontinuety problem at end of file (") + QString::number(index) +
                           QStringLiteral(")  ") + ToolkitText(PcrToTimeText(step.FromPcr)) + QStringLiteral(" -> ") +
                           ToolkitText(PcrToTimeText(step.JumpPcr)));
                break;
            }
        }
        if (!Tick(++read, Depth))
            break;
    }
    return result;
}
