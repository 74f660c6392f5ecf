#include "toolkit/TSAC3Reader.h"

#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"
#include "PesFeed.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

using testsupport::Bytes;

namespace {

struct Frame {
    int64_t pts;
    bool crcOk;
    int size;
};

void Record(TTSAC3Reader& r, std::vector<Frame>& frames)
{
    r.OnFrameReceived = [&](TTSAC3Reader& s, int64_t pts, int64_t) {
        frames.push_back({pts, s.AC3Frame().CRC_OK(), s.AC3Frame().FrameSize()});
    };
}

// Raw AC-3 made by ffmpeg from a sine; empty when ffmpeg is missing.
Bytes MakeAc3(const testsupport::TempDir& dir, const std::string& name, int rate, int channels, const std::string& bitrate,
              double seconds = 0.5)
{
    const auto file = dir / name;
    if (!testsupport::RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate), "-t",
                                 std::to_string(seconds), "-c:a", "ac3", "-ac", std::to_string(channels), "-b:a", bitrate,
                                 "-f", "ac3", file.string()}))
        return {};
    return testsupport::ReadFileBytes(file);
}

// The bytes as one elementary-stream chunk of a PES, as a direct feeder hands them over.
void Push(TTSAC3Reader& r, const Bytes& es, int64_t pts, int64_t index = 7)
{
    TRawPesBuffer b;
    Bytes copy = es;
    b.Data = copy.data();
    b.Length = static_cast<int>(copy.size());
    b.Capacity = b.Length;
    r.ProcessPES(b, 0, b.Length, pts, index);
}

