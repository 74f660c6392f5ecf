/*
 * Checks the built-in ten-packet AC-3 template byte by byte, through ffmpeg and through the
 * toolkit's own readers, then checks how the inserter adapts it to a recording. For the second
 * part a fixture fills a recording state with one video entry and the audio slots a test asks for,
 * and collects the packets that InsertAc3StartFrames hands to WriteOutputPacket. The expected
 * values follow from two frames of 32 ms each, placed directly before the start of the stream.
 */
#include "repair/Ac3LeadInInserter.h"

#include "analysis/AnalysisFixture.h"
#include "support/TestSupport.h"
#include "toolkit/TSAC3Reader.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"
#include "toolkit/TimeHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace testsupport;

namespace {

// 448 kbit/s for 32 ms: 448000 * 0.032 / 8 = 1792 bytes.
constexpr int FrameSize = 1792;

// The AC-3 frame of the template: the PES payload behind its 17-byte header.
Bytes TemplateFrame(const QByteArray& t)
{
    Bytes payload;
    for (int i = 0; i < 10; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(t.constData()) + i * 188;
        // Only the last packet has an adaptation field, whose length byte is 30, so its payload
        // starts at 35. Nine packets of 184 bytes and one of 153 make 1809, which is the 17-byte
        // header and the 1792-byte frame.
        const int start = i == 9 ? 4 + 1 + p[4] : 4;
        payload.insert(payload.end(), p + start, p + 188);
    }
    return Bytes(payload.begin() + 17, payload.end());
}

int64_t PesPts(const uint8_t* p)
{
    // The 33 bits lie in five bytes with marker bits between them, which the masks and the last
    // shift drop. For 21 00 37 77 41 the parts are 0, 0, 884736, 15232 and 32, together 900000.
    return (int64_t(p[0] & 0x0E) << 29) | (int64_t(p[1]) << 22) | (int64_t(p[2] & 0xFE) << 14) |
           (int64_t(p[3]) << 7) | (p[4] >> 1);
}

// Needs at least 188 bytes in b; the copy does not look at its size.
TRawPacketBuffer ToBuffer(const Bytes& b)
{
    TRawPacketBuffer packet{};
    packet.Length = 188;
    std::memcpy(packet.Data, b.data(), 188);
    return packet;
}

} // namespace

TEST(Ac3LeadInTemplate, HasTheTenPacketLayout)
{
    const QByteArray t = TAc3LeadInInserter::Ac3Template();
    ASSERT_EQ(t.size(), 1880);
    const auto* d = reinterpret_cast<const uint8_t*>(t.constData());
    const uint8_t first[] = {0x47, 0x51, 0x00, 0x11};
    EXPECT_EQ(0, std::memcmp(d, first, 4));
    for (int i = 1; i < 9; ++i) {
        // The template's counters run from 1 in the first packet to 10 in the last, so packet
        // index i carries i + 1.
        const uint8_t h[] = {0x47, 0x11, 0x00, static_cast<uint8_t>(0x10 | (i + 1))};
        EXPECT_EQ(0, std::memcmp(d + i * 188, h, 4)) << "packet " << i + 1;
    }
    const uint8_t* last = d + 9 * 188;
    const uint8_t lastHeader[] = {0x47, 0x11, 0x00, 0x3A, 30, 0x00};
    EXPECT_EQ(0, std::memcmp(last, lastHeader, 6));
    // The adaptation field's 30 bytes are the flags byte at 5 and 29 stuffing bytes from 6 to 34.
    for (int i = 6; i < 35; ++i)
        EXPECT_EQ(last[i], 0xFF);
    // The length 0x070B is 1803: 3 bytes of flags and header length, 8 bytes of header data and
    // the 1792 of the frame. The 8 are five of PTS and the three extension bytes checked below.
    const uint8_t pes[] = {0x00, 0x00, 0x01, 0xFD, 0x07, 0x0B, 0x84, 0x81, 0x08};
    EXPECT_EQ(0, std::memcmp(d + 4, pes, 9));
    EXPECT_EQ(d[4 + 9] >> 4, 0x2);   // PTS only
    const uint8_t extension[] = {0x01, 0x81, 0x71};
    EXPECT_EQ(0, std::memcmp(d + 4 + 14, extension, 3));

    const Bytes frame = TemplateFrame(t);
    ASSERT_EQ(frame.size(), size_t(FrameSize));
    EXPECT_EQ(frame[0], 0x0B);
    EXPECT_EQ(frame[1], 0x77);
    EXPECT_EQ(frame[4], 0x1E);        // fscod 0, frmsizecod 30
    EXPECT_EQ(frame[5], 0x40);        // bsid 8, bsmod 0
    EXPECT_EQ(frame[6] >> 5, 7);      // acmod 3/2
    EXPECT_EQ(frame[6] & 1, 1);       // lfeon behind cmixlev and surmixlev
    // Both CRC checks of A/52: the first 5/8 of the frame and the whole frame have remainder 0.
    EXPECT_EQ(TTSAC3Reader::Crc16(frame.data() + 2, 1120 - 2), 0);
    // 1120 is 5/8 of 1792. As the remainder is 0 at that point, the check of the whole frame can
    // go on from there with a fresh start value. The sync word in the first two bytes is left out
    // of both.
    EXPECT_EQ(TTSAC3Reader::Crc16(frame.data() + 1120, FrameSize - 1120), 0);
    // The audio blocks end early; zeros up to crc2.
    for (int i = 480; i < FrameSize - 2; ++i)
        ASSERT_EQ(frame[i], 0) << i;
}

