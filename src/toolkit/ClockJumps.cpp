#include "toolkit/ClockJumps.h"

#include "toolkit/ClockFields.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <optional>

namespace {

constexpr int TsPacket = 188;
// How far the first PCR is looked for, at the start and at each sampled place (packets).
constexpr int64_t PcrSearch = 100'000;
// The pictures around a jump that tell where the stretches' pictures end and begin (packets each side).
constexpr int64_t PictureReach = 10'000;
constexpr int FirstPictures = 16;
constexpr int64_t FirstChunkPackets = 32;
constexpr int64_t ChunkPackets = 4096;
// The end of the stream, read for its last PCR, and how far the search widens.
constexpr int64_t FirstTail = 2'000;
// The clock step assumed where none was seen (40 ms), and a picture's length where none can be told.
constexpr int64_t DefaultPcrStep = 1'080'000;
constexpr int64_t DefaultFrame = 3'600;
// A time stamp belongs to a clock it lies at most this far before (90 kHz) or after.
constexpr int64_t TimeBefore = 90'000;
constexpr int64_t TimeAfter = 10 * 90'000;

// A - B on the 33-bit clock, in -2^32 .. 2^32 - 1.
int64_t Signed33(int64_t Value)
{
    const int64_t v = WrapClock(Value, PtsModulus);
    return v >= PtsModulus / 2 ? v - PtsModulus : v;
}

int64_t SignedPcr(int64_t Value)
{
    const int64_t v = WrapClock(Value, PcrModulus);
    return v >= PcrModulus / 2 ? v - PcrModulus : v;
}

bool HasPcr(const uint8_t* P)
{
    return (P[3] & 0x20) && P[4] >= 7 && (P[5] & 0x10);
}

int Pid(const uint8_t* P)
{
    return ((P[1] & 0x1F) << 8) | P[2];
}

int64_t Pcr(const uint8_t* P)
{
    return PcrField(P + 6);
}

// A moved time stamp gets its second and third marker bits set, whatever they were.
void WriteMovedTimestamp(uint8_t* Field, int64_t Value)
{
    SetPesTimestamp(Field, Value);
    Field[2] |= 1;
    Field[4] |= 1;
}

// The places of the PTS and DTS fields of a PES header that begins in the packet (offsets into it, 0 when
// absent), and its stream id.
struct TPesTimes {
    int Pts = 0;
    int Dts = 0;
    int StreamId = 0;
};

std::optional<TPesTimes> PesTimes(const uint8_t* P)
{
    if (!(P[1] & 0x40) || !(P[3] & 0x10))
        return std::nullopt;
    int at = 4;
    if (P[3] & 0x20)
        at += 1 + P[4];
    if (at + 14 > TsPacket || P[at] != 0 || P[at + 1] != 0 || P[at + 2] != 1)
        return std::nullopt;
    const int id = P[at + 3];
    // Streams without the optional header.
    if (id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xFF || id == 0xF2 || id == 0xF8)
        return std::nullopt;
    if ((P[at + 6] & 0xC0) != 0x80)
        return std::nullopt;
    const int flags = P[at + 7] >> 6;
    TPesTimes t;
    t.StreamId = id;
    if (flags & 2)
        t.Pts = at + 9;
    if (flags == 3 && at + 19 <= TsPacket)
        t.Dts = at + 14;
    if (!t.Pts)
        return std::nullopt;
    return t;
}

bool IsVideo(int StreamId)
{
    return StreamId >= 0xE0 && StreamId <= 0xEF;
}

} // namespace

bool TClockJumps::FindLayout(const TReadAt& Read, int64_t Length)
{
    std::vector<uint8_t> head(size_t(std::min<int64_t>(Length, 192 * 64)));
    head.resize(size_t(std::max<int64_t>(0, Read(0, head.data(), int64_t(head.size())))));
    for (const int size : {188, 192}) {
        for (int offset = 0; offset < size && offset + TsPacket <= int(head.size()); ++offset) {
            int checked = 0;
            bool ok = true;
            for (size_t at = size_t(offset); at + TsPacket <= head.size() && checked < 8; at += size_t(size), ++checked)
                ok = ok && head[at] == 0x47;
            if (ok && checked >= std::min<int>(8, int(head.size() / size_t(size)))) {
                first_ = offset;
                packetSize_ = size;
                packets_ = (Length - offset - TsPacket) / size + 1;
                return true;
            }
        }
    }
    return false;
}

void TClockJumps::ForEachPacket(const TReadAt& Read, int64_t From, int64_t To,
                                const std::function<bool(int64_t, const uint8_t*)>& Each) const
{
    std::vector<uint8_t> chunk;
    // Small pieces first: a search for the next PCR mostly ends within a few packets.
    int64_t piece = FirstChunkPackets;
    for (int64_t at = std::max<int64_t>(0, From); at < std::min(To, packets_); piece = std::min(piece * 2, ChunkPackets)) {
        const int64_t count = std::min(piece, std::min(To, packets_) - at);
        chunk.resize(size_t((count - 1) * packetSize_ + TsPacket));
        const int64_t got = Read(first_ + at * packetSize_, chunk.data(), int64_t(chunk.size()));
        if (got < TsPacket)
            return;
        for (int64_t i = 0; i < count && i * packetSize_ + TsPacket <= got; ++i) {
            const uint8_t* p = chunk.data() + i * packetSize_;
            if (p[0] == 0x47 && !Each(at + i, p))
                return;
        }
        at += count;
    }
}

