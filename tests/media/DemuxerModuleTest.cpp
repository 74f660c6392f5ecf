/*
 * Checks the demultiplexer module from stream naming to the text it hands to the muxers. The AC-3
 * and video fixtures register one output stream, open it, feed hand-made PES data straight into
 * that stream's reader, then close the files and compare bytes, index lines and log lines. The PCR
 * test reads a small transport stream file through the packet reader instead, and the muxer tests
 * only fill in stream records and compare the generated track lists. Stream start, PID and PTS
 * settings have to be in place before the output files are opened, and written files are read only
 * after they are closed.
 */
#include "media/DemuxerModule.h"

#include "platform/FailureText.h"
#include "shell/HeadlessHost.h"
#include "support/QtPath.h"
#include "support/TestSupport.h"
#include "toolkit/TimeHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>

using testsupport::Bytes;

namespace {

// Expected log lines get their time text from the same conversion function, so these tests check
// which PTS is reported and leave the text format open.
QString T(int64_t Pts)
{
    return QString::fromStdString(PtsToTimeText(Pts));
}

// Counts the log lines that contain Part anywhere; a line with two matches still counts once.
// Callers can therefore pass a short fragment such as "missing frame" to show that no line of that
// kind exists.
int CountLines(const THeadlessHost& Host, const QString& Part)
{
    int n = 0;
    for (const QString& line : Host.Log().Lines())
        n += line.contains(Part) ? 1 : 0;
    return n;
}

// The extension cannot be derived from the code alone: AC3 and E-AC3 share code 5 but get .ac3 and
// .eac3. Surrounding blanks and letter case do not matter, and a description that is not
// recognised, the empty one included, gives code 0 and .es.
TEST(DemuxerModule, StreamCodesAndExtensions)
{
    struct Case {
        const char* description;
        int code;
        const char* extension;
    };
    const Case cases[] = {{"MPEG1 Audio", 3, ".mp2"},  {"MPEG2 Video", 1, ".m2v"},  {"Teletext", 11, ".ttx"},
                          {"TT Subtitles", 14, ".srt"}, {"Subtitles", 12, ".sup"},   {"E-AC3 Audio", 5, ".eac3"},
                          {"AAC Audio", 10, ".aac"},    {"DTS Audio", 6, ".dts"},    {"AC3 Audio", 5, ".ac3"},
                          {"VC1 Video", 8, ".vc1"},     {"H264 Video", 7, ".264"},   {" h264 video ", 7, ".264"},
                          {"MPEG2 Audio", 0, ".es"},    {"MP3 Audio", 0, ".es"},     {"", 0, ".es"}};
    for (const Case& c : cases) {
        EXPECT_EQ(TDemuxerModule::StreamTypeCode(QString::fromLatin1(c.description)), c.code) << c.description;
        EXPECT_EQ(TDemuxerModule::StreamFileExtension(QString::fromLatin1(c.description)), QString::fromLatin1(c.extension))
            << c.description;
    }
}

// ---- AC-3 repair ----------------------------------------------------------------------------------------------

struct Ac3Module : ::testing::Test {
    // Ten seconds on the 90 kHz clock, which leaves room for frames with a PTS before the video
    // start.
    static constexpr int64_t VideoStart = 900'000;
    // Duration of one AC-3 frame in 90 kHz ticks: 1536 samples at 48 kHz are 32 ms, and 32 * 90 =
    // 2,880.
    static constexpr int64_t D = 2'880;

