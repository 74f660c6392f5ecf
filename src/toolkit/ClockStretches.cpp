#include "toolkit/ClockStretches.h"

#include "toolkit/ClockFields.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/StandardIds.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace {

// How far the first PCR is looked for, at the start and at each sampled place (packets).
constexpr int64_t PcrSearch = 100'000;
// The pictures around a jump that tell where the stretches' pictures end and begin (packets each side).
constexpr int64_t PictureReach = 10'000;
constexpr int FirstPictures = 16;
// The streams that place a stretch: pictures and sound (MPEG, and the private streams of AC-3), each with at
// least this many frames before the jump and a frame at most this long (90 kHz).
constexpr size_t MinPlacingFrames = 4;
constexpr int64_t MaxPlacingFrame = 45'000;
// The end of the range, read for its last PCR, and how far the search widens.
constexpr int64_t FirstTail = 2'000;
// The clock step assumed where none was seen (40 ms), and a picture's length where none can be told.
constexpr int64_t DefaultPcrStep = 1'080'000;
constexpr int64_t DefaultFrame = 3'600;
// A time stamp belongs to a clock it lies at most this far before (90 kHz) or after.
constexpr int64_t TimeBefore = 90'000;
constexpr int64_t TimeAfter = 10 * 90'000;
// A continued clock value at most this far before the origin (90 kHz, an hour) has a negative time.
constexpr int64_t TimeBeforeOrigin = 3'600 * 90'000;

// A - B on the 33-bit clock, in -2^32 .. 2^32 - 1.
int64_t Signed33(int64_t Value)
{
    return PtsDifference(Value, 0);
}

int64_t SignedPcr(int64_t Value)
{
    const int64_t v = WrapClock(Value, PcrModulus);
    return v >= PcrModulus / 2 ? v - PcrModulus : v;
}

bool IsSoundStreamId(int StreamId)
{
    return StreamIds::IsAudioStream(StreamId) || StreamId == StreamIds::PrivateStream1 ||
           StreamId == StreamIds::ExtendedStreamId;
}

bool IsPlacingStreamId(int StreamId)
{
    return IsSoundStreamId(StreamId) || StreamIds::IsVideoStream(StreamId);
}

// The payload of a packet, and the part of it a PES header takes at its start.
int64_t PayloadBytes(const uint8_t* Packet)
{
    if ((Packet[1] & 0x80) || !(Packet[3] & 0x10))
        return 0;
    const int at = (Packet[3] & 0x20) ? 5 + Packet[4] : 4;
    return at < 188 ? 188 - at : 0;
}

int64_t PesHeaderBytes(const uint8_t* Packet)
{
    const int at = (Packet[3] & 0x20) ? 5 + Packet[4] : 4;
    return at + 9 <= 188 ? 9 + Packet[at + 8] : 0;
}

} // namespace

// ---- The run of the clock -----------------------------------------------------------------------------------

bool TPcrRun::Follows(int64_t From, int64_t Pcr, int64_t MaxStep)
{
    return WrapClock(Pcr - From, PcrModulus) <= MaxStep;
}

TPcrRun::TStep TPcrRun::Add(int64_t Packet, int64_t Pcr)
{
    TStep step;
    if (last_ < 0) {
        last_ = Pcr;
        lastPacket_ = Packet;
        return step;
    }
    if (pendingPacket_ >= 0) {
        // Going on from the run wins: a small step back followed by the run is jitter or damage, not a jump.
        if (!Follows(last_, Pcr, maxStep_) && Follows(pending_, Pcr, maxStep_)) {
            step.Jump = true;
            step.JumpPacket = pendingPacket_;
            step.JumpPcr = pending_;
            step.FromPacket = lastPacket_;
            step.FromPcr = last_;
            last_ = Pcr;
            lastPacket_ = Packet;
            pendingPacket_ = -1;
            return step;
        }
        step.Damaged = pendingPacket_;
        pendingPacket_ = -1;
    }
    if (Follows(last_, Pcr, maxStep_)) {
        last_ = Pcr;
        lastPacket_ = Packet;
    } else {
        pending_ = Pcr;
        pendingPacket_ = Packet;
    }
    return step;
}

// ---- Finding the stretches ----------------------------------------------------------------------------------

