// Recordings whose programme clock breaks, run from the command line as a person runs them: two parts joined
// end to end, a PCR damaged near the end or as the last one, two time bases on the PCR PID.
#include "repair/DriverEnvironment.h"
#include "toolkit/TimeHelpers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

constexpr int64_t Second = 27'000'000;

// The video duration the analysis logged (seconds); -1 when the log has none.
double LoggedDuration(const QString& Log)
{
    static const QRegularExpression line(QStringLiteral("Duration of video stream is (\\d+) "));
    const QRegularExpressionMatch m = line.match(Log);
    return m.hasMatch() ? m.captured(1).toDouble() / 90'000.0 : -1;
}

// Six seconds of pictures that are each unlike any other (every one an I picture) and a tone that ends a
// little before them (so that the pictures place a part that follows), with the clock starting Offset
// seconds in: more than the 5,000 packets at the end in which a clock that steps back is a leftover tail of
// an earlier recording.
bool MakePart(const fs::path& File, const char* Pictures, int Offset)
{
    return RunFfmpeg({"-v", "error", "-f", "lavfi", "-i", std::string(Pictures) + "=size=320x240:rate=25:duration=6", "-f", "lavfi",
                      "-i", "sine=frequency=440:duration=5.8", "-c:v", "mpeg2video", "-g", "1", "-bf", "0", "-q:v", "4", "-c:a", "mp2",
                      "-b:a", "64k", "-output_ts_offset", std::to_string(Offset), "-f", "mpegts", File.string()});
}

void Join(const std::vector<fs::path>& Parts, const fs::path& Output)
{
    std::ofstream out(Output, std::ios::binary);
    for (const fs::path& part : Parts) {
        std::ifstream in(part, std::ios::binary);
        out << in.rdbuf();
    }
}

// The packets of a file that carry a PCR, in order.
std::vector<size_t> PcrPackets(const Bytes& Data)
{
    std::vector<size_t> packets;
    for (size_t at = 0; at + 188 <= Data.size(); at += 188)
        if (PacketPcr(&Data[at]) >= 0)
            packets.push_back(at / 188);
    return packets;
}

void SetPcr(Bytes& Data, size_t Packet, int64_t Pcr)
{
    Bytes p(Data.begin() + long(Packet * 188), Data.begin() + long(Packet * 188 + 188));
    SetPacketPcr(p, Pcr);
    std::copy(p.begin(), p.end(), Data.begin() + long(Packet * 188));
}