    void SetUp() override
    {
        // The sample rate and bit rate fix the frame duration and size that D and FrameSize state,
        // so changing these arguments means changing both constants. A skip raised here keeps the
        // test body from running.
        if (!testsupport::RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "0.5", "-c:a", "ac3",
                                     "-ac", "2", "-b:a", "192k", "-f", "ac3", (dir / "src.ac3").string()}))
            GTEST_SKIP() << "ffmpeg missing";
        const Bytes all = testsupport::ReadFileBytes(dir / "src.ac3");
        // Cuts the stream into whole frames; an incomplete remainder at the end is left out.
        for (size_t at = 0; at + FrameSize <= all.size(); at += FrameSize)
            frames.emplace_back(all.begin() + long(at), all.begin() + long(at + FrameSize));
        ASSERT_GE(frames.size(), 4u);
        module.VideoPID = 0x100;
        module.VideoStartPTS = VideoStart;
        module.AddStream(Q(dir / "a.ac3"), QStringLiteral("AC3 Audio"), 1, QStringLiteral("deu"), TDemuxerModule::CodeAC3, 0x101);
        ASSERT_TRUE(module.OpenOutputFiles());
    }

    // Hands one complete frame to the AC-3 reader as if it were a PES payload. The reader gets a
    // copy, so the entries of frames stay unchanged for later comparison; that copy ends with this
    // call.
    void Push(const Bytes& Frame, int64_t Pts)
    {
        Bytes copy = Frame;
        TRawPesBuffer b;
        b.Data = copy.data();
        b.Length = b.Capacity = int(copy.size());
        module.Items[0]->AC3Reader->ProcessPES(b, 0, b.Length, Pts, 0);
    }

    // Closes the outputs, keeping the files, and returns what was written. It has to come after
    // the last Push, and a test calls it once.
    Bytes Written()
    {
        EXPECT_TRUE(module.CloseOutputFiles(true));
        return testsupport::ReadFileBytes(dir / "a.ac3");
    }

    // Flips bits well behind the frame header, so the frame is still recognised with its size but
    // its checksum no longer matches.
    static Bytes Damaged(Bytes Frame)
    {
        Frame[100] ^= 0x55;
        return Frame;
    }

    // Bytes per frame: 192 kbit/s over 32 ms are 6,144 bits, or 768 bytes.
    static constexpr size_t FrameSize = 768;
    testsupport::TempDir dir;
    // The module is built from host and so must be declared after it. Destruction runs the other
    // way round: the module goes first, while host and the temporary folder still exist.
    THeadlessHost host{nullptr};
    TDemuxerModule module{host};
    std::vector<Bytes> frames;
};

TEST_F(Ac3Module, ALateStartIsFilledWithSilenceUpToItsOwnPts)
{
    // The first audio arrives five frame durations after the video start, so five frames of
    // silence and then the frame itself are expected, six in all.
    Push(frames[0], VideoStart + 5 * D);
    const Bytes out = Written();
    ASSERT_EQ(out.size(), 6 * FrameSize);
    EXPECT_TRUE(std::equal(frames[0].begin(), frames[0].end(), out.end() - long(FrameSize)));
    // The filler must not be a copy of the only frame that was pushed.
    EXPECT_NE(Bytes(out.begin(), out.begin() + long(FrameSize)), frames[0]);
    EXPECT_EQ(CountLines(host, QStringLiteral(" silence inserted")), 5);
    // The silence begins exactly at the video start, so no delay is left for a muxer to correct,
    // although the real audio came 160 ms later.
    EXPECT_EQ(module.Items.front()->DelayMs, 0);
    EXPECT_EQ(CountLines(host, QStringLiteral("Start writing PID $0101 at PTS: ") + T(VideoStart) +
                                   QStringLiteral(" aligned to video PID $0100, remaining delay 0 ms")),
              1);
    EXPECT_EQ(CountLines(host, QStringLiteral("First AC3 frame PID $0101 at PTS: ") + T(VideoStart + 5 * D) +
                                   QStringLiteral(" / frame size: 768 / 2.0/")),
              1);
}

TEST_F(Ac3Module, OneLostFrameIsOneCopyOfTheNextFrame)
{
    // The PTS values are 0, 1 and 3 frame durations after the start, so exactly the frame at 2 * D
    // is missing.
    Push(frames[0], VideoStart);
    Push(frames[1], VideoStart + D);
    Push(frames[2], VideoStart + 3 * D);
    const Bytes out = Written();
    ASSERT_EQ(out.size(), 4 * FrameSize);
    // The filler in third place equals frames[2], which arrived after the gap; the file holds
    // frames 0, 1, 2, 2.
    EXPECT_EQ(Bytes(out.begin() + 2 * long(FrameSize), out.begin() + 3 * long(FrameSize)), frames[2]);
    EXPECT_EQ(CountLines(host, QStringLiteral("AC3 missing frame on PID $0101 at PTS: ") + T(VideoStart + 2 * D) +
                                   QStringLiteral(" last frame repeated")),
              1);
    EXPECT_EQ(CountLines(host, QStringLiteral("missing frame")), 1);
}

