/*
 * Checks the arguments TMkvToolNix hands to mkvmerge, the files it writes for them and how it
 * reads the program's output. Tracks are filled in by hand, WriteOptionFile stores the argument
 * list as JSON, and the tests parse that file again to compare it. Both file names have to be set
 * before writing or running. Timing takes one of two routes for the whole job, timestamp files or
 * delays, depending on whether the video and audio tracks have frame times. Just the last test
 * starts mkvmerge, and it is skipped where the tools are missing.
 */
#include "media/MkvToolNix.h"

#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Reports the byte order mark through HasBom and cuts it off before parsing. A file that cannot be
// opened gives an empty list and leaves HasBom as it was, so callers set it first. An element that
// is not a string turns into an empty one and shows up in the comparison.
QStringList ReadOptionFile(const QString& FileName, bool& HasBom)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    HasBom = bytes.startsWith("\xEF\xBB\xBF");
    QStringList arguments;
    for (const QJsonValue& v : QJsonDocument::fromJson(HasBom ? bytes.mid(3) : bytes).array())
        arguments << v.toString();
    return arguments;
}

// FrameTimes stays empty here, so a track made this way is timed by its delay unless the test adds
// times afterwards.
TTrackItem Track(TTrackType Type, const QString& File, const QString& Language, const QString& Name, int Delay = 0,
                 bool Default = false, double Fps = 0)
{
    TTrackItem t;
    t.TrackType = Type;
    t.Filename = File;
    t.Language = Language;
    t.Trackname = Name;
    t.Delay = Delay;
    t.isDefault = Default;
    t.FramesPerSecond = Fps;
    return t;
}

TEST(MkvToolNix, OptionFileIsAJsonArrayOfTheArgumentsNamesKeptAsTheyAre)
{
    testsupport::TempDir dir;
    TMkvToolNix mkv;
    // Backslashes and quotes are part of the names; JSON keeps them without doubling them in the value.
    mkv.OutputFileName = QStringLiteral("/out/a\\b \"c\".mkv");
    mkv.MkvOptionFile = Q(dir / "mkvmerge.opt");
    // The video track gets a delay of 40 on purpose: it must leave no trace in the arguments,
    // while the -12 of the first audio track must appear.
    mkv.Tracks = {Track(trtVideo, QStringLiteral("/t/_PID_0100_.264"), QStringLiteral("und"), QStringLiteral("Video H264"), 40,
                        false, 29.97),
                  Track(trtAudio, QStringLiteral("/t/_PID_0101_.ac3"), QStringLiteral("deu"), QStringLiteral("Audio AC3 1"), -12, true),
                  Track(trtAudio, QStringLiteral("/t/_PID_0102_.ac3"), QStringLiteral("eng"), QStringLiteral("Audio AC3 2")),
                  Track(trtSubtitle, QStringLiteral("/t/.deu.srt"), QStringLiteral("deu"), QStringLiteral("TT Subtitles deu"))};
    ASSERT_TRUE(mkv.WriteOptionFile());
    bool bom = false;
    const QStringList a = ReadOptionFile(mkv.MkvOptionFile, bom);
    EXPECT_TRUE(bom);
    // The order matters as much as the content, since mkvmerge applies track options to the next
    // file name. Each input holds a single track with ID 0, hence the "0:" in front of the values,
    // and the track order pairs the file's number with that ID. The language de_DE is the default,
    // as the test sets none.
    const QStringList want{
        "--output-charset", "UTF-8", "-o", "/out/a\\b \"c\".mkv", "--ui-language", "de_DE",
        // video: no --sync whatever its delay, its frame rate as a default duration
        "--language", "0:und", "--track-name", "0:Video H264", "--default-track", "0:no", "--forced-track", "0:no",
        "--compression", "0:none", "-d", "0", "--default-duration", "0:30000/1001fps", "-A", "-S", "-T",
        "--no-global-tags", "--no-chapters", "/t/_PID_0100_.264",
        // audio with a delay
        "--language", "0:deu", "--track-name", "0:Audio AC3 1", "--sync", "0:-12", "--default-track", "0:yes",
        "--forced-track", "0:no", "--compression", "0:none", "-a", "0", "-D", "-S", "-T", "--no-global-tags",
        "--no-chapters", "/t/_PID_0101_.ac3",
        // audio without: no --sync
        "--language", "0:eng", "--track-name", "0:Audio AC3 2", "--default-track", "0:no", "--forced-track", "0:no",
        "--compression", "0:none", "-a", "0", "-D", "-S", "-T", "--no-global-tags", "--no-chapters", "/t/_PID_0102_.ac3",
        "--language", "0:deu", "--track-name", "0:TT Subtitles deu", "--default-track", "0:no", "--forced-track", "0:no",
        "--compression", "0:none", "-s", "0", "--no-global-tags", "--no-chapters", "/t/.deu.srt",
        "--track-order", "0:0,1:0,2:0,3:0"};
    EXPECT_EQ(a, want);

    // Written again in place of the old file.
    mkv.Tracks.resize(1);
    // Now the list is shorter. Had the tail of the old file stayed behind the new array, the text
    // would no longer parse and the list would come back empty.
    ASSERT_TRUE(mkv.WriteOptionFile());
    EXPECT_EQ(ReadOptionFile(mkv.MkvOptionFile, bom).last(), QStringLiteral("0:0"));
}

