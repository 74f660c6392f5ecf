// Unattended jobs on real captures, with the words a person types after the program's name: what the
// analysis reader's handlers, the hand-over and the batch runner leave in the logs and files.
#include "repair/CommandLineDriver.h"

#include "repair/BatchList.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "repair/DriverEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDataStream>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "support/QtPath.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

std::map<std::string, std::string> PacketsPerStream(const fs::path& File, const fs::path& Probe)
{
    std::map<std::string, std::string> counts;
    if (!RunProgramToFile({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=codec_name,nb_read_packets",
                           "-of", "csv=p=0", File.string()},
                          Probe))
        return counts;
    std::ifstream in(Probe);
    for (std::string line; std::getline(in, line);)
        if (auto comma = line.find(','); comma != std::string::npos)
            counts[line.substr(0, comma)] = line.substr(comma + 1);
    return counts;
}

} // namespace

// A recording of 192-byte units (a 4-byte prefix before each packet) is read in M2TS mode and written as
// plain 188-byte packets holding the same streams.
TEST(CommandLineCaptures, AnM2tsRecordingIsWrittenAsATransportStream)
{
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TDriverEnvironment env;
    const Bytes ts = ReadFileBytes(CorpusFile("mpeg2-mp2-576i.ts"));
    Bytes m2ts;
    for (size_t p = 0; p + 188 <= ts.size(); p += 188) {
        m2ts.insert(m2ts.end(), {0x00, 0x00, 0x00, 0x00});
        m2ts.insert(m2ts.end(), ts.begin() + static_cast<long>(p), ts.begin() + static_cast<long>(p + 188));
    }
    const fs::path source = env.dir / "rec.m2ts";
    WriteFileBytes(source, m2ts);
    WriteFileBytes(env.dir / "plain.ts", ts);

    EXPECT_EQ(RunWords({Q(source), QStringLiteral("AUTOFIX")}), 0);
    const QString log = ReadRunLog(env.dir / "rec_fixed.log");
    EXPECT_TRUE(log.contains(QStringLiteral("Working in M2TS mode with 192 byte pakets!\r\n"
                                            "Pakets will be converted from 192 byte pakets to 188 byte pakets!")))
        << qPrintable(log.left(1500));
    const fs::path fixed = env.dir / "rec_fixed.ts";
    ASSERT_TRUE(fs::exists(fixed));
    EXPECT_EQ(fs::file_size(fixed) % 188, 0u);
    const Bytes out = ReadFileBytes(fixed);
    ASSERT_GE(out.size(), 188u * 2);
    EXPECT_EQ(out[0], 0x47);
    EXPECT_EQ(out[188], 0x47);
    const auto expected = PacketsPerStream(env.dir / "plain.ts", env.dir / "a.txt");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(PacketsPerStream(fixed, env.dir / "b.txt"), expected);
}

// Bytes before the first packet and a stretch of junk in the middle: the reader starts at the offset and
// finds the packets again, and the log says where.
TEST(CommandLineCaptures, AnOffsetAndJunkInTheMiddleAreLogged)
{
    TDriverEnvironment env;
    Bytes file = ReadFileBytes(CorpusFile("mpeg2-mp2-576i.ts"));
    const size_t middle = file.size() / 188 / 2 * 188;
    file.insert(file.begin() + static_cast<long>(middle), 20, 0x55);
    file.insert(file.begin(), 100, 0x00);
    const fs::path source = env.dir / "rec.ts";
    WriteFileBytes(source, file);

    RunWords({Q(source), QStringLiteral("AUTOCHECK")});
    const QString log = ReadRunLog(env.dir / "rec_fixed_check.log");
    EXPECT_TRUE(log.contains(QStringLiteral("Working with an offset of 100 bytes"))) << qPrintable(log.left(1500));
    EXPECT_TRUE(log.contains(QStringLiteral("Resync found for "))) << qPrintable(log.left(3000));
}