TEST_F(Ac3Module, SmallStepsInsertNothing)
{
    Push(frames[0], VideoStart);
    // 2,880 * 14 / 10 = 4,032 ticks: 1,152 ticks, or 12.8 ms, more than one frame lasts, and still
    // too little for an inserted frame.
    Push(frames[1], VideoStart + D * 14 / 10);
    // This step is only 1,000 ticks, far shorter than a frame. It is reported as 1,000 / 90 = 11
    // ms, yet the frame is still written.
    Push(frames[2], VideoStart + D * 14 / 10 + 1'000);
    EXPECT_EQ(Written().size(), 3 * FrameSize);
    EXPECT_EQ(CountLines(host, QStringLiteral("missing frame")), 0);
    EXPECT_EQ(CountLines(host, QStringLiteral("AC3 small PTS delta on PID $0101 at PTS: ") + T(VideoStart + D * 14 / 10 + 1'000) +
                                   QStringLiteral(" [11ms]")),
              1);
}

TEST_F(Ac3Module, AJumpOfMinutesIsLoggedNotFilled)
{
    Push(frames[0], VideoStart);
    // Ten minutes are 54,000,000 ticks. Filling them would take 18,750 frames, so both frames are
    // written back to back and the step is only reported, as 600,000 ms.
    Push(frames[1], VideoStart + 10 * 60 * 90'000);
    EXPECT_EQ(Written().size(), 2 * FrameSize);
    EXPECT_EQ(CountLines(host, QStringLiteral("AC3 gap error on PID $0101 at PTS: ") + T(VideoStart + 10 * 60 * 90'000) +
                                   QStringLiteral(" difference = 600000ms")),
              1);
}

TEST_F(Ac3Module, DamagedFramesRepeatTheLastGoodOne)
{
    const Bytes bad = Damaged(frames[0]);
    Push(bad, VideoStart);
    Push(frames[1], VideoStart + D);
    // By now frames[1] has been written intact, so it can stand in for this damaged frame.
    Push(Damaged(frames[2]), VideoStart + 2 * D);
    const Bytes out = Written();
    ASSERT_EQ(out.size(), 3 * FrameSize);
    // The first frame has nothing before it to repeat: it is written as it came.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + long(FrameSize)), bad);
    EXPECT_EQ(Bytes(out.begin() + 2 * long(FrameSize), out.end()), frames[1]);
    EXPECT_EQ(CountLines(host, QStringLiteral("AC3 CRC error on PID $0101 at PTS: ") + T(VideoStart) +
                                   QStringLiteral(" last frame could not be repeated")),
              1);
    EXPECT_EQ(CountLines(host, QStringLiteral("AC3 CRC error on PID $0101 at PTS: ") + T(VideoStart + 2 * D) +
                                   QStringLiteral(" last frame repeated")),
              1);
}

TEST_F(Ac3Module, FramesBeforeTheVideoStartAreSkippedAndADiscardedRunLeavesNothing)
{
    // Each PTS lies a third of a frame further back than a whole number of frames before the
    // start. The first two frames end before the video starts; the third begins 960 ticks early
    // and ends 1,920 ticks after the start, so it alone is kept.
    Push(frames[0], VideoStart - 2 * D - D / 3);
    Push(frames[1], VideoStart - D - D / 3);
    Push(frames[2], VideoStart - D / 3);
    EXPECT_EQ(module.Items[0]->Stream->Size(), int64_t(FrameSize));
    // The kept frame starts 960 ticks too early: -960 / 90 = -10.67 ms, rounded to -11.
    EXPECT_EQ(module.Items[0]->DelayMs, -11);
    // With false the run is discarded and the file already begun is removed from the disk.
    EXPECT_TRUE(module.CloseOutputFiles(false));
    EXPECT_FALSE(QFileInfo::exists(Q(dir / "a.ac3")));
}

// ---- Video index ----------------------------------------------------------------------------------------------

struct VideoModule : ::testing::Test {
    void SetUp() override
    {
        module.VideoPID = 0x100;
        module.VideoStartPTS = 1'000;
        module.AddStream(Q(dir / "v.264"), QStringLiteral("H264 Video"), 0, QStringLiteral("und"), TDemuxerModule::CodeH264, 0x100);
        ASSERT_TRUE(module.OpenOutputFiles());
    }

    // One PES in one packet; Pts < 0: without PTS. The rest of the packet is filler the PES carries along.
    void Pes(int64_t Pts, const Bytes& Data)
    {
        // The header with a PTS takes 14 bytes, the one without 9. The literal header has packet
        // length 0, which leaves the end of a video PES open, and zero flags and zero header data
        // length.
        Bytes payload = Pts >= 0 ? testsupport::PesHeaderWithTimestamps(Pts)
                                 : Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00};
        payload.insert(payload.end(), Data.begin(), Data.end());
        // The continuity counter has four bits, so cc_ wraps after 15; it advances with each
        // packet so that the reader sees no loss.
        const Bytes bytes = testsupport::MakePacket({.pid = 0x100, .payloadStart = true, .cc = cc_++ & 15, .payload = payload});
        TRawPacketBuffer packet{};
        packet.Length = 188;
        std::memcpy(packet.Data, bytes.data(), 188);
        // The payload starts at byte 4, right behind the transport header, and the low four bits
        // of byte 3 are the continuity counter that was just set.
        module.Items[0]->PesReader->ProcessPacket(packet, true, 4, index_++, bytes[3] & 0x0F);
    }

    testsupport::TempDir dir;
    THeadlessHost host{nullptr};
    TDemuxerModule module{host};
    int cc_ = 0;
    int64_t index_ = 0;
};

// Index positions count from the start code of an access unit, not from the start of its PES.
// Bytes in front of the first start code of a PES belong to the unit before, so the lengths below
// differ from the PES sizes.
TEST_F(VideoModule, IndexLinesFollowTheAccessUnits)
{
    const Bytes idr{0x00, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84};
    const Bytes p{0x00, 0x00, 0x01, 0x41, 0x9A};
    Bytes first{0xAA, 0xBB, 0xCC};
    first.insert(first.end(), idr.begin(), idr.end());
    Bytes second{0xDD, 0xEE};
    second.insert(second.end(), p.begin(), p.end());
    // A packet has 188 bytes: minus the transport header of 4 and the PES header of 14, that
    // leaves 170. Without a PTS it is 188 - 4 - 9 = 175.
    const int64_t size = 188 - 4 - 14;       // elementary bytes of a packet-sized PES with a PTS
    const int64_t sizeNoPts = 188 - 4 - 9;
    Pes(500, idr);          // before the video start: not written
    Pes(1'000, first);      // three bytes before its first start code, and no line before it to give them to
    Pes(4'600, second);     // two bytes of the access unit before
    Pes(-1, p);             // no PTS: part of the access unit before
    Pes(900, p);            // a straying picture: dropped, and the second field that follows it without a PTS too
    Pes(-1, p);
    Pes(8'200, p);
    Pes(11'800, p);         // completes the one before
    ASSERT_TRUE(module.CloseOutputFiles(true));
    // Each line is offset, length and PTS in hexadecimal. In decimal the units are 3 + 169 = 172,
    // then 172 + 343 = 515, then 515 + 170 = 685, so each one starts where the one before ends.
    // The second length is 170 - 2 + 175, because it includes the PES without a PTS.
    const QStringList want{QString::asprintf("%016llX;%08llX;%016llX", 3ull, (unsigned long long)(size - 3 + 2), 1000ull),
                           QString::asprintf("%016llX;%08llX;%016llX", (unsigned long long)(size + 2),
                                             (unsigned long long)(size - 2 + sizeNoPts), 4600ull),
                           QString::asprintf("%016llX;%08llX;%016llX", (unsigned long long)(2 * size + sizeNoPts),
                                             (unsigned long long)size, 8200ull)};
    EXPECT_EQ(module.IndexLines, want);
    // 3 * 170 + 175 = 685 bytes. The last PES, at 11,800, only ends the one before it; nothing
    // follows to complete it, so it adds neither bytes nor an index line.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "v.264").size(), size_t(3 * size + sizeNoPts));
    EXPECT_EQ(CountLines(host, QStringLiteral("Start writing PID $0100 at PTS: ") + T(1'000) + QStringLiteral(" as video")), 1);
    EXPECT_EQ(CountLines(host, QStringLiteral("Ignoring straying frame for PID $0100 at PTS: ") + T(900)), 1);
    // The pictures at 1,000, 4,600, the one without a PTS and the one at 8,200; skipped and
    // dropped pictures leave no entry.
    EXPECT_EQ(module.FrameTable.size(), 4u);
    EXPECT_EQ(module.FrameTable[0].PictureType, 1);
    EXPECT_EQ(module.FrameTable[2].PTS, 4'600);   // the picture of the PES without PTS belongs to its unit

    module.IndexFileName = Q(dir / "v.264.idx");
    // The file holds the index lines joined by CR LF, with one more CR LF after the last line.
    ASSERT_TRUE(module.SaveH264Index());
    const Bytes idx = testsupport::ReadFileBytes(dir / "v.264.idx");
    EXPECT_EQ(QString::fromLatin1(reinterpret_cast<const char*>(idx.data()), int(idx.size())), want.join("\r\n") + "\r\n");
}

TEST_F(VideoModule, GopTimingCountsPicturesNotFields)
{
    // At 25 pictures a second one picture lasts 90,000 / 25 = 3,600 ticks, the step used in both
    // tables.
    module.VideoInfo.FrameRate = 25;
    // Field pairs share the PTS of their PES.
    for (int gop = 0; gop < 3; ++gop)
        for (int pic = 0; pic < 3; ++pic)
            for (int field = 0; field < 2; ++field)
                module.FrameTable.push_back({uint8_t(pic == 0 ? 1 : 2), 0, 900'000 + (gop * 3 + pic) * 3'600});
    // Each group has six entries but spans 3 * 3,600 = 10,800 ticks. Counting fields would give
    // 21,600 and a false report. The first two entries of a group both have type 1 and share a
    // PTS, so the second must not open a group of its own.
    module.CheckGopTiming();
    EXPECT_EQ(CountLines(host, QStringLiteral(" -> ")), 0);
    // A picture lost in the first group: its span is one picture longer than its pictures.
    module.FrameTable.clear();
    // Every third entry, from the first on, opens a group. The first group runs from 0 to 14,400
    // with three pictures worth 10,800 ticks; the next two span 10,800 each and fit. The last
    // entry is there to close the third group.
    const int64_t pts[] = {0, 3'600, 7'200, 14'400, 18'000, 21'600, 25'200, 28'800, 32'400, 36'000};
    for (size_t i = 0; i < std::size(pts); ++i)
        module.FrameTable.push_back({uint8_t(i % 3 == 0 ? 1 : 2), 0, 900'000 + pts[i]});
    module.CheckGopTiming();
    const QStringList want{T(900'000) + QStringLiteral(" -> ") + T(14'400) + QStringLiteral("/") + T(10'800)};
    // Compares the whole log, so the first pass with the field pairs must not have left a line of
    // any kind.
    EXPECT_EQ(host.Log().Lines(), want);
}

// ---- PCR check --------------------------------------------------------------------------------------------------

Bytes PcrPacket(int64_t Pcr, int Cc)
{
    // An adaptation field without payload: 4 header bytes, the length byte and 183 more fill the
    // 188 bytes. Flag 0x10 announces a PCR, which begins right after the flags, at byte 6.
    Bytes p = testsupport::MakePacket({.pid = 0x1FF, .afc = 2, .cc = Cc, .afLength = 183, .afFlags = 0x10});
    // A PCR counts 27 MHz ticks as a 33-bit base at 90 kHz plus a remainder of 0 to 299. For
    // 32,400,001 that is base 108,000 and remainder 1.
    const int64_t base = Pcr / 300, ext = Pcr % 300;
    p[6] = uint8_t(base >> 25);
    p[7] = uint8_t(base >> 17);
    p[8] = uint8_t(base >> 9);
    p[9] = uint8_t(base >> 1);
    // This byte joins the lowest bit of the base, six reserved bits set to one, and the top bit of
    // the nine-bit remainder.
    p[10] = uint8_t(((base & 1) << 7) | 0x7E | (ext >> 8));
    p[11] = uint8_t(ext);
    return p;
}

TEST(DemuxerModule, PcrStepsAboveAHundredMillisecondsAreLogged)
{
    testsupport::TempDir dir;
    // 2,700,000 ticks are 100 ms. The steps are 2,700,000 (no line), 2,700,001 (logged as 100 ms),
    // -2,400,001 (-88.9 ms, logged as -89) and 100,000 (no line).
    const int64_t pcrs[] = {27'000'000, 29'700'000, 32'400'001, 30'000'000, 30'100'000};
    Bytes file;
    for (int i = 0; i < 20; ++i) {
        // Every fourth packet carries the next PCR; null packets fill the places between, so 20
        // packets use up all five values.
        const Bytes p = i % 4 == 0 ? PcrPacket(pcrs[i / 4], i / 4) : testsupport::MakePacket({.pid = 0x1FFF});
        file.insert(file.end(), p.begin(), p.end());
    }
    testsupport::WriteFileBytes(dir / "pcr.ts", file);
    THeadlessHost host{nullptr};
    TDemuxerModule module(host);
    module.PacketReader.SetFileName((dir / "pcr.ts").string());
    module.PacketReader.SetActive(true);
    ASSERT_TRUE(module.PacketReader.Active());
    // Reading to the end is what triggers the check: each packet passes through the reader, and
    // the module logs as it goes.
    for (module.PacketReader.GotoFirstValidPacket(); !module.PacketReader.Eof();)
        module.PacketReader.NextPacket();
    // Exactly 100 ms is no discontinuity; one tick more is, and so is any step back.
    const QStringList want{QStringLiteral("PCR discontinuity at PCR: ") + QString::fromStdString(PcrToTimeText(32'400'001)) +
                               QStringLiteral(" 100ms"),
                           QStringLiteral("PCR discontinuity at PCR: ") + QString::fromStdString(PcrToTimeText(30'000'000)) +
                               QStringLiteral(" -89ms")};
    EXPECT_EQ(host.Log().Lines(), want);
}

// ---- The muxer side ------------------------------------------------------------------------------------------------

TEST(DemuxerModule, TsMuxerMetaOfAnH264RecordingWithTwoAc3Tracks)
{
    THeadlessHost host{nullptr};
    TDemuxerModule module(host);
    module.VideoPID = 0x100;
    module.VideoInfo.FrameRate = 25;
    // The third argument is the stream's place in the programme and decides the order of the audio
    // lines: 0x101 with place 1 comes before 0x102 with place 2, though it was added later. The
    // track with place -1 and the AAC track do not appear in the expected lines.
    module.AddStream(QStringLiteral("/t/_PID_0100_.264"), QString(), 0, QStringLiteral("und"), TDemuxerModule::CodeH264, 0x100);
    module.AddStream(QStringLiteral("/t/_PID_0102_.ac3"), QString(), 2, QStringLiteral("eng"), TDemuxerModule::CodeAC3, 0x102);
    module.AddStream(QStringLiteral("/t/_PID_0101_.ac3"), QString(), 1, QStringLiteral("Deu"), TDemuxerModule::CodeAC3, 0x101);
    module.AddStream(QStringLiteral("/t/_PID_0103_.ac3"), QString(), -1, QStringLiteral("fra"), TDemuxerModule::CodeAC3, 0x103);
    module.AddStream(QStringLiteral("/t/_PID_0104_.aac"), QString(), 3, QStringLiteral("fra"), TDemuxerModule::CodeAac, 0x104);
    module.Items[2]->DelayMs = -12;
    // The lines are compared literally, including the double blank after --vbr. A timeshift
    // appears only for the track whose delay is not zero, and "Deu" is written in lower case.
    const QStringList want{QStringLiteral("MUXOPT --no-pcr-on-video-pid --new-audio-pes --vbr  --vbv-len=500"),
                           QStringLiteral("V_MPEG4/ISO/AVC, \"/t/_PID_0100_.264\", fps=25"),
                           QStringLiteral("A_AC3, \"/t/_PID_0101_.ac3\", timeshift=-12ms, lang=deu"),
                           QStringLiteral("A_AC3, \"/t/_PID_0102_.ac3\", lang=eng")};
    EXPECT_EQ(module.TsMuxerMetaLines(9), want);
    EXPECT_TRUE(module.TsMuxerMetaLines(4).isEmpty());

    testsupport::TempDir dir;
    module.MetaFileName = Q(dir / "tsMuxeR.meta");
    ASSERT_TRUE(module.WriteTsMuxerMeta(9));
    EXPECT_EQ(module.MuxerLog, want.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));

    // A name with a quote would end the file name early and start options of its own.
    module.Items[1]->FileName = QStringLiteral("/t/a\", lang=x.ac3");
    // One unusable name empties the whole list instead of dropping only its track, and the failure
    // text names the file.
    EXPECT_TRUE(module.TsMuxerMetaLines(9).isEmpty());
    EXPECT_TRUE(FailureText(module.Failure()).contains(QStringLiteral("a\", lang=x.ac3")));
}

TEST(DemuxerModule, MkvmergeTracksAndTheMp4List)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "a.deu.srt", {'1'});
    THeadlessHost host{nullptr};
    TDemuxerModule module(host);
    module.VideoPID = 0x100;
    module.VideoInfo.FrameRate = 50;
    module.DefaultAudioPID = 0x102;
    module.AddStream(QStringLiteral("/t/v.264"), QString(), 0, QStringLiteral("und"), TDemuxerModule::CodeH264, 0x100);
    module.AddStream(QStringLiteral("/t/m.mp2"), QString(), 2, QString(), TDemuxerModule::StreamTypeCode("MPEG1 Audio"), 0x101);
    module.AddStream(QStringLiteral("/t/a.ac3"), QStringLiteral("Director"), 1, QStringLiteral("eng"), TDemuxerModule::CodeAC3, 0x102);
    module.AddStream(QStringLiteral("/t/t.ttx"), QString(), 3, QStringLiteral("deu"), TDemuxerModule::CodeTeletext, 0x103);
    module.Items[2]->DelayMs = 24;
    // A stream that had nothing after the video start cannot be muxed.
    module.AddStream(QStringLiteral("/t/e.ac3"), QString(), 0, QStringLiteral("fra"), TDemuxerModule::CodeAC3, 0x105);
    module.Items[4]->Empty = true;
    // Only the first subtitle file exists on disk. The second entry must not become a track.
    module.SrtTracks = {{QStringLiteral("TT Subtitles deu"), Q(dir / "a.deu.srt"), QStringLiteral("deu"), 150, true},
                        {QStringLiteral("gone"), Q(dir / "missing.srt"), QStringLiteral("eng"), 777, false}};
    module.FillMkvMergeTracks();
    const TTrackCollection& t = module.MkvToolNix1.Tracks;
    // Video, two audio tracks and one subtitle file. The teletext stream itself, the empty AC-3
    // stream and the missing subtitle file are left out.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].Trackname, QStringLiteral("Video H264"));
    EXPECT_EQ(t[0].TrackType, trtVideo);
    EXPECT_EQ(t[0].FramesPerSecond, 50);
    // Audio after the video, by their order in the programme table.
    EXPECT_EQ(t[1].Filename, QStringLiteral("/t/a.ac3"));
    EXPECT_EQ(t[1].Trackname, QStringLiteral("Director"));
    EXPECT_EQ(t[1].Delay, 24);
    EXPECT_TRUE(t[1].isDefault);
    // "MPEG1 Audio" is code 3, whose name is "Audio MPEG2"; the number counts the audio items.
    EXPECT_EQ(t[2].Trackname, QStringLiteral("Audio MPEG2 1"));
    // The stream was added with an empty language, which becomes "und".
    EXPECT_EQ(t[2].Language, QStringLiteral("und"));
    EXPECT_FALSE(t[2].isDefault);
    EXPECT_EQ(t[3].TrackType, trtSubtitle);
    EXPECT_TRUE(t[3].isDefault);

    QString listing;
    const std::vector<TMp4ListEntry> mp4 = module.ListMp4Files(listing);
    ASSERT_EQ(mp4.size(), 3u);
    // The MP4 list keeps the order in which the streams were added, so m.mp2 stands before a.ac3
    // here, unlike in the track list above.
    EXPECT_EQ(listing, QStringLiteral("v.264\r\nm.mp2\r\na.ac3\r\n"));
    // One message comes from filling the tracks and one from listing the MP4 files, as both leave
    // out the empty stream.
    EXPECT_EQ(CountLines(host, QStringLiteral("No data for PID $0105, stream left out")), 2);
}

} // namespace
