#include "repair/AnalysisPipeline.h"

#include "analysis/MultiFileList.h"
#include "analysis/RecordingState.h"
#include "timeline/sTimeLine.h"
#include "repair/FixCheckRun.h"
#include "shell/MainWindowTexts.h"
#include "shell/HeadlessHost.h"
#include "shell/StepStatus.h"
#include "analysis/ScanHelpers.h"
#include "toolkit/DvbCrc32.h"
#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"

#include "support/PrivateDataFeed.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using testsupport::Bytes;

// A host that answers every question with Yes, as a person might.
class TYesHost : public THeadlessHost {
public:
    TYesHost() : THeadlessHost(nullptr) {}
    bool Unattended() const override { return false; }
    TModalResult StyledMessageDlg(const QString& Text, bool IsError) override
    {
        THeadlessHost::StyledMessageDlg(Text, IsError);
        return IsError ? TModalResult::mrOk : TModalResult::mrYes;
    }
};

// An analysis over a headless host with settings the test sets by name.
template <typename Host = THeadlessHost>
struct TPipelineFixtureOf {
    QHash<QString, int> settings;
    Host host;
    TRecordingState state{host, [this](const QString& Name) -> std::optional<int> {
                              if (!settings.contains(Name))
                                  return std::nullopt;
                              return settings.value(Name);
                          }};
    TTSPatReader& pat = state.RebuildPat;
    TTSPmtReader& pmt = state.RebuildPmt;
    TsTimeLine timeLine;
    TAnalysisPipeline pipeline{state, timeLine};
    // The job Analyse hands the analysis (none: nobody runs anything after it).
    TUnattendedRun job;

    TAnalysisOutcome Analyse(const std::filesystem::path& File)
    {
        state.ResetRecordingState();
        pipeline.SetFileName(QString::fromStdString(File.string()));
        return pipeline.RunAnalysis(false, job);
    }
    QSet<int> PmtPids() const
    {
        QSet<int> pids;
        for (int e = 0; e < pmt.PMTEntryCount(); ++e)
            pids.insert(static_cast<int>(pmt.PMTEntries(e).PID));
        return pids;
    }
    QStringList Lines() const { return host.Log().Lines(); }
    bool HasLine(const QString& Line) const { return host.Log().Lines().contains(Line); }
    bool HasLineStarting(const QString& Start) const
    {
        for (const QString& l : host.Log().Lines())
            if (l.startsWith(Start))
                return true;
        return false;
    }
    // An answer the unattended host took, told to the person instead of the log.
    bool HasNoticeStarting(const QString& Start) const
    {
        for (const QString& n : host.Notices())
            if (n.startsWith(Start))
                return true;
        return false;
    }
};

struct TPipelineFixture : TPipelineFixtureOf<THeadlessHost> {
    TPipelineFixture() { host.SetTerminal(nullptr, false); }
};