Bytes Slice(const Bytes& b, size_t from, size_t n)
{
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

struct Ac3Fixture : ::testing::Test {
    void SetUp() override
    {
        stereo = MakeAc3(dir, "stereo.ac3", 48000, 2, "192k");
        if (stereo.empty())
            GTEST_SKIP() << "ffmpeg missing";
        reader.SetActive(true);
        Record(reader, frames);
    }
    testsupport::TempDir dir;
    Bytes stereo;   // 768-byte frames
    TTSAC3Reader reader;
    std::vector<Frame> frames;
};

TEST_F(Ac3Fixture, GarbageBeforeTheFirstSyncWord)
{
    int64_t synchBytes = -1;
    reader.OnFirstFrameSynch = [&](TTSAC3Reader&, int64_t, int64_t before) { synchBytes = before; };
    Bytes es = {0x12, 0x34, 0x56};
    es.insert(es.end(), stereo.begin(), stereo.begin() + 3 * 768);
    Push(reader, es, 90'000);
    EXPECT_EQ(reader.BytesBeforeFrameStart(), 3);
    EXPECT_EQ(synchBytes, 3);
    ASSERT_EQ(frames.size(), 3u);
    // Three frames of one PES: 90,000 and then one frame duration each.
    EXPECT_EQ(frames[0].pts, 90'000);
    EXPECT_EQ(frames[1].pts, 92'880);
    EXPECT_EQ(frames[2].pts, 95'760);
    const TTSAC3Frame& f = reader.AC3Frame();
    EXPECT_TRUE(f.CRC_OK());
    EXPECT_EQ(f.FrameSize(), 768);
    EXPECT_EQ(f.BitRate(), 192);
    EXPECT_EQ(f.AC3AudioMode(), "2.0");
    EXPECT_EQ(f.AC3ChannelCount(), 2);
    EXPECT_EQ(f.SamplingRate(), sr48k);
    EXPECT_EQ(f.FrameDurationPTS(), 2880);
    EXPECT_FALSE(f.EAC3());
}

// A frame split over two PES packets carries the PTS of the PES in which it starts.
TEST_F(Ac3Fixture, SplitFrameTakesThePtsOfThePesItStartsIn)
{
    Push(reader, Slice(stereo, 0, 768 + 500), 90'000);
    Push(reader, Slice(stereo, 768 + 500, 268 + 768), 200'000);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].pts, 90'000);
    EXPECT_EQ(frames[1].pts, 92'880);    // began in the first PES
    EXPECT_EQ(frames[2].pts, 200'000);   // the first frame that began in the second PES
}

// A false sync word (bsid above 16) or an impossible frame size costs one byte, not the stream.
TEST_F(Ac3Fixture, FalseSyncWordsAreSkipped)
{
    const Bytes falseSyncs[] = {
        {0x0B, 0x77, 0x00, 0x00, 0x14, 0xF8, 0x00, 0x00, 0x00, 0x00},   // bsid 31
        {0x0B, 0x77, 0x00, 0x00, 0xC4, 0x40, 0x00, 0x00, 0x00, 0x00},   // fscod 3: no frame size
        {0x0B, 0x77, 0x00, 0x00, 0x3F, 0x40, 0x00, 0x00, 0x00, 0x00},   // frmsizecod 63
    };
    int64_t pts = 0;
    Push(reader, Slice(stereo, 0, 768), pts);
    for (const Bytes& junk : falseSyncs) {
        SCOPED_TRACE(static_cast<int>(junk[5]));
        const size_t before = frames.size();
        Bytes es = junk;
        es.insert(es.end(), stereo.begin() + 768, stereo.begin() + 3 * 768);
        pts += 10'000;
        Push(reader, es, pts);
        EXPECT_EQ(frames.size(), before + 2);
        EXPECT_EQ(frames.back().pts, pts + 2880);
        EXPECT_TRUE(frames.back().crcOk);
    }
}

TEST_F(Ac3Fixture, DamagedFrameRaisesCrcError)
{
    std::vector<int64_t> crcErrors;
    reader.OnCRCError = [&](TTSAC3Reader&, int, int64_t index, int64_t pts) {
        crcErrors.push_back(pts);
        EXPECT_EQ(index, 7);
    };
    for (size_t damage : {size_t(100), size_t(700)}) {   // before and after the 5/8 boundary
        Bytes es = Slice(stereo, 0, 2 * 768);
        es[768 + damage] ^= 0x10;
        Push(reader, es, 9000);
    }
    EXPECT_EQ(crcErrors, (std::vector<int64_t>{9000 + 2880, 9000 + 2880}));
    ASSERT_EQ(frames.size(), 4u);   // still reported and counted
    EXPECT_FALSE(frames[1].crcOk);
    EXPECT_TRUE(frames[2].crcOk);
    EXPECT_EQ(reader.AC3FrameCount(), 4);
}

TEST_F(Ac3Fixture, PropertyChangeAndFiveOneHeader)
{
    const Bytes surround = MakeAc3(dir, "surround.ac3", 48000, 6, "448k");
    ASSERT_FALSE(surround.empty());
    std::vector<std::pair<std::string, std::string>> changes;
    reader.OnAC3PropertyChange = [&](TTSAC3Reader&, int, int64_t, const std::string& o, const std::string& n) {
        changes.emplace_back(o, n);
    };
    Push(reader, Slice(stereo, 0, 768), 0);
    EXPECT_TRUE(changes.empty());   // the first frame raises none
    Push(reader, Slice(surround, 0, 1792), 2880);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], std::make_pair(std::string("2.0 48kHz"), std::string("5.1 48kHz")));
    const TTSAC3Frame& f = reader.AC3Frame();
    EXPECT_TRUE(f.CRC_OK());
    EXPECT_EQ(f.FrameSize(), 1792);
    EXPECT_EQ(f.frmsizcod(), 30);
    EXPECT_EQ(f.BitRate(), 448);
    EXPECT_EQ(f.AC3AudioMode(), "5.1");
    EXPECT_EQ(f.AC3ChannelCount(), 6);
    EXPECT_TRUE(f.LFEPresent());
    EXPECT_EQ(f.AudioCodingMode(), 7);
}

// Durations follow the sampling rate: 1,536 samples at 44.1 kHz are 3,134.7 ticks, and the time line of a
// PES does not drift by the rounding.
TEST_F(Ac3Fixture, DurationFollowsTheSamplingRate)
{
    for (const auto& [rate, ticks] : {std::pair{44100, 3135}, std::pair{32000, 4320}}) {
        SCOPED_TRACE(rate);
        const Bytes es = MakeAc3(dir, "r.ac3", rate, 2, "192k", 1.0);
        TTSAC3Reader r;
        r.SetActive(true);
        std::vector<Frame> got;
        Record(r, got);
        Push(r, es, 1'000'000);
        ASSERT_GE(got.size(), 20u);
        EXPECT_EQ(r.AC3Frame().FrameDurationPTS(), ticks);
        const int64_t n = static_cast<int64_t>(got.size()) - 1;
        EXPECT_EQ(got.back().pts, 1'000'000 + (n * 1536 * 90'000 + rate / 2) / rate);
        for (const Frame& f : got)
            EXPECT_TRUE(f.crcOk);
    }
}

namespace {

// The channel layout of every decoded frame of a file, as ffprobe names it.
std::vector<std::string> FrameLayouts(const testsupport::TempDir& dir, const std::filesystem::path& file)
{
    const auto listing = dir / "layouts.txt";
    std::vector<std::string> layouts;
    if (!testsupport::RunProgramToFile({"ffprobe", "-v", "error", "-show_entries", "frame=channel_layout", "-of",
                                        "csv=p=0", file.string()},
                                       listing))
        return layouts;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            layouts.push_back(line);
    return layouts;
}

// The largest magnitude of the 16-bit samples ffmpeg decodes from a file, -1 when it cannot.
int LoudestSample(const testsupport::TempDir& dir, const std::filesystem::path& file)
{
    const auto pcm = dir / "decoded.pcm";
    if (!testsupport::RunFfmpeg({"-i", file.string(), "-f", "s16le", "-acodec", "pcm_s16le", pcm.string()}))
        return -1;
    const Bytes samples = testsupport::ReadFileBytes(pcm);
    int loudest = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
        loudest = std::max(loudest, std::abs(static_cast<int>(static_cast<int16_t>(samples[i] | samples[i + 1] << 8))));
    return loudest;
}

} // namespace

// Silent frames decode cleanly in an independent decoder at every sampling rate, as silence in the stream's own
// channel layout: 2/0, 3/2 with LFE and 3/2 without. A frame smaller than its mode's silent frame is written as
// it is, with valid CRCs.
TEST_F(Ac3Fixture, SilentFramesDecodeWithoutCrcErrors)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    struct Case {
        int rate, channels;
        const char* bitrate;
        bool silent;
    };
    const Case cases[] = {{48000, 2, "192k", true}, {48000, 6, "448k", true},  {48000, 5, "448k", true},
                          {44100, 2, "96k", true},  {44100, 6, "384k", true},  {44100, 5, "384k", true},
                          {32000, 2, "64k", true},  {32000, 6, "640k", true},  {32000, 5, "640k", true},
                          {48000, 2, "32k", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + "/" + c.bitrate);
        const Bytes es = MakeAc3(dir, "in.ac3", c.rate, c.channels, c.bitrate, 0.3);
        ASSERT_FALSE(es.empty());
        const auto in = dir / "in.ac3";
        TTSAC3Reader r;
        r.SetActive(true);
        const auto out = dir / "silent.ac3";
        std::ofstream file(out, std::ios::binary);
        int written = 0;
        r.OnFrameReceived = [&](TTSAC3Reader& s, int64_t, int64_t) {
            std::ostringstream one;
            ASSERT_TRUE(s.WriteFrame(one, true));
            EXPECT_EQ(static_cast<int>(one.str().size()), s.AC3Frame().FrameSize());
            file << one.str();
            ++written;
        };
        Push(r, es, 0);
        file.close();
        ASSERT_GT(written, 5);

        std::string errors;
        EXPECT_TRUE(testsupport::RunFfmpegCapture({"-err_detect", "crccheck", "-i", out.string(), "-f", "null", "-"},
                                                  errors));
        EXPECT_EQ(errors, "");
        const std::vector<std::string> layouts = FrameLayouts(dir, out);
        const std::vector<std::string> own = FrameLayouts(dir, in);
        ASSERT_FALSE(own.empty());
        EXPECT_EQ(layouts, std::vector<std::string>(static_cast<size_t>(written), own.front()));
        // Silence: no sample beyond the decoder's rounding step; the sine of the others reaches thousands.
        if (c.silent)
            EXPECT_LE(LoudestSample(dir, out), 1);
        else
            EXPECT_GT(LoudestSample(dir, out), 1000);
        TTSAC3Reader check;
        check.SetActive(true);
        std::vector<Frame> got;
        Record(check, got);
        Push(check, testsupport::ReadFileBytes(out), 0);
        ASSERT_EQ(static_cast<int>(got.size()), written);
        for (const Frame& f : got)
            EXPECT_TRUE(f.crcOk);
    }
}

// Modes without a silent form (mono, 3/0) still fill a gap: every frame goes out at its size, its CRCs
// right, so a decoder counts no error and the stream keeps its length.
TEST_F(Ac3Fixture, SilenceOfOtherModesIsTheFrameWithValidCrcs)
{
    for (const int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        const Bytes es = MakeAc3(dir, "mode.ac3", 48000, channels, "96k", 0.3);
        ASSERT_FALSE(es.empty());
        TTSAC3Reader r;
        r.SetActive(true);
        std::string written;
        int frames = 0;
        r.OnFrameReceived = [&](TTSAC3Reader& s, int64_t, int64_t) {
            std::ostringstream one;
            ASSERT_TRUE(s.WriteFrame(one, true));
            EXPECT_EQ(static_cast<int>(one.str().size()), s.AC3Frame().FrameSize());
            written += one.str();
            ++frames;
        };
        Push(r, es, 0);
        ASSERT_GT(frames, 5);
        EXPECT_EQ(written.size(), es.size());
        const auto out = dir / "filled.ac3";
        testsupport::WriteFileBytes(out, Bytes(written.begin(), written.end()));
        std::string errors;
        EXPECT_TRUE(testsupport::RunFfmpegCapture({"-err_detect", "crccheck", "-i", out.string(), "-f", "null", "-"}, errors));
        EXPECT_EQ(errors, "");
    }
}

// The decoder check above would see a broken frame: a flipped bit is reported.
TEST_F(Ac3Fixture, CrcCheckOfTheDecoderSeesDamage)
{
    Bytes es = Slice(stereo, 0, 4 * 768);
    es[768 + 600] ^= 0x01;
    const auto file = dir / "damaged.ac3";
    testsupport::WriteFileBytes(file, es);
    std::string errors;
    testsupport::RunFfmpegCapture({"-err_detect", "crccheck", "-i", file.string(), "-f", "null", "-"}, errors);
    EXPECT_NE(errors.find("CRC"), std::string::npos) << errors;
}

TEST_F(Ac3Fixture, WriteFrameWithoutSilenceWritesTheFrame)
{
    Push(reader, Slice(stereo, 0, 768), 0);
    std::ostringstream out;
    ASSERT_TRUE(reader.WriteFrame(out, false));
    const std::string written = out.str();
    EXPECT_EQ(Bytes(written.begin(), written.end()), Slice(stereo, 0, 768));
    TTSAC3Reader idle;
    std::ostringstream none;
    EXPECT_FALSE(idle.WriteFrame(none, false));
}

TEST(Ac3Reader, Texts)
{
    EXPECT_EQ(TTSAC3Reader::ChannelCountFromMode("5.1"), 6);
    EXPECT_EQ(TTSAC3Reader::ChannelCountFromMode("2.0"), 2);
    EXPECT_EQ(TTSAC3Reader::ChannelCountFromMode("5.1 "), 0);
    EXPECT_EQ(TTSAC3Reader::ChannelCountFromMode("x.1"), 0);
    EXPECT_EQ(TTSAC3Reader::SamplingRateText(sr44_1k), "44.1kHz");
    EXPECT_EQ(TTSAC3Reader::SamplingRateText(sr_reserved), "");
}

// The CRC against polynomial division bit by bit (x^16 + x^15 + x^2 + 1, MSB first), for every length
// around the eight bytes the fast path takes at a time and for any start value.
TEST(Ac3Reader, Crc16IsThePolynomialRemainder)
{
    auto divide = [](const uint8_t* d, int n, uint16_t start) {
        unsigned crc = start;
        for (int i = 0; i < n; ++i)
            for (int bit = 7; bit >= 0; --bit) {
                const bool top = ((crc >> 15) & 1) != static_cast<unsigned>((d[i] >> bit) & 1);
                crc = ((crc << 1) & 0xFFFF) ^ (top ? 0x8005 : 0);
            }
        return static_cast<uint16_t>(crc);
    };
    std::vector<uint8_t> data(40);
    uint32_t seed = 52;
    for (uint8_t& b : data)
        b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    for (int n = 0; n <= static_cast<int>(data.size()); ++n)
        for (uint16_t start : {uint16_t(0), uint16_t(0xFFFF), uint16_t(0x1234)}) {
            SCOPED_TRACE(testing::Message() << n << " bytes from " << start);
            EXPECT_EQ(TTSAC3Reader::Crc16(data.data(), n, start), divide(data.data(), n, start));
        }
}

struct CorpusCase {
    const char* file;
    int pid;
    bool eac3;
    int frameSize;
    int bitRate;
};

// Real captures through packet reader, PES reader and AC-3 reader: every frame passes its CRCs and the
// frames follow each other without a gap in their time stamps.
TEST(Ac3ReaderCorpus, FramesOfRealCaptures)
{
    const CorpusCase cases[] = {
        {"h264-ac3-dvbsub-1080i.ts", 0x3fd, false, 768, 192},
        {"h264-eac3-dvbsub-1080i.ts", 0x82, true, 512, 128},
    };
    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.file);
        TTSPacketReader packets;
        TTSPesReader pes;
        pes.SetPID(c.pid);
        pes.SetActive(true);
        pes.SetTSPacketReader(&packets);
        TTSAC3Reader ac3;
        ac3.SetActive(true);
        ac3.SetTSPesReader(&pes);
        EXPECT_EQ(ac3.PID(), c.pid);
        std::vector<Frame> frames;
        Record(ac3, frames);
        ASSERT_TRUE(pesfeed::ReadAll(packets, testsupport::CorpusFile(c.file).string()));
        ASSERT_GT(frames.size(), 20u);
        const TTSAC3Frame& f = ac3.AC3Frame();
        EXPECT_EQ(f.EAC3(), c.eac3);
        EXPECT_EQ(f.FrameSize(), c.frameSize);
        EXPECT_EQ(f.BitRate(), c.bitRate);
        EXPECT_EQ(f.AC3AudioMode(), "2.0");
        EXPECT_EQ(f.SamplingRate(), sr48k);
        EXPECT_EQ(f.FrameDurationPTS(), 2880);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(frames[i].crcOk) << i;
            if (i > 0) {
                EXPECT_EQ(frames[i].pts - frames[i - 1].pts, 2880) << i;
            }
        }
        // E-AC-3 has no stored silent form: in place of silence the frame itself goes out, so a filled gap
        // keeps its length.
        std::ostringstream out;
        EXPECT_TRUE(ac3.WriteFrame(out, true));
        EXPECT_EQ(static_cast<int>(out.str().size()), c.frameSize);
    }
}

// 5.1 AC-3 in a transport stream made by ffmpeg.
TEST(Ac3ReaderCorpus, FiveOneFromFfmpeg)
{
    testsupport::TempDir dir;
    const auto ts = dir / "51.ts";
    if (!testsupport::RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "2", "-c:a", "ac3",
                                 "-ac", "6", "-b:a", "448k", "-f", "mpegts", ts.string()}))
        GTEST_SKIP() << "ffmpeg missing";
    TTSPacketReader packets;
    TTSPesReader pes;
    pes.SetPID(0x100);
    pes.SetActive(true);
    pes.SetTSPacketReader(&packets);
    TTSAC3Reader ac3;
    ac3.SetActive(true);
    ac3.SetTSPesReader(&pes);
    std::vector<Frame> frames;
    Record(ac3, frames);
    int crcErrors = 0;
    ac3.OnCRCError = [&](TTSAC3Reader&, int, int64_t, int64_t) { ++crcErrors; };
    ASSERT_TRUE(pesfeed::ReadAll(packets, ts.string()));
    ASSERT_GT(frames.size(), 30u);
    EXPECT_EQ(crcErrors, 0);
    EXPECT_EQ(ac3.AC3Frame().AC3AudioMode(), "5.1");
    EXPECT_EQ(ac3.AC3Frame().AC3ChannelCount(), 6);
    EXPECT_EQ(ac3.AC3Frame().FrameSize(), 1792);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].pts - frames[i - 1].pts, 2880) << i;
}

} // namespace
