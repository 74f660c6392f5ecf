/*
 * Checks the .ap and .sc index files that accompany a transport stream. The builder is first fed
 * single hand-made packets, then a recording made with ffmpeg is copied through the packet writer
 * with the index hook attached, and the resulting offsets are compared with the output file and
 * with ffprobe. Both routes decode the index bytes with the same small reader. The last test
 * covers the conditions under which a run builds an index at all.
 */
#include "repair/ReceiverIndexFiles.h"

#include "analysis/AnalysisFixture.h"
#include "support/TestSupport.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPacketWriter.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using namespace testsupport;

namespace {

// In .ap data, first is the file offset of a packet and second its PTS. In .sc data, first is the
// offset of a start code and second holds the bytes that follow its 00 00 01 prefix, the start
// code value lowest.
struct IndexEntry {
    uint64_t first;
    uint64_t second;
};

// An entry is two big-endian 64-bit numbers, 16 bytes in all. A shorter rest at the end is
// dropped, so tests that care about the size must check it themselves.
std::vector<IndexEntry> Entries(const std::vector<uint8_t>& b)
{
    std::vector<IndexEntry> out;
    for (size_t i = 0; i + 16 <= b.size(); i += 16) {
        uint64_t a = 0, c = 0;
        for (int k = 0; k < 8; ++k) {
            // The first byte read ends up highest: seven zero bytes and 0xBC give 188.
            a = a << 8 | b[i + k];
            c = c << 8 | b[i + 8 + k];
        }
        out.push_back({a, c});
    }
    return out;
}

// Copies exactly one packet, so b must hold at least 188 bytes. Members not set here stay zero.
TRawPacketBuffer ToPacketBuffer(const Bytes& b)
{
    TRawPacketBuffer packet{};
    packet.Length = 188;
    std::memcpy(packet.Data, b.data(), 188);
    return packet;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A PES header without any time stamp.
Bytes PesHeaderWithoutPts()
{
    // Nine bytes: the start code prefix and stream id, a length of 0, then flags without PTS and a
    // header data length of 0, so the video data follows directly.
    return {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00};
}

// Video PES positions and PTS as ffprobe reads them.
std::map<uint64_t, int64_t> ProbeVideoPes(const std::filesystem::path& file)
{
    TempDir dir;
    // EXPECT rather than ASSERT, since ASSERT can only return from a void function. After a
    // failure the map stays empty and the callers' lookups fail too.
    EXPECT_TRUE(RunProgramToFile({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "packet=pos,pts", "-of", "csv=p=0", file.string()},
                                 dir / "probe.txt"));
    std::ifstream in(dir / "probe.txt");
    std::map<uint64_t, int64_t> pes;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string pts, pos;
        // Accepting digits only keeps N/A and other text away from stoull and stoll, which would
        // throw. In ffprobe's lines the PTS comes before the position, whatever order was asked
        // for.
        auto number = [](const std::string& t) {
            return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
        };
        // Side-data lines and packets without a PTS carry no two numbers.
        if (std::getline(fields, pts, ',') && std::getline(fields, pos, ',') && number(pts) && number(pos))
            pes[std::stoull(pos)] = std::stoll(pts);
    }
    return pes;
}

} // namespace

