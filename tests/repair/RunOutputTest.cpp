/*
 * Runs fixes and checks over corpus captures and small recordings made with ffmpeg, and holds the
 * results against facts gained another way: a plain count over the packet bytes, ffprobe and
 * ffmpeg, or digests per PID. A test with a full run sets a fixture up from a capture, then
 * adjusts flags in its state, then starts the run, and last reads the log, the counters and the
 * output. That order matters, since the set-up prepares the state the run works on. Two tests do
 * without a run and hand error records straight to the error areas.
 */
#include "repair/RunFixture.h"
#include "repair/RunServices.h"
#include "shell/HeadlessHost.h"

#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "support/DamagedRecording.h"
#include "toolkit/TimeHelpers.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::CorpusFile;
using testsupport::TempDir;

namespace {

// Returns what the command writes to standard output. Error text is included only where the
// command itself ends in 2>&1, as the decode checks do, and the exit status is not passed on.
std::string CaptureRun(const std::string& Command)
{
    std::string out;
    FILE* pipe = popen(Command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    size_t n;
    // Each block is appended with its length, so a zero byte does not cut the text short. A count
    // of 0 ends the loop at end of file or on a read error.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

// Lines of the log that match Pattern, counted by the PID in its first capture group (hexadecimal).
std::map<int, int> LinesPerPid(const QString& Log, const QString& Pattern)
{
    // A PID without a matching line gets no entry instead of a zero. The expected maps are built
    // the same way, so whole maps can be compared.
    std::map<int, int> counts;
    const QRegularExpression re(Pattern);
    for (const QString& l : Log.split(QLatin1Char('\n'))) {
        const auto m = re.match(l);
        if (m.hasMatch())
            ++counts[m.captured(1).toInt(nullptr, 16)];
    }
    return counts;
}

// Both maps hold only PIDs that had at least one event; a faultless PID is absent.
struct TIndependentCounts {
    std::map<int, int> TransportErrors;    // packets with transport_error_indicator, per PID
    std::map<int, int> ContinuityGaps;     // per PID, over the packets a decoder takes
};

// The file read with nothing but the bytes: a packet with the error indicator (or another header fault)
// is dropped, the counter of every other packet continues that of the last taken packet of its PID.
TIndependentCounts CountErrors(const fs::path& File)
{
    TIndependentCounts c;
    const Bytes b = testsupport::ReadFileBytes(File);
    std::map<int, int> last;
    // Packets are taken on a fixed grid of 188 bytes from the start of the file, with no search
    // for a lost sync byte. A cut-off packet at the end is not read.
    for (size_t o = 0; o + 188 <= b.size(); o += 188) {
        if (b[o] != 0x47)
            continue;
        // The PID has 13 bits: the low five of the second byte and all of the third. Bytes 0x41
        // 0x01 give 0x101, the 0x40 being the payload start flag.
        const int pid = ((b[o + 1] & 0x1F) << 8) | b[o + 2];
        // Null packets carry no meaningful continuity counter, so they must not enter the count.
        if (pid == 0x1FFF)
            continue;
        const bool tei = (b[o + 1] & 0x80) != 0;
        // 1 means payload only, 2 an adaptation field only, 3 both; 0 is reserved and counts as a
        // header fault below.
        const int afc = (b[o + 3] >> 4) & 3;
        const int cc = b[o + 3] & 0x0F;
        if (tei)
            ++c.TransportErrors[pid];
        // An adaptation field can be 183 bytes at most: 188 less the 4-byte header and the length
        // byte. Packets with scrambling bits set are dropped too. A dropped packet leaves the last
        // counter as it was, so its loss shows up as a gap: after 5, a damaged 6 and a good 7, the
        // expected 6 is not 7.
        if (tei || afc == 0 || (afc >= 2 && b[o + 4] > 183) || (b[o + 3] & 0xC0) != 0)
            continue;
        auto it = last.find(pid);
        // The first packet of a PID has nothing to follow and is no gap. The mask lets 15 be
        // followed by 0. A packet without payload does not advance the counter, so it is not
        // compared.
        if (afc != 2 && it != last.end() && ((it->second + 1) & 0x0F) != cc)
            ++c.ContinuityGaps[pid];
        last[pid] = cc;
    }
    return c;
}

} // namespace

// Compares the log with the independent count in both directions: a fault missing from the log
// fails the test, and so does a logged PID that had none.
TEST(RunOutputTest, LogOfADamagedCaptureNamesEveryTransportErrorAndContinuityGap)
{
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(CorpusFile("dvbt-damaged-mp2-eit.ts")));
    TempDir dir;
    ASSERT_TRUE(f.Fix(dir / "out.ts")) << f.LogText().toStdString();
    const QString log = f.LogText();
    const TIndependentCounts expected = CountErrors(f.Capture);
    const auto invalid = LinesPerPid(log, QStringLiteral("^TS  ERROR  : For PID ([0-9A-F]{4}), invalid paket [0-9A-F]{8,}, skipped! Error: .*transport_error_indicator"));
    // Every damaged packet is named, up to 40 per PID; behind that one notice per PID stands for the rest.
    std::map<int, int> named;
    int beyond = 0;
    for (auto [pid, n] : expected.TransportErrors) {
        // With 57 damaged packets on a PID, 40 are expected by name and one notice covers the
        // other 17; with exactly 40 there is no notice.
        named[pid] = std::min(n, 40);
        beyond += n > 40 ? 1 : 0;
    }
    // Without a PID above the limit, the check of the notices would pass with nothing to count.
    ASSERT_GT(beyond, 0) << "the capture has PIDs with more damaged packets than are named";
    EXPECT_EQ(named, invalid);
    EXPECT_EQ(log.count(QStringLiteral("Too many errors skipping log entries!")), beyond);
    std::map<int, int> gaps;
    // The count covers every PID of the file, but warnings are expected only for those the state
    // knows as streams, so the others are left out.
    for (auto [pid, n] : expected.ContinuityGaps)
        if (f.State.StreamTimings.IsStreamPid(pid))
            gaps[pid] = n;
    const auto warned = LinesPerPid(log, QStringLiteral("^TS  WARNING: For PID ([0-9A-F]{4}) \\S+ TS packet [0-9A-F]{8,}: Packet discontinuity  last=\\d+ , current=\\d+$"));
    EXPECT_EQ(gaps, warned);
}

namespace {

// Channel counts of the decoded audio frames of a file.
std::map<int, int> AudioFrameChannels(const fs::path& File)
{
    // The options print one bare channel count for each decoded frame of the first audio stream.
    // Lines that do not begin with a digit are passed over below.
    std::istringstream in(CaptureRun("ffprobe -v error -select_streams a:0 -show_entries frame=channels -of csv=p=0 '" +
                                  File.string() + "'"));
    std::map<int, int> counts;
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && std::isdigit(static_cast<unsigned char>(l[0])))
            ++counts[std::stoi(l)];
    return counts;
}

// Every fix run carries its services; this names them for the tests.
struct TServicedRun {
    // The fixture must stay declared before the reference: members are initialised in order of
    // declaration, and the reference is bound through the fixture's run. That run has to exist
    // once the fixture is constructed and must not be exchanged later.
    TRunFixture Fixture;
    TRunServices& Services = Fixture.Run->Services;
};

} // namespace