// A recording without a PAT is analysed in PAT creation mode: the tables made up for it are written as the
// side file that the list of the recording puts in front of it.
TEST(CommandLineCaptures, ARecordingWithoutAPatGetsItsSideFile)
{
    TDriverEnvironment env;
    Bytes file = ReadFileBytes(CorpusFile("mpeg2-mp2-576i.ts"));
    for (size_t p = 0; p + 188 <= file.size(); p += 188)
        if (file[p] == 0x47 && (((file[p + 1] & 0x1F) << 8) | file[p + 2]) == 0) {
            file[p + 1] = 0x1F;   // the PAT becomes a null packet
            file[p + 2] = 0xFF;
        }
    const fs::path source = env.dir / "rec.ts";
    WriteFileBytes(source, file);
    const fs::path edl = env.dir / "rec.edl";

    EXPECT_EQ(RunWords({Q(source), QStringLiteral("AUTOEDL"), Q(edl)}), 0);
    TCommandLineDriver driver(nullptr);
    const fs::path side = driver.Folders.PatPmtFileName.toStdString();
    ASSERT_TRUE(fs::exists(side));
    const Bytes tables = ReadFileBytes(side);
    ASSERT_GE(tables.size(), 2u * 188);
    EXPECT_EQ(tables.size() % 188, 0u);
    EXPECT_EQ(tables[0], 0x47);
    EXPECT_EQ(((tables[1] & 0x1F) << 8) | tables[2], 0);   // the PAT first
    QFile list(driver.Folders.MultiFileListName);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = list.readAll().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("QVTR_MFLST_V1.0.0"));
    EXPECT_TRUE(lines[1].contains(driver.Folders.PatPmtFileName.toUtf8()));
    EXPECT_TRUE(lines[2].contains(source.string().c_str()));
}