void TClockStretches::Clear()
{
    stretches_.clear();
    pcrPid_ = -1;
    origin_ = 0;
}

void TClockStretches::SetSingle(int64_t FirstPcr, int64_t LastPcr)
{
    stretches_.assign(1, TStretch{0, FirstPcr, LastPcr, 0});
}

void TClockStretches::FollowPcrs(const TReadPackets& Read, int64_t From, int64_t To, bool TrustFirstPcr,
                                 std::vector<TJump>& Jumps, int64_t& FirstPcr, int64_t& LastPcr) const
{
    TPcrRun run(MaxPcrStep);
    FirstPcr = -1;
    int64_t step = 0;
    int runLength = 0;
    bool firstRun = !TrustFirstPcr;
    Read(From, To, [&](int64_t Packet, const uint8_t* P) {
        if (RawPacketPid(P) != pcrPid_ || !RawPacketHasPcr(P))
            return true;
        const int64_t pcr = RawPacketPcr(P);
        const int64_t before = run.Last();
        const TPcrRun::TStep s = run.Add(Packet, pcr);
        if (s.Jump) {
            // A range that begins on a damaged PCR has no stretch of its own before the run.
            if (firstRun && runLength <= 1)
                FirstPcr = s.JumpPcr;
            else if (Jumps.empty() || Jumps.back().Packet < s.JumpPacket)
                Jumps.push_back({s.JumpPacket, s.JumpPcr, s.FromPcr, step});
            firstRun = false;
            runLength = 2;
            step = WrapClock(pcr - s.JumpPcr, PcrModulus);
        } else if (run.LastPacket() == Packet) {
            if (FirstPcr < 0)
                FirstPcr = pcr;
            if (before >= 0 && pcr != before)
                step = WrapClock(pcr - before, PcrModulus);
            ++runLength;
        }
        return true;
    });
    LastPcr = run.Last();
}

TClockStretches::TReadPackets TClockStretches::ReadThrough(TTSPacketReader& Reader, int64_t IdleStep, std::function<bool(int64_t Index)> Idle)
{
    // Shared by the copies of the reader that a scan makes: a stop holds for every later range.
    auto read = std::make_shared<int64_t>(0);
    auto stopped = std::make_shared<bool>(false);
    return [&Reader, IdleStep, Idle = std::move(Idle), read, stopped](int64_t From, int64_t To, const TEachPacket& Each) {
        for (Reader.SetPacketIndex(From); !*stopped && !Reader.Eof() && Reader.PacketIndex() < To; Reader.NextPacket()) {
            if (Idle && IdleStep > 0 && ++*read % IdleStep == 0)
                *stopped = Idle(Reader.PacketIndex());
            if (Reader.CurrentPacket.Length == TSPacketSize && Reader.CurrentPacket.Data[0] == TSSyncByte &&
                !Each(Reader.PacketIndex(), Reader.CurrentPacket.Data))
                return;
        }
    };
}

