#include "toolkit/ClockJumps.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using testsupport::Bytes;

TClockJumps::TReadAt ReaderOf(const Bytes& Data)
{
    return [&Data](int64_t Offset, uint8_t* To, int64_t Size) -> int64_t {
        if (Offset < 0 || Offset >= int64_t(Data.size()))
            return 0;
        const int64_t n = std::min<int64_t>(Size, int64_t(Data.size()) - Offset);
        std::memcpy(To, Data.data() + Offset, size_t(n));
        return n;
    };
}

int64_t Read33(const uint8_t* B)
{
    return (int64_t((B[0] >> 1) & 7) << 30) | (int64_t(B[1]) << 22) | (int64_t(B[2] >> 1) << 15) | (int64_t(B[3]) << 7) | (B[4] >> 1);
}

struct TClocks {
    std::vector<int64_t> Pcrs;        // 90 kHz, in stream order
    std::vector<int64_t> VideoPts;    // sorted
    std::vector<int64_t> AudioPts;    // in stream order
};

// The clock fields of a 188-byte packet stream, as a demuxer reads them.
TClocks ClocksOf(const Bytes& Data)
{
    TClocks c;
    for (size_t i = 0; i + 188 <= Data.size(); i += 188) {
        const uint8_t* p = &Data[i];
        if ((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10))
            c.Pcrs.push_back((int64_t(p[6]) << 25) | (int64_t(p[7]) << 17) | (int64_t(p[8]) << 9) | (int64_t(p[9]) << 1) | (p[10] >> 7));
        if (!(p[1] & 0x40) || !(p[3] & 0x10))
            continue;
        const int at = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        if (at + 14 > 188 || p[at] || p[at + 1] || p[at + 2] != 1 || !(p[at + 7] & 0x80))
            continue;
        const int id = p[at + 3];
        if (id >= 0xE0 && id <= 0xEF)
            c.VideoPts.push_back(Read33(p + at + 9));
        else if (id >= 0xC0 && id <= 0xDF)
            c.AudioPts.push_back(Read33(p + at + 9));
    }
    std::sort(c.VideoPts.begin(), c.VideoPts.end());
    return c;
}

