#include "toolkit/ClockStretches.h"

#include "support/TestSupport.h"
#include "toolkit/TimeHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

using testsupport::Bytes;

constexpr int64_t Ms = 27'000;              // 27 MHz ticks of a millisecond
constexpr int64_t PcrInterval = 40 * Ms;

// ---- The run of the clock -----------------------------------------------------------------------------------

struct TRunCase {
    const char* Name;
    std::vector<int64_t> Pcrs;              // one per packet 0, 1, ...
    std::vector<int64_t> Jumps;             // packets where a confirmed new run begins
    std::vector<int64_t> Damaged;           // packets of PCRs taken for damage
    int64_t LastPacket;                     // of the run's last PCR
    bool Unconfirmed;                       // a PCR off the run is left at the end
};

std::vector<int64_t> Steady(int64_t From, int Count, int64_t Step = PcrInterval)
{
    std::vector<int64_t> v;
    for (int i = 0; i < Count; ++i)
        v.push_back(From + i * Step);
    return v;
}

std::vector<int64_t> Join(std::initializer_list<std::vector<int64_t>> Parts)
{
    std::vector<int64_t> v;
    for (const auto& p : Parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(PcrRunTest, AJumpIsWhatTheNextPcrFollowsAndASinglePcrOffTheRunIsDamage)
{
    const int64_t hour = 3'600'000 * Ms;
    const std::vector<TRunCase> cases = {
        {"runs on", Steady(hour, 8), {}, {}, 7, false},
        {"one PCR far ahead", Join({Steady(hour, 4), {5 * hour}, Steady(hour + 5 * PcrInterval, 3)}), {}, {4}, 7, false},
        {"one PCR far behind", Join({Steady(hour, 4), {0}, Steady(hour + 5 * PcrInterval, 3)}), {}, {4}, 7, false},
        {"a jump back", Join({Steady(hour, 4), Steady(1'000 * Ms, 4)}), {4}, {}, 7, false},
        {"a jump ahead", Join({Steady(hour, 4), Steady(2 * hour, 4)}), {4}, {}, 7, false},
        {"a gap of half a second is no jump", Join({Steady(hour, 4), Steady(hour + 3 * PcrInterval + 500 * Ms, 4)}), {}, {}, 7, false},
        {"the 2^33 wrap runs on", Steady(PcrModulus - 2 * PcrInterval, 6), {}, {}, 5, false},
        {"a damaged last PCR", Join({Steady(hour, 6), {hour / 3}}), {}, {}, 5, true},
        {"a small step back and on", Join({Steady(hour, 4), {hour + 2 * PcrInterval}, Steady(hour + 5 * PcrInterval, 3)}), {}, {4}, 7, false},
        {"two damaged PCRs in a row", Join({Steady(hour, 4), {5 * hour, 7 * hour}, Steady(hour + 6 * PcrInterval, 3)}), {}, {4, 5}, 8, false},
        {"a jump behind a damaged PCR", Join({Steady(hour, 4), {5 * hour}, Steady(1'000 * Ms, 4)}), {5}, {4}, 8, false},
    };
    for (const TRunCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPcrRun run(TClockStretches::MaxPcrStep);
        std::vector<int64_t> jumps, damaged;
        for (size_t i = 0; i < c.Pcrs.size(); ++i) {
            const TPcrRun::TStep s = run.Add(int64_t(i), c.Pcrs[i]);
            if (s.Jump) {
                jumps.push_back(s.JumpPacket);
                EXPECT_EQ(s.JumpPcr, c.Pcrs[size_t(s.JumpPacket)]);
                EXPECT_EQ(s.FromPcr, c.Pcrs[size_t(s.FromPacket)]);
            }
            if (s.Damaged >= 0)
                damaged.push_back(s.Damaged);
        }
        EXPECT_EQ(jumps, c.Jumps);
        EXPECT_EQ(damaged, c.Damaged);
        EXPECT_EQ(run.LastPacket(), c.LastPacket);
        EXPECT_EQ(run.Last(), c.Pcrs[size_t(c.LastPacket)]);
        EXPECT_EQ(run.Unconfirmed(), c.Unconfirmed);
    }
}

TEST(PcrRunTest, TwoInterleavedTimeBasesLeaveTheFirstOneRunning)
{
    TPcrRun run(TClockStretches::MaxPcrStep);
    int damaged = 0;
    for (int i = 0; i < 40; ++i) {
        const int64_t pcr = (i % 2 == 0 ? 100'000 * Ms : 9'000'000 * Ms) + (i / 2) * PcrInterval;
        const TPcrRun::TStep s = run.Add(i, pcr);
        EXPECT_FALSE(s.Jump) << i;
        damaged += s.Damaged >= 0;
    }
    EXPECT_EQ(damaged, 19);
    EXPECT_EQ(run.Last(), 100'000 * Ms + 19 * PcrInterval);
}

// ---- Stretches of a stream ----------------------------------------------------------------------------------

// A stream made packet by packet as it is read, so that a long one costs no memory: every tenth packet
// carries a PCR on PID 0x100, the packet after it a video PES whose picture leads the clock by 0.5 s, and
// with sound the packet after that an audio PES on PID 0x101. Parts begin at given packets with a clock of
// their own (27 MHz at their first packet) and, with sound, a lead of their sound (90 kHz); single PCRs can
// be spoilt.
struct TMadeStream {
    int64_t Packets = 0;
    std::map<int64_t, int64_t> Parts;       // first packet -> its clock there
    std::map<int64_t, int64_t> SoundLeads;  // first packet -> how far its sound leads the clock
    std::map<int64_t, int64_t> Spoilt;      // packet -> the PCR it carries instead
    std::map<int64_t, int64_t> Reordered;   // packet -> what its picture's PTS lies off the clock's
    bool Pictures = true;                   // false: a radio programme, its packets ending in 1 carry nothing
    std::pair<int64_t, int64_t> Dropout{0, 0};  // packets [first, second) are zeros, which the reader skips
    int64_t TicksPerPacket = PcrInterval / 10;
    int64_t PacketsRead = 0;

    int64_t ClockAt(int64_t Packet) const
    {
        const auto part = std::prev(Parts.upper_bound(Packet));
        return WrapClock(part->second + (Packet - part->first) * TicksPerPacket, PcrModulus);
    }
    // The PTS of the picture that begins in a packet ending in 1; and of the sound in one ending in 2.
    int64_t PictureAt(int64_t Packet) const
    {
        const auto off = Reordered.find(Packet);
        return WrapClock(ClockAt(Packet) / 300 + 45'000 + (off != Reordered.end() ? off->second : 0), PtsModulus);
    }
    int64_t SoundAt(int64_t Packet) const
    {
        return WrapClock(ClockAt(Packet) / 300 + std::prev(SoundLeads.upper_bound(Packet))->second, PtsModulus);
    }
    Bytes PacketAt(int64_t Packet) const
    {
        testsupport::PacketSpec spec;
        spec.pid = 0x100;
        if (Packet % 10 == 0) {
            spec.afc = 3;
            spec.afLength = 7;
            spec.afFlags = 0x10;
        } else if (Packet % 10 == 1 && Pictures) {
            spec.payloadStart = true;
            const int64_t pts = PictureAt(Packet);
            spec.payload = testsupport::PesHeaderWithTimestamps(pts, WrapClock(pts - 3'600, PtsModulus));
        } else if (Packet % 10 == 2 && !SoundLeads.empty()) {
            spec.pid = 0x101;
            spec.payloadStart = true;
            spec.payload = testsupport::PesHeaderWithTimestamps(SoundAt(Packet), -1, 0xC0);
        }
        Bytes p = testsupport::MakePacket(spec);
        if (Packet % 10 == 0) {
            const auto spoilt = Spoilt.find(Packet);
            testsupport::SetPacketPcr(p, spoilt != Spoilt.end() ? spoilt->second : ClockAt(Packet));
        }
        return p;
    }
    TClockStretches::TReadPackets Reader()
    {
        return [this](int64_t From, int64_t To, const TClockStretches::TEachPacket& Each) {
            for (int64_t i = std::max<int64_t>(From, 0); i < std::min(To, Packets); ++i) {
                ++PacketsRead;
                if (i >= Dropout.first && i < Dropout.second)
                    continue;
                const Bytes p = PacketAt(i);
                if (!Each(i, p.data()))
                    return;
            }
        };
    }
};

TEST(ClockStretchesTest, AClockThatRunsOnIsOneStretchWhateverSinglePcrsAreDamaged)
{
    for (const int64_t packets : {int64_t(20'000), TClockStretches::WholeScanPackets * 4}) {
        SCOPED_TRACE(packets);
        TMadeStream s;
        s.Packets = packets;
        // Wraps of the 33-bit clock halfway.
        s.Parts[0] = WrapClock(PcrModulus - (packets / 2) * s.TicksPerPacket, PcrModulus);
        // Spoilt PCRs: on the first sampled place after the start, in the middle, and the very last one.
        const int64_t place = (packets / TClockStretches::SamplePlaces + 9) / 10 * 10;
        s.Spoilt = {{place, 7}, {packets / 20 * 10, PcrModulus / 3}, {(packets - 1) / 10 * 10, 12'345}};
        TClockStretches stretches;
        ASSERT_TRUE(stretches.Scan(s.Reader(), 0, s.Packets, 0x100));
        ASSERT_EQ(stretches.Stretches().size(), 1u);
        EXPECT_FALSE(stretches.HasJumps());
        EXPECT_EQ(stretches.PcrPid(), 0x100);
        EXPECT_EQ(stretches.Stretches()[0].FirstPcr, s.ClockAt(0));
        // The damaged last PCR is no end of the clock (nor a wrap): the one before it is.
        EXPECT_EQ(stretches.Stretches()[0].LastPcr, s.ClockAt((packets - 1) / 10 * 10 - 10));
        EXPECT_EQ(stretches.ContinuedPcr(packets - 5, 99), 99);
        EXPECT_EQ(stretches.ContinuedPts(packets - 5, 99), 99);
    }
}

// A dropout of zeros over most of a long recording, the clock running on across it: one stretch, found by
// reading the dropout about once (each sampled place inside it searching on to its end read it dozens of times).
TEST(ClockStretchesTest, ALongDropoutIsReadOnce)
{
    TMadeStream s;
    s.Packets = TClockStretches::WholeScanPackets * 2;
    s.Parts[0] = 0;
    s.Dropout = {s.Packets / 5, s.Packets * 4 / 5};
    TClockStretches stretches;
    ASSERT_TRUE(stretches.Scan(s.Reader(), 0, s.Packets, 0x100));
    ASSERT_EQ(stretches.Stretches().size(), 1u);
    EXPECT_EQ(stretches.Stretches()[0].FirstPcr, s.ClockAt(0));
    EXPECT_EQ(stretches.Stretches()[0].LastPcr, s.ClockAt((s.Packets - 1) / 10 * 10));
    EXPECT_LT(s.PacketsRead, 2 * s.Packets);
}

TEST(ClockStretchesTest, JoinedPartsGetOneClockOnWhichTheSecondPartsPicturesFollowTheFirstsOnePictureLater)
{
    const int64_t hour = 3'600'000 * Ms;
    // Small, read whole, and long, sampled; the second part's clock below or above the first's.
    for (const int64_t packets : {int64_t(20'000), TClockStretches::WholeScanPackets * 4})
        for (const int64_t secondClock : {int64_t(1'000 * Ms), 3 * hour}) {
            SCOPED_TRACE(testing::Message() << packets << " " << secondClock);
            TMadeStream s;
            s.Packets = packets;
            const int64_t joint = packets / 3 / 10 * 10 + 3;
            s.Parts = {{0, hour}, {joint, secondClock}};
            TClockStretches stretches;
            s.PacketsRead = 0;
            ASSERT_TRUE(stretches.Scan(s.Reader(), 0, s.Packets, -1));
            ASSERT_EQ(stretches.Stretches().size(), 2u);
            const TClockStretches::TStretch& second = stretches.Stretches()[1];
            // The second part's first PCR begins the stretch.
            EXPECT_EQ(second.FirstPacket, joint + 7);
            EXPECT_EQ(second.FirstPcr, s.ClockAt(joint + 7));
            EXPECT_EQ(stretches.Stretches()[0].LastPcr, s.ClockAt(joint - 3));
            EXPECT_EQ(second.LastPcr, s.ClockAt((packets - 1) / 10 * 10));
            if (packets > TClockStretches::WholeScanPackets) {
                EXPECT_LT(s.PacketsRead, packets / 4);
            }

            // The last picture before the joint (packet joint - 2) and the first after it (joint + 8), one
            // picture apart on the continued clock, which never steps back.
            const auto picture = [&](int64_t Packet) { return WrapClock(s.ClockAt(Packet) / 300 + 45'000, PtsModulus); };
            EXPECT_EQ(stretches.ContinuedPts(joint + 8, picture(joint + 8)) - stretches.ContinuedPts(joint - 2, picture(joint - 2)), 3'600);
            int64_t previous = -1;
            for (int64_t p = 0; p < packets; p += packets / 50 * 10 + 10) {
                const int64_t pcr = stretches.ContinuedPcr(p, s.ClockAt(p));
                EXPECT_GT(pcr, previous) << p;
                previous = pcr;
            }
            // A time stamp of the second part in a packet before its first PCR belongs to the second part.
            EXPECT_EQ(stretches.StretchOfTime(joint + 2, picture(joint + 8)), 1u);
            EXPECT_EQ(stretches.ShiftOfTime(joint + 2, picture(joint + 8)), second.Shift);
            EXPECT_EQ(stretches.ShiftOfTime(joint + 2, picture(joint - 2)), 0);
            // The recording's length is the sum of its parts.
            EXPECT_NEAR(double(stretches.LastContinuedPcr() - stretches.Stretches()[0].FirstPcr),
                        double(s.ClockAt(packets - 1) - secondClock + s.ClockAt(joint - 1) - hour), double(3 * PcrInterval));
        }
}

// Three parts, the third on the first's clock (one capture, another, the first again): a time stamp near
// each joint in a packet before the next part's first PCR goes to the part it fits whose joint is nearer,
// not to the part two joints back, and every part follows the one before on the continued clock.
TEST(ClockStretchesTest, ATimeStampThatFitsBothNeighboursGoesToTheOneAtItsJoint)
{
    const int64_t hour = 3'600'000 * Ms;
    TMadeStream s;
    s.Packets = 30'000;
    const int64_t first = 10'003, second = 20'003;
    s.Parts = {{0, hour}, {first, 3 * hour}, {second, hour}};
    TClockStretches stretches;
    ASSERT_TRUE(stretches.Scan(s.Reader(), 0, s.Packets, 0x100));
    ASSERT_EQ(stretches.Stretches().size(), 3u);
    const auto picture = [&](int64_t Packet) { return WrapClock(s.ClockAt(Packet) / 300 + 45'000, PtsModulus); };
    for (const int64_t joint : {first, second}) {
        SCOPED_TRACE(joint);
        const size_t after = joint == first ? 1 : 2;
        EXPECT_EQ(stretches.StretchOfTime(joint + 2, picture(joint + 8)), after);
        EXPECT_EQ(stretches.StretchOfTime(joint + 2, picture(joint - 2)), after - 1);
        EXPECT_EQ(stretches.ContinuedPts(joint + 2, picture(joint + 8)) - stretches.ContinuedPts(joint - 2, picture(joint - 2)), 3'600);
    }
}

// The sound of the first part runs on after its last picture and that of the second may begin before its
// first: where the sound would overlap by more than half a picture it places the second stretch, one sound
// frame after the first's, and the pictures wait for it by whole pictures; a few milliseconds of overlap leave
// the pictures following each other.
TEST(ClockStretchesTest, TheStreamThatEndsLastPlacesTheNextStretch)
{
    const int64_t hour = 3'600'000 * Ms;
    const int64_t joint = 6'663;
    struct TCase {
        int64_t FirstSoundLead, SecondSoundLead;  // after the pictures of the same part
        int64_t PictureGap, SoundGap;             // from the last PES before the joint to the first after it
    };
    for (const TCase& c : std::vector<TCase>{{27'000, -27'000, 3'600 + 2 * 27'000, 3'600 + 2 * 27'000 - 2 * 27'000},
                                            {333, 0, 3'600, 3'600 - 333},
                                            {1'500, 0, 3'600, 3'600 - 1'500},
                                            {2'000, 0, 2 * 3'600, 2 * 3'600 - 2'000}}) {
        SCOPED_TRACE(c.FirstSoundLead);
        TMadeStream s;
        s.Packets = 20'000;
        s.Parts = {{0, hour}, {joint, 1'000 * Ms}};
        s.SoundLeads = {{0, 45'000 + c.FirstSoundLead}, {joint, 45'000 + c.SecondSoundLead}};
        TClockStretches stretches;
        ASSERT_TRUE(stretches.Scan(s.Reader(), 0, s.Packets, 0x100));
        ASSERT_EQ(stretches.Stretches().size(), 2u);
        const auto pts = [&](int64_t Packet, int64_t Lead) {
            return stretches.ContinuedPts(Packet, WrapClock(s.ClockAt(Packet) / 300 + Lead, PtsModulus));
        };
        // The last and first PES of each stream around the joint (video at packets ending in 1, sound in 2).
        EXPECT_EQ(pts(joint + 8, 45'000) - pts(joint - 2, 45'000), c.PictureGap);
        EXPECT_EQ(pts(joint + 9, 45'000 + c.SecondSoundLead) - pts(joint - 1, 45'000 + c.FirstSoundLead), c.SoundGap);
    }
}

TEST(ClockStretchesTest, TimeMapsToTheStretchAndClockThatHoldIt)
{
    const int64_t hour = 3'600'000 * Ms;
    TMadeStream s;
    s.Packets = 20'000;
    s.Parts = {{0, hour}, {10'003, 1'000 * Ms}};
    TClockStretches stretches;
    ASSERT_TRUE(stretches.Scan(s.Reader(), 0, s.Packets, 0x100));
    ASSERT_TRUE(stretches.HasJumps());
    stretches.SetOrigin(hour / 300);
    const int64_t second = stretches.Stretches()[1].FirstPcr / 300;
    const int64_t secondStart = stretches.TimeOf(stretches.ContinuedPts(10'010, second));
    struct TCase {
        int64_t Time;
        size_t Stretch;
        int64_t Pts;
    };
    for (const TCase& c : std::vector<TCase>{{0, 0, hour / 300},
                                            {-90'000, 0, hour / 300 - 90'000},
                                            {secondStart - 1, 0, hour / 300 + secondStart - 1},
                                            {secondStart, 1, second},
                                            {secondStart + 900'000, 1, second + 900'000}}) {
        SCOPED_TRACE(c.Time);
        const TClockStretches::TPlace place = stretches.PlaceOf(c.Time);
        EXPECT_EQ(place.Stretch, c.Stretch);
        EXPECT_EQ(place.Pts, c.Pts);
        EXPECT_EQ(stretches.TimeOf(stretches.ContinuedOf(c.Time)), c.Time);
    }
}

TEST(ClockStretchesTest, ARangeWithoutPcrHasNoStretch)
{
    TMadeStream s;
    s.Packets = 5'000;
    s.Parts[0] = 0;
    TClockStretches stretches;
    EXPECT_FALSE(stretches.Scan(s.Reader(), 0, s.Packets, 0x200));
    EXPECT_TRUE(stretches.Stretches().empty());
    EXPECT_FALSE(stretches.Scan(s.Reader(), 100, 100, -1));
}

// ---- The streams' times ---------------------------------------------------------------------------------

constexpr int Video = 0;
constexpr int Audio = 1;
constexpr int64_t Picture = 3'600;
constexpr int64_t Second = 90'000;

// The times of the pictures (packets ending in 1) and the sound (ending in 2) of a made stream from packet From
// on to To, in their order, on the stretches it was scanned into.
struct TFollowed {
    std::vector<int64_t> Pictures, Sound;
    std::vector<int64_t> NewStretch;         // packets where a stream's time stamps passed into another stretch
};

TFollowed Follow(TUnwrappedTimes& Times, const TMadeStream& S, int64_t From, int64_t To, bool Pictures = true, bool Sound = true)
{
    TFollowed f;
    for (int64_t p = From / 10 * 10; p < To; p += 10) {
        if (Pictures && S.Pictures && p + 1 >= From && p + 1 < To) {
            const TUnwrappedTimes::TTime t = Times.Follow(Video, p + 1, S.PictureAt(p + 1));
            f.Pictures.push_back(t.Time);
            if (t.NewStretch)
                f.NewStretch.push_back(p + 1);
        }
        if (Sound && !S.SoundLeads.empty() && p + 2 >= From && p + 2 < To) {
            const TUnwrappedTimes::TTime t = Times.Follow(Audio, p + 2, S.SoundAt(p + 2));
            f.Sound.push_back(t.Time);
            if (t.NewStretch)
                f.NewStretch.push_back(p + 2);
        }
    }
    return f;
}

TUnwrappedTimes TimesOf(TMadeStream& S, int64_t Origin, bool Pictures = true)
{
    TClockStretches stretches;
    EXPECT_TRUE(stretches.Scan(S.Reader(), 0, S.Packets, 0x100));
    TUnwrappedTimes times;
    times.SetStretches(stretches);
    times.SetOrigin(Origin);
    if (Pictures)
        times.SetPictureStream(Video);
    return times;
}

// A clock that wraps at 2^33 two seconds after the pictures begin, or just before they begin: every stream
// goes on past 2^33 as far as its time stamps go, also the sound whose first time stamp lies before the first
// picture's, on the other side of the wrap.
TEST(UnwrappedTimesTest, AWrapGoesOnInOneLine)
{
    for (const int64_t firstPicture : {PtsModulus - 2 * Second, int64_t(100)}) {
        SCOPED_TRACE(firstPicture);
        TMadeStream s;
        s.Packets = 2'000;
        s.Parts[0] = WrapClock((firstPicture - 45'000 - Picture / 10) * 300, PcrModulus);
        s.SoundLeads[0] = 45'000 - 900;
        const int64_t start = s.PictureAt(1);
        ASSERT_EQ(start, firstPicture);
        TUnwrappedTimes times = TimesOf(s, start);
        const TFollowed f = Follow(times, s, 0, s.Packets);
        ASSERT_EQ(f.Pictures.size(), 200u);
        for (size_t i = 0; i < f.Pictures.size(); ++i)
            EXPECT_EQ(f.Pictures[i], start + int64_t(i) * Picture) << i;
        EXPECT_EQ(f.Sound.front(), start + Picture / 10 - 900);
        EXPECT_EQ(f.Sound.back() - f.Sound.front(), 199 * Picture);
        EXPECT_TRUE(f.NewStretch.empty());
        int64_t pts = 0;
        EXPECT_FALSE(times.Unfollowed(Audio, pts));
    }
}

// Parts joined (two captures, either clock above the other; a radio capture joined to itself; an open group
// of pictures at the second part's start; a dropout that took 20 s of the clock): the second part's earliest
// picture follows the first part's last one a picture later, whichever stream's time stamp comes first, its
// sound keeps its place against its pictures, and both streams say where they passed into the second stretch.
TEST(UnwrappedTimesTest, AJoinedPartFollowsTheOneBeforeWithItsStreamsInPlace)
{
    const int64_t hour = 3'600'000 * Ms;
    const int64_t joint = 1'003;
    struct TCase {
        const char* Name;
        int64_t SecondClock;             // at the joint
        bool Pictures;
        bool SoundFirst;                 // the second part's first sound is followed before its first picture
        std::map<int64_t, int64_t> Reordered;
    };
    const TCase cases[] = {
        {"the second clock behind", 1'000 * Ms, true, false, {}},
        {"the second clock ahead, its sound first", 3 * hour, true, true, {}},
        {"radio joined to itself", hour, false, false, {}},
        {"an open group of pictures first", 1'000 * Ms, true, false, {{joint + 8, 2 * Picture}, {joint + 18, -Picture}, {joint + 28, -Picture}}},
        {"a dropout of 20 s", hour + joint * (PcrInterval / 10) + 20 * Second * 300, true, true, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMadeStream s;
        s.Packets = 2'000;
        s.Parts = {{0, hour}, {joint, c.SecondClock}};
        s.SoundLeads = {{0, 45'000 - 720}, {joint, 45'000 - 1'440}};
        s.Pictures = c.Pictures;
        s.Reordered = c.Reordered;
        TUnwrappedTimes times = TimesOf(s, c.Pictures ? s.PictureAt(1) : -1, c.Pictures);
        ASSERT_EQ(times.Stretches().Stretches().size(), 2u);
        const TFollowed before = Follow(times, s, 0, joint);
        TFollowed after;
        if (c.SoundFirst) {
            const TFollowed sound = Follow(times, s, joint, joint + 10, false, true);
            after = Follow(times, s, joint, s.Packets, true, false);
            after.Sound = sound.Sound;
            const TFollowed rest = Follow(times, s, joint + 10, s.Packets, false, true);
            after.Sound.insert(after.Sound.end(), rest.Sound.begin(), rest.Sound.end());
            after.NewStretch.insert(after.NewStretch.end(), sound.NewStretch.begin(), sound.NewStretch.end());
        } else {
            after = Follow(times, s, joint, s.Packets);
        }
        EXPECT_TRUE(before.NewStretch.empty());
        EXPECT_EQ(after.NewStretch.size(), c.Pictures ? 2u : 1u);
        EXPECT_TRUE(times.ChangedStretch(Audio));
        if (c.Pictures) {
            const int64_t earliest = *std::min_element(after.Pictures.begin(), after.Pictures.begin() + 3);
            EXPECT_EQ(earliest, before.Pictures.back() + Picture);
            // The sound leads the part's pictures as in the source: 1,440 ticks behind them, a packet later.
            EXPECT_EQ(after.Sound.front() - (after.Pictures.front() - s.PictureAt(joint + 8) + WrapClock(s.ClockAt(joint + 8) / 300 + 45'000, PtsModulus)), Picture / 10 - 1'440);
        } else {
            EXPECT_EQ(after.Sound.front(), before.Sound.back() + Picture);
        }
        for (size_t i = 1; i < after.Sound.size(); ++i)
            EXPECT_EQ(after.Sound[i] - after.Sound[i - 1], Picture) << i;
        int64_t pts = 0;
        EXPECT_FALSE(times.Unfollowed(Audio, pts));
        EXPECT_FALSE(times.Unfollowed(Video, pts));
    }
}

// A stream that passes into a stretch where the pictures have none cannot be put beside them; a stream that
// pauses while the clock runs on stays in its stretch, its time as far on as its time stamps.
TEST(UnwrappedTimesTest, AStretchThePicturesNeverReachLeavesItsStreamsUnfollowed)
{
    const int64_t hour = 3'600'000 * Ms;
    const int64_t joint = 1'003;
    TMadeStream s;
    s.Packets = 2'000;
    s.Parts = {{0, hour}, {joint, 1'000 * Ms}};
    s.SoundLeads[0] = 45'000;
    TUnwrappedTimes times = TimesOf(s, s.PictureAt(1));
    Follow(times, s, 0, joint);
    Follow(times, s, joint, s.Packets, false, true);
    int64_t pts = 0;
    EXPECT_TRUE(times.Unfollowed(Audio, pts));
    EXPECT_EQ(pts, s.SoundAt(joint + 9));
    EXPECT_FALSE(times.Unfollowed(Video, pts));

    TMadeStream steady;
    steady.Packets = 6'000;
    steady.Parts[0] = hour;
    steady.SoundLeads[0] = 45'000;
    TUnwrappedTimes paused = TimesOf(steady, steady.PictureAt(1));
    const TFollowed first = Follow(paused, steady, 0, 500);
    Follow(paused, steady, 500, 5'000, true, false);
    const TFollowed last = Follow(paused, steady, 5'000, steady.Packets);
    EXPECT_EQ(last.Sound.front() - first.Sound.back(), 451 * Picture);
    EXPECT_FALSE(paused.ChangedStretch(Audio));
    EXPECT_FALSE(paused.Unfollowed(Audio, pts));
}

} // namespace
