#include "media/QvMkvMuxer.h"

#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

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

// The audio span an independent muxer (mkvmerge) keeps of a capture: both leave out a cut first frame.
double MkvmergeAudioSpan(const fs::path& Capture, const fs::path& Scratch)
{
    QProcess p;
    p.start(QStringLiteral("mkvmerge"), {QStringLiteral("-q"), QStringLiteral("-o"), Q(Scratch), QStringLiteral("-S"), Q(Capture)});
    // Exit code 1 only warns.
    if (!p.waitForFinished(60'000) || p.exitCode() > 1)
        return -1;
    return StreamSpan(Scratch, "a:0");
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
    const char* Language;   // nullptr: the capture names none
};

class QvMkvMuxerTransportStream : public ::testing::TestWithParam<TsMuxCase> {};

// A whole capture into Matroska or MP4: the video and the audio with the capture's length and language.
TEST_P(QvMkvMuxerTransportStream, KeepsVideoAudioLengthAndLanguage)
{
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    const TsMuxCase& c = GetParam();
    TempDir dir;
    const fs::path output = dir / (std::string("out.") + c.Extension);
    TQvMkvMuxer muxer;
    muxer.FileFormat = c.Format;
    std::vector<int> percents;
    muxer.OnMuxProgressEvent = [&percents](TQvMkvMuxer&, int Percent) { percents.push_back(Percent); };
    ASSERT_TRUE(muxer.MuxTransportStream(Q(CorpusFile(c.Capture)), Q(output))) << muxer.LastError.toStdString();
    EXPECT_TRUE(muxer.LastError.isEmpty());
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
    if (c.Language)
        EXPECT_EQ(audio.value("tags").toObject().value("language").toString(), QString::fromLatin1(c.Language));
    const fs::path capture = CorpusFile(c.Capture);
    // The video from its first key frame, the audio as mkvmerge keeps it.
    EXPECT_NEAR(StreamSpan(output, "v:0"), StreamSpan(capture, "v:0", true), 0.1);
    if (HaveProgram("mkvmerge"))
        EXPECT_NEAR(StreamSpan(output, "a:0"), MkvmergeAudioSpan(capture, dir / "reference.mkv"), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Captures, QvMkvMuxerTransportStream,
                         ::testing::Values(TsMuxCase{"h264-ac3-dvbsub-1080i.ts", ffMKV, "mkv", "h264", "ac3", 2, "fre"},
                                           TsMuxCase{"h264-ac3-dvbsub-1080i.ts", ffMP4, "mp4", "h264", "ac3", 2, "fra"},
                                           TsMuxCase{"mpeg2-mp2-576i.ts", ffMKV, "mkv", "mpeg2video", "mp2", 2, nullptr}));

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
        << muxer.LastError.toStdString();
    ASSERT_EQ(muxer.StreamCount, 2);
    EXPECT_TRUE(muxer.StreamList[0].isVideo);
    EXPECT_EQ(muxer.StreamList[0].Name, QStringLiteral("PID %1 Video").arg(muxer.StreamList[0].PID));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], std::make_pair(true, muxer.StreamList[0].PID));
    EXPECT_EQ(asked[1], std::make_pair(false, muxer.StreamList[1].PID));

    // mkvmerge's view of the tracks.
    QProcess p;
    p.start(QStringLiteral("mkvmerge"), {QStringLiteral("-J"), Q(dir / "t.mkv")});
    p.waitForFinished(60'000);
    const QJsonArray tracks = QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("tracks").toArray();
    ASSERT_EQ(tracks.size(), 2);
    const QJsonObject video = tracks[0].toObject().value("properties").toObject();
    const QJsonObject audio = tracks[1].toObject().value("properties").toObject();
    EXPECT_EQ(video.value("track_name").toString(), QStringLiteral("PID %1 Video").arg(muxer.StreamList[0].PID));
    EXPECT_EQ(audio.value("track_name").toString(), QStringLiteral("AC3 main"));
    EXPECT_FALSE(video.value("default_track").toBool());
    EXPECT_TRUE(audio.value("default_track").toBool());
    EXPECT_TRUE(video.value("enabled_track").toBool());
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
        {"E-AC-3 elementary file", ffMKV, elementary({dir / "audio.eac3"}), "E-AC-3 files cannot be muxed"},
        {"AC-3 file without a frame", ffMKV, elementary({dir / "empty.ac3"}), "No AC-3 frame in"},
    };
    for (const RefusedCase& c : cases) {
        TQvMkvMuxer muxer;
        muxer.FileFormat = c.Format;
        const fs::path out = dir / "out" / "x.mkv";
        fs::create_directories(out.parent_path());
        EXPECT_FALSE(c.Run(muxer, out)) << c.Name;
        EXPECT_TRUE(muxer.LastError.contains(QString::fromLatin1(c.Error))) << c.Name << ": " << muxer.LastError.toStdString();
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
    EXPECT_EQ(muxer.LastError, QStringLiteral("User aborted muxing."));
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
