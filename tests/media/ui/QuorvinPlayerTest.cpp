#include "media/ui/QuorvinPlayer.h"

#include "media/FrameSample.h"
#include "media/MediaFramework.h"
#include "media/YuvToRgb.h"
#include "shell/ui/UiTestApp.h"
#include "support/FfmpegFrames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

QString Corpus(const char* Name)
{
    return QString::fromStdString(testsupport::CorpusFile(Name).string());
}

// How long a test waits for the player to settle. An accurate seek or a step into a long group of pictures
// decodes it from its key picture on, hundreds of 1080p pictures, which take many seconds on a loaded machine.
constexpr int SettleMs = 60'000;

class QuorvinPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitMediaFramework());
        player.resize(640, 360);
    }
    // The graph the window configures: the demuxer and the video decoder by name.
    void Open(const char* Capture)
    {
        ASSERT_NO_FATAL_FAILURE(OpenFile(Corpus(Capture), QByteArray(Capture).startsWith("mpeg2") ? "avdec_mpeg2video" : "avdec_h264"));
    }
    void OpenFile(const QString& File, const char* VideoDecoder)
    {
        TQuorvinPlayerGraphSettings graph;
        graph.Demuxer = QStringLiteral("tsdemux");
        graph.VideoFilter = QString::fromLatin1(VideoDecoder);
        player.SetGraphSettings(graph);
        player.SetFileName(File);
        player.Play();
        ASSERT_TRUE(player.IsOpen()) << File.toStdString();
    }
    // Positions the paused player and waits until the poll has reported the new position.
    void SeekAndSettle(uint32_t Ms, uint32_t Expected)
    {
        player.SeekToMs(Ms);
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && player.MovieTime() == Expected; }, SettleMs))
            << "at " << player.MovieTime() << " instead of " << Expected;
    }

    // Keeps the last frame the player hands out, for LastSample.
    void KeepLastSample()
    {
        player.OnNewFrameEvent = [this](TQuorvinPlayerCore&, PFrameSample Sample) {
            std::lock_guard guard(sampleLock_);
            lastSample_ = QByteArray(reinterpret_cast<const char*>(Sample->Buffer), Sample->BufferSize);
        };
    }
    QByteArray LastSample()
    {
        std::lock_guard guard(sampleLock_);
        return lastSample_;
    }

    TQuorvinPlayer player;

private:
    std::mutex sampleLock_;
    QByteArray lastSample_;
};