// Two captures joined with their clocks far apart (the second's 1,000 s ahead) or alike (the clock steps
// back 3 s at the joint): served through the jumps, the clock never steps back nor forward by more than its
// interval, the second capture's pictures and sound follow the first's without a step back, and its sound
// keeps its place against its pictures.
TEST(ClockJumpsTest, JoinedCapturesGetOneClockOnWhichThePicturesFollowEachOther)
{
    for (const double offset : {1000.0, 0.0}) {
        SCOPED_TRACE(offset);
        testsupport::TempDir dir;
        ASSERT_TRUE(testsupport::MakeJoinedCaptures(dir / "joined.ts", offset));
        Bytes data = testsupport::ReadFileBytes(dir / "joined.ts");
        const TClocks before = ClocksOf(data);
        ASSERT_EQ(before.VideoPts.size(), 150u);

        TClockJumps jumps;
        ASSERT_TRUE(jumps.Scan(ReaderOf(data), int64_t(data.size())));
        ASSERT_TRUE(jumps.HasJumps());
        ASSERT_EQ(jumps.Stretches().Stretches().size(), 2u);
        // In pieces, as a demuxer reads them.
        for (size_t at = 0; at < data.size();) {
            const size_t n = std::min<size_t>(188 * 61, data.size() - at);
            jumps.Edit(int64_t(at), data.data() + at, n);
            at += n;
        }
        const TClocks after = ClocksOf(data);
        for (size_t i = 1; i < after.Pcrs.size(); ++i) {
            ASSERT_GE(after.Pcrs[i], after.Pcrs[i - 1]) << i;
            ASSERT_LE(after.Pcrs[i] - after.Pcrs[i - 1], 90'000) << i;
        }
        ASSERT_EQ(after.VideoPts.size(), 150u);
        // One frame after the other, but at the joint, where the pictures wait at most a sound frame (1,152
        // samples at 44.1 kHz) for the sound of the first capture to end before that of the second begins; the
        // first capture's last PES of sound holds fewer frames than those before it.
        int joints = 0;
        for (size_t i = 1; i < after.VideoPts.size(); ++i) {
            const int64_t step = after.VideoPts[i] - after.VideoPts[i - 1];
            ASSERT_GE(step, 3600) << i;
            ASSERT_LE(step, 3600 + 2'351) << i;
            joints += step != 3600;
        }
        EXPECT_LE(joints, 1);
        for (size_t i = 1; i < after.AudioPts.size(); ++i)
            ASSERT_GT(after.AudioPts[i], after.AudioPts[i - 1]) << i;
        // The second capture's sound moved with its pictures.
        const int64_t shift = jumps.Stretches().Stretches()[1].Shift;
        ASSERT_EQ(after.AudioPts.size(), before.AudioPts.size());
        int moved = 0;
        for (size_t i = 0; i < after.AudioPts.size(); ++i) {
            const int64_t d = ((after.AudioPts[i] - before.AudioPts[i]) % (int64_t(1) << 33) + (int64_t(1) << 33)) % (int64_t(1) << 33);
            EXPECT_TRUE(d == 0 || d == shift) << i;
            moved += d == shift;
        }
        EXPECT_GT(moved, 0);
    }
}

// A recording too big to be read whole at the opening: its clock is sampled, and only around the joint of
// two long captures 1,000 s apart is it read whole.
TEST(ClockJumpsTest, InABigRecordingTheJumpIsFoundFromSamplesOfTheClock)
{
    testsupport::TempDir dir;
    const std::filesystem::path first = dir / "first.ts", second = dir / "second.ts";
    ASSERT_TRUE(testsupport::MakeLoopedRecording(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), 10, first));
    ASSERT_TRUE(testsupport::RunFfmpeg({"-v", "fatal", "-i", first.string(), "-map", "0", "-c", "copy", "-output_ts_offset", "1000", "-f",
                                        "mpegts", second.string()}));
    Bytes data = testsupport::ReadFileBytes(first);
    const size_t joint = data.size();
    const Bytes tail = testsupport::ReadFileBytes(second);
    data.insert(data.end(), tail.begin(), tail.end());
    ASSERT_GT(int64_t(data.size()), TClockJumps::WholeScanBytes);

    int64_t bytesRead = 0;
    const TClockJumps::TReadAt read = ReaderOf(data);
    TClockJumps jumps;
    ASSERT_TRUE(jumps.Scan([&](int64_t Offset, uint8_t* To, int64_t Size) {
        const int64_t n = read(Offset, To, Size);
        bytesRead += n;
        return n;
    }, int64_t(data.size())));
    ASSERT_EQ(jumps.Stretches().Stretches().size(), 2u);
    // The new clock begins in the second capture's first packets.
    const int64_t begin = jumps.PacketOffset(jumps.Stretches().Stretches()[1].FirstPacket);
    EXPECT_GE(begin, int64_t(joint));
    EXPECT_LT(begin, int64_t(joint) + 188 * 1000);
    EXPECT_LT(bytesRead, int64_t(data.size()) / 3);
}

TEST(ClockJumpsTest, ARecordingWithoutAJumpIsLeftAsItIs)
{
    const Bytes data = testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts"));
    TClockJumps jumps;
    ASSERT_TRUE(jumps.Scan(ReaderOf(data), int64_t(data.size())));
    EXPECT_FALSE(jumps.HasJumps());
    Bytes edited = data;
    jumps.Edit(0, edited.data(), edited.size());
    EXPECT_TRUE(edited == data);
}

TEST(ClockJumpsTest, AStreamWithoutPacketsOrClockIsNoneToJoin)
{
    const Bytes text(188 * 20, 'x');
    Bytes noClock;
    for (int i = 0; i < 20; ++i) {
        testsupport::PacketSpec spec;
        spec.pid = 0x100;
        const Bytes p = testsupport::MakePacket(spec);
        noClock.insert(noClock.end(), p.begin(), p.end());
    }
    for (const Bytes* data : std::vector<const Bytes*>{&text, &noClock}) {
        TClockJumps jumps;
        EXPECT_FALSE(jumps.Scan(ReaderOf(*data), int64_t(data->size())));
        EXPECT_FALSE(jumps.HasJumps());
    }
}

} // namespace