// Corrects the range flag in a recording known to be full range, then has ffprobe confirm the new
// flag and ffmpeg decode the whole output without an error message.
TEST(RunOutputTest, FullRangeH264ComesOutLimitedRangeAndStillDecodes)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TempDir dir;
    const fs::path source = dir / "full.ts";
    // A key frame at least every 25 frames gives the 75 frames of this clip several points at
    // which decoding can start.
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "3", "-c:v", "libx264",
                                        "-g", "25", "-color_range", "pc", "-f", "mpegts", source.string()}));
    // Proves that the source really is full range before the fix. Two characters are kept so that
    // the line end and any further output do not matter.
    ASSERT_EQ("pc", CaptureRun("ffprobe -v error -show_entries stream=color_range -of csv=p=0 '" + source.string() + "'").substr(0, 2));
    TServicedRun r;
    ASSERT_TRUE(r.Fixture.SetUpFromCapture(source));
    r.Fixture.State.ResetFullRangeFlag = true;
    const fs::path out = dir / "out.ts";
    ASSERT_TRUE(r.Fixture.Fix(out)) << r.Fixture.LogText().toStdString();
    EXPECT_EQ("tv", CaptureRun("ffprobe -v error -show_entries stream=color_range -of csv=p=0 '" + out.string() + "'").substr(0, 2));
    // The null output decodes everything and writes no file, so with the error level set, empty
    // text means that the decoder reported nothing.
    EXPECT_EQ("", CaptureRun("ffmpeg -v error -i '" + out.string() + "' -f null - 2>&1"));
    const TRemuxRunState& run = r.Fixture.Run->RemuxLoop.Run;
    // The equality below would also hold for 0 of 0, so at least one change is demanded first.
    EXPECT_GT(run.ChangedSequenceParameterSets, 0);
    EXPECT_EQ(run.ChangedSequenceParameterSets, run.SequenceParameterSets);
    // One argument fills both places of %1, so the line must give the same number as changed and
    // as total.
    EXPECT_TRUE(r.Fixture.LogText().contains(QStringLiteral("Changed Sequence Parameter Sets: %1 of %1").arg(run.SequenceParameterSets)));
    EXPECT_FALSE(r.Fixture.LogText().contains(QStringLiteral("video_full_range_flag in paket")));
}