// ffmpeg's frame on screen at Seconds of the player's time line (the last one presented by then), as packed 4:2:2.
QByteArray FfmpegFrameShownAt(const QString& File, double Seconds, double FrameSeconds, const testsupport::TempDir& Dir)
{
    const std::string out = (Dir / "frame.yuv").string();
    const std::string select = testsupport::ShownAtFilter(File.toStdString(), Seconds, FrameSeconds);
    if (!testsupport::RunFfmpeg({"-copyts", "-i", File.toStdString(), "-vf", select, "-fps_mode", "passthrough", "-frames:v", "1",
                                 "-pix_fmt", "yuyv422", "-f", "rawvideo", out}))
        return QByteArray();
    QFile f(QString::fromStdString(out));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ffmpeg's picture Number of File, counted in the order they are shown (packed 4:2:2). Its time line goes on
// across a jump of the clock as the player's does, so the picture at t s is number t x frame rate.
QByteArray FfmpegPicture(const QString& File, int Number, const testsupport::TempDir& Dir)
{
    const std::string out = (Dir / "picture.yuv").string();
    if (!testsupport::RunFfmpeg({"-i", File.toStdString(), "-vf", "select='eq(n," + std::to_string(Number) + ")'", "-fps_mode",
                                 "passthrough", "-frames:v", "1", "-pix_fmt", "yuyv422", "-f", "rawvideo", out}))
        return QByteArray();
    QFile f(QString::fromStdString(out));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A decoded frame against ffmpeg's: luma as decoded; chroma within 2 but where the two upsample 4:2:0
// differently at colour edges.
void ExpectSameFrame(const QByteArray& Sample, const QByteArray& Expected, qsizetype Size)
{
    ASSERT_EQ(Expected.size(), Size);
    ASSERT_EQ(Sample.size(), Expected.size());
    int lumaWorst = 0, chromaOff = 0;
    for (qsizetype i = 0; i < Sample.size(); ++i) {
        const int d = std::abs(int(uint8_t(Sample[i])) - int(uint8_t(Expected[i])));
        if (i % 2 == 0)
            lumaWorst = std::max(lumaWorst, d);
        else if (d > 2)
            ++chromaOff;
    }
    EXPECT_LE(lumaWorst, 2);
    EXPECT_LT(chromaOff, Sample.size() / 2 / 50);
}

// The luma of a decoded frame against ffmpeg's, for interlaced pictures, whose 4:2:0 chroma the two
// upsample differently all over.
void ExpectSameLuma(const QByteArray& Sample, const QByteArray& Expected)
{
    ASSERT_FALSE(Expected.isEmpty());
    ASSERT_EQ(Sample.size(), Expected.size());
    int worst = 0;
    for (qsizetype i = 0; i < Sample.size(); i += 2)
        worst = std::max(worst, std::abs(int(uint8_t(Sample[i])) - int(uint8_t(Expected[i]))));
    EXPECT_LE(worst, 2);
}

TEST_F(QuorvinPlayerTest, OpensMpeg2AndGrabsTheFrameASeekLandsOn)
{
    player.SetActivateBitmapSampling(true);
    std::mutex lock;
    QByteArray lastSample;
    int sampleWidth = 0;
    player.OnNewFrameEvent = [&](TQuorvinPlayerCore&, PFrameSample Sample) {
        std::lock_guard guard(lock);
        lastSample = QByteArray(reinterpret_cast<const char*>(Sample->Buffer), Sample->BufferSize);
        sampleWidth = Sample->Width;
    };
    ASSERT_NO_FATAL_FAILURE(Open("mpeg2-mp2-576i.ts"));
    EXPECT_EQ(player.MovieResolution_X(), 720);
    EXPECT_EQ(player.MovieResolution_Y(), 576);
    EXPECT_DOUBLE_EQ(player.MovieFramePerSecond(), 25.0);
    EXPECT_EQ(player.FrameDuration(), 40);
    EXPECT_GT(player.MovieDuration(), 2500u);
    EXPECT_TRUE(player.ActivateBitmapSampling());

    ASSERT_NO_FATAL_FAILURE(SeekAndSettle(1020, 1040));  // 1,020 ms is nearer to 1,040 than to 1,000
    QImage grabbed;
    ASSERT_TRUE(player.GrabFrame(grabbed));
    ASSERT_EQ(grabbed.size(), QSize(720, 576));
    QByteArray sample;
    {
        std::lock_guard guard(lock);
        sample = lastSample;
        EXPECT_EQ(sampleWidth, 720);
    }
    QImage converted;
    ASSERT_TRUE(YuvToRgb24(720, 576, sample, converted));
    EXPECT_EQ(grabbed, converted);

    testsupport::TempDir dir;
    ExpectSameFrame(sample, FfmpegFrameShownAt(Corpus("mpeg2-mp2-576i.ts"), 1.040, 0.040, dir), 720 * 576 * 2);
}

// A recording of the length people record, remuxed by ffmpeg as the recordings of a cutting program are: its
// sound runs 0.6 s ahead of the first clock reference. Played through the program's own source, it has its
// duration, and seeks and steps far into it show the frames ffmpeg shows there.
TEST_F(QuorvinPlayerTest, ALongRemuxedRecordingHasItsDurationAndShowsTheFramesASeekAndAStepReach)
{
    testsupport::TempDir dir;
    const std::filesystem::path file = dir / "long.ts";
    ASSERT_TRUE(testsupport::MakeLoopedRecording(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), 9, file));
    player.SetActivateBitmapSampling(true);
    player.SetUseTevaroFileSource(true);
    KeepLastSample();
    const QString name = QString::fromStdString(file.string());
    ASSERT_NO_FATAL_FAILURE(OpenFile(name, "avdec_mpeg2video"));
    EXPECT_GT(player.MovieDuration(), 26'000u);
    EXPECT_LT(player.MovieDuration(), 29'000u);

    ASSERT_NO_FATAL_FAILURE(SeekAndSettle(20'000, 20'000));
    ExpectSameFrame(LastSample(), FfmpegFrameShownAt(name, 20.0, 0.040, dir), 720 * 576 * 2);
    player.NextFrame();
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && player.MovieTime() == 20'040; }, SettleMs))
        << player.MovieTime();
    ExpectSameFrame(LastSample(), FfmpegFrameShownAt(name, 20.040, 0.040, dir), 720 * 576 * 2);
    player.SeekRelative(-12'000);
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && player.MovieTime() == 8'040; }, SettleMs))
        << player.MovieTime();
    ExpectSameFrame(LastSample(), FfmpegFrameShownAt(name, 8.040, 0.040, dir), 720 * 576 * 2);
}

// The clock of these recordings leads their pictures by a number of frames and a part of one (ffmpeg's mux
// delay, plus the two frames its B pictures hold back); the player's time line begins at the first picture,
// not at the clock, as the cut editor's and the error areas' do. Whatever the seek, every frame handed over
// has its own time and the number of its place in the recording: a frame of time t is ffprobe's frame i
// with t = its time - ffprobe's first, and number i.
TEST_F(QuorvinPlayerTest, FramesAfterASeekHaveTheirOwnTimesAndConsecutiveNumbers)
{
    for (const char* muxDelay : {"0.7", "0.81"}) {
        SCOPED_TRACE(muxDelay);
        testsupport::TempDir dir;
        const std::string file = (dir / "lead.ts").string();
        ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "8", "-c:v", "libx264", "-g", "12",
                                            "-bf", "2", "-pix_fmt", "yuv420p", "-muxdelay", muxDelay, "-f", "mpegts", file}));
        const std::vector<testsupport::TProbedFrame> probed = testsupport::FfprobeFrames(file);
        ASSERT_EQ(probed.size(), 200u);
        std::vector<double> probe;
        for (const testsupport::TProbedFrame& f : probed)
            probe.push_back(f.Time);
        const double lead = probe[0] - testsupport::FirstPcrSeconds(file);
        ASSERT_GT(std::abs(lead * 25 - std::round(lead * 25)), 0.2) << lead;  // not a whole number of frames
        // The frame of the recording at a time of the time line, and the one shown at a position.
        const auto frameAt = [&](double Seconds) {
            for (size_t i = 0; i < probe.size(); ++i)
                if (std::abs(probe[i] - probe[0] - Seconds) < 0.001)
                    return int(i);
            return -1;
        };
        const auto frameShownAt = [&](double Seconds) {
            int shown = 0;
            for (size_t i = 0; i < probe.size(); ++i)
                if (probe[i] - probe[0] <= Seconds + 1e-6)
                    shown = int(i);
            return shown;
        };

        struct TFrame {
            double Time;
            int Number;
        };
        std::mutex lock;
        std::vector<TFrame> frames;
        const auto framesSoFar = [&] {
            std::lock_guard guard(lock);
            return frames;
        };
        player.SetActivateBitmapSampling(true);
        player.SetActivateFrameTypeDetect(true);
        player.OnNewFrameEvent = [&](TQuorvinPlayerCore&, PFrameSample Sample) {
            std::lock_guard guard(lock);
            frames.push_back({Sample->SampleTime, Sample->FrameNumber});
        };
        ASSERT_NO_FATAL_FAILURE(OpenFile(QString::fromStdString(file), "avdec_h264"));
        ASSERT_TRUE(uitest::WaitUntil([&] { return !framesSoFar().empty(); }, SettleMs));
        EXPECT_NEAR(framesSoFar().front().Time, 0, 0.001);
        // The number of the recording's first frame (0: the frame rate is not known yet when it comes).
        std::optional<int> firstNumber;

        // After the step, the frame shown at Landing and the frames played on from it.
        const auto checkFramesAfter = [&](const std::function<void()>& Step, const std::function<int()>& Landing) {
            const size_t from = framesSoFar().size();
            Step();
            int landing = -1;
            size_t at = 0;
            ASSERT_TRUE(uitest::WaitUntil(
                [&] {
                    landing = Landing();
                    const std::vector<TFrame> all = framesSoFar();
                    for (at = from; at < all.size(); ++at)
                        if (player.IsFrameReady() && frameAt(all[at].Time) == landing)
                            // The position tells the same place.
                            return std::abs(player.MovieTime() - all[at].Time * 1000) < player.FrameDuration();
                    return false;
                },
                SettleMs))
                << "expected frame " << landing << " at " << probe[size_t(std::max(0, landing))] - probe[0] << " s, last "
                << framesSoFar().back().Time << " s, position " << player.MovieTime() << " ms";
            player.Play();
            ASSERT_TRUE(uitest::WaitUntil([&] { return framesSoFar().size() >= at + 10; }, SettleMs));
            player.Pause();
            const std::vector<TFrame> all = framesSoFar();
            int previous = landing - 1;
            for (size_t k = at; k < all.size(); ++k) {
                const int index = frameAt(all[k].Time);
                ASSERT_GE(index, 0) << "no frame at " << all[k].Time;
                // The frame shown after a seek is handed over once more when playing starts.
                if (index == previous && k > at && all[k - 1].Time == all[k].Time)
                    continue;
                EXPECT_EQ(index, previous + 1) << all[k].Time;
                if (!firstNumber) {
                    firstNumber = all[k].Number - index;
                    EXPECT_EQ(*firstNumber, 0);
                }
                EXPECT_EQ(all[k].Number, *firstNumber + index) << all[k].Time;
                previous = index;
            }
        };
        for (const uint32_t ms : {2000u, 4520u, 0u, 3000u}) {
            SCOPED_TRACE(ms);
            ASSERT_NO_FATAL_FAILURE(checkFramesAfter([&] { player.SeekToMs(ms); }, [&] { return frameShownAt(ms / 1000.0); }));
        }
        // The I-picture steps: to the next one (by playing up to it, or by a seek where it is known), then
        // back to the one before by a seek. Both show an I picture.
        int landing = -1;
        ASSERT_NO_FATAL_FAILURE(checkFramesAfter([&] { player.NextIFrame(); },
                                                 [&] {
                                                     landing = player.IFrameSearchRunning() ? -2 : frameShownAt(player.MovieTime() / 1000.0);
                                                     return landing;
                                                 }));
        EXPECT_EQ(probed[size_t(landing)].Type, 'I') << landing;
        int64_t previousIFrame = -1;
        for (const int64_t t : player.IFrameTimes())
            if (t > 0 && t < int64_t(player.MovieTime()))
                previousIFrame = t;
        ASSERT_GE(previousIFrame, 0);
        ASSERT_NO_FATAL_FAILURE(checkFramesAfter([&] { player.PreviousIFrame(); }, [&] { return frameShownAt(previousIFrame / 1000.0); }));
        EXPECT_EQ(probed[size_t(frameShownAt(previousIFrame / 1000.0))].Type, 'I') << previousIFrame;
        player.OnNewFrameEvent = nullptr;
        player.Close();
    }
}

// The long recordings of scripts/bench-preview.sh (looped MPEG-2 captures of 300 MB and 4 GB, named in
// TEVARO_PREVIEW_RECORDING; skipped without one): a seek near the end and a step there show ffmpeg's frames.
TEST_F(QuorvinPlayerTest, ABenchRecordingShowsTheFramesOfItsEnd)
{
    const char* named = std::getenv("TEVARO_PREVIEW_RECORDING");
    if (!named || !*named)
        GTEST_SKIP() << "no TEVARO_PREVIEW_RECORDING";
    const QString name = QString::fromLocal8Bit(named);
    player.SetActivateBitmapSampling(true);
    player.SetUseTevaroFileSource(true);
    KeepLastSample();
    ASSERT_NO_FATAL_FAILURE(OpenFile(name, "avdec_mpeg2video"));
    const uint32_t duration = player.MovieDuration();
    ASSERT_GT(duration, 60'000u);
    testsupport::TempDir dir;
    const uint32_t target = (duration - 5'000) / 40 * 40;
    for (const uint32_t at : {target, target + 40}) {
        SCOPED_TRACE(at);
        if (at == target)
            ASSERT_NO_FATAL_FAILURE(SeekAndSettle(at, at));
        else
            player.NextFrame();
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && player.MovieTime() == at; }, SettleMs)) << player.MovieTime();
        ExpectSameFrame(LastSample(), FfmpegFrameShownAt(name, at / 1000.0, 0.040, dir), 720 * 576 * 2);
    }
}