// Raw bytes, so that line ends and decimals of the timestamp files are compared exactly; empty
// when the file cannot be opened.
QByteArray ReadBytes(const QString& FileName)
{
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of Option among the options of the track of File (empty when it has none).
QString TrackOption(const QStringList& Arguments, const QString& File, const QString& Option)
{
    // Walks backwards from the file name, because a track's options stand before it. The start at
    // end - 2 skips the track's own "--no-chapters", which directly precedes the name, so the next
    // one met belongs to the track before and ends the search. An unknown file gives -1 and the
    // loop does not run.
    const qsizetype end = Arguments.indexOf(File);
    for (qsizetype i = end - 2; i > 0 && Arguments[i] != QLatin1String("--no-chapters"); --i)
        if (Arguments[i] == Option)
            return Arguments[i + 1];
    return {};
}

// With the frame times of every video and audio track each of them goes with a timestamp file (milliseconds
// from the earliest frame of all) instead of a delay, and the subtitles, which count from the video start,
// move by where that start lies; one track without times leaves every track to its delay.
TEST(MkvToolNix, FrameTimesGoInTimestampFilesAndMoveTheSubtitles)
{
    testsupport::TempDir dir;
    TMkvToolNix mkv;
    mkv.OutputFileName = Q(dir / "out.mkv");
    mkv.MkvOptionFile = Q(dir / "mkvmerge.opt");
    const QString v = QStringLiteral("/t/v.264"), a = QStringLiteral("/t/a.mp2"), s = QStringLiteral("/t/s.srt");
    TTrackItem video = Track(trtVideo, v, QStringLiteral("und"), QStringLiteral("V"), 0, true, 25);
    // Frame times are in 90 kHz ticks. The earliest of all is the audio's 3,600, which becomes
    // zero: the first video frame lies at (5,400 - 3,600) / 90 = 20 ms, the last at 996,400 / 90 =
    // 11,071.1111 ms.
    video.FrameTimes = {5'400, 9'000, 12'600, 1'000'000};
    TTrackItem audio = Track(trtAudio, a, QStringLiteral("deu"), QStringLiteral("A"), -20);
    audio.FrameTimes = {3'600, 5'760, 7'920};
    mkv.Tracks = {video, audio, Track(trtSubtitle, s, QStringLiteral("deu"), QStringLiteral("S"), 10)};
    // Deliberately not the first video frame's 5,400: the subtitles must follow this value, (9,000
    // - 3,600) / 90 = 60 ms, and not the 20 ms of that frame.
    mkv.SubtitleStart = 9'000;
    ASSERT_TRUE(mkv.UsesFrameTimes());
    ASSERT_TRUE(mkv.WriteOptionFile());
    bool bom = false;
    const QStringList timed = ReadOptionFile(mkv.MkvOptionFile, bom);
    // A lace has one time stamp for all its frames.
    EXPECT_TRUE(timed.contains("--disable-lacing"));
    EXPECT_EQ(TrackOption(timed, v, "--timestamps"), "0:" + mkv.TimestampFileName(0));
    EXPECT_EQ(TrackOption(timed, a, "--timestamps"), "0:" + mkv.TimestampFileName(1));
    // The audio's delay of -20 is dropped, as the timestamps already place its frames.
    EXPECT_EQ(TrackOption(timed, a, "--sync"), QString());
    // Its own 10 ms and the 60 ms from the first audio frame to the video start.
    EXPECT_EQ(TrackOption(timed, s, "--sync"), "0:70");
    EXPECT_EQ(TrackOption(timed, s, "--timestamps"), QString());
    EXPECT_EQ(ReadBytes(mkv.TimestampFileName(0)), QByteArray("# timestamp format v2\n20.0000\n60.0000\n100.0000\n11071.1111\n"));
    EXPECT_EQ(ReadBytes(mkv.TimestampFileName(1)), QByteArray("# timestamp format v2\n0.0000\n24.0000\n48.0000\n"));
    // Subtitles have no frame times and get no file, just the shifted delay.
    EXPECT_FALSE(QFile::exists(mkv.TimestampFileName(2)));

    // Taking the times from the audio alone switches the video back too. The subtitles then keep
    // their own 10 ms without the 60 ms, and SubtitleStart no longer counts.
    mkv.Tracks[1].FrameTimes.clear();
    EXPECT_FALSE(mkv.UsesFrameTimes());
    const QStringList plain = mkv.OptionArguments();
    EXPECT_FALSE(plain.contains("--timestamps"));
    EXPECT_FALSE(plain.contains("--disable-lacing"));
    EXPECT_EQ(TrackOption(plain, a, "--sync"), "0:-20");
    EXPECT_EQ(TrackOption(plain, s, "--sync"), "0:10");
}

TEST(MkvToolNix, NoOptionFileWithoutBothNames)
{
    testsupport::TempDir dir;
    TMkvToolNix mkv;
    mkv.MkvOptionFile = Q(dir / "mkvmerge.opt");
    // Without an output name nothing may be left on disk, and Run has to fail as well. The second
    // half has the output name but no name for the option file.
    mkv.OutputFileName.clear();
    EXPECT_FALSE(mkv.WriteOptionFile());
    EXPECT_FALSE(mkv.Run());
    EXPECT_FALSE(QFile::exists(mkv.MkvOptionFile));
    mkv.OutputFileName = QStringLiteral("x.mkv");
    mkv.MkvOptionFile.clear();
    EXPECT_FALSE(mkv.WriteOptionFile());
}

TEST(MkvToolNix, FrameRateTexts)
{
    // The rates are rounded decimals, 29.97 for 30000/1001 = 29.97003, so they have to be matched
    // with some tolerance. Other rates become whole numbers, and 24.5 gives 24, not 25.
    const std::pair<double, const char*> cases[] = {{23.976, "24000/1001"}, {29.97, "30000/1001"}, {59.94, "60000/1001"},
                                                    {25.0, "25"},           {50.0, "50"},          {24.5, "24"}};
    for (const auto& [fps, text] : cases)
        EXPECT_EQ(TMkvToolNix::FpsText(fps), QString::fromLatin1(text)) << fps;
}

TEST(MkvToolNix, ProgressOnlyRises)
{
    TMkvToolNix mkv;
    QStringList messages;
    std::vector<int> progress;
    mkv.OnMessage = [&](TMkvToolNix&, const QString& Text) { messages << Text; };
    mkv.OnProgress = [&](TMkvToolNix&, int Percent) { progress.push_back(Percent); };
    // The lines are fed in directly, without a process. 40 is below the 45 already reported, two
    // lines hold no number before a percent sign, and the bare 77% gives nothing although it is
    // higher. The label's language does not matter, nor does a trailing space. All six lines still
    // arrive as messages.
    for (const char* line : {"Progress: 45%", "Progress: 40%", "mkvmerge v74", "Fortschritt: 46% ", "Progress: x%", "77%"})
        mkv.HandleOutputLine(QString::fromLatin1(line));
    EXPECT_EQ(progress, (std::vector<int>{45, 46}));
    EXPECT_EQ(messages.size(), 6);
}

// mkvmerge itself: a Matroska file with the track's language, and a failure as a failure.
TEST(MkvToolNix, RunsMkvmergeAndReportsItsFailure)
{
    if (!testsupport::HaveProgram("mkvmerge") || !testsupport::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "mkvmerge or ffmpeg missing";
    testsupport::TempDir dir;
    // One second of a generated tone, so the test needs no media file of its own.
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "1", "-c:a", "ac3",
                                        "-f", "ac3", (dir / "a.ac3").string()}));
    TMkvToolNix mkv;
    mkv.MkvmergeApplication = QStringLiteral("mkvmerge");
    mkv.UiLanguage = QStringLiteral("en_US");
    mkv.MkvOptionFile = Q(dir / "mkvmerge.opt");
    mkv.OutputFileName = Q(dir / "out.mkv");
    mkv.Tracks = {Track(trtAudio, Q(dir / "a.ac3"), QStringLiteral("fra"), QStringLiteral("Audio AC3 1"))};
    int highest = 0;
    // Keeps the latest value, which is also the highest because progress never falls.
    mkv.OnProgress = [&](TMkvToolNix&, int Percent) { highest = Percent; };
    ASSERT_TRUE(mkv.Run());
    EXPECT_EQ(highest, 100);
    QProcess probe;
    // Lets mkvmerge describe its own result as JSON, so the check does not rest on what Run
    // reported.
    probe.start(QStringLiteral("mkvmerge"), {QStringLiteral("-J"), mkv.OutputFileName});
    ASSERT_TRUE(probe.waitForFinished(30'000));
    const QJsonArray tracks = QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value("tracks").toArray();
    ASSERT_EQ(tracks.size(), 1);
    const QJsonObject properties = tracks[0].toObject().value("properties").toObject();
    // ISO 639-2 has two codes for French; "fra" goes in and mkvmerge reports the bibliographic
    // "fre".
    EXPECT_EQ(properties.value("language").toString(), QStringLiteral("fre"));
    EXPECT_EQ(properties.value("track_name").toString(), QStringLiteral("Audio AC3 1"));

    // The same object runs again, so the success of the first run must not linger.
    mkv.Tracks = {Track(trtAudio, Q(dir / "missing.ac3"), QStringLiteral("fra"), QStringLiteral("x"))};
    mkv.OutputFileName = Q(dir / "failed.mkv");
    EXPECT_FALSE(mkv.Run());
    // mkvmerge ends with 1 for warnings and 2 for errors; a missing input has to count as an
    // error.
    EXPECT_GE(mkv.ExitCode(), 2);
}

} // namespace
