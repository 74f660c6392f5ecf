// The demultiplexer's clock following: a recording of the programme's PCRs and the PES of up to four streams
// in any order, with the steps, jumps back and wraps of joined, damaged and restarted recordings, whose
// clock stretches are found and placed (TClockStretches) and whose streams' time stamps are followed on them
// (TUnwrappedTimes). A stream's time is always its continued clock value, unwrapped: never off by 2^33 from
// the time before it. Without a video stream no stream may be left unplaced.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "toolkit/ClockFields.h"
#include "toolkit/ClockStretches.h"
#include "toolkit/TimeHelpers.h"

#include <array>
#include <cstring>
#include <vector>

namespace fuzz_demux_clock {

namespace {

constexpr int PcrPid = 0x100;
constexpr int FirstStreamPid = 0x200;

using TPacket = std::array<uint8_t, 188>;

TPacket PcrPacket(int64_t Pcr)
{
    TPacket p;
    p.fill(0xFF);
    p[0] = 0x47;
    p[1] = PcrPid >> 8;
    p[2] = PcrPid & 0xFF;
    p[3] = 0x20;
    p[4] = 183;
    p[5] = 0x10;
    p[10] = 0x7E;
    p[11] = 0;
    SetPcrField(p.data() + 6, Pcr);
    return p;
}

TPacket PesPacket(int Stream, bool Video, int64_t Pts)
{
    TPacket p;
    p.fill(0xFF);
    const int pid = FirstStreamPid + Stream;
    p[0] = 0x47;
    p[1] = uint8_t(0x40 | pid >> 8);
    p[2] = pid & 0xFF;
    p[3] = 0x10;
    const uint8_t header[] = {0, 0, 1, uint8_t(Video ? 0xE0 : 0xC0 + Stream), 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1};
    std::memcpy(p.data() + 4, header, sizeof header);
    SetPesTimestamp(p.data() + 13, Pts);
    return p;
}

} // namespace

int Run(const uint8_t* Data, size_t Size)
{
    fuzzsupport::TInputFields in(Data, Size);
    const uint8_t setup = in.Byte();
    const bool hasVideo = setup & 1;
    // Every value is near a running time, so that the input reaches steps, jumps and wraps alike.
    int64_t now = int64_t{in.U16()} << 17 | in.U16();
    now = WrapClock(now, PtsModulus);
    const int64_t origin = now;
    struct TPes {
        int64_t Packet;
        int Stream;
        int64_t Pts;
    };
    std::vector<TPacket> packets;
    std::vector<TPes> pes;
    static constexpr std::array<int64_t, 4> scales{1, 360, 3'600, 90'000};
    while (in.Left() > 0) {
        const uint8_t op = in.Byte();
        const int stream = (op >> 2) & 3;
        const int64_t delta = int64_t{static_cast<int16_t>(in.U16())} * scales[(op >> 4) & 3];
        switch (op & 3) {
        case 0: // a PCR, with the clock gone on
            now = WrapClock(now + delta, PtsModulus);
            packets.push_back(PcrPacket(now * 300 + (op >> 6)));
            break;
        case 1: // a PES of a stream, near the clock
            pes.push_back({int64_t(packets.size()), stream, WrapClock(now + delta, PtsModulus)});
            packets.push_back(PesPacket(stream, hasVideo && stream == 0, pes.back().Pts));
            break;
        case 2: // the clock goes on unseen
            now = WrapClock(now + delta, PtsModulus);
            break;
        default: // anywhere: another recording, a restarted encoder
            now = WrapClock(int64_t{in.U16()} << 17 | in.U16(), PtsModulus);
            break;
        }
    }

    TClockStretches stretches;
    const auto read = [&](int64_t From, int64_t To, const TClockStretches::TEachPacket& Each) {
        for (int64_t i = std::max<int64_t>(From, 0); i < std::min<int64_t>(To, int64_t(packets.size())); ++i)
            if (!Each(i, packets[size_t(i)].data()))
                return;
    };
    stretches.Scan(read, 0, int64_t(packets.size()), -1);
    const std::vector<TClockStretches::TStretch>& list = stretches.Stretches();
    for (size_t k = 1; k < list.size(); ++k)
        if (list[k].FirstPacket <= list[k - 1].FirstPacket)
            fuzzsupport::Broken("the stretches follow one another in the recording");

    TUnwrappedTimes times;
    times.SetStretches(stretches);
    times.SetOrigin(setup & 2 ? origin : -1);
    if (hasVideo)
        times.SetPictureStream(0);
    for (const TPes& p : pes) {
        int64_t before = 0;
        const bool had = times.LastTime(p.Stream, before);
        const int64_t time = times.Follow(p.Stream, p.Packet, p.Pts).Time;
        if (WrapClock(time, PtsModulus) != stretches.ContinuedPts(p.Packet, p.Pts))
            fuzzsupport::Broken("a stream's time is its continued clock value");
        if (had && (time - before >= PtsModulus / 2 || before - time > PtsModulus / 2))
            fuzzsupport::Broken("a stream's time is unwrapped next to its time before");
    }
    for (int stream = 0; stream < 4; ++stream) {
        int64_t value = 0;
        times.ChangedStretch(stream);
        if (times.Unfollowed(stream, value) && !hasVideo)
            fuzzsupport::Broken("without a video a stream is left unplaced");
    }
    return 0;
}

} // namespace fuzz_demux_clock