// The counterpart without the correction: the flag is reported in the log and in the video entry's
// warning count, while the number of changed parameter sets stays at 0.
TEST(RunOutputTest, FullRangeFlagIsOnlyWarnedAboutWithoutTheCorrection)
{
    TempDir dir;
    const fs::path source = dir / "full.ts";
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "1", "-c:v", "libx264",
                                        "-color_range", "pc", "-f", "mpegts", source.string()}));
    TServicedRun r;
    ASSERT_TRUE(r.Fixture.SetUpFromCapture(source));
    const fs::path out = dir / "out.ts";
    ASSERT_TRUE(r.Fixture.Fix(out));
    EXPECT_TRUE(r.Fixture.LogText().contains(QStringLiteral("ES  WARNING: video_full_range_flag on")));
    EXPECT_GT(r.Fixture.State.PidStatistics[r.Fixture.State.VideoEntryIndex].Warnings, 0);
    EXPECT_EQ(0, r.Fixture.Run->RemuxLoop.Run.ChangedSequenceParameterSets);
}

// Joins stereo, six-channel and stereo sound and keeps only the stereo mode. The first run has PES
// packets of a single frame, which can be deleted whole; the second has PES packets in which the
// modes meet.
TEST(RunOutputTest, AC3StreamKeepsOnlyFramesOfItsModeWithValidContinuity)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TempDir dir;
    const fs::path stereo = dir / "a.ts", surround = dir / "b.ts", list = dir / "l.txt", source = dir / "joined.ts";
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2", "-c:a", "ac3", stereo.string()}));
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "6", "-c:a", "ac3", surround.string()}));
    {
        std::ofstream l(list);
        // Stereo comes again behind the surround part, so the run must also resume keeping frames
        // after it has deleted some.
        l << "file '" << stereo.string() << "'\nfile '" << surround.string() << "'\nfile '" << stereo.string() << "'\n";
    }
    // One frame a PES, as broadcasters send AC-3.
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy", "-pes_payload_size", "0",
                                        source.string()}));
    const std::map<int, int> before = AudioFrameChannels(source);
    // Both modes must be present in the joined file, or the comparisons after the fix would show
    // nothing.
    ASSERT_GT(before.count(6), 0u);
    ASSERT_GT(before.count(2), 0u);

    TServicedRun r;
    ASSERT_TRUE(r.Fixture.SetUpFromCapture(source));
    TAudioInfo& a = r.Fixture.State.StreamSlots.AudioStreams[0];
    // The mode to keep is set by hand after the set-up and before the run.
    a.ChannelMode = QStringLiteral("2.0");
    a.KeepModeConsistent = true;
    const fs::path out = dir / "out.ts";
    ASSERT_TRUE(r.Fixture.Fix(out)) << r.Fixture.LogText().toStdString();
    const std::map<int, int> after = AudioFrameChannels(out);
    EXPECT_EQ(0u, after.count(6));
    // No stereo frame may be lost along with the others. The condition keeps at() from throwing
    // when the output has no stereo frame, so that the test reports a mismatch instead.
    EXPECT_EQ(before.at(2), after.count(2) ? after.at(2) : 0);
    EXPECT_GT(r.Fixture.Run->RemuxLoop.Run.DeletedAC3Packets, 0);
    EXPECT_EQ(0, r.Fixture.Run->RemuxLoop.Run.FailedAC3Deletions);
    // Deleting whole packets would leave jumps in the counters, so an empty map shows that the
    // remaining packets follow on from one another.
    EXPECT_TRUE(CountErrors(out).ContinuityGaps.empty());
    EXPECT_EQ("", CaptureRun("ffmpeg -v error -i '" + out.string() + "' -f null - 2>&1"));

    // PES packets that mix both modes are left whole and counted as not deleted.
    const fs::path mixed = dir / "mixed.ts";
    // Without the payload size of 0 the muxer gathers several frames into one PES packet, which
    // lets one packet hold frames from both sides of a join.
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy", mixed.string()}));
    TServicedRun m;
    ASSERT_TRUE(m.Fixture.SetUpFromCapture(mixed));
    m.Fixture.State.StreamSlots.AudioStreams[0].ChannelMode = QStringLiteral("2.0");
    m.Fixture.State.StreamSlots.AudioStreams[0].KeepModeConsistent = true;
    const fs::path mixedOut = dir / "mixed_out.ts";
    ASSERT_TRUE(m.Fixture.Fix(mixedOut));
    EXPECT_GT(m.Fixture.Run->RemuxLoop.Run.FailedAC3Deletions, 0);
    EXPECT_TRUE(m.Fixture.LogText().contains(QStringLiteral("Failed to delete AC3 pakets : ")));
    EXPECT_TRUE(CountErrors(mixedOut).ContinuityGaps.empty());
    EXPECT_EQ("", CaptureRun("ffmpeg -v error -i '" + mixedOut.string() + "' -f null - 2>&1"));
}