namespace {

struct TClockRun {
    int64_t Last = -1;
    int64_t Step = 0;
};

} // namespace

void TClockJumps::FindJumps(const TReadAt& Read, int64_t From, int64_t To, int64_t& LastPcr, std::vector<TJump>& Jumps) const
{
    TClockRun run{LastPcr, 0};
    ForEachPacket(Read, From, To, [&](int64_t Packet, const uint8_t* P) {
        if (Pid(P) != pcrPid_ || !HasPcr(P))
            return true;
        const int64_t pcr = Pcr(P);
        if (run.Last >= 0) {
            const int64_t step = SignedPcr(pcr - run.Last);
            if (step < 0 || step > MaxPcrStep)
                Jumps.push_back({Packet, pcr, run.Last, run.Step});
            else if (step > 0)
                run.Step = step;
        }
        run.Last = pcr;
        return true;
    });
    LastPcr = run.Last;
}

bool TClockJumps::Scan(const TReadAt& Read, int64_t Length)
{
    stretches_.clear();
    beginPackets_.clear();
    pcrPid_ = -1;
    if (Length < TsPacket || !FindLayout(Read, Length))
        return false;
    int64_t firstPcr = -1;
    ForEachPacket(Read, 0, PcrSearch, [&](int64_t, const uint8_t* P) {
        if (!HasPcr(P))
            return true;
        pcrPid_ = Pid(P);
        firstPcr = Pcr(P);
        return false;
    });
    if (pcrPid_ < 0)
        return false;

    std::vector<TJump> jumps;
    int64_t lastPcr = -1;
    if (Length <= WholeScanBytes) {
        FindJumps(Read, 0, packets_, lastPcr, jumps);
    } else {
        // The clock at evenly spaced places; between two whose clocks do not fit the bytes between them
        // at the recording's rate, the stream is read whole.
        struct TSample {
            int64_t Packet = 0;
            int64_t Pcr = 0;
        };
        std::vector<TSample> samples;
        for (int i = 0; i < SamplePlaces; ++i) {
            const int64_t place = packets_ * i / SamplePlaces;
            ForEachPacket(Read, place, place + PcrSearch, [&](int64_t Packet, const uint8_t* P) {
                if (Pid(P) != pcrPid_ || !HasPcr(P))
                    return true;
                if (samples.empty() || samples.back().Packet < Packet)
                    samples.push_back({Packet, Pcr(P)});
                return false;
            });
        }
        std::vector<double> rates;
        for (size_t i = 1; i < samples.size(); ++i) {
            const int64_t step = SignedPcr(samples[i].Pcr - samples[i - 1].Pcr);
            if (step > 0)
                rates.push_back(double(step) / double(samples[i].Packet - samples[i - 1].Packet));
        }
        std::sort(rates.begin(), rates.end());
        const double rate = rates.empty() ? 0 : rates[rates.size() / 2];
        for (size_t i = 1; i < samples.size(); ++i) {
            const int64_t step = SignedPcr(samples[i].Pcr - samples[i - 1].Pcr);
            const double expected = rate * double(samples[i].Packet - samples[i - 1].Packet);
            if (step >= 0 && double(step) <= 4 * expected + MaxPcrStep && 4 * double(step) + MaxPcrStep >= expected)
                continue;
            int64_t last = samples[i - 1].Pcr;
            FindJumps(Read, samples[i - 1].Packet + 1, samples[i].Packet + 1, last, jumps);
        }
        for (int64_t tail = FirstTail; lastPcr < 0 && tail <= 64 * FirstTail; tail *= 4)
            ForEachPacket(Read, std::max<int64_t>(0, packets_ - tail), packets_, [&](int64_t, const uint8_t* P) {
                if (Pid(P) == pcrPid_ && HasPcr(P))
                    lastPcr = Pcr(P);
                return true;
            });
    }
    stretches_.push_back({first_, firstPcr, jumps.empty() ? lastPcr : jumps.front().PreviousPcr, 0});
    beginPackets_.push_back(0);
    if (!jumps.empty()) {
        PlaceStretches(Read, jumps);
        stretches_.back().LastPcr = lastPcr;
    }
    return true;
}