// Two captures joined end to end, the second's clock 1,000 s ahead or beginning where the first's did: the
// time line is the two one after the other, a seek into the second shows ffmpeg's picture there, and a step
// from the first's last picture shows the second's first (the luma: ffmpeg's test pictures are all colour
// edges); through either source.
TEST_F(QuorvinPlayerTest, JoinedCapturesWithDifferentClocksPlayAsOneRecording)
{
    testsupport::TempDir dir;
    KeepLastSample();
    const struct {
        double SecondClock;
        bool OwnSource;
    } cases[] = {{1000, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SecondClock);
        player.Close();
        const std::filesystem::path file = dir / "joined.ts";
        ASSERT_TRUE(testsupport::MakeJoinedCaptures(file, c.SecondClock));
        const QString name = QString::fromStdString(file.string());
        player.SetActivateBitmapSampling(true);
        player.SetUseTevaroFileSource(c.OwnSource);
        ASSERT_NO_FATAL_FAILURE(OpenFile(name, "avdec_mpeg2video"));
        // 150 pictures of 40 ms.
        EXPECT_GE(player.MovieDuration(), 5'960u);
        EXPECT_LE(player.MovieDuration(), 6'040u);

        ASSERT_NO_FATAL_FAILURE(SeekAndSettle(4'520, 4'520));
        ExpectSameLuma(LastSample(), FfmpegPicture(name, 113, dir));
        ASSERT_NO_FATAL_FAILURE(SeekAndSettle(2'960, 2'960));
        ExpectSameLuma(LastSample(), FfmpegPicture(name, 74, dir));
        player.NextFrame();
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && player.MovieTime() == 3'000; }, SettleMs))
            << player.MovieTime();
        ExpectSameLuma(LastSample(), FfmpegPicture(name, 75, dir));
        player.PreviousFrame();
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && player.MovieTime() == 2'960; }, SettleMs))
            << player.MovieTime();
        ExpectSameLuma(LastSample(), FfmpegPicture(name, 74, dir));
        // Played on from the joint, the pictures of the second capture come, and the time line goes on.
        player.Play();
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() >= 3'600; }, SettleMs)) << player.MovieTime();
        player.Pause();
        EXPECT_LT(player.MovieTime(), 6'040u);
    }
    player.Close();
    player.OnNewFrameEvent = nullptr;
}

TEST_F(QuorvinPlayerTest, SeeksRoundToTheFrameGridAndStayInsideTheMedia)
{
    ASSERT_NO_FATAL_FAILURE(Open("mpeg2-mp2-576i.ts"));
    // Open, the player is at the first picture it shows, the B picture before the first I picture (ffprobe:
    // 19208.47 s, 600 ms after the first PTS; the sound and the pictures that cannot be decoded come before).
    const uint32_t first = 600;
    EXPECT_EQ(player.MovieTime(), first);
    ASSERT_NO_FATAL_FAILURE(SeekAndSettle(1019, 1000));
    ASSERT_NO_FATAL_FAILURE(SeekAndSettle(1060, 1040));  // halves go to the even multiple
    // Before the start the player goes to the first picture, and three frames on are three frames on.
    player.SeekRelative(-5000);
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() == first; }, SettleMs)) << player.MovieTime();
    player.StepFrames(3);
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() == first + 120; }, SettleMs)) << player.MovieTime();
    // Past the end the player goes to the last frame, whose picture it shows.
    const uint32_t last = (player.MovieDuration() - 1) / 40 * 40;
    player.SeekToMs(player.MovieDuration() + 5000);
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() == last; }, SettleMs)) << player.MovieTime() << " for " << last;
    EXPECT_TRUE(player.IsFrameReady());
}