// Checks the places of the tables by packet index in the written file, so the repeat distance
// includes the PAT and PMT packets themselves.
TEST(RunOutputTest, PatAndPmtStartTheFileAndFollowEveryTenThousandWrittenPackets)
{
    TempDir dir;
    TServicedRun r;
    const fs::path source = dir / "long.ts";
    // 5 Mbit/s over 10 seconds is about 6.25 MB, or some 33,000 packets, which leaves room for the
    // 20,000 demanded below.
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "10", "-c:v", "mpeg2video",
                                        "-b:v", "5M", "-minrate", "5M", "-maxrate", "5M", "-bufsize", "2M", "-f", "mpegts",
                                        source.string()}));
    ASSERT_TRUE(r.Fixture.SetUpFromCapture(source));
    const fs::path out = dir / "out.ts";
    ASSERT_TRUE(r.Fixture.Fix(out));
    const Bytes b = testsupport::ReadFileBytes(out);
    const size_t packets = b.size() / 188;
    ASSERT_GT(packets, 20'000u) << "the capture is too short for a second repeat";
    std::vector<size_t> pat, pmt;
    for (size_t i = 0; i < packets; ++i) {
        const int pid = ((b[i * 188 + 1] & 0x1F) << 8) | b[i * 188 + 2];
        if (pid == 0)
            pat.push_back(i);
        else if (pid == r.Fixture.PmtPid)
            pmt.push_back(i);
    }
    // The division is rounded up because the file starts with a PAT: 33,000 packets have four, at
    // 0, 10,000, 20,000 and 30,000, while exactly 30,000 packets have three.
    ASSERT_EQ(packets / 10'000 + (packets % 10'000 ? 1 : 0), pat.size());
    for (size_t k = 0; k < pat.size(); ++k) {
        EXPECT_EQ(k * 10'000, pat[k]);
        // The PAT's continuity counter starts at 0 and grows by one with each repeat, going back
        // to 0 after 15.
        EXPECT_EQ(static_cast<int>(k % 16), b[pat[k] * 188 + 3] & 0x0F);
        EXPECT_EQ(pat[k] + 1, pmt[k]);
    }
}