void TClockJumps::PlaceStretches(const TReadAt& Read, const std::vector<TJump>& Jumps)
{
    for (size_t k = 0; k < Jumps.size(); ++k) {
        const TJump& jump = Jumps[k];
        TStretch stretch;
        stretch.Begin = first_ + jump.Packet * packetSize_;
        stretch.FirstPcr = jump.Pcr;
        stretch.LastPcr = k + 1 < Jumps.size() ? Jumps[k + 1].PreviousPcr : jump.Pcr;
        const TStretch& before = stretches_.back();
        const int64_t end = k + 1 < Jumps.size() ? Jumps[k + 1].Packet : packets_;

        // Without pictures to go by the clock goes on by its last step; it never steps back.
        const int64_t step = jump.PreviousStep > 0 ? jump.PreviousStep : DefaultPcrStep;
        const int64_t clockFloor = Signed33(jump.PreviousPcr / 300 - jump.Pcr / 300);

        // The pictures go on right after the last one: how far the last ones lie after the old clock's last
        // value, and the first ones after the new clock's first.
        const int64_t oldClock = jump.PreviousPcr / 300, newClock = jump.Pcr / 300;
        std::vector<int64_t> oldLeads;
        std::optional<int64_t> newLead;
        int newPictures = 0;
        ForEachPacket(Read, std::max(beginPackets_.back(), jump.Packet - PictureReach), std::min(end, jump.Packet + PictureReach),
                      [&](int64_t Packet, const uint8_t* P) {
                          const std::optional<TPesTimes> t = PesTimes(P);
                          if (!t || !IsVideo(t->StreamId))
                              return true;
                          const int64_t pts = PesTimestamp(P + t->Pts);
                          const int64_t toOld = Signed33(pts - oldClock), toNew = Signed33(pts - newClock);
                          const bool fitsOld = toOld >= -TimeAfter && toOld <= TimeAfter;
                          const bool fitsNew = toNew >= -TimeBefore && toNew <= TimeAfter;
                          if (fitsOld && (Packet < jump.Packet || !fitsNew)) {
                              oldLeads.push_back(toOld);
                          } else if (fitsNew && newPictures < FirstPictures) {
                              ++newPictures;
                              newLead = newLead ? std::min(*newLead, toNew) : toNew;
                          }
                          return true;
                      });
        int64_t shift = clockFloor + step / 300;
        if (!oldLeads.empty() && newLead) {
            std::sort(oldLeads.begin(), oldLeads.end());
            std::vector<int64_t> frames;
            for (size_t i = 1; i < oldLeads.size(); ++i)
                if (oldLeads[i] > oldLeads[i - 1])
                    frames.push_back(oldLeads[i] - oldLeads[i - 1]);
            std::sort(frames.begin(), frames.end());
            const int64_t frame = frames.empty() ? DefaultFrame : frames[frames.size() / 2];
            // Never a clock that steps back: pictures that lead their new clock by more begin a little later.
            shift = std::max(clockFloor, Signed33(oldClock + oldLeads.back() + frame - (newClock + *newLead)));
        }
        stretch.Shift = WrapClock(before.Shift + shift, PtsModulus);
        stretches_.push_back(stretch);
        beginPackets_.push_back(jump.Packet);
    }
}

size_t TClockJumps::StretchOfPacket(int64_t Packet) const
{
    const auto at = std::upper_bound(beginPackets_.begin(), beginPackets_.end(), Packet);
    return at == beginPackets_.begin() ? 0 : size_t(at - beginPackets_.begin() - 1);
}

size_t TClockJumps::StretchOfTime(size_t Index, int64_t Time) const
{
    const auto distance = [&](size_t J) {
        const TStretch& s = stretches_[J];
        const int64_t at = Signed33(Time - s.FirstPcr / 300);
        const int64_t span = std::max<int64_t>(0, Signed33(s.LastPcr / 300 - s.FirstPcr / 300));
        if (at < -TimeBefore)
            return -TimeBefore - at;
        return at > span + TimeAfter ? at - span - TimeAfter : int64_t(0);
    };
    size_t best = Index;
    int64_t nearest = distance(Index);
    for (const size_t j : {Index - 1, Index + 1}) {
        if (j >= stretches_.size() || nearest == 0)
            continue;
        if (const int64_t d = distance(j); d < nearest) {
            nearest = d;
            best = j;
        }
    }
    return best;
}

void TClockJumps::Edit(int64_t Offset, uint8_t* Data, size_t Size) const
{
    if (!HasJumps())
        return;
    const int64_t end = Offset + int64_t(Size);
    int64_t k = Offset <= first_ ? 0 : (Offset - first_ + packetSize_ - 1) / packetSize_;
    for (; first_ + k * packetSize_ + TsPacket <= end && k < packets_; ++k) {
        uint8_t* p = Data + (first_ + k * packetSize_ - Offset);
        if (p[0] != 0x47)
            continue;
        const size_t index = StretchOfPacket(k);
        if (HasPcr(p) && stretches_[index].Shift != 0)
            SetPcrFieldBase(p + 6, WrapClock(PcrFieldBase(p + 6) + stretches_[index].Shift, PtsModulus));
        const std::optional<TPesTimes> t = PesTimes(p);
        if (!t)
            continue;
        const int64_t shift = stretches_[StretchOfTime(index, PesTimestamp(p + t->Pts))].Shift;
        if (shift == 0)
            continue;
        WriteMovedTimestamp(p + t->Pts, WrapClock(PesTimestamp(p + t->Pts) + shift, PtsModulus));
        if (t->Dts)
            WriteMovedTimestamp(p + t->Dts, WrapClock(PesTimestamp(p + t->Dts) + shift, PtsModulus));
    }
}