TEST_F(QuorvinPlayerTest, NextIFramePlaysToTheNextReportedPictureAndSteppingBackFindsIt)
{
    player.SetActivateFrameTypeDetect(true);
    int stops = 0;
    int64_t startedAt = -1, stoppedAt = -1;
    player.OnStoppedAtIFrameEvent = [&](TQuorvinPlayerCore&, int64_t Started, int64_t Stopped) {
        ++stops;
        startedAt = Started;
        stoppedAt = Stopped;
    };
    ASSERT_NO_FATAL_FAILURE(Open("mpeg2-mp2-576i.ts"));
    player.SetVolume(80);
    const uint32_t start = player.MovieTime();
    player.NextIFrame();
    ASSERT_TRUE(player.IFrameSearchRunning());
    ASSERT_TRUE(uitest::WaitUntil([&] { return stops == 1; }, SettleMs));
    EXPECT_FALSE(player.IFrameSearchRunning());
    EXPECT_EQ(startedAt, start);
    EXPECT_GT(stoppedAt, int64_t(start));
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() == stoppedAt; }, SettleMs)) << player.MovieTime();
    EXPECT_EQ(player.Volume(), 80);  // unmuted again
    // The I pictures of the capture are 600 ms apart (ffprobe: 19208.55, 19209.15, ... s); the first is
    // 680 ms after the first picture (19207.87 s), the start of the time line.
    EXPECT_EQ(stoppedAt, 680);

    // The next picture is not known yet: a second search by playing, from where the first stopped.
    player.NextIFrame();
    ASSERT_TRUE(player.IFrameSearchRunning());
    ASSERT_TRUE(uitest::WaitUntil([&] { return stops == 2; }, SettleMs)) << player.MovieTime();
    EXPECT_EQ(startedAt, 680);
    EXPECT_EQ(stoppedAt, 1280);
    EXPECT_EQ(player.Volume(), 80);
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() == 1280; }, SettleMs)) << player.MovieTime();
    const std::vector<int64_t> times = player.IFrameTimes();
    EXPECT_TRUE(std::find(times.begin(), times.end(), 680) != times.end());
    EXPECT_TRUE(std::find(times.begin(), times.end(), 1280) != times.end());
    EXPECT_TRUE(std::find(times.begin(), times.end(), 0) == times.end());

    // Back and forth between known pictures within 3 s: seeks, no search.
    int iFrames = 0;
    player.OnIFrameEvent = [&](TQuorvinPlayerCore&, int64_t) { ++iFrames; };
    const struct {
        bool Forward;
        uint32_t Lands;
    } steps[] = {{false, 680}, {true, 1280}, {false, 680}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Lands);
        const int before = iFrames;
        step.Forward ? player.NextIFrame() : player.PreviousIFrame();
        EXPECT_FALSE(player.IFrameSearchRunning());
        EXPECT_GT(iFrames, before);
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() == step.Lands; }, SettleMs)) << player.MovieTime();
    }
    EXPECT_EQ(stops, 2);
    // Before the first known picture there is none to step back to: nothing moves.
    const int before = iFrames;
    player.PreviousIFrame();
    EXPECT_FALSE(player.IFrameSearchRunning());
    EXPECT_EQ(iFrames, before);
    EXPECT_EQ(player.MovieTime(), 680u);
}