// An EDL job takes the recording whole, whatever an earlier session left in the settings: from fresh
// settings, from those its first run left and beside a cutting list the window stored for the recording, it
// ends alike and writes the same EDL; so does a recording of two captures joined, the second one's clock far
// behind, which lasts as long as both.
TEST(CommandLineCaptures, AnEdlJobDoesNotDependOnEarlierRuns)
{
    const struct Case {
        const char* name;
        std::vector<const char*> captures;   // joined
        int status;
        const char* says;                    // on the terminal
    } cases[] = {
        {"one capture", {"h264-mp2-1080p.ts"}, TRunOutcome::ExitDone, nullptr},
        {"clock far behind", {"mpeg2-mp2-576i.ts", "h264-mp2-1080p.ts"}, TRunOutcome::ExitDone, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDriverEnvironment env;
        Bytes joined;
        for (const char* capture : c.captures) {
            const Bytes b = ReadFileBytes(CorpusFile(capture));
            joined.insert(joined.end(), b.begin(), b.end());
        }
        const fs::path source = env.dir / "rec.ts";
        WriteFileBytes(source, joined);
        const fs::path edl = env.dir / "rec.edl";
        std::optional<Bytes> first;
        for (const char* settings : {"fresh", "used", "with the window's cutting list"}) {
            SCOPED_TRACE(settings);
            if (std::string(settings) == "with the window's cutting list") {
                // One area from 1 s to 2 s, as the cut editor stores it for the recording it has open.
                QByteArray list;
                QDataStream out(&list, QIODevice::WriteOnly);
                out.setByteOrder(QDataStream::LittleEndian);
                out << qint32(1) << qint64(27'000'000) << qint64(54'000'000);
                ASSERT_TRUE(WriteRegBinary(LastKey, QString::fromLatin1(Last::Last_CuttingList), list));
            }
            fs::remove(edl);
            std::string text;
            EXPECT_EQ(RunWords({Q(source), QStringLiteral("AUTOEDL"), Q(edl)}, {}, &text), c.status) << text;
            if (c.says) {
                EXPECT_NE(text.find(c.says), std::string::npos) << text;
            }
            const Bytes written = fs::exists(edl) ? ReadFileBytes(edl) : Bytes{};
            EXPECT_EQ(fs::exists(edl), c.status == TRunOutcome::ExitDone);
            if (!first)
                first = written;
            EXPECT_EQ(written, *first);
        }
    }
}

// A batch job that keeps two stretches of its recording: the run logs the commercial it removes and the
// cut areas it writes.
TEST(CommandLineCaptures, ABatchJobWithCutsLogsItsCuts)
{
    TDriverEnvironment env;
    const fs::path source = env.dir / "rec.ts";
    fs::copy_file(CorpusFile("h264-mp2-1080p.ts"), source);
    const fs::path output = env.dir / "rec_cut.ts";
    TBatchJob job = BatchJobOf(source, output);
    constexpr int64_t Second = 27'000'000;
    job.Cuts = {{0, 2 * Second}, {5 * Second, 8 * Second}};
    ASSERT_TRUE(AppendToBatchList(job));

    EXPECT_EQ(RunWords({QStringLiteral("AUTOBATCH")}), 0);
    ASSERT_TRUE(fs::exists(output));
    const QString log = ReadRunLog(env.dir / "rec_cut.log");
    EXPECT_TRUE(log.contains(QStringLiteral("Removing 1 commercials with duration of "))) << qPrintable(log.left(3000));
    EXPECT_TRUE(log.contains(QStringLiteral("Cutting areas ("))) << qPrintable(log.left(3000));
    EXPECT_LT(fs::file_size(output), fs::file_size(source));
}

namespace {

// Lines ffmpeg reports while decoding every stream of a file; -1 when ffmpeg cannot run.
int DecodeErrorLines(const fs::path& File)
{
    std::string errors;
    if (!RunFfmpegCapture({"-i", File.string(), "-f", "null", "-"}, errors) && errors.empty())
        return -1;
    int lines = 0;
    for (char c : errors)
        lines += c == '\n';
    return lines;
}

// A recording made by ffmpeg, then trimmed to start and end inside PES packets (as a recorder that starts
// at any moment does) and, where asked, damaged: bytes of some packets inverted and some packets lost.
bool MakeTrimmedRecording(const fs::path& Made, const fs::path& Source, size_t DropFront, size_t DropBack, bool Damage)
{
    const Bytes made = ReadFileBytes(Made);
    const size_t packets = made.size() / 188;
    if (packets < DropFront + DropBack + 200)
        return false;
    std::vector<Bytes> kept;
    for (size_t i = DropFront; i < packets - DropBack; ++i)
        kept.emplace_back(made.begin() + static_cast<long>(i * 188), made.begin() + static_cast<long>((i + 1) * 188));
    if (Damage) {
        for (size_t i = 60; i + 60 < kept.size(); i += kept.size() / 13)
            for (size_t b = 30; b < 188; b += 37)
                kept[i][b] ^= 0xFF;
        for (size_t i = kept.size() - 80; i > 80; i -= kept.size() / 7)
            kept.erase(kept.begin() + static_cast<long>(i));
    }
    Bytes out;
    for (const Bytes& p : kept)
        out.insert(out.end(), p.begin(), p.end());
    WriteFileBytes(Source, out);
    return true;
}

} // namespace

// Recordings of the shapes broadcasts come in, repaired from the command line: every stream the run keeps
// has the codec of the source, the kept streams are those of one programme, no table overflows, and the
// result decodes with no more errors than the source.
TEST(CommandLineCaptures, EveryShapeOfRecordingKeepsItsCodecsAndDecodesNoWorse)
{
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"};
    const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    auto concat = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct TCase {
        const char* Name;
        std::function<bool(const TempDir&, const fs::path&)> Make;
    };
    const std::vector<TCase> cases = {
        {"HEVC video (stream type 0x24) with MP2",
         [&](const TempDir&, const fs::path& Source) {
             return RunFfmpeg(concat({picture, tone, {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error",
                                                      "-c:a", "mp2", "-f", "mpegts", Source.string()}}));
         }},
        {"a multiplex of three programmes",
         [&](const TempDir&, const fs::path& Source) {
             return RunFfmpeg(concat({picture, tone, picture, tone, picture, tone,
                                      {"-map", "0:v", "-map", "1:a", "-map", "2:v", "-map", "3:a", "-map", "4:v", "-map", "5:a",
                                       "-c:v:0", "mpeg2video", "-c:v:1", "libx264", "-c:v:2", "libx264", "-c:a:0", "mp2",
                                       "-c:a:1", "mp2", "-c:a:2", "ac3", "-program", "title=A:st=0:st=1", "-program",
                                       "title=B:st=2:st=3", "-program", "title=C:st=4:st=5", "-f", "mpegts",
                                       Source.string()}}));
         }},
        {"radio, MP2, cut inside frames at both ends",
         [&](const TempDir& Dir, const fs::path& Source) {
             const fs::path made = Dir / "made.ts";
             return RunFfmpeg(concat({tone, {"-t", "4", "-c:a", "mp2", "-f", "mpegts", made.string()}})) &&
                    MakeTrimmedRecording(made, Source, 41, 29, false);
         }},
        {"radio, AC-3, cut inside frames and damaged",
         [&](const TempDir& Dir, const fs::path& Source) {
             const fs::path made = Dir / "made.ts";
             return RunFfmpeg(concat({{"-f", "lavfi", "-i", "sine=frequency=440:duration=6"},
                                      {"-c:a", "ac3", "-f", "mpegts", made.string()}})) &&
                    MakeTrimmedRecording(made, Source, 37, 23, true);
         }},
        {"a damaged radio capture",
         [&](const TempDir&, const fs::path& Source) { return fs::copy_file(CorpusFile("dvbt-damaged-mp2-eit.ts"), Source); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDriverEnvironment env;
        const fs::path source = env.dir / "rec.ts";
        if (!c.Make(env.dir, source)) {
            ADD_FAILURE() << "the fixture could not be made (ffmpeg without libx265 or libx264?)";
            continue;
        }
        const fs::path fixed = env.dir / "out.ts";
        const int status = RunWords({Q(source), QStringLiteral("AUTOFIX"), Q(fixed)});
        const QString log = ReadRunLog(env.dir / "out.log");
        EXPECT_TRUE(status == 0 || status == 1) << status << qPrintable(log.left(3000));
        EXPECT_FALSE(log.contains(QStringLiteral("Too many PMT-Entries")));
        ASSERT_TRUE(fs::exists(fixed)) << qPrintable(log.left(3000));

        const TProbedStreams before = ProbeStreams(source, env.dir / "a.json");
        const TProbedStreams after = ProbeStreams(fixed, env.dir / "b.json");
        ASSERT_FALSE(before.Codecs.empty());
        ASSERT_FALSE(after.Codecs.empty());
        std::set<int> kept;
        for (const auto& [pid, codec] : after.Codecs) {
            kept.insert(pid);
            ASSERT_TRUE(before.Codecs.count(pid)) << pid;
            EXPECT_EQ(codec, before.Codecs.at(pid)) << "PID " << pid;
        }
        const bool wholeProgramme = std::any_of(before.Programmes.begin(), before.Programmes.end(),
                                                [&](const std::set<int>& p) {
                                                    return std::includes(kept.begin(), kept.end(), p.begin(), p.end());
                                                });
        EXPECT_TRUE(wholeProgramme) << "the output holds no whole programme of the source";
        const int sourceErrors = DecodeErrorLines(source);
        ASSERT_GE(sourceErrors, 0);
        EXPECT_LE(DecodeErrorLines(fixed), sourceErrors);
    }
}

namespace {

// Audio frames ffmpeg decodes from a file; -1 when ffmpeg cannot run.
int DecodedAudioFrames(const fs::path& File, const fs::path& Scratch)
{
    if (!RunProgramToFile({"ffmpeg", "-v", "quiet", "-i", File.string(), "-map", "0:a", "-f", "framemd5", "-"}, Scratch))
        return -1;
    std::ifstream in(Scratch);
    int frames = 0;
    for (std::string line; std::getline(in, line);)
        frames += !line.empty() && line[0] != '#';
    return frames;
}

// The MP2 stream of a capture alone, as a radio service is broadcast, damaged as reception damages it: inside
// PES packets some packets carry the transport error flag (some of them with bytes hit), others are lost.
bool MakeDamagedRadioRecording(const fs::path& Made, const fs::path& Source)
{
    if (!RunFfmpeg({"-i", CorpusFile("h264-mp2-1080p.ts").string(), "-map", "0:a", "-c", "copy", "-f", "mpegts", Made.string()}))
        return false;
    const Bytes made = ReadFileBytes(Made);
    std::vector<Bytes> packets;
    for (size_t i = 0; i + 188 <= made.size(); i += 188)
        packets.emplace_back(made.begin() + static_cast<long>(i), made.begin() + static_cast<long>(i + 188));
    std::vector<size_t> inside;
    for (size_t i = 0; i < packets.size(); ++i)
        if (packets[i][0] == 0x47 && (packets[i][1] & 0x40) == 0 && (((packets[i][1] & 0x1F) << 8) | packets[i][2]) == 0x100)
            inside.push_back(i);
    if (inside.size() < 400)
        return false;
    std::set<size_t> lost;
    for (size_t k = 0; k < 12; ++k) {
        Bytes& p = packets[inside[30 + k * inside.size() / 13]];
        p[1] |= 0x80;
        if (k % 3 == 0)
            for (size_t b = 40; b < 188; b += 53)
                p[b] ^= 0xFF;
        lost.insert(inside[60 + k * inside.size() / 13]);
    }
    Bytes out;
    for (size_t i = 0; i < packets.size(); ++i)
        if (!lost.count(i))
            out.insert(out.end(), packets[i].begin(), packets[i].end());
    WriteFileBytes(Source, out);
    return true;
}

// What a job cost and left: its exit status, the bytes the process read meanwhile and its run log.
struct TJobCost {
    int Status = -1;
    int64_t BytesRead = 0;
    QString Log;
    int64_t LogBytes = 0;
};

TJobCost RunAndMeasure(const QStringList& Words, const fs::path& Log)
{
    TJobCost cost;
    const int64_t before = ProcessBytesRead();
    cost.Status = RunWords(Words);
    cost.BytesRead = ProcessBytesRead() - before;
    cost.Log = ReadRunLog(Log);
    std::error_code ec;
    cost.LogBytes = static_cast<int64_t>(fs::file_size(Log, ec));
    return cost;
}

} // namespace

// A damaged radio recording decodes after the repair with no more complaints and no fewer frames than before:
// a packet flagged as damaged keeps the frames around it that its loss would spoil.
TEST(CommandLineCaptures, DamagedMp2RadioNeverDecodesWorseAfterTheRepair)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    struct TCase {
        const char* Name;
        std::function<bool(const TempDir&, const fs::path&)> Make;
    };
    const std::vector<TCase> cases = {
        {"MP2 of a capture, flagged and lost packets inside PES",
         [](const TempDir& Dir, const fs::path& Source) { return MakeDamagedRadioRecording(Dir / "made.ts", Source); }},
        {"a damaged DVB-T radio capture",
         [](const TempDir&, const fs::path& Source) { return fs::copy_file(CorpusFile("dvbt-damaged-mp2-eit.ts"), Source); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDriverEnvironment env;
        const fs::path source = env.dir / "rec.ts";
        ASSERT_TRUE(c.Make(env.dir, source));
        const fs::path fixed = env.dir / "out.ts";
        const int status = RunWords({Q(source), QStringLiteral("AUTOFIX"), Q(fixed)});
        EXPECT_TRUE(status == 0 || status == 1) << status;
        ASSERT_TRUE(fs::exists(fixed));
        const int sourceErrors = DecodeErrorLines(source);
        const int sourceFrames = DecodedAudioFrames(source, env.dir / "a.md5");
        ASSERT_GT(sourceErrors, 0) << "the fixture is not damaged";
        ASSERT_GT(sourceFrames, 0);
        EXPECT_LE(DecodeErrorLines(fixed), sourceErrors);
        EXPECT_GE(DecodedAudioFrames(fixed, env.dir / "b.md5"), sourceFrames);
    }
}

// Dropouts of the signal leave stretches of zeros or of random bytes in a recording, or a zeroed tail. The
// reader resyncs at every packet of such a stretch: checking and fixing a spoiled recording reads about as
// much as its clean original (each pass reads each byte about once, and the sampling scans that land in a
// stretch read it once more), and its log stays short (the scans fall silent after 40 bad packets).
TEST(CommandLineCaptures, DamagedStretchesCostWhatCleanOnesCost)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    TDriverEnvironment env;
    const fs::path clean = env.dir / "clean.ts";
    ASSERT_TRUE(MakeLoopedRecording(CorpusFile("h264-ac3-dvbsub-1080i.ts"), 10, clean));
    const int64_t size = static_cast<int64_t>(fs::file_size(clean));
    ASSERT_GT(ProcessBytesRead(), 0);
    struct Case {
        const char* Name;
        int64_t From;
        int64_t Bytes;
        bool Random;
    };
    // A fifth of the recording in its middle, off the packet grid; the last quarter.
    const Case cases[] = {{"zeros", size * 2 / 5 + 7, size / 5, false},
                          {"random", size * 2 / 5 + 7, size / 5, true},
                          {"tail", size * 3 / 4 + 7, size - size * 3 / 4 - 7, false}};
    for (const char* word : {"AUTOCHECK", "AUTOFIX"}) {
        SCOPED_TRACE(word);
        const bool check = std::string(word) == "AUTOCHECK";
        const auto run = [&](const fs::path& Source) {
            const fs::path out = env.dir / "out.ts";
            const TJobCost cost = RunAndMeasure({Q(Source), QLatin1String(word), Q(out)},
                                                env.dir / (check ? "out_check.log" : "out.log"));
            for (const char* side : {"out.ts", "out.log", "out.txt", "out_check.log", "out_check.txt"})
                fs::remove(env.dir / side);
            return cost;
        };
        const TJobCost twin = run(clean);
        ASSERT_TRUE(twin.Status == 0 || twin.Status == 1) << twin.Status;
        ASSERT_GT(twin.BytesRead, size);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            const fs::path spoiled = env.dir / "spoiled.ts";
            fs::copy_file(clean, spoiled, fs::copy_options::overwrite_existing);
            SpoilBytes(spoiled, c.From, c.Bytes, c.Random);
            const TJobCost cost = run(spoiled);
            EXPECT_EQ(cost.Status, 1) << qPrintable(cost.Log.right(2000));
            EXPECT_LE(cost.BytesRead, twin.BytesRead * 8 / 5) << "clean: " << twin.BytesRead;
            EXPECT_LE(cost.LogBytes, twin.LogBytes + 300'000) << "clean: " << twin.LogBytes;
            EXPECT_LE(cost.Log.count(QStringLiteral("Error: sync_byte_error")), 1'000);
        }
    }
}

// Short captures whose clock runs backwards here and there (every third PCR behind the first third of the
// capture set to 0; PID 0x100 carries only the clock) against the search for a PCR problem at the end. A
// capture of 4,000 packets is shorter than that search: it has no end of its own to search, and nothing is
// cut. One of 7,000 packets loses its end, as that rule says; that is most of it, and the run says so and
// ends with stream errors.
TEST(CommandLineCaptures, ARunThatCutsAwayMostOfItsRecordingSaysSo)
{
    TDriverEnvironment env;
    const Bytes capture = ReadFileBytes(CorpusFile("mpeg2-mp2-576i.ts"));
    // The clock of the last two thirds goes on from a step 10 s back: a discontinuity at the end, which the
    // unattended run cuts off.
    const auto stepBack = [&](size_t Packets) {
        Bytes file(capture.begin(), capture.begin() + static_cast<long>(Packets * 188));
        for (size_t p = file.size() / 3 / 188 * 188; p + 188 <= file.size(); p += 188)
            if (PacketPcr(&file[p]) > 0 && ((file[p + 1] & 0x1F) << 8 | file[p + 2]) == 0x100) {
                Bytes packet(file.begin() + static_cast<long>(p), file.begin() + static_cast<long>(p) + 188);
                SetPacketPcr(packet, PacketPcr(&file[p]) - 270'000'000);
                std::copy(packet.begin(), packet.end(), file.begin() + static_cast<long>(p));
            }
        return file;
    };
    struct Case {
        size_t Packets;
        bool MostCut;
        int Status;
    };
    for (const Case& c : {Case{7'000, true, 1}, Case{4'000, false, 0}}) {
        SCOPED_TRACE(c.Packets);
        const fs::path source = env.dir / "short.ts";
        const fs::path out = env.dir / "out.ts";
        const Bytes file = stepBack(c.Packets);
        WriteFileBytes(source, file);
        EXPECT_EQ(RunWords({Q(source), QStringLiteral("AUTOFIX"), Q(out)}), c.Status);
        const QString log = ReadRunLog(env.dir / "out.log");
        ASSERT_TRUE(fs::exists(out)) << qPrintable(log.right(3000));
        EXPECT_EQ(log.contains(QStringLiteral("TS  ERROR  : Most of the recording was cut away: pakets ")), c.MostCut)
            << qPrintable(log.right(3000));
        EXPECT_EQ(log.contains(QStringLiteral("Fixing PCR problem at the end of the stream!")), c.MostCut);
        if (c.MostCut)
            EXPECT_LT(fs::file_size(out), file.size() / 2);
        else
            EXPECT_GT(fs::file_size(out), file.size() * 9 / 10);
        for (const char* side : {"out.ts", "out.log", "out.txt"})
            fs::remove(env.dir / side);
    }
}

// A recording that loses its end while it is fixed or checked, or between the analysis and the run: the run
// fails (status 2), says why, and leaves no output, neither under the name asked for nor as a temporary.
TEST(CommandLineCaptures, ARecordingThatShrinksFailsTheRun)
{
    TDriverEnvironment env;
    Bytes file;
    const Bytes capture = ReadFileBytes(CorpusFile("mpeg2-mp2-576i.ts"));
    while (file.size() < 12'000'000)
        file.insert(file.end(), capture.begin(), capture.end());
    const int64_t half = static_cast<int64_t>(file.size()) / 2;
    struct Case {
        const char* Name;
        const char* Word;
        bool DuringTheRun;
        const char* Says;
    };
    const Case cases[] = {
        {"fix, while it runs", "AUTOFIX", true, "TS  ERROR  : The recording could not be read to its end at paket "},
        {"check, while it runs", "AUTOCHECK", true, "TS  ERROR  : The recording could not be read to its end at paket "},
        {"fix, after the analysis", "AUTOFIX", false, " fewer than when it was analysed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path source = env.dir / "rec.ts";
        const fs::path out = env.dir / "out.ts";
        WriteFileBytes(source, file);
        std::FILE* terminal = std::tmpfile();
        int status = -1;
        {
            TCommandLineDriver driver(terminal);
            TRemuxLoop& loop = driver.FixRun.RemuxLoop;
            auto wire = loop.Hooks.WireReaderEvents;
            // The run opens the recording right after its reader is wired; the one-shot step runs where the
            // loop looks at the window, after its first ten thousand packets.
            loop.Hooks.WireReaderEvents = [&](TRemuxLoop& Sender) {
                if (wire)
                    wire(Sender);
                if (c.DuringTheRun)
                    driver.Host.StartOneShot(QStringLiteral("shrink"), 0, [&] { fs::resize_file(source, half); });
                else
                    fs::resize_file(source, half);
            };
            status = driver.Execute({Q(source), QLatin1String(c.Word), Q(out)});
        }
        std::fclose(terminal);
        EXPECT_EQ(status, 2);
        const QString log = ReadRunLog(env.dir / (std::string(c.Word) == "AUTOFIX" ? "out.log" : "out_check.log"));
        EXPECT_TRUE(log.contains(QLatin1String(c.Says))) << qPrintable(log.right(2000));
        EXPECT_TRUE(log.contains(QStringLiteral("---------- ABORTED ----------")));
        EXPECT_FALSE(fs::exists(out));
        for (const auto& entry : fs::directory_iterator(env.dir.Path()))
            EXPECT_EQ(entry.path().filename().string().find(".out.tevaro-"), std::string::npos) << entry.path();
        for (const char* side : {"out.log", "out.txt", "out_check.log", "out_check.txt"})
            fs::remove(env.dir / side);
    }
}