// The duration ffprobe reads for a file (seconds); -1 when it reads none.
double ProbedDuration(const fs::path& File, const fs::path& Scratch)
{
    if (!RunProgramToFile({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", File.string()}, Scratch))
        return -1;
    std::ifstream in(Scratch);
    double seconds = -1;
    in >> seconds;
    return seconds;
}

struct TCheck {
    int Status = -1;
    QString Log;
};

TCheck RunJob(const fs::path& Source, const char* Word, const fs::path& Output)
{
    TCheck c;
    c.Status = RunWords({Q(Source), QString::fromLatin1(Word), Q(Output)});
    const fs::path log = Output.parent_path() / (Output.stem().string() + (std::string(Word) == "AUTOCHECK" ? "_check.log" : ".log"));
    c.Log = ReadRunLog(log);
    return c;
}

} // namespace

// Two parts of one programme, six seconds each, the second's clock 3,000 s ahead of the first's, and the MD5
// of each of their pictures; joined in either order.
class JoinedParts : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg missing";
        ASSERT_TRUE(MakePart(low, "testsrc", 0));
        ASSERT_TRUE(MakePart(high, "testsrc2", 3'000));
        lowPictures = DecodedPictureHashes(low, env.dir / "low.txt");
        highPictures = DecodedPictureHashes(high, env.dir / "high.txt");
        ASSERT_EQ(lowPictures.size(), 150u);
        ASSERT_EQ(highPictures.size(), 150u);
    }
    // Upwards: the clock jumps ahead at the joint (the low part first), else back.
    fs::path Joined(bool Upwards, const char* Name)
    {
        const fs::path file = env.dir / Name;
        Join(Upwards ? std::vector<fs::path>{low, high} : std::vector<fs::path>{high, low}, file);
        return file;
    }
    const std::vector<std::string>& FirstPictures(bool Upwards) const { return Upwards ? lowPictures : highPictures; }
    const std::vector<std::string>& SecondPictures(bool Upwards) const { return Upwards ? highPictures : lowPictures; }

    TDriverEnvironment env;
    const fs::path low = env.dir / "low.ts", high = env.dir / "high.ts";
    std::vector<std::string> lowPictures, highPictures;
};

// The recording lasts as long as its parts together, and the log names where the second stretch of the clock
// begins. The repaired file runs on one clock (the unattended run joins the stretches), lasts as long for a
// player, and keeps every picture of both parts.
TEST_F(JoinedParts, InEitherOrderLastAsLongAsBothTogether)
{
    for (const bool upwards : {true, false}) {
        SCOPED_TRACE(upwards ? "the clock jumps ahead" : "the clock jumps back");
        const fs::path joined = Joined(upwards, upwards ? "up.ts" : "down.ts");
        const TCheck check = RunJob(joined, "AUTOCHECK", env.dir / (upwards ? "up-check.ts" : "down-check.ts"));
        EXPECT_EQ(check.Status, 0) << qPrintable(check.Log.right(3000));
        EXPECT_NEAR(LoggedDuration(check.Log), 12.0, 12.0 * 0.05) << qPrintable(check.Log.left(6000));
        EXPECT_TRUE(check.Log.contains(QStringLiteral(", clock stretch 2 begins at "))) << qPrintable(check.Log.left(6000));
        EXPECT_FALSE(check.Log.contains(QStringLiteral("PCR wrap")));

        const fs::path fixed = env.dir / (upwards ? "up_fixed.ts" : "down_fixed.ts");
        const TCheck fix = RunJob(joined, "AUTOFIX", fixed);
        EXPECT_LE(fix.Status, 1) << qPrintable(fix.Log.right(3000));
        EXPECT_TRUE(fix.Log.contains(QStringLiteral("Join PCR jumps")));
        EXPECT_NEAR(ProbedDuration(fixed, env.dir / "probe.txt"), 12.0, 12.0 * 0.05);
        std::vector<std::string> both = FirstPictures(upwards);
        both.insert(both.end(), SecondPictures(upwards).begin(), SecondPictures(upwards).end());
        EXPECT_EQ(DecodedPictureHashes(fixed, env.dir / "fixed.txt"), both);
    }
}

// A batch job whose cutting list keeps two seconds, of the second part (the recording's 7th and 8th second)
// or across the joint: its output begins with the picture shown at the slice's start and holds the pictures
// that follow it, on one clock, whichever way the clock jumped between the parts.
TEST_F(JoinedParts, ACutKeepsThePicturesAtItsTimes)
{
    struct TCase {
        const char* Name;
        int64_t In, Out;                    // seconds
        size_t FirstFrom, FirstTo;          // the pictures of the first part kept
        size_t SecondTo;                    // and of the second, from its 25th on for a cut behind the joint
    };
    const TCase cases[] = {
        {"in the second part", 7, 9, 0, 0, 76},
        {"across the joint", 5, 7, 125, 150, 26},
    };
    for (const TCase& c : cases)
        for (const bool upwards : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.Name << (upwards ? ", the clock jumps ahead" : ", the clock jumps back"));
            const fs::path joined = Joined(upwards, "joined.ts"), output = env.dir / "joined_cut.ts";
            TBatchJob job = BatchJobOf(joined, output);
            job.Cuts = {{c.In * Second, c.Out * Second}};
            ASSERT_TRUE(AppendToBatchList(job));
            EXPECT_LE(RunWords({QStringLiteral("AUTOBATCH")}), 1);
            const QString log = ReadRunLog(env.dir / "joined_cut.log");
            EXPECT_NEAR(ProbedDuration(output, env.dir / "probe.txt"), 2.0, 0.2) << qPrintable(log.left(8000));
            std::vector<std::string> wanted(FirstPictures(upwards).begin() + long(c.FirstFrom), FirstPictures(upwards).begin() + long(c.FirstTo));
            wanted.insert(wanted.end(), SecondPictures(upwards).begin() + (c.FirstTo > 0 ? 0 : 25), SecondPictures(upwards).begin() + long(c.SecondTo));
            const std::vector<std::string> kept = DecodedPictureHashes(output, env.dir / "kept.txt");
            ASSERT_GE(kept.size(), 49u) << qPrintable(log.left(8000));
            ASSERT_LE(kept.size(), 51u);
            EXPECT_EQ(kept, std::vector<std::string>(wanted.begin(), wanted.begin() + long(kept.size())));
            fs::remove(output);
        }
}

// A capture whose clock is damaged at one PCR: far off near the end with the next ones back on the run, or
// as its very last PCR, or on every other PCR (a second time base on the PCR PID). Nothing is cut, no wrap
// is seen, and the recording keeps the length of its clock.
TEST(BrokenClockRecordings, APcrOffTheRunIsDamageNotAJumpAWrapOrAProblemOfTheEnd)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    TDriverEnvironment env;
    const Bytes capture = ReadFileBytes(CorpusFile("mpeg2-mp2-576i.ts"));
    const std::vector<size_t> pcrs = PcrPackets(capture);
    ASSERT_GT(pcrs.size(), 50u);
    const double length = double(PacketPcr(&capture[pcrs.back() * 188]) - PacketPcr(&capture[pcrs.front() * 188])) / Second;

    // Late on its clock and shorter than the 5,000 packets the end check looks at.
    const fs::path late = env.dir / "late.ts";
    ASSERT_TRUE(RunFfmpeg({"-v", "fatal", "-i", CorpusFile("mpeg2-mp2-576i.ts").string(), "-map", "0", "-c", "copy",
                           "-output_ts_offset", "80000", "-f", "mpegts", late.string()}));
    Bytes shortLate = ReadFileBytes(late);
    shortLate.resize(4'500 * 188);
    const std::vector<size_t> shortPcrs = PcrPackets(shortLate);
    const double shortLength = double(PacketPcr(&shortLate[shortPcrs[shortPcrs.size() - 2] * 188]) -
                                      PacketPcr(&shortLate[shortPcrs.front() * 188])) / Second;

    struct TCase {
        const char* Name;
        Bytes Data;
        double Length;
    };
    std::vector<TCase> cases;
    {
        Bytes d = capture;
        // Among the last 5,000 packets, 50 s ahead.
        const size_t packet = *std::find_if(pcrs.begin(), pcrs.end(), [&](size_t p) { return p > capture.size() / 188 - 3'000; });
        SetPcr(d, packet, PacketPcr(&capture[packet * 188]) + 50 * Second);
        cases.push_back({"one PCR far off near the end", d, length});
    }
    {
        Bytes d = shortLate;
        SetPcr(d, shortPcrs.back(), 1'000 * Second);
        cases.push_back({"a damaged last PCR", d, shortLength});
    }
    {
        Bytes d = capture;
        for (size_t i = 1; i < pcrs.size(); i += 2)
            SetPcr(d, pcrs[i], (PacketPcr(&capture[pcrs[i] * 188]) + 36'000 * Second) % PcrModulus);
        cases.push_back({"two interleaved time bases", d, length});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path source = env.dir / "spoilt.ts";
        WriteFileBytes(source, c.Data);
        const TCheck fix = RunJob(source, "AUTOFIX", env.dir / "spoilt_fixed.ts");
        EXPECT_LE(fix.Status, 1) << qPrintable(fix.Log.right(3000));
        EXPECT_FALSE(fix.Log.contains(QStringLiteral("PCR problem at the end"))) << qPrintable(fix.Log.left(8000));
        EXPECT_FALSE(fix.Log.contains(QStringLiteral("PCR wrap")));
        EXPECT_FALSE(fix.Log.contains(QStringLiteral("First PCR not found!")));
        EXPECT_FALSE(fix.Log.contains(QStringLiteral("clock stretch")));
        EXPECT_TRUE(fix.Log.contains(QStringLiteral("Cutted pakets at the end: 0\r\n"))) << qPrintable(fix.Log.right(3000));
        EXPECT_NEAR(LoggedDuration(fix.Log), c.Length, 0.1);
        // Every picture of the source comes out as it was.
        const std::vector<std::string> in = DecodedPictureHashes(source, env.dir / "in.txt");
        ASSERT_FALSE(in.empty());
        EXPECT_EQ(DecodedPictureHashes(env.dir / "spoilt_fixed.ts", env.dir / "out.txt"), in);
    }
}
