#include "media/QvMkvMuxer.h"

#include "platform/FailureText.h"
#include "support/QtPath.h"
#include "support/StreamPackets.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// ffprobe's view of a file: its streams and container.
QJsonObject ProbeJson(const fs::path& File)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-of"),
                                        QStringLiteral("json"), QStringLiteral("-show_streams"),
                                        QStringLiteral("-show_format"), Q(File)});
    p.waitForFinished(60'000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Seconds from the first packet's time (of a key frame with FromKeyFrame) to the end of the last one, of one
// stream ("v:0", "a:0").
double StreamSpan(const fs::path& File, const char* Stream, bool FromKeyFrame = false)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-select_streams"),
                                        QString::fromLatin1(Stream), QStringLiteral("-show_entries"),
                                        QStringLiteral("packet=pts_time,duration_time,flags"), QStringLiteral("-of"),
                                        QStringLiteral("csv=p=0"), Q(File)});
    p.waitForFinished(60'000);
    double first = 1e18, end = -1e18;
    bool started = !FromKeyFrame;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(',');
        bool ok = false;
        const double pts = f.value(0).toDouble(&ok);
        started = started || f.value(2).contains('K');
        if (!ok || !started)
            continue;
        first = std::min(first, pts);
        end = std::max(end, pts + f.value(1).toDouble());
    }
    return end - first;
}

// The hashes of the decoded pictures of a file's first video stream, in order: what a viewer sees.
QStringList FrameHashes(const fs::path& File)
{
    QProcess p;
    // How ffmpeg decodes a capture's broken start depends on its number of decoding threads (one thread: one
    // picture of h264-eac3-dvbsub-1080i.ts, nine: nine): the references are taken with nine, what it chooses on
    // eight cores, on every machine.
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-threads"), QStringLiteral("9"),
                                       QStringLiteral("-i"), Q(File),
                                       QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-f"),
                                       QStringLiteral("framemd5"), QStringLiteral("-")});
    p.waitForFinished(120'000);
    QStringList hashes;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            hashes << QString::fromLatin1(line.split(',').last().trimmed());
    return hashes;
}

// Seconds from the earliest packet of any stream to the latest end of one.
double ContentSpan(const fs::path& File)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-show_entries"),
                                        QStringLiteral("packet=pts_time,duration_time"), QStringLiteral("-of"),
                                        QStringLiteral("csv=p=0"), Q(File)});
    p.waitForFinished(60'000);
    double first = 1e18, end = -1e18;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(',');
        bool ok = false;
        const double pts = f.value(0).toDouble(&ok);
        if (!ok)
            continue;
        first = std::min(first, pts);
        end = std::max(end, pts + f.value(1).toDouble());
    }
    return end - first;
}