TEST(APSCBuilder, EntriesOfOnePacket)
{
    // The three bytes after the start code value are there to be found again in the structure
    // entry.
    const Bytes sequence = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40};
    const Bytes gop = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00};
    const Bytes picture = {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF};
    const Bytes iAud = {0x00, 0x00, 0x01, 0x09, 0x10};
    const Bytes pAud = {0x00, 0x00, 0x01, 0x09, 0x30};
    struct Case {
        const char* name;
        TAPSCMpegType type;
        Bytes payload;
        bool payloadStart;
        int pid;
        size_t accessPoints;
        size_t structure;
    };
    const Case cases[] = {
        {"MPEG-2 sequence, GOP, picture", amt_MPEG2, Concat({PesHeaderWithTimestamps(123'456), sequence, gop, picture}),
         true, 0x100, 1, 3},
        // Byte 6 of every PES header has its top bit set; only PTS_DTS_flags tell whether a PTS is there.
        {"MPEG-2 PES without PTS", amt_MPEG2, Concat({PesHeaderWithoutPts(), sequence, picture}), true, 0x100, 0, 2},
        {"MPEG-2 continuation", amt_MPEG2, Concat({sequence, picture}), false, 0x100, 0, 0},
        {"other PID", amt_MPEG2, Concat({PesHeaderWithTimestamps(1), sequence}), true, 0x101, 0, 0},
        {"H.264 two I delimiters", amt_H264, Concat({PesHeaderWithTimestamps(123'456, 120'000), iAud, iAud}), true,
         0x100, 1, 2},
        {"H.264 P delimiter", amt_H264, Concat({PesHeaderWithTimestamps(123'456), pAud}), true, 0x100, 0, 1},
        {"H.264 without PTS", amt_H264, Concat({PesHeaderWithoutPts(), iAud}), true, 0x100, 0, 1},
    };
    for (const Case& c : cases) {
        TAPSCBuilder b;
        b.SetPID(0x100);
        b.SetMPEGType(c.type);
        // A packet ahead of the tested one moves it to offset 188, so that a position wrongly left
        // at 0 would show.
        b.ProcessPacket(ToPacketBuffer(MakePacket({.pid = 0x100})));   // the second packet of the file
        b.ProcessPacket(ToPacketBuffer(MakePacket({.pid = c.pid, .payloadStart = c.payloadStart, .payload = c.payload})));
        const auto ap = Entries(b.AccessPoints());
        const auto sc = Entries(b.StructureEntries());
        // The sizes are asserted before the first entries are looked at.
        ASSERT_EQ(ap.size(), c.accessPoints) << c.name;
        ASSERT_EQ(sc.size(), c.structure) << c.name;
        if (!ap.empty()) {
            // An access point names the start of the packet, not of the video data in it, and
            // carries the PTS even where the header also has a DTS.
            EXPECT_EQ(ap[0].first, 188u) << c.name;
            EXPECT_EQ(ap[0].second, 123'456u) << c.name;
        }
        if (!sc.empty()) {
            // Byte 8 of a PES header is the length of its optional part, after nine fixed bytes.
            // Without a PTS the first start code is therefore at 188 + 4 + 9 = 201.
            const size_t headerSize = c.payloadStart ? (c.payload[8] + 9u) : 0u;
            EXPECT_EQ(sc[0].first, 188u + 4u + headerSize) << c.name;
            // The bytes from the start code value on are packed lowest first: B3 2D 02 40 becomes
            // 0x40022DB3, and for H.264 the two bytes 09 10 become 0x1009.
            if (c.type == amt_MPEG2)
                EXPECT_EQ(sc[0].second, 0x40022DB3u) << c.name;
            else
                EXPECT_EQ(sc[0].second, c.name == std::string("H.264 P delimiter") ? 0x3009u : 0x1009u) << c.name;
        }
        // Packets of other PIDs count as well, since file offsets depend on every packet.
        EXPECT_EQ(b.PacketCount(), 2);
    }
}

TEST(APSCBuilder, SaveFilesReplacesOldOnesAndLeavesNoEmptyFile)
{
    TempDir dir;
    TAPSCBuilder b;
    b.SetFileName((dir / "rec.ts").string());
    EXPECT_EQ(b.AccessPointFileName(), (dir / "rec.ts.ap").string());
    // Stale three-byte files, so that a file left alone can be told from one that was rewritten or
    // removed.
    WriteFileBytes(dir / "rec.ts.ap", {1, 2, 3});
    WriteFileBytes(dir / "rec.ts.sc", {1, 2, 3});
    b.SetPID(0x100);
    b.SetMPEGType(amt_H264);
    b.ProcessPacket(ToPacketBuffer(MakePacket({.pid = 0x100, .payloadStart = true,
                                         .payload = Concat({PesHeaderWithTimestamps(9), {0, 0, 1, 9, 0x30}})})));
    // A single P delimiter gives one structure entry of 16 bytes and no access point: .sc is
    // replaced and .ap goes away instead of staying empty.
    ASSERT_TRUE(b.SaveFiles());
    EXPECT_FALSE(std::filesystem::exists(dir / "rec.ts.ap"));
    EXPECT_EQ(ReadFileBytes(dir / "rec.ts.sc").size(), 16u);
    // Reset drops the entries but keeps the file name, so saving again removes the .sc written
    // above.
    b.Reset();
    EXPECT_EQ(b.PacketCount(), 0);
    ASSERT_TRUE(b.SaveFiles());
    EXPECT_FALSE(std::filesystem::exists(dir / "rec.ts.sc"));
}

namespace {

// The index works on the fixture's state, so f has to be declared, and thus built, before it.
struct IndexRun {
    analysistest::TStateFixture f;
    TReceiverIndexFiles index{*f.state};
};

// Copies a recording packet by packet through the toolkit's writer, with the run's index hook on it.
bool CopyThroughWriter(TReceiverIndexFiles& index, const std::filesystem::path& source,
                       const std::filesystem::path& output, int videoPid, bool h264)
{
    TTSPacketReader reader;
    reader.SetFileName(source.string());
    reader.SetActive(true);
    // Opening reports failure only through Active, not through a return value.
    if (!reader.Active())
        return false;
    TTSPacketWriter writer;
    writer.SetFileName(output.string());
    // The ring has to be large enough that a packet is still in it when it is marked as deleted
    // just after being written.
    writer.SetPacketBufferSize(3'000);
    writer.SetActive(true);
    // Attached before the first packet is written; a later start would shift each offset in the
    // index.
    const bool running = index.PrepareEnigmaOutput(QString::fromStdString(source.string()),
                                                   QString::fromStdString(output.string()), writer, videoPid, h264);
    reader.GotoFirstPacket();
    int64_t n = 0;
    while (!reader.Eof()) {
        // Some packets are dropped in the ring, as duplicate deletion does: the index must not count them.
        writer.WritePacket(reader.CurrentPacket, n);
        // Drops packets 3, 10, 17 and so on. An index that counted them would point behind the
        // real positions.
        if (n % 7 == 3)
            writer.MarkPacketDeleted(n);
        ++n;
        reader.NextPacket();
    }
    // Packets still waiting in the ring pass the hook only when flushed, so this has to come
    // before the index is finished.
    writer.Flush();
    const bool saved = index.FinishEnigmaOutput(writer);
    writer.SetActive(false);
    // A finished index must also have taken its hook off the writer.
    return running && saved && !writer.OnProcessing;
}

// Every access point is a video PES start of the file, with ffprobe's PTS for it.
void ExpectAccessPointsAtVideoPes(const std::filesystem::path& ts, size_t minimum)
{
    const auto ap = Entries(ReadFileBytes(ts.string() + ".ap"));
    // A minimum is needed because an empty index would pass the loop below without a single check.
    ASSERT_GE(ap.size(), minimum) << ts;
    const auto pes = ProbeVideoPes(ts);
    const Bytes file = ReadFileBytes(ts);
    for (const IndexEntry& e : ap) {
        EXPECT_EQ(e.first % 188, 0u);
        ASSERT_LT(e.first + 188, file.size());
        EXPECT_EQ(file[e.first], 0x47);
        // 0x40 in the second byte is the payload unit start flag, set where a PES begins.
        EXPECT_TRUE(file[e.first + 1] & 0x40) << e.first;
        const auto it = pes.find(e.first);
        ASSERT_NE(it, pes.end()) << "no video PES at " << e.first;
        EXPECT_EQ(int64_t(e.second), it->second) << e.first;
    }
}

} // namespace

TEST(ReceiverIndexFiles, IndexOfARunOutputPointsAtVideoPesStarts)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        const char* codec;
        std::vector<std::string> options;
        bool h264;
    };
    // H.264 entries come from access unit delimiters, hence aud=1. Three seconds at 25 frames with
    // a key frame every 10 give about eight access points; only three are demanded below, since
    // the dropped packets may take some away.
    const Case cases[] = {
        {"libx264", {"-x264opts", "aud=1:keyint=10", "-bf", "2"}, true},
        {"mpeg2video", {"-g", "10", "-bf", "2"}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "3",
                                         "-c:v", c.codec};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Fixes the video PID at 0x100, the one handed to the copy below.
        args.insert(args.end(), {"-f", "mpegts", "-mpegts_start_pid", "0x100", (dir / "source.ts").string()});
        ASSERT_TRUE(RunFfmpeg(args)) << c.codec;
        IndexRun run;
        // Setting 1 asks for the index even though the source has no .ap and .sc beside it.
        run.f.settings[QStringLiteral("OutputPostprocessing")] = 1;
        WriteFileBytes(dir / "source.eit", {7, 7});
        ASSERT_TRUE(CopyThroughWriter(run.index, dir / "source.ts", dir / "out.ts", 0x100, c.h264)) << c.codec;
        EXPECT_EQ(ReadFileBytes(dir / "out.eit"), (Bytes{7, 7}));
        EXPECT_FALSE(std::filesystem::exists(dir / "out.ts.meta"));
        ExpectAccessPointsAtVideoPes(dir / "out.ts", 3);
        const auto sc = Entries(ReadFileBytes(dir / "out.ts.sc"));
        ASSERT_FALSE(sc.empty());
        const Bytes out = ReadFileBytes(dir / "out.ts");
        // Each offset must hit 00 00 01 in the output, followed by the low byte of the entry's
        // value.
        for (const IndexEntry& e : sc) {
            ASSERT_LT(e.first + 3, out.size());
            EXPECT_EQ(out[e.first], 0);
            EXPECT_EQ(out[e.first + 1], 0);
            EXPECT_EQ(out[e.first + 2], 1);
            EXPECT_EQ(out[e.first + 3], e.second & 0xFF);
        }

        // The Tools-menu operation finds the video PID itself and builds the same index of the output.
        const Bytes runAp = ReadFileBytes(dir / "out.ts.ap");
        const Bytes runSc = ReadFileBytes(dir / "out.ts.sc");
        // With .ap gone, the file compared below can only come from the second operation. It runs
        // in a fresh fixture, so neither PID nor codec is carried over.
        std::filesystem::remove(dir / "out.ts.ap");
        IndexRun tool;
        ASSERT_TRUE(tool.index.Enigmaapsc1Click(QString::fromStdString((dir / "out.ts").string()))) << c.codec;
        EXPECT_EQ(tool.index.APSCBuilder2().MPEGType(), c.h264 ? amt_H264 : amt_MPEG2);
        EXPECT_EQ(ReadFileBytes(dir / "out.ts.ap"), runAp);
        EXPECT_EQ(ReadFileBytes(dir / "out.ts.sc"), runSc);
    }
}

TEST(ReceiverIndexFiles, PostProcessingOnlyForEnigmaRecordingsWithOneOutputFile)
{
    struct Case {
        const char* name;
        int setting;
        std::vector<const char*> companions;
        int outputFiles;
        bool runs;
    };
    // Setting 0 builds an index only if all three companions lie beside the recording, setting 1
    // does without them. Two output files rule it out under either setting, as one index cannot
    // span both.
    const Case cases[] = {
        {"all companions", 0, {".eit", ".ts.ap", ".ts.sc"}, 1, true},
        {"no .ts.sc", 0, {".eit", ".ts.ap"}, 1, false},
        {"setting 1, no companions", 1, {}, 1, true},
        {"two output parts", 1, {".eit", ".ts.ap", ".ts.sc"}, 2, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        IndexRun run;
        run.f.settings[QStringLiteral("OutputPostprocessing")] = c.setting;
        // Only the companions are created; the recording itself is not needed for the decision.
        for (const char* ext : c.companions)
            WriteFileBytes(dir / (std::string("rec") + ext), {1});
        for (int i = 0; i < c.outputFiles; ++i)
            run.f.state->OutputFiles.AddFile(TAreaFile{});
        TTSPacketWriter writer;
        const bool runs = run.index.PrepareEnigmaOutput(QString::fromStdString((dir / "rec.ts").string()),
                                                        QString::fromStdString((dir / "out.ts").string()), writer,
                                                        0x100, true);
        EXPECT_EQ(runs, c.runs) << c.name;
        EXPECT_EQ(static_cast<bool>(writer.OnProcessing), c.runs) << c.name;
        // A refused run leaves the builder without a PID and the writer without a hook.
        EXPECT_EQ(run.index.APSCBuilder1().PID(), c.runs ? 0x100 : -1) << c.name;
        EXPECT_EQ(std::filesystem::exists(dir / "out.eit"), c.runs && !c.companions.empty()) << c.name;
        // The log names the format only where it was detected from the companions, not where the
        // setting forced it.
        EXPECT_EQ(run.f.host.Log().Lines().contains(QStringLiteral("Enigma file format detected")),
                  c.runs && c.setting == 0)
            << c.name;
    }
}