TEST(Ac3LeadInTemplate, DecodesAs51WithoutCrcError)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    TempDir dir;
    // The template as a transport stream: ffmpeg reads the PES as AC-3 (stream_id 0xFD, registration-free).
    const QByteArray t = TAc3LeadInInserter::Ac3Template();
    const Bytes frame = TemplateFrame(t);
    Bytes three;
    for (int i = 0; i < 3; ++i)
        three.insert(three.end(), frame.begin(), frame.end());
    // Bare AC-3 frames, without PES or packet headers, so this judges the frame alone.
    WriteFileBytes(dir / "frame.ac3", three);
    std::string errors;
    ASSERT_TRUE(RunFfmpegCapture({"-err_detect", "crccheck", "-i", (dir / "frame.ac3").string(), "-f", "null", "-"},
                                 errors));
    // The exit code alone would not do: ffmpeg can report a bad frame as text and still end with
    // success.
    EXPECT_EQ(errors, "");
    ASSERT_TRUE(RunProgramToFile({"ffprobe", "-v", "error", "-show_entries", "stream=channel_layout,sample_rate,bit_rate",
                                  "-of", "default=nw=1", (dir / "frame.ac3").string()},
                                 dir / "probe.txt"));
    const Bytes probe = ReadFileBytes(dir / "probe.txt");
    const std::string text(probe.begin(), probe.end());
    EXPECT_NE(text.find("channel_layout=5.1"), std::string::npos) << text;
    EXPECT_NE(text.find("sample_rate=48000"), std::string::npos) << text;
    EXPECT_NE(text.find("bit_rate=448000"), std::string::npos) << text;
}

TEST(Ac3LeadInTemplate, ReadsAsOneGoodFrameThroughTheToolkit)
{
    const QByteArray t = TAc3LeadInInserter::Ac3Template();
    TTSPacketReader none;
    TTSPesReader pes;
    TTSAC3Reader ac3;
    ac3.SetTSPesReader(&pes);
    pes.SetPID(0x1100);
    pes.SetActive(true);
    ac3.SetActive(true);
    int frames = 0, crcErrors = 0;
    ac3.OnFrameReceived = [&](TTSAC3Reader&, int64_t, int64_t) { ++frames; };
    ac3.OnCRCError = [&](TTSAC3Reader&, int, int64_t, int64_t) { ++crcErrors; };
    // Twice, so that the second PES start completes the first.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 10; ++i) {
            TRawPacketBuffer packet = ToBuffer(Bytes(t.constData() + i * 188, t.constData() + (i + 1) * 188));
            TTSPacketHeader h;
            ParsePacketHeader(packet, h, bcs_DVB);
            pes.ProcessPacket(packet, h.PayloadStart(), h.Payload().PayloadStartByte(), round * 10 + i,
                              h.ContinuityCounter());
        }
    // No further PES start follows the second copy, so it has to be pushed out by hand.
    pes.DispatchPES();
    // Without this the check for CRC errors would also pass if no frame had been read at all.
    EXPECT_GE(frames, 1);
    EXPECT_EQ(crcErrors, 0);
    EXPECT_EQ(ac3.AC3Frame().AC3AudioMode(), "5.1");
    EXPECT_EQ(ac3.AC3Frame().FrameSize(), FrameSize);
    EXPECT_EQ(ac3.AC3Frame().BitStreamID(), 8);
}

namespace {

struct LeadInFixture {
    analysistest::TStateFixture f;
    // Refers to the state inside f, so f has to be declared before it.
    TAc3LeadInInserter inserter{*f.state};
    std::vector<TRawPacketBuffer> written;