bool TClockStretches::Scan(const TReadPackets& Read, int64_t From, int64_t To, int PcrPid)
{
    Clear();
    if (To <= From)
        return false;
    pcrPid_ = -1;
    Read(From, std::min(To, From + PcrSearch), [&](int64_t, const uint8_t* P) {
        if (!RawPacketHasPcr(P) || (PcrPid >= 0 && RawPacketPid(P) != PcrPid))
            return true;
        pcrPid_ = RawPacketPid(P);
        return false;
    });
    if (pcrPid_ < 0)
        return false;

    std::vector<TJump> jumps;
    int64_t firstPcr = -1, lastPcr = -1, unused = -1;
    if (To - From <= WholeScanPackets) {
        FollowPcrs(Read, From, To, false, jumps, firstPcr, lastPcr);
    } else {
        // The clock at evenly spaced places; between two whose clocks do not fit the packets between them
        // at the recording's rate, the range is read whole.
        struct TSample {
            int64_t Packet = 0;
            int64_t Pcr = 0;
        };
        std::vector<TSample> samples;
        // A place inside what an earlier place's search has read is not read again: in a long stretch without
        // a PCR (a dropout of zeros) every place's search would otherwise read on to its end.
        int64_t searched = From;
        for (int i = 0; i < SamplePlaces; ++i) {
            const int64_t place = From + (To - From) * i / SamplePlaces;
            if (!samples.empty() && place <= samples.back().Packet)
                continue;
            const int64_t limit = std::min(To, place + PcrSearch);
            searched = std::max(searched, place);
            if (searched >= limit)
                continue;
            int64_t found = -1;
            Read(searched, limit, [&](int64_t Packet, const uint8_t* P) {
                if (RawPacketPid(P) != pcrPid_ || !RawPacketHasPcr(P))
                    return true;
                found = Packet;
                samples.push_back({Packet, RawPacketPcr(P)});
                return false;
            });
            searched = found >= 0 ? found + 1 : limit;
        }
        // The end: its last PCR that the run keeps, also where the last place lies before a jump.
        for (int64_t tail = FirstTail; lastPcr < 0 && tail <= 64 * FirstTail; tail *= 4) {
            TPcrRun run(MaxPcrStep);
            Read(std::max(From, To - tail), To, [&](int64_t Packet, const uint8_t* P) {
                if (RawPacketPid(P) == pcrPid_ && RawPacketHasPcr(P))
                    run.Add(Packet, RawPacketPcr(P));
                return true;
            });
            lastPcr = run.Last();
            if (lastPcr >= 0 && (samples.empty() || samples.back().Packet < run.LastPacket()))
                samples.push_back({run.LastPacket(), lastPcr});
        }
        std::vector<double> rates;
        for (size_t i = 1; i < samples.size(); ++i) {
            const int64_t step = SignedPcr(samples[i].Pcr - samples[i - 1].Pcr);
            if (step > 0)
                rates.push_back(double(step) / double(samples[i].Packet - samples[i - 1].Packet));
        }
        std::sort(rates.begin(), rates.end());
        const double rate = rates.empty() ? 0 : rates[rates.size() / 2];
        const auto fits = [&](size_t i) {
            const int64_t step = SignedPcr(samples[i].Pcr - samples[i - 1].Pcr);
            const double expected = rate * double(samples[i].Packet - samples[i - 1].Packet);
            return step >= 0 && double(step) <= 4 * expected + MaxPcrStep && 4 * double(step) + MaxPcrStep >= expected;
        };
        // The start: the first PCR that a run goes on from.
        {
            TPcrRun run(MaxPcrStep);
            int pcrs = 0;
            Read(From, To, [&](int64_t Packet, const uint8_t* P) {
                if (RawPacketPid(P) != pcrPid_ || !RawPacketHasPcr(P))
                    return true;
                const TPcrRun::TStep s = run.Add(Packet, RawPacketPcr(P));
                if (firstPcr < 0 || (s.Jump && pcrs <= 2))
                    firstPcr = s.Jump ? s.JumpPcr : run.Last();
                return ++pcrs < 3;
            });
        }
        for (size_t i = 1; i < samples.size(); ++i) {
            if (fits(i))
                continue;
            // Places that do not fit one after the other are read in one go (a damaged PCR on a place spoils
            // both of its neighbours' steps), from the place before them, whose step fitted, to the place
            // after them, which confirms a jump just before it.
            size_t last = i;
            while (last + 1 < samples.size() && !fits(last + 1))
                ++last;
            const int64_t end = last + 1 < samples.size() ? samples[last + 1].Packet + 1 : To;
            FollowPcrs(Read, samples[i - 1].Packet, end, i > 1, jumps, unused, unused);
            i = last;
        }
    }

    stretches_.push_back({From, firstPcr, jumps.empty() ? lastPcr : jumps.front().PreviousPcr, 0});
    if (!jumps.empty()) {
        Place(Read, jumps, To);
        stretches_.back().LastPcr = lastPcr;
    }
    return true;
}