QJsonObject MkvmergeJson(const fs::path& File)
{
    QProcess p;
    p.start(QStringLiteral("mkvmerge"), {QStringLiteral("-J"), Q(File)});
    p.waitForFinished(60'000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonObject StreamOf(const QJsonObject& Json, const QString& Codec)
{
    for (const QJsonValue& s : Json.value("streams").toArray())
        if (s.toObject().value("codec_name").toString() == Codec)
            return s.toObject();
    return {};
}

QStringList FilesIn(const fs::path& Folder)
{
    QStringList names;
    for (const auto& e : fs::directory_iterator(Folder))
        names << QString::fromStdString(e.path().filename().string());
    names.sort();
    return names;
}

} // namespace

struct TsMuxCase {
    const char* Capture;
    TMuxFileFormat Format;
    const char* Extension;
    const char* Video;
    const char* Audio;
    int Channels;
    const char* Language;   // the audio's; "und" where the capture names none
};

class QvMkvMuxerTransportStream : public ::testing::TestWithParam<TsMuxCase> {};

// A whole capture into Matroska or MP4: every picture as the capture decodes to it, the audio with the
// capture's length and language.
TEST_P(QvMkvMuxerTransportStream, KeepsEveryPictureTheAudioLengthAndLanguage)
{
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    const TsMuxCase& c = GetParam();
    TempDir dir;
    const fs::path output = dir / (std::string("out.") + c.Extension);
    TQvMkvMuxer muxer;
    muxer.FileFormat = c.Format;
    std::vector<int> percents;
    muxer.OnMuxProgressEvent = [&percents](TQvMkvMuxer&, int Percent) { percents.push_back(Percent); };
    ASSERT_TRUE(muxer.MuxTransportStream(Q(CorpusFile(c.Capture)), Q(output))) << FailureText(muxer.Failure()).toStdString();
    EXPECT_TRUE(FailureText(muxer.Failure()).isEmpty());
    // Nothing but the output is left beside it.
    EXPECT_EQ(FilesIn(dir.Path()), QStringList{QString::fromStdString(output.filename().string())});
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

    const QJsonObject muxed = ProbeJson(output);
    EXPECT_FALSE(StreamOf(muxed, QString::fromLatin1(c.Video)).isEmpty()) << QJsonDocument(muxed).toJson().toStdString();
    const QJsonObject audio = StreamOf(muxed, QString::fromLatin1(c.Audio));
    ASSERT_FALSE(audio.isEmpty()) << QJsonDocument(muxed).toJson().toStdString();
    EXPECT_EQ(audio.value("channels").toInt(), c.Channels);
    // ffprobe leaves out a Matroska track's "und"; mkvmerge shows it.
    const QString language = c.Format == ffMKV && HaveProgram("mkvmerge")
                                 ? MkvmergeJson(output).value("tracks").toArray()[1].toObject().value("properties").toObject().value("language").toString()
                                 : audio.value("tags").toObject().value("language").toString();
    EXPECT_EQ(language, QString::fromLatin1(c.Language));
    if (c.Format == ffMKV && HaveProgram("mkvmerge")) {
        EXPECT_EQ(MkvmergeJson(output).value("tracks").toArray()[0].toObject().value("properties").toObject().value("language").toString(),
                  QStringLiteral("und"));
    }
    const fs::path capture = CorpusFile(c.Capture);
    const QStringList pictures = FrameHashes(capture);
    ASSERT_FALSE(pictures.isEmpty());
    EXPECT_EQ(FrameHashes(output), pictures);
    // The video from its first key frame, the audio whole (a frame cut short is left out).
    EXPECT_NEAR(StreamSpan(output, "v:0"), StreamSpan(capture, "v:0", true), 0.1);
    EXPECT_NEAR(StreamSpan(output, "a:0"), StreamSpan(capture, "a:0"), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Captures, QvMkvMuxerTransportStream,
                         ::testing::Values(TsMuxCase{"h264-ac3-dvbsub-1080i.ts", ffMKV, "mkv", "h264", "ac3", 2, "fre"},
                                           TsMuxCase{"h264-ac3-dvbsub-1080i.ts", ffMP4, "mp4", "h264", "ac3", 2, "fra"},
                                           TsMuxCase{"h264-mp2-1080p.ts", ffMKV, "mkv", "h264", "mp2", 2, "und"},
                                           // MP4 names MPEG audio of every layer by one object type, which ffprobe calls mp3.
                                           TsMuxCase{"h264-mp2-1080p.ts", ffMP4, "mp4", "h264", "mp3", 2, "und"},
                                           TsMuxCase{"mpeg2-mp2-576i.ts", ffMKV, "mkv", "mpeg2video", "mp2", 2, "und"}));

struct SteadyCase {
    const char* Name;
    const char* Capture;
    int AudioPid;   // the gap is cut at this audio's PES; 0: the times wrap at 2^33 instead
    TMuxFileFormat Format;
};

// Where a recording has a gap or its clock wraps, every picture and audio frame keeps its time: each track's
// first and last time from the video start and its frame count stay within a frame of the source's.
TEST(QvMkvMuxer, EveryFrameKeepsItsTimeAcrossAGapAndAWrap)
{
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    const SteadyCase cases[] = {
        {"AVC and AC-3 with a gap into Matroska", "h264-ac3-dvbsub-1080i.ts", 0x3FD, ffMKV},
        {"AVC and AC-3 with a gap into MP4", "h264-ac3-dvbsub-1080i.ts", 0x3FD, ffMP4},
        {"MPEG-2 and MPEG audio with a gap into Matroska", "mpeg2-mp2-576i.ts", 0x1001, ffMKV},
        {"AVC and MPEG audio wrapping into MP4", "h264-mp2-1080p.ts", 0, ffMP4},
    };
    for (const SteadyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const fs::path source = dir / "rec.ts", output = dir / (c.Format == ffMKV ? "rec.mkv" : "rec.mp4");
        if (c.AudioPid != 0) {
            WriteCaptureWithAGap(CorpusFile(c.Capture), c.AudioPid, source);
        } else {
            // ffmpeg starts its copy 1.4 s in: the times pass 2^33 (95443.7 s) after about two seconds.
            QProcess p;
            p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-i"), Q(CorpusFile(c.Capture)),
                                               QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy"),
                                               QStringLiteral("-output_ts_offset"), QStringLiteral("95440"), QStringLiteral("-f"),
                                               QStringLiteral("mpegts"), Q(source)});
            ASSERT_TRUE(p.waitForFinished(60'000) && p.exitCode() == 0);
        }
        TQvMkvMuxer muxer;
        muxer.FileFormat = c.Format;
        ASSERT_TRUE(muxer.MuxTransportStream(Q(source), Q(output))) << FailureText(muxer.Failure()).toStdString();

        const auto tracks = PlaceTracks(source, output, dir / "p");
        ASSERT_TRUE(tracks);
        ExpectFramesInPlace(*tracks, false);
    }
}

// ffmpeg's remuxes (and loops) start with sound well ahead of the first PCR: the demultiplexer gave the
// clock up on them and the muxer wrote headers without a single picture.
TEST(QvMkvMuxer, ARecordingWhoseSoundRunsAheadOfTheClockKeepsEveryPicture)
{
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    TempDir dir;
    const fs::path remux = dir / "remux.ts";
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-i"),
                                       Q(CorpusFile("h264-ac3-dvbsub-1080i.ts")), QStringLiteral("-map"), QStringLiteral("0"),
                                       QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                                       QStringLiteral("mpegts"), Q(remux)});
    ASSERT_TRUE(p.waitForFinished(60'000) && p.exitCode() == 0);
    const fs::path output = dir / "out.mkv";
    TQvMkvMuxer muxer;
    muxer.FileFormat = ffMKV;
    ASSERT_TRUE(muxer.MuxTransportStream(Q(remux), Q(output))) << FailureText(muxer.Failure()).toStdString();
    const QStringList pictures = FrameHashes(remux);
    ASSERT_FALSE(pictures.isEmpty());
    EXPECT_EQ(FrameHashes(output), pictures);
}

// A recording whose audio is all E-AC-3 goes into MP4 with every track: each with its language and the
// capture's frames (all but one cut short at the end).
TEST(QvMkvMuxer, AnEac3RecordingGoesToMp4WithAllItsTracks)
{
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TempDir dir;
    TQvMkvMuxer muxer;
    muxer.FileFormat = ffMP4;
    const fs::path capture = CorpusFile("h264-eac3-dvbsub-1080i.ts"), output = dir / "e.mp4";
    ASSERT_TRUE(muxer.MuxTransportStream(Q(capture), Q(output))) << FailureText(muxer.Failure()).toStdString();
    EXPECT_TRUE(muxer.Notices.isEmpty()) << muxer.Notices.join(QLatin1Char('\n')).toStdString();
    const QJsonArray streams = ProbeJson(output).value("streams").toArray();
    ASSERT_EQ(streams.size(), 4) << QJsonDocument(streams).toJson().toStdString();
    EXPECT_EQ(streams[0].toObject().value("codec_name").toString(), QStringLiteral("h264"));
    // MP4 names languages by their terminology codes.
    const char* languages[] = {"fra", "qad", "qaa"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject audio = streams[i + 1].toObject();
        EXPECT_EQ(audio.value("codec_name").toString(), QStringLiteral("eac3"));
        EXPECT_EQ(audio.value("channels").toInt(), 2);
        EXPECT_EQ(audio.value("tags").toObject().value("language").toString(), QString::fromLatin1(languages[i]));
        const std::string stream = "a:" + std::to_string(i);
        EXPECT_EQ(ProbeStream(output, stream.c_str(), dir / "p").pts.size() + 1, ProbeStream(capture, stream.c_str(), dir / "p").pts.size());
    }
}

// The host's enabled choice reaches the MP4 tracks: players play the enabled ones.
TEST(QvMkvMuxer, Mp4TracksAreEnabledAsTheHostChose)
{
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TempDir dir;
    for (const bool audioEnabled : {false, true}) {
        TQvMkvMuxer muxer;
        muxer.FileFormat = ffMP4;
        muxer.OnSetTitleEvent = [audioEnabled](TQvMkvMuxer&, bool isVideo, int, QString&, bool&, bool& isEnabled) {
            isEnabled = isVideo || audioEnabled;
        };
        const fs::path out = dir / (audioEnabled ? "on.mp4" : "off.mp4");
        ASSERT_TRUE(muxer.MuxTransportStream(Q(CorpusFile("h264-ac3-dvbsub-1080i.ts")), Q(out))) << FailureText(muxer.Failure()).toStdString();
        const QJsonObject json = ProbeJson(out);
        EXPECT_EQ(StreamOf(json, QStringLiteral("h264")).value("disposition").toObject().value("default").toInt(), 1);
        EXPECT_EQ(StreamOf(json, QStringLiteral("ac3")).value("disposition").toObject().value("default").toInt(), audioEnabled ? 1 : 0);
        // Still a whole file for a reader.
        EXPECT_GT(json.value("format").toObject().value("duration").toString().toDouble(), 2.0);
    }
}

// The host's title event decides which Matroska tracks are default and enabled; mkvpropedit writes it.
TEST(QvMkvMuxer, TheTitleEventSetsTrackNamesAndFlags)
{
    if (!HaveProgram("mkvmerge") || !HaveProgram("mkvpropedit"))
        GTEST_SKIP() << "MKVToolNix missing";
    TempDir dir;
    TQvMkvMuxer muxer;
    muxer.MkvPropEditPath = TQvMkvMuxer::FindMkvPropEdit(QString());
    std::vector<std::pair<bool, int>> asked;
    muxer.OnSetTitleEvent = [&asked](TQvMkvMuxer&, bool isVideo, int PID, QString& Title, bool& isDefault, bool&) {
        asked.emplace_back(isVideo, PID);
        if (!isVideo)
            Title += QStringLiteral(" main");
        isDefault = !isVideo;
    };
    ASSERT_TRUE(muxer.MuxTransportStream(Q(CorpusFile("h264-ac3-dvbsub-1080i.ts")), Q(dir / "t.mkv")))
        << FailureText(muxer.Failure()).toStdString();
    ASSERT_EQ(muxer.StreamCount, 2);
    EXPECT_TRUE(muxer.StreamList[0].isVideo);
    EXPECT_EQ(muxer.StreamList[0].Name, QStringLiteral("PID %1 Video").arg(muxer.StreamList[0].PID));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], std::make_pair(true, muxer.StreamList[0].PID));
    EXPECT_EQ(asked[1], std::make_pair(false, muxer.StreamList[1].PID));

    // mkvmerge's view of the tracks.
    const QJsonObject json = MkvmergeJson(dir / "t.mkv");
    const QJsonArray tracks = json.value("tracks").toArray();
    ASSERT_EQ(tracks.size(), 2);
    const QJsonObject video = tracks[0].toObject().value("properties").toObject();
    const QJsonObject audio = tracks[1].toObject().value("properties").toObject();
    EXPECT_EQ(video.value("track_name").toString(), QStringLiteral("PID %1 Video").arg(muxer.StreamList[0].PID));
    EXPECT_EQ(audio.value("track_name").toString(), QStringLiteral("AC3 main"));
    EXPECT_FALSE(video.value("default_track").toBool());
    EXPECT_TRUE(audio.value("default_track").toBool());
    EXPECT_TRUE(video.value("enabled_track").toBool());
    // A stream without a language is undetermined; the capture names the audio's.
    EXPECT_EQ(video.value("language").toString(), QStringLiteral("und"));
    EXPECT_EQ(audio.value("language").toString(), QStringLiteral("fre"));
    // The title tags read as the track names do.
    if (HaveProgram("mkvextract")) {
        QProcess x;
        x.start(QStringLiteral("mkvextract"), {Q(dir / "t.mkv"), QStringLiteral("tags"), QStringLiteral("-")});
        x.waitForFinished(60'000);
        const QString tags = QString::fromUtf8(x.readAllStandardOutput());
        EXPECT_TRUE(tags.contains(QStringLiteral("<String>PID %1 Video</String>").arg(muxer.StreamList[0].PID))) << tags.toStdString();
        EXPECT_FALSE(tags.contains(QLatin1Char('\\'))) << tags.toStdString();
    }
    // The segment lasts from the earliest start of a stream to the latest end of one.
    EXPECT_NEAR(json.value("container").toObject().value("properties").toObject().value("duration").toDouble() / 1e9,
                ContentSpan(dir / "t.mkv"), 0.01);
}

struct RefusedCase {
    const char* Name;
    TMuxFileFormat Format;
    std::function<bool(TQvMkvMuxer&, const fs::path&)> Run;
    const char* Error;
};

// Each failure says why and leaves no output behind.
TEST(QvMkvMuxer, FailuresSayWhyAndLeaveNoFile)
{
    TempDir dir;
    WriteFileBytes(dir / "audio.eac3", Bytes(4096, 0));
    WriteFileBytes(dir / "empty.ac3", Bytes(4096, 0));
    const auto elementary = [](std::vector<fs::path> Files) {
        return [Files](TQvMkvMuxer& Muxer, const fs::path& Out) {
            for (const fs::path& f : Files)
                Muxer.ElementaryFiles[Muxer.ElementaryFileCount++].FileName = Q(f);
            return Muxer.MuxElementaryStreams(Q(Out));
        };
    };
    const RefusedCase cases[] = {
        {"MPEG-2 video into MP4", ffMP4,
         [](TQvMkvMuxer& Muxer, const fs::path& Out) {
             return Muxer.MuxTransportStream(Q(CorpusFile("mpeg2-mp2-576i.ts")), Q(Out));
         },
         "MP4 cannot hold the MPEG video"},
        {"missing source", ffMKV,
         [&dir](TQvMkvMuxer& Muxer, const fs::path& Out) { return Muxer.MuxTransportStream(Q(dir / "none.ts"), Q(Out)); },
         "Loading transport stream failed."},
        {"missing elementary file", ffMKV, elementary({dir / "none.264"}), "Elementary file not found"},
        {"only an E-AC-3 elementary file", ffMKV, elementary({dir / "audio.eac3"}), "No elementary file to mux."},
        {"AC-3 file without a frame", ffMKV, elementary({dir / "empty.ac3"}), "No AC-3 frame in"},
    };
    for (const RefusedCase& c : cases) {
        TQvMkvMuxer muxer;
        muxer.FileFormat = c.Format;
        const fs::path out = dir / "out" / "x.mkv";
        fs::create_directories(out.parent_path());
        EXPECT_FALSE(c.Run(muxer, out)) << c.Name;
        EXPECT_TRUE(FailureText(muxer.Failure()).contains(QString::fromLatin1(c.Error))) << c.Name << ": " << FailureText(muxer.Failure()).toStdString();
        EXPECT_TRUE(FilesIn(out.parent_path()).isEmpty()) << c.Name;
        fs::remove_all(out.parent_path());
    }
}

// A stop asked for while the muxer runs ends it as the person's abort.
TEST(QvMkvMuxer, AnAbortEndsTheRunWithoutOutput)
{
    TempDir dir;
    TQvMkvMuxer muxer;
    muxer.OnIdle = [](TQvMkvMuxer&) { return true; };
    EXPECT_FALSE(muxer.MuxTransportStream(Q(CorpusFile("mpeg2-mp2-576i.ts")), Q(dir / "a.mkv")));
    EXPECT_EQ(FailureText(muxer.Failure()), QStringLiteral("User aborted muxing."));
    EXPECT_FALSE(fs::exists(dir / "a.mkv"));
    EXPECT_TRUE(FilesIn(dir.Path()).isEmpty());
}

TEST(QvMkvMuxer, PidsAndStreamsAreFoundByName)
{
    EXPECT_EQ(TQvMkvMuxer::PidFromName(QStringLiteral("PID 256 Video")), 256);
    EXPECT_EQ(TQvMkvMuxer::PidFromName(QStringLiteral("Audio")), 0);
    TQvMkvMuxer muxer;
    // Audio below the video's PID: the video index still finds the video.
    muxer.StreamList[0] = {false, 0x101, QStringLiteral("PID 257")};
    muxer.StreamList[1] = {true, 0x200, QStringLiteral("PID 512 Video")};
    muxer.StreamList[2] = {false, 0x300, QStringLiteral("PID 768")};
    muxer.StreamCount = 3;
    EXPECT_EQ(muxer.FindStream(true, 0, 0), 1);
    EXPECT_EQ(muxer.FindStream(false, 0, 1), 2);
    EXPECT_EQ(muxer.FindStream(false, 0, 2), -1);
}
