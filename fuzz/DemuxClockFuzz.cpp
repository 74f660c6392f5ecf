// The demultiplexer's clock following: the PTS of up to four streams and the programme's PCR in any order,
// with the steps, jumps back and wraps of joined, damaged and restarted recordings. Without a video stream
// every stream keeps its own pace, so none may be left unplaced.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "media/DemuxClock.h"
#include "toolkit/TimeHelpers.h"

#include <array>

namespace fuzz_demux_clock {

int Run(const uint8_t* Data, size_t Size)
{
    fuzzsupport::TInputFields in(Data, Size);
    const uint8_t setup = in.Byte();
    const bool hasVideo = setup & 1;
    static constexpr std::array<int64_t, 4> frameTicks{3'600, 3'003, 1'800, 0};
    // Every value is near a running time, so that the input reaches steps, jumps and wraps alike.
    int64_t now = int64_t{in.U16()} << 17 | in.U16();
    now = WrapClock(now, PtsModulus);
    TDemuxClock clock;
    clock.SetOrigin(setup & 2 ? now : -1);
    if (hasVideo)
        clock.SetVideoStream(0, frameTicks[(setup >> 2) & 3]);
    static constexpr std::array<int64_t, 4> scales{1, 360, 3'600, 90'000};
    while (in.Left() > 0) {
        const uint8_t op = in.Byte();
        const int stream = (op >> 2) & 3;
        const int64_t delta = int64_t{static_cast<int16_t>(in.U16())} * scales[(op >> 4) & 3];
        switch (op & 3) {
        case 0: // a PCR, with the clock gone on
            now = WrapClock(now + delta, PtsModulus);
            clock.AddPcr(now * 300 + (op >> 6));
            break;
        case 1: // a PES of a stream, near the clock
            clock.Follow(stream, WrapClock(now + delta, PtsModulus));
            break;
        case 2: // the clock goes on unseen
            now = WrapClock(now + delta, PtsModulus);
            break;
        default: // anywhere: another recording, a restarted encoder
            now = WrapClock(int64_t{in.U16()} << 17 | in.U16(), PtsModulus);
            break;
        }
    }
    for (int stream = 0; stream < 4; ++stream) {
        int64_t value = 0;
        clock.LastTime(stream, value);
        clock.WasReset(stream);
        if (clock.Unfollowed(stream, value) && !hasVideo)
            fuzzsupport::Broken("without a video a stream is left unplaced");
    }
    return 0;
}

} // namespace fuzz_demux_clock