// The time line reaches the last picture, which lies after the end of the clock (h264-mp2-1080p.ts: its
// pictures run 67 ms past the clock's span; mpeg2-mp2-576i.ts: 0.2 s): its duration is the pictures' span,
// as ffprobe sees it, to a frame, and a seek to its end shows the last picture.
TEST_F(QuorvinPlayerTest, TheTimeLineReachesTheLastPicture)
{
    for (const char* capture : {"h264-mp2-1080p.ts", "mpeg2-mp2-576i.ts"}) {
        SCOPED_TRACE(capture);
        const std::vector<testsupport::TProbedFrame> probed = testsupport::FfprobeFrames(Corpus(capture).toStdString());
        ASSERT_GT(probed.size(), 10u);
        const double start = testsupport::VideoStartSeconds(Corpus(capture).toStdString());
        const double frame = probed[1].Time - probed[0].Time;
        const double lastStart = probed.back().Time - start;
        player.SetActivateBitmapSampling(true);
        ASSERT_NO_FATAL_FAILURE(Open(capture));
        EXPECT_NEAR(player.MovieDuration() / 1000.0, lastStart + frame, frame) << player.MovieDuration();
        player.SeekToMs(player.MovieDuration() + 1000);
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && std::abs(player.MovieTimeFSG() / 1000.0 - lastStart) < 0.002; },
                                      SettleMs))
            << player.MovieTimeFSG() << " ms shown, the last picture at " << lastStart;
        player.Close();
    }
}