// The log takes the output's name with the extension .log. The first part reads such a log back;
// the second picks an output for which both names are the same.
TEST(RunOutputTest, LogFileIsUtf16WithByteOrderMarkAndNeverReplacesTheOutput)
{
    TempDir dir;
    {
        TServicedRun r;
        ASSERT_TRUE(r.Fixture.SetUpFromCapture(CorpusFile("mpeg2-mp2-576i.ts")));
        ASSERT_TRUE(r.Fixture.Fix(dir / "out.ts"));
        const Bytes log = testsupport::ReadFileBytes(dir / "out.log");
        ASSERT_GT(log.size(), 2u);
        // The bytes FF FE are the byte order mark of little-endian UTF-16.
        EXPECT_EQ(0xFF, log[0]);
        EXPECT_EQ(0xFE, log[1]);
        // The two bytes of the mark are skipped and the rest is halved into 16-bit units. They are
        // read in the machine's own byte order, so this expects a little-endian one.
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(log.data() + 2),
                                                static_cast<qsizetype>((log.size() - 2) / 2));
        EXPECT_TRUE(text.contains(QStringLiteral("\r\nERRORS : ")));
        EXPECT_TRUE(text.contains(QStringLiteral("PID stream sizes\r\n$")));
    }
    {
        // An output named like its log: the log gives way.
        TServicedRun r;
        ASSERT_TRUE(r.Fixture.SetUpFromCapture(CorpusFile("mpeg2-mp2-576i.ts")));
        const fs::path out = dir / "clip.log";
        ASSERT_TRUE(r.Fixture.Fix(out));
        const Bytes b = testsupport::ReadFileBytes(out);
        ASSERT_GT(b.size(), 188u);
        // A sync byte at the start and a whole number of packets show that the file still holds
        // the recording and not log text.
        EXPECT_EQ(0x47, b[0]);
        EXPECT_EQ(0u, b.size() % 188);
    }
}