void TClockStretches::Place(const TReadPackets& Read, const std::vector<TJump>& Jumps, int64_t To)
{
    for (size_t k = 0; k < Jumps.size(); ++k) {
        const TJump& jump = Jumps[k];
        TStretch stretch;
        stretch.FirstPacket = jump.Packet;
        stretch.FirstPcr = jump.Pcr;
        stretch.LastPcr = k + 1 < Jumps.size() ? Jumps[k + 1].PreviousPcr : jump.Pcr;
        const TStretch& before = stretches_.back();
        const int64_t end = k + 1 < Jumps.size() ? Jumps[k + 1].Packet : To;

        // Without pictures to go by the clock goes on by its last step; it never steps back.
        const int64_t step = jump.PreviousStep > 0 ? jump.PreviousStep : DefaultPcrStep;
        const int64_t clockFloor = Signed33(jump.PreviousPcr / 300 - jump.Pcr / 300);

        // Each stream goes on right after its last frame before the jump: how far its last frames lie after the
        // old clock's last value, and its first ones after the new clock's first. The stream that needs the
        // most places the stretch, so that no stream's time steps back by more than a few milliseconds (the
        // sound of one part may run on after its last picture while that of the next begins before its first).
        const int64_t oldClock = jump.PreviousPcr / 300, newClock = jump.Pcr / 300;
        struct TStream {
            std::vector<int64_t> OldLeads;
            std::optional<int64_t> NewLead;
            int NewFrames = 0;
            // Sound: the payload of its last two PES before the jump, and whether the last is still being read.
            bool Sound = false;
            int64_t LastBytes = 0, PreviousBytes = 0;
            bool Counting = false;
        };
        std::map<int, TStream> streams;
        Read(std::max(before.FirstPacket, jump.Packet - PictureReach), std::min(end, jump.Packet + PictureReach),
             [&](int64_t Packet, const uint8_t* P) {
                 TRawPesTimes t;
                 if (!RawPesTimes(P, t) || !IsPlacingStreamId(t.StreamId)) {
                     const auto counted = streams.find(RawPacketPid(P));
                     if (counted != streams.end() && counted->second.Counting && Packet < jump.Packet)
                         counted->second.LastBytes += PayloadBytes(P);
                     return true;
                 }
                 TStream& stream = streams[RawPacketPid(P)];
                 stream.Sound = IsSoundStreamId(t.StreamId);
                 stream.Counting = false;
                 const int64_t pts = PesTimestamp(P + t.Pts);
                 const int64_t toOld = Signed33(pts - oldClock), toNew = Signed33(pts - newClock);
                 const bool fitsOld = toOld >= -TimeAfter && toOld <= TimeAfter;
                 const bool fitsNew = toNew >= -TimeBefore && toNew <= TimeAfter;
                 if (fitsOld && (Packet < jump.Packet || !fitsNew)) {
                     stream.OldLeads.push_back(toOld);
                     if (Packet < jump.Packet) {
                         stream.PreviousBytes = stream.LastBytes;
                         stream.LastBytes = PayloadBytes(P) - PesHeaderBytes(P);
                         stream.Counting = true;
                     }
                 } else if (fitsNew && stream.NewFrames < FirstPictures) {
                     ++stream.NewFrames;
                     stream.NewLead = stream.NewLead ? std::min(*stream.NewLead, toNew) : toNew;
                 }
                 return true;
             });
        int64_t shift = clockFloor + step / 300;
        // Pictures and sound are placed apart: the pictures of the next part follow the last one before the jump
        // on its frame grid, and the sound moves them on by whole pictures only where it would overlap by more
        // than half of one (an encoder's sound often outlasts its pictures by a few milliseconds).
        std::optional<int64_t> placedPictures, placedSound;
        int64_t pictureFrame = DefaultFrame;
        for (auto& [pid, stream] : streams) {
            // A stream of a few frames far apart (subtitles) tells nothing of where the next part begins.
            if (stream.OldLeads.size() < MinPlacingFrames || !stream.NewLead)
                continue;
            std::vector<int64_t>& leads = stream.OldLeads;
            std::sort(leads.begin(), leads.end());
            std::vector<int64_t> frames;
            for (size_t i = 1; i < leads.size(); ++i)
                if (leads[i] > leads[i - 1])
                    frames.push_back(leads[i] - leads[i - 1]);
            std::sort(frames.begin(), frames.end());
            const int64_t frame = frames.empty() ? DefaultFrame : frames[frames.size() / 2];
            if (frame > MaxPlacingFrame)
                continue;
            // Sound of a steady rate may hold several frames in a PES, the last one before the jump fewer: it
            // lasts as much less as it is shorter than the one before.
            int64_t length = frame;
            if (stream.Sound && stream.PreviousBytes > 0 && stream.LastBytes < stream.PreviousBytes)
                length = std::max<int64_t>(frame * std::max<int64_t>(stream.LastBytes, 0) / stream.PreviousBytes, 0);
            const int64_t needed = Signed33(oldClock + leads.back() + length - (newClock + *stream.NewLead));
            std::optional<int64_t>& placed = stream.Sound ? placedSound : placedPictures;
            if (!placed || needed > *placed) {
                placed = needed;
                if (!stream.Sound)
                    pictureFrame = frame;
            }
        }
        std::optional<int64_t> placed = placedPictures ? placedPictures : placedSound;
        if (placedPictures && placedSound && *placedSound > *placedPictures)
            *placed += (*placedSound - *placedPictures + pictureFrame / 2) / pictureFrame * pictureFrame;
        // Never a clock that steps back: frames that lead their new clock by more begin a little later.
        if (placed)
            shift = std::max(clockFloor, *placed);
        stretch.Shift = WrapClock(before.Shift + shift, PtsModulus);
        stretches_.push_back(stretch);
    }
}

