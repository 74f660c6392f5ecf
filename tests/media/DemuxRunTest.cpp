#include "media/DemuxRun.h"
#include "shell/RegistrySettingLookup.h"

#include "analysis/RecordingState.h"
#include "repair/CommandLineDriver.h"
#include "repair/DriverEnvironment.h"
#include "repair/FixCheckRun.h"
#include "repair/TeletextSubtitleExport.h"
#include "analysis/TeletextPageScanner.h"
#include "shell/HeadlessHost.h"
#include "toolkit/DvbCrc32.h"
#include "support/PrivateDataFeed.h"
#include "support/QtPath.h"
#include "support/StreamPackets.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// An environment variable set for the test and put back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* Name, const std::string& Value) : name_(Name)
    {
        if (const char* old = std::getenv(Name))
            old_ = old;
        had_ = std::getenv(Name) != nullptr;
        setenv(Name, Value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// The files of a folder by name, without the test's settings store.
QStringList FilesIn(const fs::path& Folder)
{
    QStringList names = QDir(Q(Folder)).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    names.removeIf([](const QString& Name) { return Name.startsWith(QLatin1String("registry.reg")); });
    return names;
}

std::string Probe(const fs::path& File, const std::string& Entries, const fs::path& Scratch)
{
    if (!RunProgramToFile({"ffprobe", "-v", "error", "-show_entries", Entries, "-of", "default=nw=1", File.string()}, Scratch))
        return {};
    std::ifstream in(Scratch);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The span of the video from its first key frame (in decode order) to the end of its last picture.
double SecondsFromFirstKeyFrame(const fs::path& File, const fs::path& Scratch)
{
    if (!RunProgramToFile({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts,duration,flags",
                           "-of", "csv=p=0", File.string()},
                          Scratch))
        return -1;
    std::ifstream in(Scratch);
    int64_t key = -1, end = -1;
    for (std::string line; std::getline(in, line);) {
        std::stringstream fields(line);
        std::string pts, duration, flags;
        std::getline(fields, pts, ',');
        std::getline(fields, duration, ',');
        std::getline(fields, flags, ',');
        if (pts.empty() || pts == "N/A" || !std::isdigit(static_cast<unsigned char>(pts[0])))
            continue;
        if (key < 0 && flags.find('K') != std::string::npos)
            key = std::stoll(pts);
        if (key >= 0)
            end = std::max<int64_t>(end, std::stoll(pts) + (duration == "N/A" || duration.empty() ? 0 : std::stoll(duration)));
    }
    return key < 0 ? -1 : double(end - key) / 90'000;
}

QJsonObject MkvmergeJson(const fs::path& File)
{
    QProcess p;
    p.start(QStringLiteral("mkvmerge"), {QStringLiteral("-J"), Q(File)});
    p.waitForFinished(60'000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QString ReadText(const fs::path& File)
{
    QFile f(Q(File));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// The program's command line with Arguments (source, AUTODEMUX, ...): its exit status; what it told the
// terminal goes to Terminal.
int Autodemux(const QStringList& Arguments, std::string* Terminal = nullptr)
{
    return RunDriver(
        [&](TCommandLineDriver& Driver) {
            TDemuxRun::InstallCommandLine(Driver);
            return Driver.Execute(Arguments);
        },
        Terminal);
}

// The run of the window, with the dialog answered by Choose.
struct WindowRun {
    explicit WindowRun(const fs::path& Temporary)
    {
        run.TemporaryFolder = Q(Temporary);
        fs::create_directories(Temporary);
        run.OnSelectSource = [this](TDemuxRun&, QString& Name) {
            Name = Source;
            return true;
        };
        run.OnShowDialog = [this](TDemuxRun&, TDemuxerDialogModel& Dialog) {
            Shown = true;
            return Choose ? Choose(Dialog) : true;
        };
    }
    THeadlessHost host{nullptr};
    TRecordingState state{host, [](const QString&) -> std::optional<int> { return std::nullopt; }};
    TFixCheckRun fixRun{state, state.RebuildPat, state.RebuildPmt};
    TDemuxRun run{state, fixRun};
    QString Source;
    bool Shown = false;
    std::function<bool(TDemuxerDialogModel&)> Choose;
};

TEST(DemuxRun, AutodemuxWritesPlayableElementaryFilesAndNoTemporaryOnes)
{
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TDriverEnvironment env;
    fs::create_directories(env.dir / "src");
    fs::create_directories(env.dir / "out");
    const fs::path source = env.dir / "src" / "rec.ts";
    fs::copy_file(CorpusFile("h264-ac3-dvbsub-1080i.ts"), source);
    const Bytes before = ReadFileBytes(source);
    // The half-written streams of a run that was killed (its process is gone) go with this run.
    WriteFileBytes(env.dir / "out" / ".old_PID_0100_.tevaro-2147483646-a1b2c3.264", Bytes(1000, 1));
    WriteFileBytes(env.dir / "out" / ".old_PID_0101_.tevaro-2147483646-d4e5f6.ac3", Bytes(1000, 1));
    std::FILE* terminal = std::tmpfile();
    {
        TCommandLineDriver driver(terminal);
        TDemuxRun::InstallCommandLine(driver);
        EXPECT_EQ(driver.Execute({Q(source), QStringLiteral("AUTODEMUX"), Q(env.dir / "out") + "/"}), 0);
        EXPECT_TRUE(FilesIn(fs::path(driver.Folders.TemporaryFolder.toStdString())).isEmpty());
    }
    std::fclose(terminal);
    EXPECT_EQ(ReadFileBytes(source), before);
    const QStringList files = FilesIn(env.dir / "out");
    EXPECT_TRUE(files.contains("rec_PID_03F2_.264")) << files.join(' ').toStdString();
    EXPECT_TRUE(files.contains("rec_PID_03FD_.ac3")) << files.join(' ').toStdString();
    EXPECT_TRUE(files.contains("rec_Demux.log"));
    for (const QString& f : files)
        EXPECT_FALSE(f.contains(".tevaro-") || f.endsWith(".idx")) << f.toStdString();
    const std::string video = Probe(env.dir / "out" / "rec_PID_03F2_.264", "stream=codec_name,width,height", env.dir / "p1");
    EXPECT_NE(video.find("codec_name=h264"), std::string::npos) << video;
    EXPECT_NE(video.find("width=1920"), std::string::npos) << video;
    EXPECT_NE(video.find("height=1080"), std::string::npos) << video;
    const std::string audio = Probe(env.dir / "out" / "rec_PID_03FD_.ac3", "stream=codec_name,sample_rate,channels", env.dir / "p2");
    EXPECT_NE(audio.find("codec_name=ac3"), std::string::npos) << audio;
    EXPECT_NE(audio.find("sample_rate=48000"), std::string::npos) << audio;
    EXPECT_NE(audio.find("channels=2"), std::string::npos) << audio;
    const QString log = ReadRunLog(env.dir / "out" / "rec_Demux.log");
    EXPECT_TRUE(log.contains("First valid video frame found at PTS: ")) << log.toStdString();
    EXPECT_TRUE(log.contains("Start writing PID $03F2 at PTS: ")) << log.toStdString();
    EXPECT_TRUE(log.contains("Demuxing DONE"));
}

// What the fix and the check refuse, the demux refuses alike, before it reads anything: the analysis'
// verdict and its message on the terminal, and no file at all (no log, no half-written stream).
TEST(DemuxRun, AutodemuxGivesTheAnalysisVerdictAsTheCheckDoes)
{
    const struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* says;   // on the terminal, besides the analysis' line
    } cases[] = {
        {"no recording", [](const fs::path& F) { WriteFileBytes(F, Bytes(5000, 'x')); }, "Analysis of "},
        {"scrambled", [](const fs::path& F) { fs::copy_file(CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts"), F); },
         "File is encrypted"},
        {"no PCR", [](const fs::path& F) { fs::copy_file(CorpusFile("teletext-fr.ts"), F); }, "PCR PID is missing"},
        {"private data without PES", [](const fs::path& F) { WriteFileBytes(F, PrivateDataFeed(false, false)); },
         "No PES stream found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDriverEnvironment env;
        const fs::path source = env.dir / "rec.ts";
        c.make(source);
        std::string checked, demuxed;
        EXPECT_EQ(Autodemux({Q(source), QStringLiteral("AUTOCHECK")}, &checked), TRunOutcome::ExitFailed);
        EXPECT_EQ(Autodemux({Q(source), QStringLiteral("AUTODEMUX")}, &demuxed), TRunOutcome::ExitFailed);
        EXPECT_NE(demuxed.find(c.says), std::string::npos) << demuxed;
        const auto refusal = [](const std::string& Text) { return Text.substr(Text.rfind("Analysis of ")); };
        ASSERT_NE(checked.rfind("Analysis of "), std::string::npos) << checked;
        ASSERT_NE(demuxed.rfind("Analysis of "), std::string::npos) << demuxed;
        EXPECT_EQ(refusal(demuxed), refusal(checked));
        EXPECT_EQ(FilesIn(env.dir.Path()), QStringList({"rec.ts"}));
    }
}

// In the window: the demux of a scrambled recording fails with the fix run's words and leaves no stream file;
// a clear one is demuxed.
TEST(DemuxRun, ScrambledVideoOrAudioFailsTheDemuxInTheWindow)
{
    const struct Case {
        const char* capture;
        bool failed;
    } cases[] = {
        {"h264-eac3-dvbsub-1080i-scrambled.ts", true},
        {"h264-ac3-dvbsub-1080i.ts", false},
    };
    for (const Case& c : cases) {
        TDriverEnvironment env;
        const fs::path source = env.dir / "pay.ts";
        fs::copy_file(CorpusFile(c.capture), source);
        WindowRun w(env.dir / "tmp");
        w.Source = Q(source);
        const TRunOutcome outcome = w.run.RunDemuxer(true);
        EXPECT_TRUE(w.Shown) << c.capture;
        EXPECT_EQ(outcome.Failed, c.failed) << c.capture;
        const QString log = w.host.Log().Text();
        EXPECT_EQ(log.contains("Demuxing DONE"), !c.failed) << c.capture << log.toStdString();
        EXPECT_EQ(log.contains("Scrambled stream detected. Aborted!"), c.failed) << c.capture;
        const QStringList files = FilesIn(env.dir.Path());
        if (c.failed) {
            EXPECT_EQ(outcome.ExitStatus(), TRunOutcome::ExitFailed) << c.capture;
            ASSERT_FALSE(w.host.Messages().empty()) << c.capture;
            EXPECT_EQ(w.host.Messages().back().first, QStringLiteral("File is encrypted.\rProcess aborted!")) << c.capture;
            EXPECT_TRUE(w.host.Messages().back().second) << c.capture;
            EXPECT_EQ(files, QStringList({"pay.ts", "pay_Demux.log"})) << c.capture << files.join(' ').toStdString();
        } else {
            EXPECT_EQ(outcome.ExitStatus(), TRunOutcome::ExitDone) << c.capture;
            EXPECT_TRUE(files.contains("pay_PID_03F2_.264")) << files.join(' ').toStdString();
            EXPECT_TRUE(files.contains("pay_PID_03FD_.ac3")) << files.join(' ').toStdString();
        }
    }
}

// The entries of an SRT text: their times and their text with the line breaks as blanks.
struct SrtEntry {
    int64_t startMs;
    int64_t endMs;
    QString text;
};

std::vector<SrtEntry> ParseSrt(QString Text)
{
    const auto ms = [](const QString& T) {
        const QStringList p = T.trimmed().split(QRegularExpression("[:,]"));
        return ((p[0].toLongLong() * 60 + p[1].toLongLong()) * 60 + p[2].toLongLong()) * 1000 + p[3].toLongLong();
    };
    std::vector<SrtEntry> entries;
    for (const QString& block : Text.remove(QChar(0xFEFF)).remove('\r').split("\n\n", Qt::SkipEmptyParts)) {
        const QStringList lines = block.split('\n', Qt::SkipEmptyParts);
        if (lines.size() < 3)
            continue;
        const QStringList times = lines[1].split(" --> ");
        entries.push_back({ms(times[0]), ms(times[1]), lines.mid(2).join(' ')});
    }
    return entries;
}

// What the fix run's subtitle export makes of a capture: the same scan, the same time base.
QByteArray FixRunSrt(const fs::path& Source, const fs::path& Output, int64_t FirstPts)
{
    THeadlessHost host{nullptr};
    TRecordingState state{host, [](const QString&) -> std::optional<int> { return std::nullopt; }};
    TTSPacketReader reader;
    reader.SetFileName(Source.string());
    reader.SetActive(true);
    TTeletextPageScanner scanner(state, reader);
    scanner.ScanTeletextSubtitles(0x42C, 1, TRecordingState::TeletextScanDepth);
    state.PidStatistics.Add(TPidStatistics{.Pid = 0x42C, .Text = true, .FirstPts = FirstPts});
    state.TeletextScanPages.Pid = 0x42C;
    state.TeletextScanPages.PtsUsable = true;
    TTSPesReader pes;
    TTSTeletextReader teletext;
    TTeletextSubtitleExport exporter(state, pes, teletext);
    pes.SetTSPacketReader(&reader);
    exporter.WriteTeletextSubtitles(Q(Output));
    for (reader.GotoFirstPacket(); !reader.Eof();)
        reader.NextPacket();
    EXPECT_TRUE(exporter.SaveSubtitles());
    exporter.StopSubtitles();
    pes.SetTSPacketReader(nullptr);
    QFile f(Q(Output.parent_path() / (Output.stem().string() + ".[889].srt")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(DemuxRun, TeletextSubtitlesAreTheFixRunsAndTheReferencesText)
{
    TDriverEnvironment env;
    const fs::path source = env.dir / "tt.ts";
    fs::copy_file(CorpusFile("teletext-fr.ts"), source);
    // The command line refuses it as the fix does (its programme clock is missing); the window demuxes it.
    WindowRun w(env.dir / "tmp");
    w.Source = Q(source);
    ASSERT_EQ(w.run.RunDemuxer(true).ExitStatus(), TRunOutcome::ExitDone) << w.host.Log().Text().toStdString();
    QFile srt(Q(env.dir / "tt.[889].srt"));
    ASSERT_TRUE(srt.open(QIODevice::ReadOnly)) << FilesIn(env.dir.Path()).join(' ').toStdString();
    const QByteArray demuxed = srt.readAll();
    EXPECT_TRUE(fs::exists(env.dir / "tt_PID_042C_.ttx"));

    // Without a video the subtitles are timed from the teletext stream's first PTS, as the fix run times them.
    TTSPacketReader reader;
    reader.SetFileName(source.string());
    reader.SetActive(true);
    int64_t firstPts = -1;
    for (reader.GotoFirstValidPacket(); !reader.Eof() && firstPts < 0; reader.NextPacket()) {
        bool scrambled, ev, dv, pv;
        int64_t escr, dts, pts;
        if (reader.TSPacketHeader().PID() == 0x42C &&
            TTSPacketReader::ReadPESTimestamps(reader.CurrentPacket, reader.TSPacketHeader(), scrambled, ev, dv, pv, escr, dts, pts) &&
            pv)
            firstPts = pts;
    }
    reader.SetActive(false);
    EXPECT_EQ(demuxed, FixRunSrt(source, env.dir / "fixed.ts", firstPts));

    // The text is the reference's, entry by entry; the times keep their distances (the reference's clock
    // starts at a later PES).
    QFile reference(Q(CorpusFile("teletext-fr.reference.srt")));
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
    const std::vector<SrtEntry> want = ParseSrt(QString::fromUtf8(reference.readAll()));
    const std::vector<SrtEntry> got = ParseSrt(QString::fromLatin1(demuxed));
    ASSERT_EQ(got.size(), want.size());
    const int64_t shift = got[0].startMs - want[0].startMs;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << i;
        EXPECT_NEAR(double(got[i].startMs - shift), double(want[i].startMs), 40.0) << i;
        EXPECT_NEAR(double(got[i].endMs - shift), double(want[i].endMs), 40.0) << i;
    }
}

TEST(DemuxRun, RemuxToMatroskaKeepsEveryChosenTrackWithItsLanguage)
{
    if (!HaveProgram("mkvmerge") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "mkvmerge or ffprobe missing";
    TDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-ac3-dvbsub-1080i.ts"), source);
    WindowRun w(env.dir / "tmp");
    w.Source = Q(source);
    w.run.Muxers.FindMkvMerge(RegistrySettingLookup());
    ASSERT_TRUE(w.run.Muxers.MkvMergeFound);
    w.Choose = [](TDemuxerDialogModel& Dialog) {
        EXPECT_TRUE(Dialog.IsPageVisible(dpMKV));
        EXPECT_FALSE(Dialog.IsPageVisible(dpTS));
        Dialog.ActivePage = dpMKV;
        return true;
    };
    const TRunOutcome outcome = w.run.RunDemuxer(false);
    EXPECT_TRUE(w.Shown);
    ASSERT_FALSE(outcome.Failed) << w.host.Log().Text().toStdString();
    const fs::path mkv = env.dir / "rec_remuxed.mkv";
    ASSERT_TRUE(fs::exists(mkv));
    EXPECT_TRUE(fs::exists(env.dir / "rec_remuxed_mkv_Remuxed.log"));
    EXPECT_TRUE(FilesIn(env.dir / "tmp").isEmpty());
    EXPECT_TRUE(QDir(Q(env.dir / "tmp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    const QJsonObject json = MkvmergeJson(mkv);
    const QJsonArray tracks = json.value("tracks").toArray();
    ASSERT_EQ(tracks.size(), 2) << QJsonDocument(json).toJson().toStdString();
    EXPECT_EQ(tracks[0].toObject().value("codec").toString(), QStringLiteral("AVC/H.264/MPEG-4p10"));
    EXPECT_TRUE(tracks[0].toObject().value("properties").toObject().value("default_track").toBool());
    const QJsonObject audio = tracks[1].toObject();
    EXPECT_EQ(audio.value("codec").toString(), QStringLiteral("AC-3"));
    EXPECT_EQ(audio.value("properties").toObject().value("language").toString(), QStringLiteral("fre"));
    EXPECT_TRUE(audio.value("properties").toObject().value("default_track").toBool());
    // The source's duration from its first key frame on (the streams start at the first usable picture),
    // within a tenth of a second.
    EXPECT_NEAR(json.value("container").toObject().value("properties").toObject().value("duration").toDouble() / 1e9,
                SecondsFromFirstKeyFrame(source, env.dir / "p"), 0.1);
}

// Every picture and audio frame after a gap keeps its time in the Matroska file: the first and last time of
// each track and its frame count stay within a frame of the source's. (AC-3 gaps are filled with frames, so
// that an AC-3 track runs on without a gap.)
TEST(DemuxRun, RemuxToMatroskaKeepsEveryFrameInItsPlaceAcrossAGap)
{
    if (!HaveProgram("mkvmerge") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "mkvmerge or ffprobe missing";
    const struct Case {
        const char* capture;
        int audioPid;
        bool gapFilled;
    } cases[] = {
        {"h264-ac3-dvbsub-1080i.ts", 0x3FD, true},
        {"mpeg2-mp2-576i.ts", 0x1001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capture);
        TDriverEnvironment env;
        const fs::path source = env.dir / "rec.ts";
        WriteCaptureWithAGap(CorpusFile(c.capture), c.audioPid, source);
        WindowRun w(env.dir / "tmp");
        w.Source = Q(source);
        w.run.Muxers.FindMkvMerge(RegistrySettingLookup());
        ASSERT_TRUE(w.run.Muxers.MkvMergeFound);
        w.Choose = [](TDemuxerDialogModel& Dialog) {
            Dialog.ActivePage = dpMKV;
            return true;
        };
        const TRunOutcome outcome = w.run.RunDemuxer(false);
        ASSERT_FALSE(outcome.Failed) << w.host.Log().Text().toStdString();
        const fs::path mkv = env.dir / "rec_remuxed.mkv";
        ASSERT_TRUE(fs::exists(mkv));

        const auto tracks = PlaceTracks(source, mkv, env.dir / "p");
        ASSERT_TRUE(tracks);
        // The gap is there: the source's video runs longer than its pictures at 25 a second would.
        ASSERT_GT(tracks->sourceVideo.last - tracks->sourceVideo.first, double(tracks->sourceVideo.count) * 0.04 / 2 + 0.3);
        ExpectFramesInPlace(*tracks, c.gapFilled);
    }
}

// The MP4 page muxes the demuxed ".264" (timed by its index) and ".ac3" through the program's own sources.
TEST(DemuxRun, RemuxToMp4KeepsEveryPictureAndTheAudio)
{
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-ac3-dvbsub-1080i.ts"), source);
    WindowRun w(env.dir / "tmp");
    w.Source = Q(source);
    w.run.Mp4MuxerAvailable = true;
    w.Choose = [](TDemuxerDialogModel& Dialog) {
        Dialog.ActivePage = dpMP4;
        return true;
    };
    const TRunOutcome outcome = w.run.RunDemuxer(false);
    ASSERT_FALSE(outcome.Failed) << w.host.Log().Text().toStdString();
    const fs::path mp4 = env.dir / "rec_remuxed.mp4";
    ASSERT_TRUE(fs::exists(mp4));
    EXPECT_TRUE(FilesIn(env.dir / "tmp").isEmpty());
    const std::string streams = Probe(mp4, "stream=codec_name,channels", env.dir / "p");
    EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=ac3"), std::string::npos) << streams;
    EXPECT_NE(streams.find("channels=2"), std::string::npos) << streams;
    // Every picture the source decodes to, each once.
    const auto quietProbe = [&env](const fs::path& File, std::vector<std::string> Options) {
        const fs::path out = env.dir / "quiet";
        std::vector<std::string> argv{"ffprobe", "-v", "quiet"};
        argv.insert(argv.end(), Options.begin(), Options.end());
        argv.push_back(File.string());
        RunProgramToFile(argv, out);
        std::ifstream in(out);
        double n = -1;
        in >> n;
        return n;
    };
    const auto decoded = [&](const fs::path& File) {
        return quietProbe(File, {"-select_streams", "v:0", "-count_frames", "-show_entries", "stream=nb_read_frames",
                                 "-of", "csv=p=0"});
    };
    EXPECT_GT(decoded(source), 0);
    EXPECT_EQ(decoded(mp4), decoded(source));
    EXPECT_NEAR(quietProbe(mp4, {"-show_entries", "format=duration", "-of", "csv=p=0"}),
                SecondsFromFirstKeyFrame(source, env.dir / "p"), 0.1);
}

// The MP4 page keeps each audio stream's delay to the video as the Matroska page (mkvmerge) does.
TEST(DemuxRun, RemuxToMp4KeepsTheAudioDelayOfTheMatroskaRemux)
{
    if (!HaveProgram("mkvmerge") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "mkvmerge or ffprobe missing";
    for (const char* capture : {"h264-ac3-dvbsub-1080i.ts", "h264-mp2-1080p.ts"}) {
        SCOPED_TRACE(capture);
        TDriverEnvironment env;
        const fs::path source = env.dir / "rec.ts";
        fs::copy_file(CorpusFile(capture), source);
        // Where the last audio packet lies after the first picture: a muxer may leave out a first audio frame
        // that would start before the picture (mkvmerge does), but the frames it keeps stay in their place.
        const auto offset = [&env](const fs::path& File) {
            const auto times = [&](const char* Stream) {
                std::vector<double> all;
                if (!RunProgramToFile({"ffprobe", "-v", "quiet", "-select_streams", Stream, "-show_entries", "packet=pts_time",
                                       "-of", "csv=p=0", File.string()},
                                      env.dir / "p"))
                    return all;
                std::ifstream in(env.dir / "p");
                for (std::string line; std::getline(in, line);)
                    if (!line.empty() && line != "N/A")
                        all.push_back(std::stod(line));
                return all;
            };
            const std::vector<double> video = times("v:0"), audio = times("a:0");
            if (video.empty() || audio.empty())
                return 1e9;
            return *std::max_element(audio.begin(), audio.end()) - *std::min_element(video.begin(), video.end());
        };
        double seconds[2] = {};
        for (const TDemuxerPage page : {dpMKV, dpMP4}) {
            WindowRun w(env.dir / "tmp");
            w.Source = Q(source);
            w.run.Muxers.FindMkvMerge(RegistrySettingLookup());
            w.run.Mp4MuxerAvailable = true;
            w.Choose = [page](TDemuxerDialogModel& Dialog) {
                Dialog.ActivePage = page;
                return true;
            };
            const TRunOutcome outcome = w.run.RunDemuxer(false);
            ASSERT_FALSE(outcome.Failed) << w.host.Log().Text().toStdString();
            const fs::path out = env.dir / (page == dpMKV ? "rec_remuxed.mkv" : "rec_remuxed.mp4");
            ASSERT_TRUE(fs::exists(out));
            seconds[page == dpMKV ? 0 : 1] = offset(out);
        }
        EXPECT_NEAR(seconds[1], seconds[0], 0.002) << "Matroska " << seconds[0] << " s, MP4 " << seconds[1] << " s";
    }
}

// A tsMuxeR of the test's own: it keeps its arguments and the meta file it was given, and writes an output.
struct StubTsMuxer {
    explicit StubTsMuxer(const fs::path& Dir, int ExitCode)
        : bin(Dir / "bin"), path{"PATH", (Dir / "bin").string() + ":" + std::getenv("PATH")},
          record{"STUB_RECORD", (Dir / "record").string()}
    {
        fs::create_directories(bin);
        fs::create_directories(Dir / "record");
        std::ofstream script(bin / "tsMuxeR");
        script << "#!/bin/sh\n"
                  "printf '%s\\n' \"$@\" > \"$STUB_RECORD/args\"\n"
                  "cp \"$1\" \"$STUB_RECORD/meta\"\n"
                  "echo 'tsMuxeR version 2.6.12'\n"
                  "echo '50.0% complete'\n"
                  "echo '100.0% complete'\n"
                  "printf 'TS' > \"$2\"\n"
                  "exit "
               << ExitCode << "\n";
        script.close();
        fs::permissions(bin / "tsMuxeR", fs::perms::owner_all);
    }
    fs::path bin;
    ScopedEnv path;
    ScopedEnv record;
};

TEST(DemuxRun, RemuxToTsWritesTheMetaFileForTsMuxer)
{
    TDriverEnvironment env;
    StubTsMuxer stub(env.dir.Path(), 0);
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-ac3-dvbsub-1080i.ts"), source);
    WindowRun w(env.dir / "tmp");
    w.Source = Q(source);
    w.run.Muxers.FindTsMuxer(QString(), RegistrySettingLookup());
    ASSERT_TRUE(w.run.Muxers.TsMuxerFound);
    w.Choose = [](TDemuxerDialogModel& Dialog) {
        EXPECT_TRUE(Dialog.IsPageVisible(dpTS));
        EXPECT_TRUE(Dialog.IsPageVisible(dpM2TS));
        Dialog.ActivePage = dpTS;
        return true;
    };
    const TRunOutcome outcome = w.run.RunDemuxer(false);
    ASSERT_FALSE(outcome.Failed) << w.host.Log().Text().toStdString();
    const QStringList args = ReadText(env.dir / "record" / "args").split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 2);
    EXPECT_TRUE(args[0].endsWith("/tsMuxeR.meta"));
    const QString folder = QFileInfo(args[0]).path();
    const QStringList meta = ReadText(env.dir / "record" / "meta").split("\r\n");
    ASSERT_EQ(meta.size(), 4) << ReadText(env.dir / "record" / "meta").toStdString();
    EXPECT_EQ(meta[0], QStringLiteral("MUXOPT --no-pcr-on-video-pid --new-audio-pes --vbr  --vbv-len=500"));
    EXPECT_EQ(meta[1], "V_MPEG4/ISO/AVC, \"" + folder + "/_PID_03F2_.264\", fps=25");
    EXPECT_TRUE(QRegularExpression("^A_AC3, \"" + QRegularExpression::escape(folder) +
                                   "/_PID_03FD_\\.ac3\"(, timeshift=-?[1-9][0-9]*ms)?, lang=fra$")
                    .match(meta[2])
                    .hasMatch())
        << meta[2].toStdString();
    EXPECT_TRUE(meta[3].isEmpty());
    // tsMuxeR wrote a name of the run's own; the output has its real name only now that it is complete.
    EXPECT_NE(args[1], Q(env.dir / "rec_remuxed.ts"));
    EXPECT_EQ(ReadFileBytes(env.dir / "rec_remuxed.ts"), Bytes({'T', 'S'}));
    EXPECT_FALSE(QFileInfo::exists(args[1]));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(w.host.Log().Text().contains("Muxing finished"));
}

TEST(DemuxRun, AFailedMuxerIsAFailedRunWithoutOutput)
{
    TDriverEnvironment env;
    StubTsMuxer stub(env.dir.Path(), 1);
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-ac3-dvbsub-1080i.ts"), source);
    // An output that is already there stays as it was when the new one fails.
    WriteFileBytes(env.dir / "rec_remuxed.m2ts", {'o', 'l', 'd'});
    WindowRun w(env.dir / "tmp");
    w.Source = Q(source);
    w.run.Muxers.FindTsMuxer(QString(), RegistrySettingLookup());
    w.Choose = [](TDemuxerDialogModel& Dialog) {
        Dialog.ActivePage = dpM2TS;
        return true;
    };
    const TRunOutcome outcome = w.run.RunDemuxer(false);
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.ExitStatus(), TRunOutcome::ExitFailed);
    EXPECT_EQ(ReadFileBytes(env.dir / "rec_remuxed.m2ts"), Bytes({'o', 'l', 'd'}));
    const QString log = w.host.Log().Text();
    EXPECT_TRUE(log.contains("Muxing failed"));
    EXPECT_FALSE(log.contains("Muxing finished"));
    EXPECT_TRUE(log.contains("tsMuxeR failed with exit code 1"));
    ASSERT_FALSE(w.host.Messages().empty());
    EXPECT_TRUE(w.host.Messages().back().second);
    EXPECT_EQ(FilesIn(env.dir.Path()), QStringList({"rec.ts", "rec_remuxed.m2ts", "rec_remuxed_m2ts_Remuxed.log"}));
}

TEST(DemuxRun, WithoutAnyMuxerTheRemuxSaysSoAndWritesNothing)
{
    TDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-ac3-dvbsub-1080i.ts"), source);
    WindowRun w(env.dir / "tmp");
    w.Source = Q(source);
    const TRunOutcome outcome = w.run.RunDemuxer(false);
    EXPECT_FALSE(w.Shown);
    EXPECT_TRUE(outcome.Failed);
    ASSERT_EQ(w.host.Messages().size(), 1u);
    EXPECT_EQ(w.host.Messages()[0].first, QStringLiteral("No Muxer found!\rInstall tsMuxeR or MKVToolnix"));
    EXPECT_EQ(FilesIn(env.dir.Path()), QStringList({"rec.ts"}));
}

TEST(DemuxRun, TheSourceIsNeverTheOutput)
{
    TDriverEnvironment env;
    StubTsMuxer stub(env.dir.Path(), 0);
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-ac3-dvbsub-1080i.ts"), source);
    const Bytes before = ReadFileBytes(source);
    WindowRun w(env.dir / "tmp");
    w.Source = Q(source);
    w.run.Muxers.FindTsMuxer(QString(), RegistrySettingLookup());
    w.Choose = [&](TDemuxerDialogModel& Dialog) {
        Dialog.ActivePage = dpTS;
        Dialog.Pages[dpTS].FileName = Q(env.dir / "." / "rec.ts");
        return true;
    };
    EXPECT_TRUE(w.run.RunDemuxer(false).Failed);
    EXPECT_EQ(ReadFileBytes(source), before);
    EXPECT_FALSE(fs::exists(env.dir / "record" / "args"));
}

// The streams of a demux, as far as they were written when a recording lost its end or the disk ran full:
// the run fails (status 2), says why with the system's reason, and leaves none of them behind.
TEST(DemuxRun, AutodemuxWhoseSourceShrinksOrWhoseDiskIsFullLeavesNoStreams)
{
    TDriverEnvironment env;
    const Bytes capture = ReadFileBytes(CorpusFile("h264-ac3-dvbsub-1080i.ts"));
    Bytes file;
    while (file.size() < 10'000'000)
        file.insert(file.end(), capture.begin(), capture.end());
    const fs::path source = env.dir / "rec.ts";
    struct Case {
        const char* Name;
        bool Shrinks;
        const char* Says;
    };
    const Case cases[] = {{"the source shrinks", true, "ended at byte 3000000 while it was read"},
                          {"the disk is full", false, "File too large"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFileBytes(source, file);
        std::FILE* terminal = std::tmpfile();
        int status = -1;
        rlimit limit {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        {
            TCommandLineDriver driver(terminal);
            TDemuxRun::InstallCommandLine(driver);
            // Once the streams' files exist, the recording is cut short (the demux has read a block or two).
            const auto cut = [&] {
                for (const QString& name : FilesIn(env.dir.Path()))
                    if (name.contains(QLatin1String(".tevaro-"))) {
                        fs::resize_file(source, 3'000'000);
                        return true;
                    }
                return false;
            };
            // Asked again at the next look at the window (a step due at once would run again at once).
            std::function<void()> watch = [&] {
                if (!cut())
                    driver.Host.StartOneShot(QStringLiteral("shrink"), 1, watch);
            };
            if (c.Shrinks) {
                driver.Host.StartOneShot(QStringLiteral("shrink"), 0, watch);
            } else {
                // A file system with room for 512 KB a file stands in for a full disk; what it says goes by
                // its own signal then, which is ignored, so that the write fails.
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit small = limit;
                small.rlim_cur = 512 * 1024;
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            }
            status = driver.Execute({Q(source), QStringLiteral("AUTODEMUX")});
        }
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_DFL);
        std::fflush(terminal);
        std::rewind(terminal);
        std::string text;
        for (int ch; (ch = std::fgetc(terminal)) != EOF;)
            text.push_back(static_cast<char>(ch));
        std::fclose(terminal);
        EXPECT_EQ(status, TRunOutcome::ExitFailed);
        EXPECT_NE(text.find(c.Says), std::string::npos) << text;
        EXPECT_EQ(FilesIn(env.dir.Path()), QStringList({"rec.ts", "rec_Demux.log"}));
        const QString log = ReadRunLog(env.dir / "rec_Demux.log");
        EXPECT_TRUE(log.contains(QLatin1String(c.Says))) << log.right(2000).toStdString();
        EXPECT_FALSE(log.contains("Demuxing DONE"));
        fs::remove(env.dir / "rec_Demux.log");
    }
}

// A demux stopped by a termination signal says so on the terminal, as the fix does, ends with status 3 and
// leaves only its log.
TEST(DemuxRun, AnAbortedAutodemuxSaysSo)
{
    TDriverEnvironment env;
    const Bytes capture = ReadFileBytes(CorpusFile("h264-ac3-dvbsub-1080i.ts"));
    Bytes file;
    while (file.size() < 10'000'000)
        file.insert(file.end(), capture.begin(), capture.end());
    const fs::path source = env.dir / "rec.ts";
    WriteFileBytes(source, file);
    std::FILE* terminal = std::tmpfile();
    int status = -1;
    {
        TCommandLineDriver driver(terminal);
        TDemuxRun::InstallCommandLine(driver);
        // Once the streams' files exist, as a signal would.
        std::function<void()> watch = [&] {
            for (const QString& name : FilesIn(env.dir.Path()))
                if (name.contains(QLatin1String(".tevaro-"))) {
                    driver.Host.RequestTermination();
                    return;
                }
            driver.Host.StartOneShot(QStringLiteral("abort"), 1, watch);
        };
        driver.Host.StartOneShot(QStringLiteral("abort"), 0, watch);
        status = driver.Execute({Q(source), QStringLiteral("AUTODEMUX")});
    }
    std::fflush(terminal);
    std::rewind(terminal);
    std::string text;
    for (int ch; (ch = std::fgetc(terminal)) != EOF;)
        text.push_back(static_cast<char>(ch));
    std::fclose(terminal);
    EXPECT_EQ(status, TRunOutcome::ExitAborted);
    EXPECT_NE(text.find("The run of " + source.string() + " was aborted"), std::string::npos) << text;
    EXPECT_EQ(FilesIn(env.dir.Path()), QStringList({"rec.ts", "rec_Demux.log"}));
    EXPECT_TRUE(ReadRunLog(env.dir / "rec_Demux.log").contains("ABORTED"));
}

// A dropout of the signal (a fifth of the recording, some 8 s, zeros or random bytes) costs the demux only
// its stretch: every stream's file holds the clean demux's bytes before it and after it, the log names the
// packets lost, the run ends with stream errors (1), and zeros cost no more reading than the clean original.
TEST(DemuxRun, ADropoutCostsTheDemuxOnlyItsStretch)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    TDriverEnvironment env;
    const fs::path clean = env.dir / "clean.ts";
    ASSERT_TRUE(MakeLoopedRecording(CorpusFile("h264-ac3-dvbsub-1080i.ts"), 10, clean));
    const int64_t size = static_cast<int64_t>(fs::file_size(clean));
    const int64_t from = size * 2 / 5 + 7, count = size / 5;
    const auto demux = [&](const fs::path& Source, std::string* Terminal, int64_t* Read) {
        const fs::path folder = env.dir / Source.stem();
        fs::create_directories(folder);
        const int64_t before = ProcessBytesRead();
        const int status = Autodemux({Q(Source), QStringLiteral("AUTODEMUX"), Q(folder) + "/"}, Terminal);
        *Read = ProcessBytesRead() - before;
        return status;
    };
    int64_t cleanRead = 0;
    ASSERT_LE(demux(clean, nullptr, &cleanRead), TRunOutcome::ExitStreamErrors);
    ASSERT_GT(cleanRead, size);
    for (const bool random : {false, true}) {
        SCOPED_TRACE(random ? "random bytes" : "zeros");
        const fs::path spoiled = env.dir / (random ? "random.ts" : "zeros.ts");
        fs::copy_file(clean, spoiled);
        SpoilBytes(spoiled, from, count, random);
        std::string text;
        int64_t read = 0;
        EXPECT_EQ(demux(spoiled, &text, &read), TRunOutcome::ExitStreamErrors) << text;
        // Resynchronising at every packet of the stretch costs no second reading. (In random bytes a few packets
        // pass for packets of PIDs of their own, which the scans of stream types look for a window each.)
        if (!random) {
            EXPECT_LE(read, cleanRead * 3 / 2);
        }
        const QString log = ReadRunLog(spoiled.parent_path() / spoiled.stem() / (spoiled.stem().string() + "_Demux.log"));
        EXPECT_TRUE(log.contains("Demuxing DONE")) << text;
        // The packets of the stretch, each one counted once (in random bytes a few pass for packets).
        int64_t damaged = 0;
        const QRegularExpression line(QStringLiteral("Damaged stretch of (\\d+) packets from packet ([0-9A-F]{8}) to ([0-9A-F]{8})"));
        for (auto m = line.globalMatch(log); m.hasNext();)
            damaged += m.next().captured(1).toLongLong();
        EXPECT_NEAR(double(damaged), double(count) / 188, double(count) / 188 / 20) << log.right(3000).toStdString();
        EXPECT_FALSE(log.contains("no file written")) << log.toStdString();
        for (const char* stream : {"_PID_0100_.264", "_PID_0101_.ac3"}) {
            SCOPED_TRACE(stream);
            const Bytes a = ReadFileBytes(env.dir / "clean" / ("clean" + std::string(stream)));
            const Bytes b = ReadFileBytes(env.dir / spoiled.stem() / (spoiled.stem().string() + stream));
            ASSERT_FALSE(a.empty());
            const size_t n = std::min(a.size(), b.size());
            const size_t prefix = size_t(std::mismatch(a.begin(), a.begin() + long(n), b.begin()).first - a.begin());
            const size_t suffix = size_t(std::mismatch(a.rbegin(), a.rbegin() + long(n - prefix), b.rbegin()).first - a.rbegin());
            // Before the stretch and behind it: two fifths of the recording each.
            EXPECT_GE(double(prefix), 0.39 * double(a.size())) << a.size() << " " << b.size();
            EXPECT_GE(double(suffix), 0.39 * double(a.size())) << a.size() << " " << b.size();
        }
    }
}

// The payload of a packet that starts a section or a PES (behind its adaptation field); nullptr otherwise.
uint8_t* UnitStart(Bytes& File, size_t At, int Pid)
{
    uint8_t* p = &File[At];
    if (p[0] != 0x47 || (((p[1] & 0x1F) << 8) | p[2]) != Pid || !(p[1] & 0x40) || !(p[3] & 0x10))
        return nullptr;
    const size_t payload = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
    return payload < 170 ? p + payload : nullptr;
}

// The capture with the PCR PID of its programme table (on PmtPid) set to 0x1FFF, "none".
Bytes WithoutPcrPid(const std::string& Capture, int PmtPid)
{
    Bytes b = ReadFileBytes(CorpusFile(Capture));
    for (size_t i = 0; i + 188 <= b.size(); i += 188)
        if (uint8_t* u = UnitStart(b, i, PmtPid); u && u[1] == 0x02) {
            uint8_t* section = u + 1 + u[0];
            const size_t length = 3 + (((section[1] & 0x0F) << 8) | section[2]);
            section[8] = uint8_t(section[8] | 0x1F);
            section[9] = 0xFF;
            const uint32_t crc = DvbCrc32(section, 0xFFFFFFFF, length - 4);
            for (int k = 0; k < 4; ++k)
                section[length - 4 + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
        }
    return b;
}

// The capture with the PTS of the Nth PES (from 1) on Pid set to 0.
Bytes WithPtsZero(const std::string& Capture, int Pid, int N)
{
    Bytes b = ReadFileBytes(CorpusFile(Capture));
    for (size_t i = 0; i + 188 <= b.size(); i += 188)
        if (uint8_t* u = UnitStart(b, i, Pid); u && u[0] == 0 && u[1] == 0 && u[2] == 1 && (u[7] & 0x80) && --N == 0) {
            u[9] = uint8_t((u[9] & 0xF0) | 0x01);
            u[10] = 0x00, u[11] = 0x01, u[12] = 0x00, u[13] = 0x01;
        }
    return b;
}

// Recordings that once crashed the demux: a radio capture joined to itself (its audio clock steps back), a
// programme table without a PCR PID, a scrambled capture, a teletext stream with one PTS of 0. From the
// command line each ends with a status and its reason, and the window's demux (which takes no analysis'
// verdict) goes through; neither leaves a part file behind.
TEST(DemuxRun, NoRecordingCrashesTheDemux)
{
    const struct Case {
        const char* name;
        std::function<Bytes()> make;
        int status;                // of AUTODEMUX
        const char* says;          // on the terminal
        const char* written;       // a stream file of the window's demux
    } cases[] = {
        {"radio joined to itself",
         [] {
             Bytes b = ReadFileBytes(CorpusFile("dvbt-damaged-mp2-eit.ts"));
             const Bytes once = b;
             b.insert(b.end(), once.begin(), once.end());
             return b;
         },
         TRunOutcome::ExitStreamErrors, "Demuxing DONE", "rec_PID_028C_.mp2"},
        {"no PCR PID", [] { return WithoutPcrPid("mpeg2-mp2-576i.ts", 0x810); }, TRunOutcome::ExitDone, "Demuxing DONE",
         "rec_PID_1001_.mp2"},
        {"scrambled", [] { return ReadFileBytes(CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts")); }, TRunOutcome::ExitFailed,
         "File is encrypted", nullptr},
        {"teletext PTS 0", [] { return WithPtsZero("teletext-fr.ts", 0x42C, 5); }, TRunOutcome::ExitFailed, "PCR PID is missing",
         "rec.[889].srt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDriverEnvironment env;
        const fs::path source = env.dir / "rec.ts";
        WriteFileBytes(source, c.make());
        std::string text;
        EXPECT_EQ(Autodemux({Q(source), QStringLiteral("AUTODEMUX")}, &text), c.status) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        for (const QString& name : FilesIn(env.dir.Path()))
            EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
        for (const QString& name : FilesIn(env.dir.Path()))
            if (name != QLatin1String("rec.ts"))
                fs::remove(env.dir / name.toStdString());
        WindowRun w(env.dir / "tmp");
        w.Source = Q(source);
        const TRunOutcome outcome = w.run.RunDemuxer(true);
        EXPECT_EQ(outcome.Failed, c.written == nullptr) << w.host.Log().Text().right(2000).toStdString();
        const QStringList files = FilesIn(env.dir.Path());
        if (c.written) {
            EXPECT_TRUE(files.contains(QLatin1String(c.written))) << files.join(' ').toStdString();
        }
        for (const QString& name : files)
            EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
    }
}

// ffprobe's packets of one stream: their PTS in 90 kHz ticks and their durations, in file order.
std::vector<std::pair<int64_t, int64_t>> ProbePackets(const fs::path& File, const std::string& Stream, const fs::path& Scratch)
{
    std::vector<std::pair<int64_t, int64_t>> packets;
    if (!RunProgramToFile({"ffprobe", "-v", "quiet", "-select_streams", Stream, "-show_entries", "packet=pts,duration", "-of",
                           "csv=p=0", File.string()},
                          Scratch))
        return packets;
    std::ifstream in(Scratch);
    for (std::string line; std::getline(in, line);) {
        long long pts = 0, duration = 0;
        if (std::sscanf(line.c_str(), "%lld,%lld", &pts, &duration) >= 1)
            packets.emplace_back(pts, duration);
    }
    return packets;
}

// The PTS of a file's first I picture in its own time base (ffprobe's frame order), -1 without one.
int64_t FirstIPicturePts(const fs::path& File, const fs::path& Scratch)
{
    if (!RunProgramToFile({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries", "frame=pts,pict_type", "-of", "csv=p=0",
                           File.string()},
                          Scratch))
        return -1;
    std::ifstream in(Scratch);
    for (std::string line; std::getline(in, line);)
        if (line.find(",I") != std::string::npos)
            return std::stoll(line);
    return -1;
}

// A 12 s recording of MPEG-2 or H.264 video, AC-3 and MP2 audio (a frame a PES) whose clock starts at Seconds.
bool MakeRecording(const fs::path& File, const char* VideoCodec, const std::string& Seconds)
{
    return RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                      "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000", "-t", "12", "-map", "0", "-map", "1", "-map", "2",
                      "-c:v", VideoCodec, "-g", "12", "-c:a:0", "ac3", "-c:a:1", "mp2", "-pes_payload_size", "0",
                      "-output_ts_offset", Seconds, "-f", "mpegts", File.string()});
}

// Recordings whose clock wraps past 2^33 five seconds in, or two recordings joined end to end (the second's
// clock far behind the first's): every picture and every audio frame from the video start on comes out, the
// pictures decode as the source's, and the Matroska remux has audio as long as its video.
TEST(DemuxRun, AClockWrapOrResetLosesNothing)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe") || !HaveProgram("mkvmerge"))
        GTEST_SKIP() << "ffmpeg, ffprobe or mkvmerge missing";
    // ffmpeg starts the clock 1.4 s after the offset.
    const std::string wrapAt = std::to_string(double(int64_t(1) << 33) / 90'000 - 5 - 1.4);
    struct Case {
        const char* name;
        const char* codec;
        std::vector<std::string> offsets;   // of the recordings joined
        const char* video;
    } cases[] = {
        {"MPEG-2 across the wrap", "mpeg2video", {wrapAt}, "_PID_0100_.m2v"},
        {"H.264 across the wrap", "libx264", {wrapAt}, "_PID_0100_.264"},
        {"joined MPEG-2", "mpeg2video", {"5000", "1000"}, "_PID_0100_.m2v"},
        {"joined H.264 across the wrap", "libx264", {wrapAt, "20000"}, "_PID_0100_.264"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDriverEnvironment env;
        const fs::path source = env.dir / "rec.ts";
        Bytes joined;
        size_t sourcePictures = 0, sourceAc3 = 0, sourceMp2 = 0, mp2BeforeVideo = 0;
        std::vector<std::string> pictures;
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            const fs::path part = env.dir / ("part" + std::to_string(i) + ".ts");
            ASSERT_TRUE(MakeRecording(part, c.codec, c.offsets[i]));
            const Bytes b = ReadFileBytes(part);
            joined.insert(joined.end(), b.begin(), b.end());
            const auto video = ProbePackets(part, "v:0", env.dir / "p");
            const auto mp2 = ProbePackets(part, "a:1", env.dir / "p");
            sourcePictures += video.size();
            sourceAc3 += ProbePackets(part, "a:0", env.dir / "p").size();
            sourceMp2 += mp2.size();
            // The streams start at the first picture of the recording (those of a joined part are kept).
            ASSERT_FALSE(video.empty());
            if (i == 0)
                for (const auto& [pts, duration] : mp2)
                    mp2BeforeVideo += pts < video[0].first ? 1 : 0;
            const std::vector<std::string> p = DecodedPictureHashes(part, env.dir / "md5");
            pictures.insert(pictures.end(), p.begin(), p.end());
            fs::remove(part);
        }
        WriteFileBytes(source, joined);
        ASSERT_EQ(pictures.size(), sourcePictures);

        ASSERT_EQ(Autodemux({Q(source), QStringLiteral("AUTODEMUX")}), 0) << ReadRunLog(env.dir / "rec_Demux.log").toStdString();
        const fs::path video = env.dir / (std::string("rec") + c.video);
        EXPECT_EQ(DecodedPictureHashes(video, env.dir / "md5"), pictures);
        EXPECT_EQ(ProbePackets(env.dir / "rec_PID_0101_.ac3", "a:0", env.dir / "p").size(), sourceAc3);
        EXPECT_EQ(ProbePackets(env.dir / "rec_PID_0102_.mp2", "a:0", env.dir / "p").size(), sourceMp2 - mp2BeforeVideo);
        const QString log = ReadRunLog(env.dir / "rec_Demux.log");
        EXPECT_FALSE(log.contains("Ignoring PES packet")) << log.toStdString();
        EXPECT_EQ(log.contains("Clock reset on PID $0100"), c.offsets.size() > 1) << log.toStdString();

        WindowRun w(env.dir / "tmp");
        w.Source = Q(source);
        w.run.Muxers.FindMkvMerge(RegistrySettingLookup());
        w.Choose = [](TDemuxerDialogModel& Dialog) {
            Dialog.ActivePage = dpMKV;
            return true;
        };
        ASSERT_FALSE(w.run.RunDemuxer(false).Failed) << w.host.Log().Text().toStdString();
        const fs::path mkv = env.dir / "rec_remuxed.mkv";
        const auto end = [&](const std::string& Stream) {
            int64_t last = 0;
            for (const auto& [pts, duration] : ProbePackets(mkv, Stream, env.dir / "p"))
                last = std::max(last, pts + duration);
            return last;   // milliseconds in Matroska
        };
        EXPECT_EQ(ProbePackets(mkv, "v:0", env.dir / "p").size(), sourcePictures);
        EXPECT_NEAR(double(end("a:0")), double(end("v:0")), 100.0);
        EXPECT_NEAR(double(end("a:1")), double(end("v:0")), 100.0);

        // The MP4 of H.264 is timed by the index, which follows the clock as well.
        if (std::string(c.codec) != "libx264")
            continue;
        WindowRun m(env.dir / "tmp");
        m.Source = Q(source);
        m.run.Mp4MuxerAvailable = true;
        m.Choose = [](TDemuxerDialogModel& Dialog) {
            Dialog.ActivePage = dpMP4;
            return true;
        };
        ASSERT_FALSE(m.run.RunDemuxer(false).Failed) << m.host.Log().Text().toStdString();
        const fs::path mp4 = env.dir / "rec_remuxed.mp4";
        EXPECT_EQ(DecodedPictureHashes(mp4, env.dir / "md5"), pictures);
        int64_t videoEnd = 0, audioEnd = 0;
        for (const auto& [pts, duration] : ProbePackets(mp4, "v:0", env.dir / "p"))
            videoEnd = std::max(videoEnd, pts + duration);
        for (const auto& [pts, duration] : ProbePackets(mp4, "a:0", env.dir / "p"))
            audioEnd = std::max(audioEnd, pts + duration);
        const auto seconds = [&](const std::string& Stream, int64_t Ticks) {
            const fs::path out = env.dir / "tb";
            RunProgramToFile({"ffprobe", "-v", "quiet", "-select_streams", Stream, "-show_entries", "stream=time_base", "-of", "csv=p=0",
                              mp4.string()},
                             out);
            std::ifstream in(out);
            long long num = 1, den = 1;
            char slash = 0;
            in >> num >> slash >> den;
            return double(Ticks) * double(num) / double(den);
        };
        EXPECT_NEAR(seconds("a:0", audioEnd), seconds("v:0", videoEnd), 0.1);
    }
}

// An MPEG-2 recording that starts in an open group of pictures: its leading B pictures are kept and shown
// first, and the audio keeps its place against the first I picture as in the source.
TEST(DemuxRun, RemuxOfMpeg2ToMatroskaKeepsTheAudioInPlace)
{
    if (!HaveProgram("ffprobe") || !HaveProgram("mkvmerge"))
        GTEST_SKIP() << "ffprobe or mkvmerge missing";
    TDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("mpeg2-mp2-576i.ts"), source);
    // In the source: the first I picture (with its sequence header) and the first audio frame from it on.
    const int64_t picture = FirstIPicturePts(source, env.dir / "frames");
    ASSERT_GT(picture, 0);
    int64_t audio = -1;
    for (const auto& [pts, duration] : ProbePackets(source, "a:0", env.dir / "p"))
        if (audio < 0 && pts >= picture)
            audio = pts;
    WindowRun w(env.dir / "tmp");
    w.Source = Q(source);
    w.run.Muxers.FindMkvMerge(RegistrySettingLookup());
    w.Choose = [](TDemuxerDialogModel& Dialog) {
        Dialog.ActivePage = dpMKV;
        return true;
    };
    ASSERT_FALSE(w.run.RunDemuxer(false).Failed) << w.host.Log().Text().toStdString();
    const fs::path mkv = env.dir / "rec_remuxed.mkv";
    const int64_t mkvPicture = FirstIPicturePts(mkv, env.dir / "frames");
    ASSERT_GE(mkvPicture, 0);
    const auto mkvAudio = ProbePackets(mkv, "a:0", env.dir / "p");
    ASSERT_FALSE(mkvAudio.empty());
    // Matroska counts in milliseconds.
    EXPECT_NEAR(double(mkvAudio[0].first - mkvPicture), double(audio - picture) / 90, 1.0);
}

// A stream with nothing after the video start gets no file, and the run says so; DVB subtitles are listed as
// such (".sup"); the end of the run is told.
TEST(DemuxRun, AStreamWithNothingAfterTheVideoStartGetsNoFile)
{
    TDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-eac3-dvbsub-1080i.ts"), source);
    std::string text;
    EXPECT_EQ(Autodemux({Q(source), QStringLiteral("AUTODEMUX")}, &text), 0);
    // Its E-AC-3 audio and its subtitles end before the first usable picture.
    EXPECT_EQ(FilesIn(env.dir.Path()), QStringList({"rec.ts", "rec_Demux.log", "rec_PID_0078_.264"}));
    const QString log = ReadRunLog(env.dir / "rec_Demux.log");
    for (const char* pid : {"0082", "0083", "0084", "008C", "008E"}) {
        EXPECT_TRUE(log.contains(QStringLiteral("No stream data found for PID $%1 after the video start: no file written").arg(pid)))
            << log.toStdString();
        EXPECT_NE(text.find(std::string("$") + pid), std::string::npos) << text;
    }
    EXPECT_NE(text.find("Demuxing DONE"), std::string::npos) << text;

    WindowRun w(env.dir / "tmp");
    w.Source = Q(source);
    QStringList lines;
    w.Choose = [&lines](TDemuxerDialogModel& Dialog) {
        for (const auto& item : Dialog.CheckList)
            lines << item.Text;
        return false;
    };
    w.run.RunDemuxer(true);
    EXPECT_TRUE(lines.contains("$008C Subtitles FRA")) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains("$008E Subtitles FRA")) << lines.join('|').toStdString();
    EXPECT_EQ(TDemuxRun::StreamFileName(QStringLiteral("/out/rec.ts"), 0x8C, QStringLiteral("Subtitles")),
              QStringLiteral("/out/rec_PID_008C_.sup"));
}

// The capture ends in the middle of an AC-3 PES: the whole frames before the cut are kept.
TEST(DemuxRun, AutodemuxKeepsTheWholeAudioFramesOfACutOffEnd)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg or ffprobe missing";
    TDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-ac3-dvbsub-1080i.ts"), source);
    // ffmpeg's copy of the audio, whose last frame is the piece the cut left.
    const fs::path copy = env.dir / "copy.ac3";
    ASSERT_TRUE(RunFfmpeg({"-v", "quiet", "-i", source.string(), "-map", "0:a:0", "-c", "copy", "-f", "ac3", copy.string()}));
    const Bytes all = ReadFileBytes(copy);
    const fs::path sizes = env.dir / "sizes";
    ASSERT_TRUE(RunProgramToFile({"ffprobe", "-v", "quiet", "-select_streams", "a:0", "-show_entries", "packet=size", "-of", "csv=p=0",
                                  source.string()},
                                 sizes));
    std::vector<size_t> frameSizes;
    {
        std::ifstream in(sizes);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                frameSizes.push_back(std::stoul(line));
    }
    ASSERT_GE(frameSizes.size(), 2u);
    ASSERT_LT(frameSizes.back(), frameSizes.front()) << "the capture's last frame is whole";
    const Bytes lastWhole(all.end() - long(frameSizes.back() + frameSizes[frameSizes.size() - 2]), all.end() - long(frameSizes.back()));
    ASSERT_EQ(Autodemux({Q(source), QStringLiteral("AUTODEMUX")}), 0);
    const Bytes demuxed = ReadFileBytes(env.dir / "rec_PID_03FD_.ac3");
    ASSERT_GE(demuxed.size(), lastWhole.size());
    EXPECT_TRUE(std::equal(lastWhole.begin(), lastWhole.end(), demuxed.end() - long(lastWhole.size())));
}

TEST(DemuxRun, FileNames)
{
    EXPECT_EQ(TDemuxRun::StreamFileName(QStringLiteral("/out/film.ts"), 0x100, QStringLiteral("MPEG2 Video")),
              QStringLiteral("/out/film_PID_0100_.m2v"));
    EXPECT_EQ(TDemuxRun::StreamFileName(QStringLiteral("/tmp/run/"), 0x100, QStringLiteral("MPEG2 Video")),
              QStringLiteral("/tmp/run/_PID_0100_.m2v"));
    EXPECT_EQ(TDemuxRun::StreamFileName(QStringLiteral("/out/a.b/film"), 0x3FD, QStringLiteral("E-AC3 Audio")),
              QStringLiteral("/out/a.b/film_PID_03FD_.eac3"));
    QStringList taken;
    for (int page : {150, 777, 888}) {
        taken << TDemuxRun::SubtitleFileName(QStringLiteral("/out/film.ts"), page, QStringLiteral("deu"), true, taken);
    }
    // The third page of one language gets a name of its own.
    EXPECT_EQ(taken, QStringList({"/out/film.deu.srt", "/out/film.deu1.srt", "/out/film.deu2.srt"}));
    EXPECT_EQ(TDemuxRun::SubtitleFileName(QStringLiteral("/out/film.ts"), 150, QStringLiteral("deu"), false, taken),
              QStringLiteral("/out/film.[150].srt"));
}

} // namespace