TEST(RunOutputTest, ErrorAreasMergeRecordsWithinTwoSeconds)
{
    struct Case {
        std::vector<std::pair<double, int64_t>> Records;   // seconds from start, duration in ticks
        std::vector<std::string> Lines;
    };
    // A line gives the start, the length and the number of records of an area; a record that
    // stands alone gives no line. In the first case 10.0 and 11.5 merge into 1.5 s and 20.0 drops
    // out. In the third, 864,000 ticks are 32 ms, so the area runs from 5.000 to 5.080 + 0.032,
    // which is 0.112 s.
    const std::vector<Case> cases{
        {{{10.0, 0}, {11.5, 0}, {20.0, 0}}, {"00:00:10.000 ; 00:00:01.500 ; 2"}},
        {{{0.0, 0}, {100.0, 0}, {100.5, 0}}, {"00:01:40.000 ; 00:00:00.500 ; 2"}},
        {{{5.0, 864'000}, {5.04, 864'000}, {5.08, 864'000}}, {"00:00:05.000 ; 00:00:00.112 ; 3"}},
        {{{1.0, 0}, {30.0, 0}, {31.0, 0}, {60.0, 0}, {61.9, 0}}, {"00:00:30.000 ; 00:00:01.000 ; 2", "00:01:00.000 ; 00:00:01.900 ; 2"}},
        {{{42.0, 0}}, {}},
    };
    THeadlessHost host{nullptr};
    TRecordingState state(host, {});
    TErrorAreas areas(state);
    for (const Case& c : cases) {
        // One object serves all cases, so the records of the case before must go first.
        areas.ClearErrorList();
        for (auto [s, d] : c.Records) {
            TErrorRecord r;
            r.Kind = erk_ElementaryStream;
            // Times count in ticks of the 27 MHz clock: 11.5 s becomes 310,500,000.
            r.TimeFromStart = static_cast<int64_t>(s * 27'000'000);
            r.Pcr = r.TimeFromStart;
            r.Duration = d;
            areas.AddErrorRecord(r);
        }
        areas.BuildErrorAreas(true);
        std::vector<std::string> lines;
        for (const QString& l : areas.ProblemReportLines())
            lines.push_back(l.toStdString());
        EXPECT_EQ(c.Lines, lines);
    }
}

// Follows two areas, 0.4 to 1.0 s and 100.0 to 100.5 s, into the report file beside the recording
// and into the binary cut list in the registry.
TEST(RunOutputTest, ProblemReportAndCutListOfTheAreas)
{
    TempDir dir;
    // Set before the host and the state are built, and removed at the end of the test so that the
    // setting does not reach later tests.
    qputenv("TEVARO_REGISTRY", QByteArray::fromStdString((dir / "registry.reg").string()));
    THeadlessHost host{nullptr};
    TRecordingState state(host, {});
    TErrorAreas areas(state);
    for (double s : {0.4, 1.0, 100.0, 100.5}) {
        TErrorRecord r;
        r.TimeFromStart = r.Pcr = static_cast<int64_t>(s * 27'000'000);
        areas.AddErrorRecord(r);
    }
    const fs::path recording = dir / "rec.ts";
    // One packet's length of bytes is enough, as the recording only has to exist here; the last
    // part of the test shows that a missing one is refused.
    testsupport::WriteFileBytes(recording, Bytes(188, 0x47));
    ASSERT_EQ(2, areas.BuildErrorAreas(false));
    WriteRegString(LastKey, QString::fromLatin1(Last::Last_Filename), QString::fromStdString(recording.string()));
    // Takes the place of the window and answers yes; the cut list is looked for after that answer.
    areas.OnShowErrorAreaWindow = [](TErrorAreas&, const QString&, const QStringList& Rows) {
        EXPECT_EQ(2, Rows.size());
        return TModalResult::mrYes;
    };
    EXPECT_TRUE(areas.ShowErrorAreas(QString::fromStdString(recording.string())));
    const Bytes report = testsupport::ReadFileBytes(dir / "rec_problem.txt");
    EXPECT_EQ("00:00:00.400 ; 00:00:00.600 ; 2\r\n00:01:40.000 ; 00:00:00.500 ; 2\r\n", std::string(report.begin(), report.end()));
    QByteArray list;
    ASSERT_TRUE(ReadRegBinary(LastKey, QString::fromLatin1(Last::Last_ErrorAreasCuttingList), list));
    // Four bytes for the number of areas, then 16 for each area: its start and its end, 8 bytes
    // each.
    ASSERT_EQ(4 + 2 * 16, list.size());
    auto at = [&](int Offset) {
        int64_t v = 0;
        // The value is stored lowest byte first, so it is put together from the highest down. The
        // cast keeps a byte above 127 from being extended with its sign.
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | static_cast<uint8_t>(list[Offset + i]);
        return v;
    };
    EXPECT_EQ(2, static_cast<uint8_t>(list[0]));
    EXPECT_EQ(0, at(4));                                  // 0.4 s less one second is not positive
    // Each area is widened by one second on both sides: the end at 1.0 s becomes 2 s, the start at
    // 100 s becomes 99 s, and the end at 100.5 s becomes 101.5 s.
    EXPECT_EQ(int64_t{27'000'000} * 2, at(12));
    EXPECT_EQ(int64_t{27'000'000} * 99, at(20));
    EXPECT_EQ(int64_t{27'000'000} * 101 + 13'500'000, at(28));
    EXPECT_EQ(QString::fromStdString(recording.string()), ReadRegString(LastKey, QString::fromLatin1(Last::Last_ErrorAreasFilename)));
    // No file: no report, no window.
    EXPECT_FALSE(areas.ShowErrorAreas(QString::fromStdString((dir / "gone.ts").string())));
    EXPECT_FALSE(fs::exists(dir / "gone_problem.txt"));
    qunsetenv("TEVARO_REGISTRY");
}

TEST(RunOutputTest, ACheckRunShowsOnlyItsOwnErrorRecords)
{
    // A copy: the check run writes its log beside the recording.
    TempDir dir;
    const fs::path copy = dir / "damaged.ts";
    fs::copy_file(CorpusFile("dvbt-damaged-mp2-eit.ts"), copy);
    TServicedRun r;
    ASSERT_TRUE(r.Fixture.SetUpFromCapture(copy));
    TErrorRecord stale;
    stale.Kind = erk_ElementaryStream;
    stale.TimeFromStart = stale.Pcr = int64_t{27'000'000} * 3600;
    // The old records lie at one hour, far beyond the 60 seconds allowed below, so a single one
    // that outlived the start of the check would fail the test.
    for (int i = 0; i < 100; ++i)
        r.Services.ErrorAreas.AddErrorRecord(stale);
    ASSERT_TRUE(r.Fixture.Check());
    // With no records at all, the loop would pass without testing anything.
    ASSERT_FALSE(r.Fixture.State.ErrorRecords.IsEmpty());
    for (const TErrorRecord& e : r.Fixture.State.ErrorRecords) {
        EXPECT_LT(e.TimeFromStart, int64_t{27'000'000} * 60);
        EXPECT_GE(e.TimeFromStart, 0);
    }
}

// Sound damaged before the first picture lies at the start of the recording, not a wrap period (26:30:43)
// later; damage later on lies at its PTS less the first picture's.
TEST(RunOutputTest, ErrorAreasOfACheckRunCountFromTheFirstPictureAndNeverBeforeIt)
{
    TempDir dir;
    const fs::path file = dir / "damaged.ts";
    // The ranges are seconds of PTS. The first ends at 1.70 s, where the first picture lies, and
    // the second comes about three seconds later.
    ASSERT_TRUE(testsupport::MakeDamagedRecording(file, {{1.69, 1.70}, {4.6, 4.61}}));
    TServicedRun r;
    ASSERT_TRUE(r.Fixture.SetUpFromCapture(file));
    ASSERT_TRUE(r.Fixture.Check());
    int beforeThePicture = 0;
    for (const TErrorRecord& e : r.Fixture.State.ErrorRecords) {
        EXPECT_GE(e.TimeFromStart, 0);
        EXPECT_LT(e.TimeFromStart, int64_t{27'000'000} * 6);
        // PTS counts at 90 kHz, so 1.7 s is 153,000. At least one record must lie before that, or
        // the clamping to zero would go untested.
        beforeThePicture += e.Pts < 153'000 ? 1 : 0;  // 1.7 s
    }
    EXPECT_GT(beforeThePicture, 0);
    ASSERT_EQ(r.Services.ErrorAreas.BuildErrorAreas(true), 2);
    const QStringList lines = r.Services.ErrorAreas.ProblemReportLines();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("00:00:00.000 ; "))) << lines[0].toStdString();
    // The second damage begins with the sound frame of PTS 4.6067 s, 2.9067 s after the first picture.
    const int64_t second = TimeTextToPcr(lines[1].left(12).toStdString());
    // A millisecond is 27,000 ticks. Since 2.9067 s may be cut to 2906 ms or rounded to 2907, both
    // are accepted.
    EXPECT_GE(second, int64_t{27'000} * 2906);
    EXPECT_LE(second, int64_t{27'000} * 2907);
}

TEST(RunOutputTest, RepeatedPacketOfAnAudioPesIsDeletedAndOnlyThatOne)
{
    TempDir dir;
    const fs::path made = dir / "made.ts";
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                                        "sine=frequency=440", "-t", "2", "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts",
                                        made.string()}));
    Bytes b = testsupport::ReadFileBytes(made);
    // A packet in the middle of an audio PES, sent twice.
    size_t repeat = 0;
    int audioPid = -1;
    // The search starts in the middle of the file, so index 0 is never a hit and can stand for
    // nothing found.
    for (size_t i = b.size() / 188 / 2; i + 1 < b.size() / 188 && !repeat; ++i) {
        const uint8_t* p = &b[i * 188];
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        // Accepts a packet of the audio PID that does not start a PES packet and has payload only,
        // so it lies inside a PES packet and carries 184 bytes of it.
        if (pid == 0x101 && !(p[1] & 0x40) && ((p[3] >> 4) & 3) == 1) {
            repeat = i;
            audioPid = pid;
        }
    }
    ASSERT_GT(repeat, 0u);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>((repeat + 1) * 188), b.begin() + static_cast<std::ptrdiff_t>(repeat * 188),
             b.begin() + static_cast<std::ptrdiff_t>((repeat + 1) * 188));
    const fs::path source = dir / "repeat.ts";
    testsupport::WriteFileBytes(source, b);

    TServicedRun r;
    ASSERT_TRUE(r.Fixture.SetUpFromCapture(source));
    r.Fixture.State.PESDuplicatePacketHandling = true;
    const fs::path out = dir / "out.ts";
    ASSERT_TRUE(r.Fixture.Fix(out));
    // The log writes the packet number as eight hexadecimal digits in capitals: for a repeat of
    // 1,000 the copy's index 1,001 becomes 000003E9.
    const QString line = QStringLiteral("Deleting redundant paket %1 to fix PES size missmatch!")
                             .arg(QString::number(repeat + 1, 16).toUpper().rightJustified(8, QLatin1Char('0')));
    EXPECT_EQ(1, r.Fixture.LogText().count(QStringLiteral("Deleting redundant paket")));
    EXPECT_TRUE(r.Fixture.LogText().contains(line)) << r.Fixture.LogText().toStdString();
    // The comparison is with the file as it was before the repeat. An equal count and an equal
    // hash show that one packet went and no other payload changed; the hash leaves out the
    // headers, so the continuity counters play no part in it.
    EXPECT_EQ(DigestPids(made)[audioPid].Packets, DigestPids(out)[audioPid].Packets);
    EXPECT_EQ(DigestPids(made)[audioPid].Hash, DigestPids(out)[audioPid].Hash);
}

// Packets the run drops inside a kept stream (here the H.264 filler) leave no continuity gap behind: the
// output of every clean capture has the gaps of its source on the streams it keeps.
TEST(RunOutputTest, DroppedPacketsLeaveNoContinuityGap)
{
    for (const char* capture : {"h264-mp2-1080p.ts", "mpeg2-mp2-576i.ts", "h264-ac3-dvbsub-1080i.ts", "h264-eac3-dvbsub-1080i.ts"}) {
        SCOPED_TRACE(capture);
        // The setting is passed to the constructor, and each capture gets a new fixture, so no
        // counters carry over from the one before.
        TRunFixture f({{QStringLiteral("RemoveH264FillerData"), 1}});
        ASSERT_TRUE(f.SetUpFromCapture(CorpusFile(capture)));
        // Gaps on the streams the run keeps; a capture may have its own on other PIDs.
        auto streamGaps = [&](const fs::path& File) {
            // Uses the stream PIDs in the fixture's state, so it may be called only after the
            // set-up. The same PIDs then filter the source and the output.
            std::map<int, int> gaps;
            for (auto [pid, n] : CountErrors(File).ContinuityGaps)
                if (f.State.StreamTimings.IsStreamPid(pid))
                    gaps[pid] = n;
            return gaps;
        };
        const std::map<int, int> before = streamGaps(f.Capture);
        TempDir dir;
        const fs::path out = dir / "out.ts";
        ASSERT_TRUE(f.Fix(out)) << f.LogText().toStdString();
        // Makes sure that packets were really dropped in at least one capture; otherwise equal
        // gaps would prove little.
        if (std::string(capture) == "h264-mp2-1080p.ts") {
            EXPECT_GT(f.Run->RemuxLoop.Run.FillerDiscarded, 0) << "the capture carries filler";
        }
        // The maps must match exactly: a new gap fails, and so does a gap of the source that is
        // gone from the output.
        EXPECT_EQ(streamGaps(out), before);
    }
}