std::string CaptureOutput(const std::string& Command)
{
    std::string out;
    FILE* pipe = popen(Command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

// "id,codec_type,width,height,field_order,r_frame_rate" of the first video stream, as ffprobe reads it.
struct TProbeVideo {
    int Pid = -1;
    int Width = 0;
    int Height = 0;
    bool Interlaced = false;
    double FrameRate = 0;
};

TProbeVideo ProbeVideo(const std::filesystem::path& File)
{
    TProbeVideo v;
    std::istringstream in(CaptureOutput("ffprobe -v quiet -select_streams v:0 -show_entries "
                                  "stream=id,width,height,field_order,r_frame_rate -of csv=p=0 '" +
                                  File.string() + "'"));
    std::string line;
    std::getline(in, line);
    const QStringList f = QString::fromStdString(line).split(QChar(','));
    if (f.size() < 5)
        return v;
    // ffprobe writes the fields in its own order: width, height, field_order, id, r_frame_rate.
    v.Width = f[0].toInt();
    v.Height = f[1].toInt();
    v.Interlaced = f[2] == QLatin1String("tt") || f[2] == QLatin1String("bb") || f[2] == QLatin1String("tb") ||
                   f[2] == QLatin1String("bt");
    v.Pid = f[3].toInt(nullptr, 16);
    const QStringList rate = f[4].split(QChar('/'));
    v.FrameRate = rate.size() == 2 && rate[1].toDouble() > 0 ? rate[0].toDouble() / rate[1].toDouble() : 0;
    return v;
}

// The PIDs of the streams ffprobe finds.
QSet<int> ProbePids(const std::filesystem::path& File)
{
    QSet<int> pids;
    std::istringstream in(CaptureOutput("ffprobe -v quiet -show_entries stream=id -of csv=p=0 '" + File.string() + "'"));
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            pids.insert(QString::fromStdString(l).section(QChar(','), 0, 0).trimmed().toInt(nullptr, 0));
    return pids;
}

// The PTS (seconds) of every video packet that has one.
std::vector<double> ProbeVideoPts(const std::filesystem::path& File)
{
    std::vector<double> pts;
    std::istringstream in(CaptureOutput("ffprobe -v quiet -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
                                  File.string() + "'"));
    for (std::string l; std::getline(in, l);) {
        bool ok = false;
        const double value = QString::fromStdString(l).section(QChar(','), 0, 0).toDouble(&ok);
        if (ok)
            pts.push_back(value);
    }
    return pts;
}

Bytes Packets(const Bytes& File, size_t From, size_t Count)
{
    const size_t begin = std::min(File.size(), From * 188);
    const size_t end = std::min(File.size(), (From + Count) * 188);
    return Bytes(File.begin() + static_cast<std::ptrdiff_t>(begin), File.begin() + static_cast<std::ptrdiff_t>(end));
}

} // namespace


// Every clean capture is analysed to its end without a person: the rebuilt PMT holds exactly the streams
// that are in the file and that ffprobe finds, the video format is ffprobe's (the height as coded, in
// whole macroblocks), the first and last video PTS are ffprobe's, and the PCR duration matches the PTS span.
TEST(AnalysisPipelineTest, RealCapturesRunToTheirEnd)
{
    for (const char* name : {"mpeg2-mp2-576i.ts", "h264-eac3-dvbsub-1080i.ts", "h264-ac3-dvbsub-1080i.ts",
                             "h264-mp2-1080p.ts", "dvbt-damaged-mp2-eit.ts"}) {
        SCOPED_TRACE(name);
        const auto file = testsupport::CorpusFile(name);
        TPipelineFixture f;
        const TAnalysisOutcome o = f.Analyse(file);
        ASSERT_EQ(o.End, TAnalysisEnd::Completed) << qPrintable(o.Reason);
        EXPECT_EQ(o.ExitCode(), 0);
        EXPECT_TRUE(f.HasLine(QStringLiteral("Scanning for PIDs")));
        EXPECT_TRUE(f.HasLine(QStringLiteral("Created PAT:")));
        EXPECT_TRUE(f.HasLine(QStringLiteral("Created PMT:")));
        EXPECT_TRUE(f.HasLine(QStringLiteral("PCR PID is ") + PidHex4(f.pmt.PcrPid())));
        EXPECT_TRUE(f.HasLineStarting(QStringLiteral("Duration of video stream is ")));
        EXPECT_EQ(f.host.StepStatus(QStringLiteral("PMTRebuildLabel")), StepDone);
        EXPECT_EQ(f.host.StepStatus(QStringLiteral("StartEndCheckLabel")), StepDone);
        EXPECT_EQ(f.host.StepStatus(QStringLiteral("AudioDetailScanLabel")), StepDone);
        EXPECT_GT(f.pmt.RebuiltPacketCount(), 0);
        EXPECT_TRUE(f.pipeline.Window.FixEnabled && f.pipeline.Window.CheckEnabled);
        EXPECT_FALSE(f.pipeline.Window.IntroPanelShown);
        EXPECT_FALSE(f.pipeline.TSPacketReader1.Active());

        // Found streams: every PMT entry occurs in the file, and ffprobe knows each.
        const QSet<int> probed = ProbePids(file);
        for (int pid : f.PmtPids()) {
            EXPECT_TRUE(f.state.IsFoundPid(pid)) << pid;
            EXPECT_TRUE(probed.contains(pid)) << pid;
            EXPECT_TRUE(f.state.StreamTimings.IsStreamPid(pid)) << pid;
        }
        EXPECT_EQ(f.state.PidStatistics.Count(), f.pmt.PMTEntryCount());

        const TProbeVideo probe = ProbeVideo(file);
        if (probe.Pid < 0) {
            EXPECT_TRUE(f.state.RadioMode);
            EXPECT_EQ(f.state.VideoFormat.Kind, 4);
            EXPECT_TRUE(f.HasLine(QStringLiteral("No video stream found in PMT")));
            continue;
        }
        const TVideoInfo& v = f.state.VideoFormat;
        EXPECT_EQ(v.Width, probe.Width);
        EXPECT_EQ(v.Height, (probe.Height + 15) / 16 * 16);
        EXPECT_EQ(v.Interlaced, probe.Interlaced);
        EXPECT_DOUBLE_EQ(v.FrameRate, probe.FrameRate);
        EXPECT_TRUE(f.HasLineStarting(QStringLiteral("Video format: ")));
        EXPECT_TRUE(f.HasLineStarting(QStringLiteral("The following PIDs will be imported into new stream: $")));
        if (f.state.VideoFormat.Kind == 2) {
            EXPECT_TRUE(f.host.Log().Lines().join(QStringLiteral("\n")).contains(QStringLiteral("-------- H264 Video ---------")));
        }

        const std::vector<double> pts = ProbeVideoPts(file);
        ASSERT_FALSE(pts.empty());
        const double first = *std::min_element(pts.begin(), pts.end());
        const double last = *std::max_element(pts.begin(), pts.end());
        const TPidStatistics* video = f.state.VideoStatistics();
        ASSERT_NE(video, nullptr);
        EXPECT_NEAR(video->FirstPts / 90000.0, first, 0.001);
        EXPECT_NEAR(video->LastPts / 90000.0, last, 0.001);
        // The duration runs from the first to the last PCR, which lead the PTS by a fraction of a second.
        EXPECT_NEAR(f.state.VideoDuration / 90000.0, last - first, 0.3);
        EXPECT_EQ(f.timeLine.Slices().Count(), 1);
    }
}

// The status of a step says "OK" only for what held: three parts of one programme joined end to end, whose
// clock steps back twice, pass the PCR check once the stretches of their clock join them (and last as long
// as all three together); a clock that never runs on from one PCR to the next gives no first PCR, and a clock that
// stands still no duration, and the start and end check says so.
TEST(AnalysisPipelineTest, TheStepStatusSaysOkOnlyForWhatHeld)
{
    const Bytes capture = testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts"));
    // Every PCR of the capture replaced by Pcr(its number).
    const auto everyPcr = [&](const std::function<int64_t(int64_t)>& Pcr) {
        Bytes data = capture;
        int64_t n = 0;
        for (size_t at = 0; at + 188 <= data.size(); at += 188)
            if (testsupport::PacketPcr(&data[at]) >= 0) {
                Bytes packet(data.begin() + long(at), data.begin() + long(at) + 188);
                testsupport::SetPacketPcr(packet, Pcr(n++));
                std::copy(packet.begin(), packet.end(), data.begin() + long(at));
            }
        return data;
    };
    std::vector<int64_t> pcrs;
    for (size_t at = 0; at + 188 <= capture.size(); at += 188)
        if (const int64_t pcr = testsupport::PacketPcr(&capture[at]); pcr >= 0)
            pcrs.push_back(pcr);
    ASSERT_GT(pcrs.size(), 10u);
    const int64_t first = pcrs.front();
    const double length = double(pcrs.back() - pcrs.front()) / 27'000'000.0;
    Bytes joined = testsupport::WithClockLater(capture, 6'000 * 90'000);
    for (const int64_t seconds : {3'000, 0}) {
        const Bytes part = testsupport::WithClockLater(capture, seconds * 90'000);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    struct TCase {
        const char* Name;
        Bytes Data;
        uint32_t PcrCheck;
        uint32_t StartEndCheck;
        const char* StartEndText;
    };
    const TCase cases[] = {
        {"three parts joined", joined, StepDone, StepDone, "OK"},
        {"every PCR 100 s on", everyPcr([&](int64_t n) { return first + n * 100 * 27'000'000LL; }), StepDone, StepFailed,
         "Finding first PCR failed"},
        {"a clock that stands still", everyPcr([&](int64_t) { return first; }), StepDone, StepFailed, "Duration unknown"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempDir dir;
        testsupport::WriteFileBytes(dir / "rec.ts", c.Data);
        TPipelineFixture f;
        f.Analyse(dir / "rec.ts");
        EXPECT_EQ(f.host.StepStatus(QStringLiteral("PCRCheckLabel")), c.PcrCheck) << qPrintable(f.Lines().join(QLatin1Char('\n')));
        EXPECT_EQ(f.host.StepStatus(QStringLiteral("StartEndCheckLabel")), c.StartEndCheck);
        EXPECT_EQ(f.host.StepText(QStringLiteral("StartEndCheckLabel")), QString::fromLatin1(c.StartEndText));
        // Each part follows the stream of the one before that ends last, its sound maybe a little after its
        // last picture.
        if (c.StartEndCheck == StepDone) {
            EXPECT_GE(f.state.VideoDuration / 90'000.0, 3 * length);
            EXPECT_LE(f.state.VideoDuration / 90'000.0, 3 * length + 2 * 0.5);
        }
    }
}

// The capture whose every video and audio packet is scrambled carries no readable PES at all: it stops as
// encrypted, an outcome an unattended run reports as failed.
TEST(AnalysisPipelineTest, EncryptedCaptureStopsAsFailure)
{
    TPipelineFixture f;
    f.job.Job = TUnattendedJob::Fix;
    const TAnalysisOutcome o = f.Analyse(testsupport::CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts"));
    EXPECT_EQ(o.End, TAnalysisEnd::Stopped);
    EXPECT_EQ(o.ExitCode(), 1);
    EXPECT_TRUE(f.HasLine(QStringLiteral("Scrambled stream detected. Aborted!")));
    EXPECT_EQ(f.Lines().last(), QStringLiteral("Processing aborted!"));
    ASSERT_FALSE(f.host.Messages().empty());
    EXPECT_EQ(f.host.Messages().back().first, QStringLiteral("File is encrypted.\rProcess aborted!"));
    EXPECT_EQ(f.host.StepStatus(QStringLiteral("PIDScanLabel")), StepFailed);
    EXPECT_FALSE(f.pipeline.Window.FixEnabled);
}

// A feed of private data without PES is refused, but not as encrypted: it is not. Its scrambled twin is;
// beside a PES stream the private data is no reason to stop.
TEST(AnalysisPipelineTest, PrivateDataWithoutPesIsRefusedForWhatItIs)
{
    const struct Case {
        const char* what;
        bool scrambled;
        bool audio;
        const char* message;  // nullptr: the analysis goes past the check
    } cases[] = {
        {"private data alone", false, false, "No PES stream found.\rThe main PID carries no PES packets and is not scrambled."},
        {"scrambled private data", true, false, "File is encrypted.\rProcess aborted!"},
        {"private data beside audio", false, true, nullptr},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        const std::filesystem::path file = dir / "feed.ts";
        testsupport::WriteFileBytes(file, testsupport::PrivateDataFeed(c.scrambled, c.audio));
        TPipelineFixture f;
        f.job.Job = TUnattendedJob::Fix;
        const TAnalysisOutcome o = f.Analyse(file);
        const QString log = f.Lines().join(QLatin1Char('\n'));
        const bool refusedAsPrivate = f.HasLine(
            QStringLiteral("No PES stream found: PID 0040 carries no PES packets and is not scrambled. Aborted!"));
        const bool refusedAsEncrypted = f.HasLine(QStringLiteral("Scrambled stream detected. Aborted!"));
        // The headers read from the private data claim scrambling: the trap the refusal must not fall into.
        EXPECT_TRUE(f.HasLineStarting(QStringLiteral("PES WARNING: PID 0040 scrambled"))) << c.what << log.toStdString();
        if (!c.message) {
            EXPECT_FALSE(refusedAsPrivate || refusedAsEncrypted) << c.what << log.toStdString();
            EXPECT_NE(f.host.StepStatus(QStringLiteral("PIDScanLabel")), StepFailed) << c.what;
            continue;
        }
        EXPECT_EQ(o.End, TAnalysisEnd::Stopped) << c.what;
        EXPECT_EQ(o.ExitCode(), 1) << c.what;
        EXPECT_EQ(refusedAsPrivate, !c.scrambled) << c.what << log.toStdString();
        EXPECT_EQ(refusedAsEncrypted, c.scrambled) << c.what << log.toStdString();
        ASSERT_FALSE(f.host.Messages().empty()) << c.what;
        EXPECT_EQ(f.host.Messages().back().first, QLatin1String(c.message)) << c.what;
        EXPECT_EQ(f.host.StepStatus(QStringLiteral("PIDScanLabel")), StepFailed) << c.what;
        EXPECT_FALSE(f.pipeline.Window.FixEnabled) << c.what;
    }
}

// A scrambled recording costs the analysis no more reading than its clear twin of the same size: every pass
// is linear in the file or bounded by its search depth. Scrambled packets fail the checks of the backward
// searches, which once started a new search from the end for each of them and refilled the whole read
// buffer for every step back. Destroyed sync bytes add resynchronisations on top.
TEST(AnalysisPipelineTest, ScrambledInputIsReadNoMoreThanItsClearTwin)
{
    testsupport::TempDir dir;
    const Bytes scrambled = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts"));
    const Bytes clear = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-eac3-dvbsub-1080i.ts"));
    ASSERT_EQ(scrambled.size(), clear.size());
    auto repeated = [](const Bytes& One, bool DestroySyncBytes) {
        Bytes file;
        while (file.size() < 20'000'000)
            file.insert(file.end(), One.begin(), One.end());
        if (DestroySyncBytes)
            for (size_t p = 188 * 37; p < file.size(); p += 188 * 101)
                file[p] = 0;
        return file;
    };
    auto bytesRead = [&](const char* Name, const Bytes& File) {
        const auto path = dir / Name;
        testsupport::WriteFileBytes(path, File);
        TPipelineFixture f;
        f.job.Job = TUnattendedJob::Fix;
        f.Analyse(path);
        return f.pipeline.TSPacketReader1.FileBytesRead();
    };
    const int64_t twin = bytesRead("clear.ts", repeated(clear, false));
    ASSERT_GT(twin, 0);
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "sync bytes destroyed" : "scrambled");
        const int64_t read = bytesRead("scrambled.ts", repeated(scrambled, destroyed));
        EXPECT_LE(read, 2 * twin);
    }
}

// A recording that starts scrambled (the scrambled capture's first packets in front of the clear one, fill
// packets behind): the analysis proposes its virtual cut from the first valid PES start; the cut keeps the
// recording up to its garbage at the end, and the restart reads the rest to the end.
TEST(AnalysisPipelineTest, ScrambledStartProposesItsCut)
{
    testsupport::TempDir dir;
    const Bytes scrambled = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts"));
    const Bytes clear = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-eac3-dvbsub-1080i.ts"));
    Bytes file = Packets(scrambled, 0, 2000);
    file.insert(file.end(), clear.begin(), clear.end());
    // PAT packets behind the recording are garbage at its end.
    Bytes pat;
    for (size_t p = 0; p + 188 <= clear.size() && pat.empty(); p += 188)
        if (((clear[p + 1] & 0x1F) << 8 | clear[p + 2]) == 0)
            pat = Packets(clear, p / 188, 1);
    for (int i = 0; i < 50; ++i)
        file.insert(file.end(), pat.begin(), pat.end());
    const auto path = dir / "scrambled-start.ts";
    testsupport::WriteFileBytes(path, file);

    TPipelineFixture f;
    const TAnalysisOutcome o = f.Analyse(path);
    ASSERT_EQ(o.End, TAnalysisEnd::RestartVirtualCut) << qPrintable(o.Reason);
    EXPECT_GE(o.CutStartByte, 2000 * 188);
    EXPECT_EQ(o.CutStartByte % 188, 0);
    EXPECT_EQ(o.CutEndByte, static_cast<int64_t>(file.size()) - f.state.GarbageAtEnd * 188);
    EXPECT_EQ(f.state.GarbageAtEnd, 50);
    EXPECT_TRUE(f.HasLine(QStringLiteral("REOPEN FILE TRIMMED WITH OFFSET: %1 BYTES").arg(o.CutStartByte)));
    EXPECT_TRUE(f.HasNoticeStarting(QStringLiteral("Unattended run: CorrectScrambledProblemsRestart")));

    // The command line's loop acts on the outcome: the cut goes through the file list. Opened as a list
    // that already leaves out the first packets, the cut is made in the joined stream and lands on the
    // same bytes of the file.
    for (const int64_t listStart : {int64_t(-1), int64_t(188 * 100)}) {
        SCOPED_TRACE(listStart);
        f.state.ResetRecordingState();
        f.state.MultiFileListName = QString::fromStdString((dir / "MultiFile.lst").string());
        f.host.ClearLog();
        f.pipeline.SetFileName(QString::fromStdString(path.string()));
        if (listStart >= 0) {
            TMultiFile entry;
            entry.FileName = f.pipeline.FileName();
            entry.StartByte = listStart;
            f.state.MultiFiles.Add(entry);
        }
        const TAnalysisOutcome restarted = f.pipeline.RunAnalysisWithRestarts(listStart >= 0);
        EXPECT_EQ(restarted.End, TAnalysisEnd::Completed) << qPrintable(restarted.Reason);
        ASSERT_EQ(f.state.MultiFiles.Count(), 1);
        EXPECT_EQ(f.state.MultiFiles[0].StartByte, o.CutStartByte);
        EXPECT_EQ(f.state.MultiFiles[0].EndByte, o.CutEndByte);
        EXPECT_TRUE(f.state.MultiFileMode);
    }
}

// A file without a single valid packet stops with "No PIDs found!"; unattended that is a failure.
TEST(AnalysisPipelineTest, NoPidsStopsWithMessage)
{
    testsupport::TempDir dir;
    const auto path = dir / "noise.ts";
    testsupport::WriteFileBytes(path, Bytes(188 * 200, 0x47));
    TPipelineFixture f;
    f.job.Job = TUnattendedJob::Check;
    const TAnalysisOutcome o = f.Analyse(path);
    EXPECT_TRUE(o.End == TAnalysisEnd::Stopped || o.End == TAnalysisEnd::CannotOpen);
    EXPECT_EQ(o.ExitCode(), 1);
    EXPECT_EQ(f.Lines().last(), QStringLiteral("Processing aborted!"));
}

// The PCR 40 s ahead of the video: the rebuilder is proposed with the same offset whatever the interface
// language.
TEST(AnalysisPipelineTest, PcrRebuilderOffsetDoesNotDependOnTheLanguage)
{
    testsupport::TempDir dir;
    Bytes file = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-mp2-1080p.ts"));
    constexpr int64_t shift = 40 * 90'000;
    for (size_t p = 0; p + 188 <= file.size(); p += 188) {
        uint8_t* b = file.data() + p;
        if ((b[3] & 0x20) == 0 || b[4] < 7 || (b[5] & 0x10) == 0)
            continue;
        int64_t base = (int64_t(b[6]) << 25) | (int64_t(b[7]) << 17) | (int64_t(b[8]) << 9) | (int64_t(b[9]) << 1) |
                       (b[10] >> 7);
        base += shift;
        b[6] = uint8_t(base >> 25);
        b[7] = uint8_t(base >> 17);
        b[8] = uint8_t(base >> 9);
        b[9] = uint8_t(base >> 1);
        b[10] = uint8_t((b[10] & 0x7F) | ((base & 1) << 7));
    }
    const auto path = dir / "pcr-ahead.ts";
    testsupport::WriteFileBytes(path, file);

    TMainWindowTexts german;
    int64_t offsets[2] = {0, 0};
    for (int language = 0; language < 2; ++language) {
        TPipelineFixtureOf<TYesHost> f;
        if (language == 1)
            f.pipeline.SetTexts(&german);
        const TAnalysisOutcome o = f.Analyse(path);
        ASSERT_EQ(o.End, TAnalysisEnd::PcrRebuilder) << qPrintable(o.Reason) << qPrintable(f.Lines().join('\n'));
        // The reset empties the log; the window was shown it before.
        EXPECT_TRUE(f.host.ShownLogText().contains(QStringLiteral("Warning: PCR out of range !")));
        EXPECT_EQ(f.host.RecordingStateResetCount(), 2);
        offsets[language] = o.PcrRebuildOffset;
    }
    EXPECT_EQ(offsets[0], offsets[1]);
    // The gap is the shift less the recording's own lead of 0.7 s; the rebuilder restores a 0.8 s lead.
    EXPECT_NEAR(static_cast<double>(offsets[0]) / 27'000'000.0, -(40.0 - 0.7) - 0.8, 0.05);

    // Unattended, the realign question is answered by the policy (no) and told; the analysis stops.
    TPipelineFixture u;
    const TAnalysisOutcome o = u.Analyse(path);
    EXPECT_EQ(o.End, TAnalysisEnd::Stopped);
    EXPECT_TRUE(u.HasNoticeStarting(QStringLiteral("Unattended run: RealignPcr")));
}

TEST(AnalysisPipelineTest, TeletextPagesOfTheRebuiltPmtAreCollected)
{
    TPipelineFixtureOf<> f;
    // The capture has no PCR and stops at the PCR check, after the tables were rebuilt.
    f.Analyse(testsupport::CorpusFile("teletext-fr.ts"));
    ASSERT_GT(f.state.TeletextDescriptorEntries.Count(), 0);
    for (const TTeletextDescriptorEntry& e : f.state.TeletextDescriptorEntries) {
        EXPECT_EQ(static_cast<int>(f.pmt.PMTEntries(e.PmtEntryIndex).PID), 0x42C);
        EXPECT_GE(e.CurrentPage, 100);
        EXPECT_LE(e.CurrentPage, 899);
        EXPECT_EQ(e.NewPage, e.CurrentPage);
    }
}

// The French teletext of the capture muxed beside MPEG-2 video. Its subtitles are on page 889; the PMT
// (ffmpeg writes page 888) is made to list that page with the language given.
std::filesystem::path TeletextRecording(const testsupport::TempDir& Dir, const std::string& Language)
{
    const auto muxed = Dir / "muxed.ts";
    if (!testsupport::RunFfmpeg({"-i", testsupport::CorpusFile("mpeg2-mp2-576i.ts").string(), "-i",
                                 testsupport::CorpusFile("teletext-fr.ts").string(), "-map", "0:v", "-map", "0:a", "-map",
                                 "1:s", "-c", "copy", "-metadata:s:s:0", "language=" + Language, muxed.string()}))
        return {};
    Bytes file = testsupport::ReadFileBytes(muxed);
    const uint8_t descriptor[] = {0x56, 0x05, uint8_t(Language[0]), uint8_t(Language[1]), uint8_t(Language[2]), 0x28, 0x88};
    for (size_t p = 0; p + 188 <= file.size(); p += 188) {
        uint8_t* packet = file.data() + p;
        if ((packet[1] & 0x40) == 0 || (packet[3] & 0x30) != 0x10)
            continue;
        uint8_t* section = packet + 5 + packet[4];
        const size_t length = 3 + (((section[1] & 0x0F) << 8) | section[2]);
        if (section[0] != 0x02 || section + length > packet + 188)
            continue;
        uint8_t* found = std::search(section, section + length, std::begin(descriptor), std::end(descriptor));
        if (found == section + length)
            continue;
        found[6] = 0x89;
        const uint32_t crc = DvbCrc32(section, 0xFFFFFFFF, length - 4);
        for (int i = 0; i < 4; ++i)
            section[length - 4 + i] = uint8_t(crc >> (24 - 8 * i));
    }
    const auto path = Dir / ("teletext-" + Language + ".ts");
    testsupport::WriteFileBytes(path, file);
    return path;
}

// A subtitle page takes the language of the PMT; where the PMT says "und", the text tells it.
TEST(AnalysisPipelineTest, SubtitlePagesGetTheirLanguage)
{
    testsupport::TempDir dir;
    const struct {
        std::string PmtLanguage;
        QString Logged;
    } cases[] = {{"und", QStringLiteral("fre")}, {"ita", QStringLiteral("ita")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.PmtLanguage);
        const auto path = TeletextRecording(dir, c.PmtLanguage);
        if (path.empty())
            GTEST_SKIP() << "ffmpeg missing";
        TPipelineFixture f;
        f.settings[QStringLiteral("TeletextProcessing")] = 1;
        const TAnalysisOutcome o = f.Analyse(path);
        EXPECT_EQ(o.End, TAnalysisEnd::Completed) << qPrintable(o.Reason);
        EXPECT_TRUE(f.HasLine(QStringLiteral("  Subtitle page: 889 [%1] character set French").arg(c.Logged)))
            << qPrintable(f.Lines().join('\n'));
        const TTeleTextInfo& pages = f.state.TeletextScanPages;
        const auto end = pages.Pages.begin() + std::clamp(pages.Count, 0, MaxTeletextPages);
        const auto page = std::find_if(pages.Pages.begin(), end, [](const TTeleTextPage& p) { return p.Number == 889; });
        ASSERT_NE(page, end);
        EXPECT_EQ(page->LanguageCode.Text(), c.Logged);
    }
}

// The same recording opened again (same name and size) is the last session, so its cut list comes back;
// another recording ends that session.
TEST(AnalysisPipelineTest, TheLastSessionIsTheSameRecordingOpenedAgain)
{
    testsupport::TempDir dir;
    const auto first = dir / "first.ts";
    const auto second = dir / "second.ts";
    std::filesystem::copy_file(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), first);
    std::filesystem::copy_file(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), second);
    const bool expected[] = {false, true, false, false, true};
    const std::filesystem::path* order[] = {&first, &first, &second, &first, &first};
    // The window goes on with the last session's cutting list; an unattended job takes the recording whole.
    const auto analyse = [](auto& F, const std::filesystem::path& File) {
        int loads = 0;
        F.pipeline.LoadCutList = [&loads](TAnalysisPipeline&, TCutListSource Source) {
            loads += Source == TCutListSource::LastSession;
            return false;
        };
        EXPECT_EQ(F.Analyse(File).End, TAnalysisEnd::Completed);
        return loads;
    };
    for (size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(i);
        TPipelineFixtureOf<TYesHost> window;
        EXPECT_EQ(analyse(window, *order[i]), expected[i] ? 1 : 0);
        EXPECT_EQ(window.state.SameSessionFlag, expected[i]);
        TPipelineFixture unattended;
        EXPECT_EQ(analyse(unattended, *order[i]), 0);
        EXPECT_EQ(unattended.timeLine.Slices().Count(), 1);
    }
}

// A file list is logged, handed to the reader as one stream and saved for the readers that open it again;
// the recording goes into the opened-file history and its folder becomes the open dialog's.
TEST(AnalysisPipelineTest, AFileListIsReadAsOneRecording)
{
    testsupport::TempDir dir;
    const auto part = dir / "part.ts";
    std::filesystem::copy_file(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), part);
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(part));
    TPipelineFixture f;
    f.settings[QStringLiteral("RememberLastPathInDialogs")] = 1;
    f.state.ResetRecordingState();
    f.state.MultiFileListName = QString::fromStdString((dir / "MultiFile.lst").string());
    const QString name = QString::fromStdString(part.string());
    TMultiFile entry;
    entry.FileName = name;
    entry.StartByte = 188 * 100;
    entry.EndByte = size - 188 * 100;
    f.state.MultiFiles.Add(entry);
    QStringList opened;
    QString folder;
    f.pipeline.OnAddOpenedHistory = [&opened](TAnalysisPipeline&, const QString& Name) { opened << Name; };
    f.pipeline.OnOpenDialogFolder = [&folder](TAnalysisPipeline&, const QString& Folder) { folder = Folder; };
    f.pipeline.SetFileName(name);

    const TAnalysisOutcome o = f.pipeline.RunAnalysis(true);
    EXPECT_EQ(o.End, TAnalysisEnd::Completed) << qPrintable(o.Reason);
    EXPECT_TRUE(f.HasLine(QStringLiteral("Multiple files: Merging virtually")));
    EXPECT_TRUE(f.HasLine(QStringLiteral("File 1 : ") + name));
    EXPECT_EQ(f.state.RecordingSize, size - 188 * 200);
    EXPECT_EQ(f.state.MultiFileOutputName, name);
    EXPECT_EQ(opened, QStringList{name});
    EXPECT_EQ(folder, QString::fromStdString(dir.Path().string()));

    TRecordingState reread(f.host, f.state.Settings());
    TMultiFileList list(reread);
    ASSERT_EQ(list.ReadMultiFileList(f.state.MultiFileListName), 1);
    EXPECT_EQ(reread.MultiFiles[0].StartByte, entry.StartByte);
    EXPECT_EQ(reread.MultiFiles[0].EndByte, entry.EndByte);
}

// A recording in two parts, read as one: the repaired copy holds every packet of both, not only the first.
TEST(AnalysisPipelineTest, AFixRunOfAFileListWritesAllItsParts)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    testsupport::TempDir dir;
    const auto source = testsupport::CorpusFile("h264-mp2-1080p.ts");
    const Bytes whole = testsupport::ReadFileBytes(source);
    const size_t half = whole.size() / 188 / 2 * 188;
    testsupport::WriteFileBytes(dir / "rec.ts", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(half)));
    testsupport::WriteFileBytes(dir / "rec1.ts", Bytes(whole.begin() + static_cast<std::ptrdiff_t>(half), whole.end()));

    TPipelineFixture f;
    TFixCheckRun run(f.state, f.pat, f.pmt);
    run.CommandLineRun = true;
    f.pipeline.SetFixCheckRun(&run);
    f.state.ResetRecordingState();
    f.state.MultiFileListName = QString::fromStdString((dir / "MultiFile.lst").string());
    for (const char* name : {"rec.ts", "rec1.ts"}) {
        TMultiFile part;
        part.FileName = QString::fromStdString((dir / name).string());
        f.state.MultiFiles.Add(part);
    }
    f.pipeline.SetFileName(f.state.MultiFiles[0].FileName);
    const TAnalysisOutcome o = f.pipeline.RunAnalysis(true, {TUnattendedJob::Fix, QString::fromStdString((dir / "out.ts").string())});
    ASSERT_EQ(o.End, TAnalysisEnd::HandedOver) << qPrintable(o.Reason);
    ASSERT_TRUE(o.ContinuationSucceeded);

    const auto packets = [&](const std::filesystem::path& File) {
        return CaptureOutput("ffprobe -v quiet -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
                       File.string() + "'");
    };
    EXPECT_EQ(packets(dir / "out.ts"), packets(source));
}
