#include "ScanFixture.h"

#include "analysis/StreamStartTimes.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace scans;
using testsupport::MakePacket;

TPidStatistics Record(int Pid, bool Video, bool Audio, bool Text)
{
    TPidStatistics r;
    r.Pid = Pid;
    r.Video = Video;
    r.Audio = Audio;
    r.Text = Text;
    return r;
}

TEST(StreamStartTimes, RealCaptureAgreesWithFfprobe)
{
    TScanFixture f;
    ASSERT_TRUE(f.Open(testsupport::CorpusFile("mpeg2-mp2-576i.ts")));
    f.state->PidStatistics.Add(Record(0x1000, true, false, false));
    f.state->PidStatistics.Add(Record(0x1001, false, true, false));
    TStreamStartTimes times(*f.state, f.reader);
    times.ScanStreamPtsRanges(TRecordingState::StartCheckDepth);

    // ffprobe: video start 19207.870489 s lasting 3.120 s (40 ms frames), audio start 19207.654489 s
    // lasting 2.952 s (24 ms frames); the DTS as the bytes hold them.
    EXPECT_EQ(times.FirstVideoPts(), 1'728'708'344);
    EXPECT_EQ(times.LastVideoPts() + 3'600, 1'728'708'344 + 280'800);
    EXPECT_EQ(f.state->PidStatistics[0].FirstDts, 1'728'715'544);
    EXPECT_EQ(f.state->PidStatistics[0].LastDts, 1'728'974'744);
    EXPECT_EQ(f.state->PidStatistics[1].FirstPts, 1'728'688'904);
    EXPECT_EQ(f.state->PidStatistics[1].LastPts + 2'160, 1'728'688'904 + 265'680);
    EXPECT_EQ(f.state->PidStatistics[1].FirstDts, -1);
    int32_t pid = 0;
    EXPECT_EQ(times.FirstPtsOfPid(pid), 1'728'708'344);
    EXPECT_EQ(pid, 0x1000);
    EXPECT_EQ(times.LatestLastPts(pid), 1'728'985'544);
    EXPECT_EQ(times.LatestFirstDts(), 1'728'715'544);

    times.MeasureStreamOffsets(0x1000, TRecordingState::PtsSearchLimit);
    EXPECT_EQ(f.state->PidStatistics[0].StartPts, 1'728'708'344);
    EXPECT_EQ(f.state->PidStatistics[0].StartPosition, 231);
    // The audio's first PES after the video's first one, at packet 280.
    EXPECT_EQ(f.state->PidStatistics[1].StartPts, 1'728'695'384);
    EXPECT_EQ(f.state->PidStatistics[1].StartPosition, 280);
    EXPECT_EQ(f.state->PidStatistics[1].ReferenceVideoPts, 1'728'708'344);
    EXPECT_TRUE(times.ComputeTimeBaseCorrections(0x1000));
    EXPECT_EQ(f.state->PidStatistics[1].DelayToVideo, 1'728'695'384 - 1'728'708'344);
    EXPECT_EQ(f.state->PidStatistics[1].TimeBaseCorrection, 0);
    EXPECT_EQ(times.DelayText(0x1000), QStringLiteral("$1001: Delay to video stream = -144ms\r\n"));
    EXPECT_TRUE(f.Lines().isEmpty());
}

// Video PES of 0x100 and audio PES of 0x101 at the given PTS, in that order, with null packets between.
std::vector<Bytes> Streams(const std::vector<std::pair<int, int64_t>>& Pes)
{
    std::vector<Bytes> packets;
    int cc = 0;
    for (const auto& [pid, pts] : Pes) {
        packets.push_back(PesPacket(pid, pts, -1, cc++ & 15, pid == 0x100 ? 0xE0 : 0xC0));
        packets.push_back(NullPacket());
    }
    return packets;
}

TEST(StreamStartTimes, DelaysBeyondTenSecondsAreCorrected)
{
    struct TCase {
        int64_t audioPts;
        bool text;
        int dialogValue;       // DialogCorrectPCRTimebaseOptions; -1 missing (ask, unattended: yes)
        int64_t correction;
        QStringList lines;
        bool asked;   // unattended: the question's answer is told to the person
    };
    const TCase cases[] = {
        {1'900'000, false, -1, 0, {}, false},
        {1'900'091, false, -1, -900'091, {QStringLiteral("Patch time base for PID 0101 = -10001 ms")}, true},
        {1'900'091, false, 2, 0, {}, false},
        {1'900'091, false, 1, -900'091, {QStringLiteral("Patch time base for PID 0101 = -10001 ms")}, false},
        {2'800'000, true, 2, -1'800'000, {QStringLiteral("Patch time base for PID 0101 = -20000 ms")}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.audioPts);
        TScanFixture f;
        if (c.dialogValue >= 0)
            f.settings.insert(QStringLiteral("DialogCorrectPCRTimebaseOptions"), c.dialogValue);
        ASSERT_TRUE(f.OpenPackets(Streams({{0x100, 1'000'000}, {0x101, c.audioPts}, {0x100, 1'003'600}})));
        f.state->PidStatistics.Add(Record(0x100, true, false, false));
        f.state->PidStatistics.Add(Record(0x101, false, !c.text, c.text));
        TStreamStartTimes times(*f.state, f.reader);
        times.MeasureStreamOffsets(0x100, TRecordingState::PtsSearchLimit);
        times.ComputeTimeBaseCorrections(0x100);
        EXPECT_EQ(f.state->PidStatistics[1].DelayToVideo, c.audioPts - 1'000'000);
        EXPECT_EQ(f.state->PidStatistics[1].TimeBaseCorrection, c.correction);
        EXPECT_EQ(f.state->PidStatistics[0].TimeBaseCorrection, 0);
        EXPECT_EQ(f.Lines(), c.lines);
        EXPECT_EQ(f.host.Notices(),
                  c.asked ? QStringList{QStringLiteral("Unattended run: CorrectPcrTimebase \"PID 0101: PTS time base out "
                                                       "of range! Do you want the value to be corrected?\" -> Yes")}
                          : QStringList{});
    }
}

TEST(StreamStartTimes, DelayFoundInTheMiddleWhenTheStartHasNone)
{
    TScanFixture f;
    std::vector<std::pair<int, int64_t>> pes;
    for (int i = 0; i < 100; ++i)
        pes.push_back({0x100, 1'000'000 + i * 3'600});
    // The audio shows its first PTS only in the second half, 0.5 s after the video there.
    pes.push_back({0x101, 1'000'000 + 100 * 3'600 + 45'000});
    pes.push_back({0x100, 1'000'000 + 101 * 3'600});
    ASSERT_TRUE(f.OpenPackets(Streams(pes)));
    f.state->PidStatistics.Add(Record(0x100, true, false, false));
    f.state->PidStatistics.Add(Record(0x101, false, true, false));
    f.state->PidStatistics.Add(Record(0x102, false, true, false));
    TStreamStartTimes times(*f.state, f.reader);
    times.MeasureStreamOffsets(0x100, 50);
    EXPECT_EQ(f.state->PidStatistics[1].StartPts, -1);
    EXPECT_EQ(f.state->PidStatistics[1].StartPosition, 0);
    times.ComputeTimeBaseCorrections(0x100);
    // Measured from the middle (packet 102, the video's PES 51) to the audio's PTS.
    EXPECT_EQ(f.state->PidStatistics[1].DelayToVideo, (100 * 3'600 + 45'000) - 51 * 3'600);
    EXPECT_EQ(f.Lines(),
              (QStringList{QStringLiteral("Warning: No first PTS found for PID 0101 found delay to video at another place"),
                           QStringLiteral("Warning: No first PTS found for PID 0102")}));
    EXPECT_EQ(f.state->PidStatistics[2].DelayToVideo, 0);
}

TEST(StreamStartTimes, FirstPtsOfReorderedFramesAndAWrap)
{
    {
        TScanFixture f;
        ASSERT_TRUE(f.OpenPackets(Streams({{0x100, 300}, {0x100, 100}, {0x100, 200}, {0x100, 600}})));
        f.state->PidStatistics.Add(Record(0x100, true, false, false));
        TStreamStartTimes times(*f.state, f.reader);
        times.ScanStreamPtsRanges(TRecordingState::StartCheckDepth);
        EXPECT_EQ(times.FirstVideoPts(), 100);
        EXPECT_EQ(times.LastVideoPts(), 600);
    }
    {
        TScanFixture f;
        ASSERT_TRUE(f.OpenPackets(
            Streams({{0x100, 8'589'930'000}, {0x100, 8'589'926'400}, {0x100, 1'000}, {0x100, 500}, {0x100, 4'600}})));
        f.state->PidStatistics.Add(Record(0x100, true, false, false));
        TStreamStartTimes times(*f.state, f.reader);
        times.ScanStreamPtsRanges(TRecordingState::StartCheckDepth);
        // The first pass ends at the wrap; the last PTS is the one behind it.
        EXPECT_EQ(times.FirstVideoPts(), 8'589'926'400);
        EXPECT_EQ(times.LastVideoPts(), 4'600);
    }
}

TEST(StreamStartTimes, VideoPcrOffsetFromAPacketWithBoth)
{
    TScanFixture f;
    Bytes both = MakePacket({.pid = 0x100, .payloadStart = true, .afc = 3, .afLength = 7, .afFlags = 0x10,
                             .payload = testsupport::PesHeaderWithTimestamps(1'090'000)});
    const Bytes pcr = PcrPacket(0x100, 1'000'000LL * 300);
    std::copy(pcr.begin() + 6, pcr.begin() + 12, both.begin() + 6);
    std::vector<Bytes> packets{PesPacket(0x100, 999'000), PcrPacket(0x200, 5'000), both, NullPacket()};
    ASSERT_TRUE(f.OpenPackets(packets));
    TStreamStartTimes times(*f.state, f.reader);
    f.state->FirstPcrPacketIndex = 7;
    EXPECT_EQ(times.MeasureVideoPcrOffset(0x100, 0, TRecordingState::StartCheckDepth), 1'000'000 - 1'090'000);
    EXPECT_EQ(f.state->FirstPcrPacketIndex, -1);
    EXPECT_EQ(times.MeasureVideoPcrOffset(0x300, 0, TRecordingState::StartCheckDepth), -1);
}

TEST(StreamStartTimes, NoDelaysWithoutVideoTime)
{
    for (bool radio : {true, false}) {
        SCOPED_TRACE(radio);
        TScanFixture f;
        ASSERT_TRUE(f.OpenPackets(Streams({{0x101, 50'000'000}})));
        f.state->RadioMode = radio;
        f.state->PidStatistics.Add(Record(0x100, !radio, false, false));
        f.state->PidStatistics.Add(Record(0x101, false, true, false));
        TStreamStartTimes times(*f.state, f.reader);
        times.MeasureStreamOffsets(radio ? 0 : 0x100, TRecordingState::PtsSearchLimit);
        EXPECT_EQ(f.state->PidStatistics[1].StartPts, 50'000'000);
        EXPECT_TRUE(times.ComputeTimeBaseCorrections(radio ? 0 : 0x100));
        // Without a video start PTS the audio's PTS is no delay: nothing gets corrected.
        EXPECT_EQ(f.state->PidStatistics[1].DelayToVideo, 0);
        EXPECT_EQ(f.state->PidStatistics[1].TimeBaseCorrection, 0);
        EXPECT_TRUE(f.Lines().isEmpty());
    }
}

TEST(StreamStartTimes, FirstPtsOfPidWithinItsLimit)
{
    TScanFixture f;
    ASSERT_TRUE(f.OpenPackets(Streams({{0x100, 1'000}, {0x101, 2'000}, {0x101, 3'000}})));
    TStreamStartTimes times(*f.state, f.reader);
    EXPECT_EQ(times.FindFirstPtsOfPid(0x101, 10), 2'000);
    EXPECT_EQ(times.FindFirstPtsOfPid(0x101, 2), -1);
    EXPECT_EQ(times.FindFirstPtsOfPid(0x555, 10), -1);
}

} // namespace
