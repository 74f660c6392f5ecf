#include "media/DemuxerLeadIn.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testsupport::Bytes;

constexpr int VideoPid = 0x100;
constexpr int AudioPid = 0x101;
constexpr int64_t Frame90k = 90 * 24;  // an MPEG audio frame

Bytes PesStart(int Pid, int64_t Pts, uint8_t StreamId)
{
    testsupport::PacketSpec spec;
    spec.pid = Pid;
    spec.payloadStart = true;
    spec.payload = testsupport::PesHeaderWithTimestamps(Pts, -1, StreamId);
    return testsupport::MakePacket(spec);
}

Bytes Continuation(int Pid)
{
    testsupport::PacketSpec spec;
    spec.pid = Pid;
    spec.fill = 0x55;
    return testsupport::MakePacket(spec);
}

Bytes PcrPacket(int Pid, int64_t Pcr)
{
    testsupport::PacketSpec spec;
    spec.pid = Pid;
    spec.afc = 3;
    spec.afLength = 7;
    spec.afFlags = 0x10;
    spec.payloadStart = true;
    spec.payload = testsupport::PesHeaderWithTimestamps(Pcr / 300 + 45'000, -1, 0xE0);
    Bytes packet = testsupport::MakePacket(spec);
    testsupport::SetPacketPcr(packet, Pcr);
    return packet;
}

// PAT and PMT, then AudioFrames frames of sound (a PES start and a continuation each) before the first
// PCR on the video PID, then more of both.
Bytes Recording(int AudioFrames)
{
    Bytes stream;
    const auto add = [&](const Bytes& Packet) { stream.insert(stream.end(), Packet.begin(), Packet.end()); };
    testsupport::PacketSpec psi;
    psi.pid = 0;
    psi.payloadStart = true;
    psi.payload = {0x00, 0x00, 0xB0, 0x0D};
    add(testsupport::MakePacket(psi));
    psi.pid = 0x1000;
    psi.payload = {0x00, 0x02, 0xB0, 0x17};
    add(testsupport::MakePacket(psi));
    const int64_t start = 126'000;
    for (int i = 0; i < AudioFrames; ++i) {
        add(PesStart(AudioPid, start + i * Frame90k, 0xC0));
        add(Continuation(AudioPid));
    }
    add(PcrPacket(VideoPid, start * 300));
    add(Continuation(VideoPid));
    add(PesStart(AudioPid, start + AudioFrames * Frame90k, 0xC0));
    add(Continuation(VideoPid));
    return stream;
}

std::vector<int64_t> PacketsOf(const Bytes& Stream, int Pid)
{
    std::vector<int64_t> packets;
    for (size_t i = 0; i + 188 <= Stream.size(); i += 188)
        if ((((Stream[i + 1] & 0x1F) << 8) | Stream[i + 2]) == Pid)
            packets.push_back(int64_t(i / 188));
    return packets;
}

// The sound that runs ahead of the clock long enough for the demultiplexer to give the clock up is hidden
// before the first PCR, and only there; a short lead is left alone.
TEST(DemuxerLeadInTest, HidesOnlyAStreamThatRunsAheadOfTheClockTooLong)
{
    struct Case {
        int AudioFrames;
        bool Hidden;
    } cases[] = {{25, true} /* 0.58 s from the first PES to the last */, {18, true} /* 0.41 s */, {16, false} /* 0.36 s */};
    for (const Case& c : cases) {
        const Bytes stream = Recording(c.AudioFrames);
        TDemuxerLeadIn leadIn;
        // Read as the demultiplexer reads: in pieces that do not keep to the packets.
        for (size_t at = 0; at < stream.size(); at += 1000)
            leadIn.Learn(int64_t(at), stream.data() + at, std::min<size_t>(1000, stream.size() - at));
        ASSERT_TRUE(leadIn.Decided());
        std::vector<int64_t> expected = PacketsOf(stream, AudioPid);
        expected.pop_back();  // the sound after the PCR stays
        if (!c.Hidden)
            expected.clear();
        EXPECT_EQ(leadIn.HiddenPackets(), expected) << c.AudioFrames << " frames";

        Bytes served = stream;
        leadIn.Hide(300, served.data() + 300, served.size() - 300);  // a piece from inside the first packet on
        for (size_t i = 0; i + 188 <= served.size(); i += 188) {
            const bool hidden = std::binary_search(expected.begin(), expected.end(), int64_t(i / 188));
            const int pid = ((served[i + 1] & 0x1F) << 8) | served[i + 2];
            if (hidden) {
                EXPECT_EQ(pid, 0x1FFF) << "packet " << i / 188;
            } else if (i >= 300) {
                EXPECT_TRUE(std::equal(served.begin() + i, served.begin() + i + 188, stream.begin() + i)) << "packet " << i / 188;
            }
        }
        EXPECT_EQ(served.size(), stream.size());
    }
}

TEST(DemuxerLeadInTest, LeavesAStreamItCannotReadAlone)
{
    // No packet stream (192-byte units), or no PCR in what it may learn.
    Bytes units(192 * 50, 0);
    for (size_t i = 0; i < units.size(); i += 192)
        units[i + 4] = 0x47;
    TDemuxerLeadIn leadIn;
    leadIn.Learn(0, units.data(), units.size());
    EXPECT_TRUE(leadIn.Decided());
    EXPECT_TRUE(leadIn.HiddenPackets().empty());

    TDemuxerLeadIn noClock;
    const Bytes sound = PesStart(AudioPid, 0, 0xC0);
    for (int64_t at = 0; at < TDemuxerLeadIn::MaxLearnBytes; at += 188)
        noClock.Learn(at, sound.data(), sound.size());
    EXPECT_TRUE(noClock.Decided());
    EXPECT_TRUE(noClock.HiddenPackets().empty());

    // A piece that does not continue what was learned teaches nothing.
    TDemuxerLeadIn gap;
    const Bytes stream = Recording(25);
    gap.Learn(188 * 3, stream.data() + 188 * 3, stream.size() - 188 * 3);
    EXPECT_FALSE(gap.Decided());
}

} // namespace