// ---- The mapping --------------------------------------------------------------------------------------------

int64_t TClockStretches::LastContinuedPcr() const
{
    if (stretches_.empty())
        return -1;
    const TStretch& last = stretches_.back();
    return WrapClock(last.LastPcr + last.Shift * 300, PcrModulus);
}

std::string TClockStretches::JumpLine(size_t Index, int64_t Zero) const
{
    if (Index == 0 || Index >= stretches_.size())
        return {};
    const TStretch& s = stretches_[Index];
    return "PCR jump at paket " + HexText(static_cast<uint64_t>(s.FirstPacket), 8) + ": " + PcrToTimeText(stretches_[Index - 1].LastPcr) +
           " -> " + PcrToTimeText(s.FirstPcr) + ", clock stretch " + std::to_string(Index + 1) + " begins at " +
           PcrToTimeText(WrapClock(ContinuedPcr(s.FirstPacket, s.FirstPcr) - Zero, PcrModulus));
}

size_t TClockStretches::StretchOfPacket(int64_t Packet) const
{
    const auto at = std::upper_bound(stretches_.begin(), stretches_.end(), Packet,
                                     [](int64_t P, const TStretch& S) { return P < S.FirstPacket; });
    return at == stretches_.begin() ? 0 : size_t(at - stretches_.begin() - 1);
}

size_t TClockStretches::StretchOfTime(int64_t Packet, int64_t Time) const
{
    const size_t index = StretchOfPacket(Packet);
    if (stretches_.size() < 2)
        return index;
    const auto distance = [&](size_t J) {
        const TStretch& s = stretches_[J];
        const int64_t at = Signed33(Time - s.FirstPcr / 300);
        const int64_t span = std::max<int64_t>(0, Signed33(s.LastPcr / 300 - s.FirstPcr / 300));
        if (at < -TimeBefore)
            return -TimeBefore - at;
        return at > span + TimeAfter ? at - span - TimeAfter : int64_t(0);
    };
    size_t best = index;
    int64_t nearest = distance(index);
    if (nearest == 0)
        return index;
    // Both neighbours may fit where the parts before and after a stretch share one clock (a, b, a joined):
    // the time stamp then belongs to the one whose joint lies nearer to its packet.
    int64_t bestJoint = 0;
    for (const size_t j : {index - 1, index + 1}) {
        if (j >= stretches_.size())
            continue;
        const int64_t joint = j < index ? Packet - stretches_[index].FirstPacket : stretches_[j].FirstPacket - Packet;
        const int64_t d = distance(j);
        if (d < nearest || (d == nearest && best != index && joint < bestJoint)) {
            nearest = d;
            best = j;
            bestJoint = joint;
        }
    }
    return best;
}

int64_t TClockStretches::ShiftOfPacket(int64_t Packet) const
{
    return HasJumps() ? stretches_[StretchOfPacket(Packet)].Shift : 0;
}