    LeadInFixture()
    {
        // The callback holds this, so a fixture must stay where it was built and not be copied.
        inserter.WriteOutputPacket = [this](const TRawPacketBuffer& p) { written.push_back(p); };
        // The video entry must come first: VideoEntryIndex points at 0, and tests change its PTS
        // through PidStatistics[0].
        f.state->PidStatistics.Add(TPidStatistics{.Pid = 0x1FF, .Video = true, .FirstPts = 900'000});
        f.state->VideoEntryIndex = 0;
        f.state->FirstPts = 900'000;
    }
    // The slot picks the place among the streams and readers, but the timing entry is appended.
    // The first stream added therefore has StreamTimings[0] whatever its slot.
    void AddAudio(int slot, int pid, TAudioKind kind, const char* mode, bool on, int streamId = 0xBD)
    {
        TAudioInfo& a = f.state->StreamSlots.AudioStreams[static_cast<size_t>(slot)];
        a.Pid = pid;
        a.Kind = kind;
        a.ChannelMode = QString::fromLatin1(mode);
        a.Enabled = on;
        a.StreamId = streamId;
        f.state->StreamSlots.AudioReaders[static_cast<size_t>(slot)] = {pid, true, kind == ak_AC3};
        f.state->StreamTimings.AddStreamPid(pid, false);
    }
    // One line is logged per frame, not per stream, so a served stream counts 2.
    int LogLines() const
    {
        int n = 0;
        for (const QString& line : f.host.Log().Lines())
            n += line.startsWith(QLatin1String("AC3 5.1 packets (32ms) inserted for PID ")) ? 1 : 0;
        return n;
    }
};

} // namespace

TEST(Ac3LeadIn, WritesTwoFramesWithTheReadersCounterAndTheStartBeforeThem)
{
    struct Case {
        int cc;             // counter of the packet the reader holds
        int64_t videoPts;   // first video PTS of the recording
        int64_t delay;      // the stream's delay to video
        int streamId;       // as the analysis found it; -1 unknown
    };
    // The second case starts at 1000, less than the 5760 ticks needed before it, so both PTS wrap
    // around: 1000 - 5760 = -4760 becomes PtsModulus - 4760. The third starts with counter 15,
    // which goes on with 0, and its delay moves the start to 903600. The fourth has no known
    // stream id and falls back to 0xBD.
    const Case cases[] = {{5, 1'000'000, 0, 0xBD}, {0, 1'000, 0, 0xBD}, {15, 900'000, 3'600, 0xFD}, {9, 900'000, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cc);
        LeadInFixture fx;
        fx.f.state->PidStatistics[0].FirstPts = c.videoPts;
        fx.f.state->PidStatistics.Add(TPidStatistics{.Pid = 0x100, .Audio = true, .DelayToVideo = c.delay});
        fx.AddAudio(0, 0x100, ak_AC3, "5.1", true, c.streamId);
        // Returns the number of streams served, not packets or frames.
        ASSERT_EQ(fx.inserter.InsertAc3StartFrames(false, c.cc), 1);
        ASSERT_EQ(fx.written.size(), 20u);
        const QByteArray t = TAc3LeadInInserter::Ac3Template();
        const int64_t start = c.videoPts + c.delay;
        for (int i = 0; i < 20; ++i) {
            const TRawPacketBuffer& p = fx.written[static_cast<size_t>(i)];
            TTSPacketHeader h;
            ParsePacketHeader(p, h, bcs_DVB);
            EXPECT_EQ(h.PID(), 0x100);
            // Twenty counters on from the reader's packet.
            EXPECT_EQ(h.ContinuityCounter(), (c.cc + i) % 16) << i;
            // Packets 0 and 10 open a frame, and only they carry a PES header. Behind the 4-byte
            // packet header its stream id is at byte 7 and its PTS at byte 13.
            if (i % 10 == 0) {
                // A frame lasts 32 ms, 2880 ticks of the 90 kHz clock. The first goes two frames
                // before the start and the second one frame, so the sound meets the stream without
                // a gap: for a start at 1000000 they are at 994240 and 997120.
                EXPECT_EQ(PesPts(p.Data + 13), WrapClock(start - (i == 0 ? 5'760 : 2'880), PtsModulus));
                EXPECT_EQ(p.Data[7], c.streamId > 0 ? c.streamId : 0xBD);
                EXPECT_EQ(p.Data[13] >> 4, 0x2);
            } else {
                // Everything behind the header is the template's.
                EXPECT_EQ(0, std::memcmp(p.Data + 4, t.constData() + (i % 10) * 188 + 4, 184)) << i;
            }
        }
        EXPECT_EQ(fx.LogLines(), 2);
        EXPECT_TRUE(fx.f.host.Log().Lines().contains(QStringLiteral("AC3 5.1 packets (32ms) inserted for PID 0100")));
    }
}

TEST(Ac3LeadIn, OnlyForSwitchedOn51Ac3StreamsWithAKnownStart)
{
    struct Case {
        const char* name;
        TAudioKind kind;
        const char* mode;
        bool on;
        bool cutMode;
        int64_t startPts;   // stream start of the cut-mode record
        int expectedPackets;
    };
    // MP2, AAC and E-AC-3 also claim "5.1", so it is their kind alone that rules them out. A start
    // of -1 matters in cut mode only; otherwise the start comes from the video.
    const Case cases[] = {
        {"5.1 AC-3", ak_AC3, "5.1", true, false, -1, 20},
        {"2/0 AC-3", ak_AC3, "2.0", true, false, -1, 0},
        {"mono AC-3", ak_AC3, "1.0", true, false, -1, 0},
        {"5.1 E-AC-3", ak_EAC3, "5.1", true, false, -1, 0},
        {"MP2", ak_MPEG, "5.1", true, false, -1, 0},
        {"AAC", ak_AAC, "5.1", true, false, -1, 0},
        {"switched off", ak_AC3, "5.1", false, false, -1, 0},
        {"cut mode, start unknown", ak_AC3, "5.1", true, true, -1, 0},
        {"cut mode, start known", ak_AC3, "5.1", true, true, 2'000'000, 20},
    };
    for (const Case& c : cases) {
        LeadInFixture fx;
        fx.AddAudio(1, 0x101, c.kind, c.mode, c.on);
        // Entry 0 belongs to PID 0x101 although it sits in slot 1, as it is the only stream added.
        fx.f.state->StreamTimings[0].StartPts = c.startPts;
        fx.inserter.InsertAc3StartFrames(c.cutMode, 3);
        EXPECT_EQ(static_cast<int>(fx.written.size()), c.expectedPackets) << c.name;
        EXPECT_EQ(fx.LogLines(), c.expectedPackets / 10) << c.name;
        if (c.cutMode && !fx.written.empty()) {
            // Cut mode counts back from the stream's own start and not from the video's 900000:
            // 2000000 - 5760 = 1994240.
            EXPECT_EQ(PesPts(fx.written[0].Data + 13), c.startPts - 5'760) << c.name;
        }
    }
}

TEST(Ac3LeadIn, TwoSurroundStreamsGetTwentyPacketsEach)
{
    LeadInFixture fx;
    fx.AddAudio(0, 0x100, ak_AC3, "5.1", true);
    fx.AddAudio(2, 0x102, ak_AC3, "5.1", true);
    fx.AddAudio(3, 0x103, ak_AC3, "2.0", true);
    EXPECT_EQ(fx.inserter.InsertAc3StartFrames(false, 7), 2);
    // The streams come one after the other in slot order, not interleaved: packets 0 to 19 for the
    // first, 20 to 39 for the second. Twenty packets from counter 7 end at (7 + 19) % 16 = 10, and
    // the second stream begins at 7 again.
    ASSERT_EQ(fx.written.size(), 40u);
    // Each stream's counters start at the reader's packet's counter.
    for (const auto& [index, pid, counter] : {std::tuple{0, 0x100, 7}, {19, 0x100, 10}, {20, 0x102, 7}, {39, 0x102, 10}}) {
        TTSPacketHeader h;
        ParsePacketHeader(fx.written[static_cast<size_t>(index)], h, bcs_DVB);
        EXPECT_EQ(h.PID(), pid) << index;
        EXPECT_EQ(h.ContinuityCounter(), counter) << index;
    }
}

TEST(Ac3LeadIn, HoldsBackContinuationsOfSurroundStreamsOnly)
{
    LeadInFixture fx;
    fx.AddAudio(0, 0x100, ak_AC3, "5.1", true);
    fx.AddAudio(1, 0x101, ak_AC3, "2.0", true);
    fx.AddAudio(2, 0x102, ak_AC3, "5.1", false);
    // True needs all three: a 5.1 AC-3 stream, switched on, and false as the second argument. The
    // lines below break one condition at a time, and the last asks for the video PID, which has no
    // audio slot.
    EXPECT_TRUE(fx.inserter.IsAc3SurroundContinuation(0x100, false));
    EXPECT_FALSE(fx.inserter.IsAc3SurroundContinuation(0x100, true));
    EXPECT_FALSE(fx.inserter.IsAc3SurroundContinuation(0x101, false));
    EXPECT_FALSE(fx.inserter.IsAc3SurroundContinuation(0x102, false));
    EXPECT_FALSE(fx.inserter.IsAc3SurroundContinuation(0x1FF, false));
}