// Seeks into the last second of a capture, each made twice in a row as the cut editor's second pass at an
// H.264 recording makes it: every one shows the picture ffmpeg shows there, the last one that starts by the
// place sought. A seek to the place of the one before used to leave the flushed decoder without any.
TEST_F(QuorvinPlayerTest, SeeksIntoTheLastSecondShowTheFrameFfmpegShowsThere)
{
    // Whose frames all carry their times, as ffmpeg's selection by time needs.
    const struct {
        const char* Capture;
        std::vector<uint32_t> Ms;
        qsizetype FrameBytes;
    } cases[] = {
        {"h264-mp2-1080p.ts", {9'800, 9'867, 9'933}, 1920 * 1080 * 2},
        {"mpeg2-mp2-576i.ts", {3'080}, 0},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Capture);
        const QString file = Corpus(c.Capture);
        const std::vector<testsupport::TProbedFrame> probed = testsupport::FfprobeFrames(file.toStdString());
        ASSERT_GT(probed.size(), 10u);
        const double start = testsupport::VideoStartSeconds(file.toStdString());
        const double frame = probed[1].Time - probed[0].Time;
        player.SetActivateBitmapSampling(true);
        KeepLastSample();
        ASSERT_NO_FATAL_FAILURE(Open(c.Capture));
        for (const uint32_t ms : c.Ms) {
            // The place on the frame grid (30 fps: 9,933 stands for 9,933.3), and the frame that starts last
            // by it.
            const double at = std::round(ms / 1000.0 / frame) * frame;
            double shown = -1;
            for (const testsupport::TProbedFrame& f : probed)
                if (f.Time - start <= at + 1e-4)
                    shown = std::max(shown, f.Time - start);
            ASSERT_GE(shown, 0) << ms;
            const QByteArray expected = FfmpegFrameShownAt(file, at, frame, dir);
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE(testing::Message() << ms << " ms, pass " << pass);
                player.SeekToMs(ms);
                ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && player.MovieTime() == ms; }, SettleMs))
                    << "at " << player.MovieTime() << ", frame ready " << player.IsFrameReady();
                EXPECT_NEAR(player.MovieTimeFSG() / 1000.0, shown, 0.002);
                if (c.FrameBytes > 0)
                    ExpectSameFrame(LastSample(), expected, c.FrameBytes);
                else
                    ExpectSameLuma(LastSample(), expected);  // interlaced
            }
        }
        player.Close();
    }
    player.OnNewFrameEvent = nullptr;
}

// The steps are made where the first grabbed frame says the decodable pictures are.
TEST_F(QuorvinPlayerTest, H264CapturesPlayPauseAndStep)
{
    for (const char* capture : {"h264-mp2-1080p.ts", "h264-ac3-dvbsub-1080i.ts"}) {
        SCOPED_TRACE(capture);
        player.SetActivateBitmapSampling(true);
        ASSERT_NO_FATAL_FAILURE(Open(capture));
        EXPECT_EQ(player.MovieResolution_X(), 1920);
        EXPECT_EQ(player.MovieResolution_Y(), 1080);
        const int d = player.FrameDuration();
        ASSERT_GT(d, 0);
        ASSERT_TRUE(uitest::WaitUntil([&] { return !player.CurrentFrame().isNull(); }, 10'000));
        // The frame grid: at 30 fps its points are the frames' times in whole ms (33.33 ms apart).
        const double fps = player.MovieFramePerSecond();
        const auto gridPoint = [fps](int64_t Index) { return static_cast<uint32_t>(std::llround(double(Index) * 1000.0 / fps)); };
        const int64_t firstIndex = std::llround(player.MovieTimeFSG() * fps / 1000.0) + 2;
        const uint32_t first = gridPoint(firstIndex);
        ASSERT_NO_FATAL_FAILURE(SeekAndSettle(first, first));
        int timeCodes = 0;
        player.OnNewTimeCodeEvent = [&](TQuorvinPlayerCore&) { ++timeCodes; };
        player.Play();
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() >= first + uint32_t(4 * d); }, SettleMs)) << player.MovieTime();
        player.Pause();
        EXPECT_GT(timeCodes, 1);
        ASSERT_TRUE(uitest::WaitUntil([&] { return !player.CurrentFrame().isNull(); }, 5000));
        EXPECT_EQ(player.CurrentFrame().size(), QSize(1920, 1080));
        ASSERT_NO_FATAL_FAILURE(SeekAndSettle(first, first));
        player.NextFrame();
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && player.MovieTime() == gridPoint(firstIndex + 1); }, SettleMs))
            << player.MovieTime();
        player.PreviousFrame();
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && player.MovieTime() == first; }, SettleMs)) << player.MovieTime();
        player.OnNewTimeCodeEvent = nullptr;
        player.Close();
        EXPECT_FALSE(player.HasPlayThread());
        EXPECT_FALSE(player.IsOpen());
    }
}