int64_t TClockStretches::ContinuedPcr(int64_t Packet, int64_t Pcr) const
{
    if (!HasJumps())
        return Pcr;
    return WrapClock(Pcr + ShiftOfPacket(Packet) * 300, PcrModulus);
}

int64_t TClockStretches::ShiftOfTime(int64_t Packet, int64_t Pts) const
{
    if (!HasJumps())
        return 0;
    return stretches_[StretchOfTime(Packet, Pts)].Shift;
}

int64_t TClockStretches::ContinuedPts(int64_t Packet, int64_t Pts) const
{
    if (!HasJumps())
        return Pts;
    return WrapClock(Pts + ShiftOfTime(Packet, Pts), PtsModulus);
}

int64_t TClockStretches::TimeOf(int64_t Continued) const
{
    const int64_t t = WrapClock(Continued - origin_, PtsModulus);
    return t >= PtsModulus - TimeBeforeOrigin ? t - PtsModulus : t;
}

int64_t TClockStretches::ContinuedOf(int64_t Time) const
{
    return WrapClock(origin_ + Time, PtsModulus);
}

int64_t TClockStretches::StretchStart(size_t Index) const
{
    const TStretch& s = stretches_[Index];
    return WrapClock(s.FirstPcr / 300 + s.Shift, PtsModulus);
}

TClockStretches::TPlace TClockStretches::PlaceOf(int64_t Time) const
{
    TPlace place;
    place.Pts = ContinuedOf(Time);
    for (size_t k = stretches_.size(); k-- > 1;)
        if (TimeOf(StretchStart(k)) <= Time) {
            place.Stretch = k;
            break;
        }
    if (!stretches_.empty())
        place.Pts = WrapClock(place.Pts - stretches_[place.Stretch].Shift, PtsModulus);
    return place;
}

// ---- The streams' times -------------------------------------------------------------------------------------

TUnwrappedTimes::TTime TUnwrappedTimes::Follow(int Stream, int64_t Packet, int64_t Pts)
{
    if (Stream >= int(streams_.size()))
        streams_.resize(size_t(std::max(Stream, 0)) + 1);
    TStream& st = streams_[size_t(std::max(Stream, 0))];
    const size_t stretch = stretches_.StretchOfTime(Packet, Pts);
    const int64_t continued = stretches_.HasJumps() ? WrapClock(Pts + stretches_.Stretches()[stretch].Shift, PtsModulus) : Pts;
    TTime t;
    if (st.LastContinued < 0) {
        t.Time = origin_ >= 0 ? origin_ + PtsDifference(continued, origin_) : continued;
    } else {
        t.Time = st.LastTime + PtsDifference(continued, st.LastContinued);
        t.NewStretch = stretch != st.Stretch;
    }
    if (t.NewStretch) {
        st.Changed = true;
        if (st.EnteredAt.size() <= stretch)
            st.EnteredAt.resize(stretch + 1, -1);
        if (st.EnteredAt[stretch] < 0)
            st.EnteredAt[stretch] = Pts;
    }
    if (Stream == picture_) {
        if (pictured_.size() <= stretch)
            pictured_.resize(stretch + 1, false);
        pictured_[stretch] = true;
    }
    st.LastContinued = continued;
    st.LastTime = t.Time;
    st.Stretch = stretch;
    return t;
}

bool TUnwrappedTimes::LastTime(int Stream, int64_t& Time) const
{
    if (Stream < 0 || Stream >= int(streams_.size()) || streams_[size_t(Stream)].LastContinued < 0)
        return false;
    Time = streams_[size_t(Stream)].LastTime;
    return true;
}

bool TUnwrappedTimes::ChangedStretch(int Stream) const
{
    return Stream >= 0 && Stream < int(streams_.size()) && streams_[size_t(Stream)].Changed;
}

bool TUnwrappedTimes::Unfollowed(int Stream, int64_t& Pts) const
{
    if (picture_ < 0 || Stream == picture_ || Stream < 0 || Stream >= int(streams_.size()))
        return false;
    const std::vector<int64_t>& entered = streams_[size_t(Stream)].EnteredAt;
    for (size_t k = 0; k < entered.size(); ++k)
        if (entered[k] >= 0 && (k >= pictured_.size() || !pictured_[k])) {
            Pts = entered[k];
            return true;
        }
    return false;
}
