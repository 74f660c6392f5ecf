#include "toolkit/ClockStretches.h"

#include "support/TestSupport.h"
#include "toolkit/TimeHelpers.h"

#include <gtest/gtest.h>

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
    std::pair<int64_t, int64_t> Dropout{0, 0};  // packets [first, second) are zeros, which the reader skips
    int64_t TicksPerPacket = PcrInterval / 10;
    int64_t PacketsRead = 0;

    int64_t ClockAt(int64_t Packet) const
    {
        const auto part = std::prev(Parts.upper_bound(Packet));
        return WrapClock(part->second + (Packet - part->first) * TicksPerPacket, PcrModulus);
    }
    Bytes PacketAt(int64_t Packet) const
    {
        testsupport::PacketSpec spec;
        spec.pid = 0x100;
        if (Packet % 10 == 0) {
            spec.afc = 3;
            spec.afLength = 7;
            spec.afFlags = 0x10;
        } else if (Packet % 10 == 1) {
            spec.payloadStart = true;
            const int64_t pts = WrapClock(ClockAt(Packet) / 300 + 45'000, PtsModulus);
            spec.payload = testsupport::PesHeaderWithTimestamps(pts, WrapClock(pts - 3'600, PtsModulus));
        } else if (Packet % 10 == 2 && !SoundLeads.empty()) {
            spec.pid = 0x101;
            spec.payloadStart = true;
            const int64_t lead = std::prev(SoundLeads.upper_bound(Packet))->second;
            spec.payload = testsupport::PesHeaderWithTimestamps(WrapClock(ClockAt(Packet) / 300 + lead, PtsModulus), -1, 0xC0);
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

} // namespace