// This capture begins inside a group of pictures: before its I picture come the stragglers of the group
// before and the leading B pictures of an open group, which decode to grey and green blocks. The preview
// opens on none of them, nor does a seek before the I picture show one: the first picture on screen is the I
// picture, as ffmpeg decodes it, at its time.
TEST_F(QuorvinPlayerTest, ACaptureThatBeginsInsideAGroupShowsNoUndecodablePicture)
{
    const std::string capture = testsupport::CorpusFile("h264-eac3-dvbsub-1080i.ts").string();
    const std::vector<testsupport::TProbedFrame> frames = testsupport::FfprobeFrames(capture);
    ASSERT_FALSE(frames.empty());
    ASSERT_EQ(frames.front().Type, 'I');
    const double keyAt = frames.front().Time - testsupport::VideoStartSeconds(capture);
    ASSERT_GT(keyAt, 0.5);  // the undecodable pictures lie before it
    testsupport::TempDir dir;
    const QByteArray key = FfmpegFrameShownAt(QString::fromStdString(capture), keyAt, 0.040, dir);

    player.SetActivateBitmapSampling(true);
    std::mutex lock;
    std::vector<QByteArray> samples;
    player.OnNewFrameEvent = [&](TQuorvinPlayerCore&, PFrameSample Sample) {
        std::lock_guard guard(lock);
        samples.emplace_back(reinterpret_cast<const char*>(Sample->Buffer), Sample->BufferSize);
    };
    const auto sampleCount = [&] {
        std::lock_guard guard(lock);
        return samples.size();
    };
    ASSERT_NO_FATAL_FAILURE(Open("h264-eac3-dvbsub-1080i.ts"));
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && sampleCount() > 0; }, 10'000));
    {
        std::lock_guard guard(lock);
        ExpectSameLuma(samples.front(), key);
    }
    // The read-out is the time of that picture, not the start of the sound before it, and stays there until
    // the clock passes it.
    const auto keyMs = static_cast<uint32_t>(std::lround(keyAt * 1000));
    EXPECT_EQ(player.MovieTime(), keyMs);
    (void)uitest::WaitUntil([] { return false; }, 300);  // the polls after it
    EXPECT_EQ(player.MovieTime(), keyMs);

    // A seek before it shows it again, not the blocks that lie there.
    for (const uint32_t at : {400u, 0u}) {
        player.SeekToMs(1200);
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && player.MovieTime() == 1200; }, SettleMs));
        {
            std::lock_guard guard(lock);
            samples.clear();
        }
        player.SeekToMs(at);
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && sampleCount() > 0 && player.MovieTime() == keyMs; }, SettleMs))
            << "after a seek to " << at << ": at " << player.MovieTime();
        std::lock_guard guard(lock);
        ExpectSameLuma(samples.back(), key);
    }
}

// At 30 fps a frame lasts 33.33 ms: the read-out is the time of the frame shown, not a grid of 33 ms that
// drifts a frame behind it (9,000 read 8,976 there).
TEST_F(QuorvinPlayerTest, At30FpsTheReadOutIsTheTimeOfTheFrameShown)
{
    player.SetActivateBitmapSampling(true);
    ASSERT_NO_FATAL_FAILURE(Open("h264-mp2-1080p.ts"));
    ASSERT_DOUBLE_EQ(player.MovieFramePerSecond(), 30.0);
    for (const uint32_t at : {6'000u, 9'000u}) {
        ASSERT_NO_FATAL_FAILURE(SeekAndSettle(at, at));
        EXPECT_EQ(player.PositionShowing(player.MovieTimeFSG() / 1000.0), at);
        player.NextFrame();
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && player.MovieTime() == at + 33; }, SettleMs))
            << player.MovieTime();
        player.NextFrame();
        ASSERT_TRUE(uitest::WaitUntil([&] { return player.IsFrameReady() && player.MovieTime() == at + 67; }, SettleMs))
            << player.MovieTime();
    }
}

TEST_F(QuorvinPlayerTest, ListsAndSwitchesTheAudioStreams)
{
    ASSERT_NO_FATAL_FAILURE(Open("h264-eac3-dvbsub-1080i.ts"));
    ASSERT_EQ(player.AudioStreamCount(), 3);
    // Named by PID and language, as the recording's programme map gives them (ffprobe: 0x82 fre, 0x83 an
    // audio description, 0x84 qaa).
    EXPECT_EQ(player.AudioStream(0).Name, QStringLiteral("A: PID 130 [fre]"));
    EXPECT_TRUE(player.AudioStream(1).Name.startsWith(QStringLiteral("A: PID 131 ["))) << player.AudioStream(1).Name.toStdString();
    EXPECT_EQ(player.AudioStream(2).Name, QStringLiteral("A: PID 132 [qaa]"));
    int enabled = 0;
    for (int i = 0; i < 3; ++i)
        enabled += player.AudioStream(i).Enabled ? 1 : 0;
    EXPECT_EQ(enabled, 1);
    player.SelectAudioStream(2);
    EXPECT_TRUE(player.AudioStream(2).Enabled);
    EXPECT_FALSE(player.AudioStream(0).Enabled);
    EXPECT_FALSE(player.AudioStream(1).Enabled);
    EXPECT_TRUE(player.HasVolumeInterface());
    player.SetVolume(50);
    EXPECT_EQ(player.Volume(), 50);
    EXPECT_TRUE(player.GetFilterNames().contains(QStringLiteral("StreamSelect")));
}

TEST_F(QuorvinPlayerTest, AFailedBuildIsOfferedForRetryAndThenLeavesThePlayerIdle)
{
    testsupport::TempDir dir;
    const QString file = QString::fromStdString((dir / "noise.ts").string());
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray noise(64 * 1024, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919) >> 3);
        out.write(noise);
    }
    std::vector<int> retries;
    QString error;
    player.OnCouldNotRenderEvent = [&](TQuorvinPlayerCore&, const QString& Text, bool& Retry, int RetryCount) {
        retries.push_back(RetryCount);
        error = Text;
        Retry = RetryCount == 0;
    };
    player.SetFileName(file);
    player.Play();
    EXPECT_FALSE(player.IsOpen());
    ASSERT_TRUE(uitest::WaitUntil([&] { return !player.HasPlayThread(); }, SettleMs));
    EXPECT_EQ(retries, (std::vector<int>{0, 1}));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to render file\r")));
    EXPECT_EQ(player.Stage(), 0);
}

TEST_F(QuorvinPlayerTest, CloseEndsThePlayThreadAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Open("mpeg2-mp2-576i.ts"));
    int timeCodes = 0;
    player.OnNewTimeCodeEvent = [&](TQuorvinPlayerCore&) { ++timeCodes; };
    player.Play();
    player.Close();
    EXPECT_FALSE(player.HasPlayThread());
    EXPECT_FALSE(player.IsOpen());
    const int after = timeCodes;
    QCoreApplication::processEvents();
    EXPECT_EQ(timeCodes, after);  // nothing of the ended thread arrives any more
    // The player plays again after a Close.
    ASSERT_NO_FATAL_FAILURE(Open("mpeg2-mp2-576i.ts"));
}

// A play thread that does not end does not hold Close: it waits 30 rounds of 100 ms and leaves the thread
// to end on its own. Here the frame handler holds the first frame, so the pipeline neither prerolls nor
// stops, and Close comes while Play still waits for the build.
TEST_F(QuorvinPlayerTest, CloseGivesUpOnAPlayThreadThatDoesNotEnd)
{
    player.SetActivateBitmapSampling(true);
    // The thread given up goes on after Close and may call the handler until the player joins it at its end,
    // after this body: the handler owns what it touches, and it is never swapped while that thread may be in it.
    struct THold {
        std::mutex Lock;
        std::condition_variable Changed;
        bool Holding = false, Released = false, Closed = false;
    };
    const auto hold = std::make_shared<THold>();
    player.OnNewFrameEvent = [hold](TQuorvinPlayerCore&, PFrameSample) {
        std::unique_lock guard(hold->Lock);
        hold->Holding = true;
        hold->Changed.notify_all();
        hold->Changed.wait_for(guard, std::chrono::seconds(60), [&] { return hold->Released; });
        hold->Holding = false;
    };
    bool heldAtClose = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        {
            std::lock_guard guard(hold->Lock);
            if (!hold->Holding || hold->Closed)
                return;
            hold->Closed = true;
        }
        player.Close();
        std::lock_guard guard(hold->Lock);
        heldAtClose = hold->Holding;  // Close came back while the thread was still held
        hold->Released = true;
        hold->Changed.notify_all();
    });
    poll.start(20);
    TQuorvinPlayerGraphSettings graph;
    graph.Demuxer = QStringLiteral("tsdemux");
    graph.VideoFilter = QStringLiteral("avdec_mpeg2video");
    player.SetGraphSettings(graph);
    player.SetFileName(Corpus("mpeg2-mp2-576i.ts"));
    player.Play();
    ASSERT_TRUE(uitest::WaitUntil([&] {
        std::lock_guard guard(hold->Lock);
        return hold->Closed && hold->Released;
    }, 30'000));
    poll.stop();
    EXPECT_TRUE(heldAtClose);
    EXPECT_FALSE(player.HasPlayThread());
    EXPECT_FALSE(player.IsOpen());
    // The player plays again (the handler, released, lets every frame through).
    ASSERT_NO_FATAL_FAILURE(Open("mpeg2-mp2-576i.ts"));
    player.Close();
}

TEST_F(QuorvinPlayerTest, FullScreenIsAFramelessWindowThatAltEnterEnds)
{
    player.SetFullscreen(true);
    TPlayerFullscreenForm* form = player.FullscreenForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    QKeyEvent plain(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form, &plain);
    EXPECT_TRUE(player.Fullscreen());
    QKeyEvent altEnter(QEvent::KeyRelease, Qt::Key_Return, Qt::AltModifier);
    QApplication::sendEvent(form, &altEnter);
    EXPECT_FALSE(player.Fullscreen());
    EXPECT_EQ(player.FullscreenForm(), nullptr);
}

} // namespace


