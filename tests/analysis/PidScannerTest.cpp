#include "ScanFixture.h"

#include "analysis/FoundPidList.h"
#include "analysis/PidScanner.h"
#include "analysis/ScanErrorRule.h"

#include "support/TestSupport.h"
#include "toolkit/DvbCrc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace scans;
using testsupport::MakePacket;

struct TExpectedPid {
    int pid;
    int64_t packets;      // packets with a good header, counted independently from the bytes
    const char* typeName; // the codec ffprobe reports, in the scanner's words; nullptr: not compared
    bool pcr;
};

struct TCorpusCase {
    const char* file;
    std::vector<TExpectedPid> pids;
};

// PIDs, packet counts and PCR PIDs read from the bytes by a separate script (the scan reads the packet it
// starts at and counts the packets behind it, so the PID of the file's first packet has one less, and the SDT
// packet that opens h264-eac3-dvbsub-1080i is not counted at all); codecs as ffprobe names them.
// The MPEG audio of h264-mp2-1080p (FF FD E4) and of the DVB-T capture (FF FC B4) has a header that the
// stream-type reader's signature table does not list, and the subtitle PIDs carry too few PES in the
// window to be identified; those names are not compared.
const std::vector<TCorpusCase> CorpusCases = {
    {"mpeg2-mp2-576i.ts",
     {{0x1000, 9076, "MPEG2 Video", false},
      {0x1001, 493, "MPEG1 Audio", false},
      {0x0011, 32, "SDT,BAT,ST", false},
      {0x0100, 87, "PCR", true},
      {0x0000, 31, "PAT", false},
      {0x0810, 31, "PMT", false}}},
    {"h264-eac3-dvbsub-1080i.ts",
     {{0x0000, 12, "PAT", false},
      {0x006E, 12, "PMT", false},
      {0x0078, 4964, "H264 Video", true},
      {0x0083, 98, "E-AC3 Audio", false},
      {0x008E, 3, nullptr, false},
      {0x008C, 33, nullptr, false},
      {0x0082, 99, "E-AC3 Audio", false},
      {0x0084, 98, "E-AC3 Audio", false}}},
    {"h264-ac3-dvbsub-1080i.ts",
     {{0x03E8, 34, "PMT", false},
      {0x03F2, 8604, "H264 Video", true},
      {0x03FD, 443, "AC3 Audio", false},
      {0x0000, 34, "PAT", false}}},
    {"h264-mp2-1080p.ts",
     {{0x0000, 259, "PAT", false},
      {0x1000, 259, "PMT", false},
      {0x0100, 7607, "H264 Video", true},
      {0x0101, 2711, nullptr, false},
      {0x0011, 51, "SDT,BAT,ST", false}}},
    {"teletext-fr.ts", {{0x042C, 1831, "Teletext", false}, {0x0000, 78, "PAT", false}, {0x00A0, 77, "PMT", false}}},
    {"dvbt-damaged-mp2-eit.ts",
     {{0x0012, 9251, "EIT,ST", false},
      {0x028C, 4240, nullptr, true},
      {0x0000, 341, "PAT", false},
      {0x0103, 146, "PMT", false},
      {0x0011, 120, "SDT,BAT,ST", false},
      {0x0010, 50, "NIT,ST", false}}},
};

// The analysis's own order: the PID scan from the start and the middle, the standard, both identifications.
void Inventory(TScanFixture& f, TPidScanner& scanner)
{
    scanner.ScanPids(0, TRecordingState::PidScanDepth);
    scanner.DetectBroadcastStandard();
    scanner.IdentifyStreamTypes(0);
    scanner.IdentifyStreamTypes(f.reader.PacketCount() / 2);
}

TEST(PidScanner, RealCapturesGiveThePidsTypesAndClocksFoundIndependently)
{
    for (const TCorpusCase& c : CorpusCases) {
        SCOPED_TRACE(c.file);
        TScanFixture f;
        ASSERT_TRUE(f.Open(testsupport::CorpusFile(c.file)));
        TPidScanner scanner(*f.state, f.reader);
        Inventory(f, scanner);

        ASSERT_EQ(f.state->FoundPids.Count(), static_cast<int>(c.pids.size()));
        for (size_t i = 0; i < c.pids.size(); ++i) {
            const TExpectedPid& e = c.pids[i];
            const TFoundPid& record = f.state->FoundPids[static_cast<int>(i)];
            SCOPED_TRACE(e.pid);
            EXPECT_EQ(record.Pid, e.pid);
            EXPECT_EQ(record.PacketCount, e.packets);
            EXPECT_EQ(record.PcrSeen, e.pcr);
            if (e.typeName) {
                EXPECT_EQ(record.TypeName.Text(), QString::fromLatin1(e.typeName));
            }
        }
    }
}

TEST(PidScanner, MpegCaptureGivesItsPidTextAndTimestamps)
{
    TScanFixture f;
    ASSERT_TRUE(f.Open(testsupport::CorpusFile("mpeg2-mp2-576i.ts")));
    TPidScanner scanner(*f.state, f.reader);
    Inventory(f, scanner);
    EXPECT_EQ(scanner.FoundPidsText(),
              QStringLiteral("$1000: 93%  = MPEG2 Video (PES_StreamID E0 = Video_Stream_0) [PTS,DTS]\r\n"
                             "$1001: 5%   = MPEG1 Audio (PES_StreamID C0 = Audio_Stream_0) [PTS][PESLength]\r\n"
                             "$0011: 0%   = SDT,BAT,ST\r\n"
                             "$0100: 1%   = PCR [PCR]\r\n"
                             "$0000: 0%   = PAT\r\n"
                             "$0810: 0%   = PMT\r\n"));
    EXPECT_EQ(f.Lines(), QStringList{QStringLiteral("Broadcast standard: DVB")});
    const TFoundPid& video = f.state->FoundPids[0];
    // First PTS and last PTS as the bytes hold them, and where the PID first and last occurs.
    EXPECT_EQ(video.FirstPts, 1728708344);
    EXPECT_EQ(video.LastPts, 1728985544);
    // The scan counts from the packet behind its start up to the file's last one.
    EXPECT_EQ(video.FirstPacket, 1);
    EXPECT_EQ(video.LastPacket, 9750);
    EXPECT_EQ(TFoundPidList(*f.state).MainFoundPidIndex(), 0);
    EXPECT_EQ(TFoundPidList(*f.state).FirstPcrPid(), 0x100);
    EXPECT_EQ(TFoundPidList(*f.state).FirstPmtTypedPid(), 0x810);
}

TEST(PidScanner, ScrambledCaptureShowsAsScrambled)
{
    TScanFixture f;
    ASSERT_TRUE(f.Open(testsupport::CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts")));
    TPidScanner scanner(*f.state, f.reader);
    scanner.ScanPids(0, TRecordingState::PidScanDepth);
    scanner.DetectBroadcastStandard();
    f.ClearLog();
    scanner.IdentifyStreamTypes(0);
    EXPECT_EQ(f.Lines(), (QStringList{QStringLiteral("PES WARNING: PID 0078 scrambled 100.00%"),
                                      QStringLiteral("PES WARNING: PID 0083 scrambled 100.00%"),
                                      QStringLiteral("PES WARNING: PID 0082 scrambled 100.00%"),
                                      QStringLiteral("PES WARNING: PID 0084 scrambled 100.00%")}));
    // What the analysis takes as an encrypted recording: the main stream scrambled and without PTS.
    const int main = TFoundPidList(*f.state).MainFoundPidIndex();
    ASSERT_GE(main, 0);
    EXPECT_EQ(f.state->FoundPids[main].Pid, 0x78);
    EXPECT_GE(f.state->FoundPids[main].ScrambledShare, 20.0);
    EXPECT_FALSE(f.state->FoundPids[main].PtsSeen);
    EXPECT_TRUE(scanner.FoundPidsText().contains(QStringLiteral("$0082: 2%   = [SCRAMBLED 100.00%]\r\n")));
}

TEST(PidScanner, NullPacketsOnlyAreOneNullRecord)
{
    TScanFixture f;
    ASSERT_TRUE(f.OpenPackets(std::vector<Bytes>(50, NullPacket())));
    TPidScanner scanner(*f.state, f.reader);
    Inventory(f, scanner);
    ASSERT_EQ(f.state->FoundPids.Count(), 1);
    EXPECT_EQ(f.state->FoundPids[0].TypeName.Text(), QStringLiteral("NULL"));
    EXPECT_EQ(scanner.FoundPidsText(), QStringLiteral("$1FFF: 100%  = NULL\r\n"));
}

TEST(PidScanner, BroadcastStandardFromTheReservedPids)
{
    struct TCase {
        bool noPidsReserved;
        int pid;            // a PID carrying PES with PTS
        const char* line;
        const char* nullName;
    };
    const TCase cases[] = {
        {false, 0x100, "Broadcast standard: DVB", "NULL"},
        {false, 0x14, "Broadcast standard: ATSC", "NULL"},
        {true, 0x100, "Broadcast standard: NONE", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.line);
        TScanFixture f;
        if (c.noPidsReserved)
            f.settings.insert(QStringLiteral("noPIDsReserved"), 1);
        std::vector<Bytes> packets;
        for (int i = 0; i < 40; ++i) {
            packets.push_back(PesPacket(c.pid, 90'000 + i * 3'600, -1, i & 15, 0xC0));
            packets.push_back(NullPacket());
        }
        ASSERT_TRUE(f.OpenPackets(packets));
        TPidScanner scanner(*f.state, f.reader);
        scanner.ScanPids(0, 1000);
        TTSPacketReader remux;
        scanner.DetectBroadcastStandard(&remux);
        EXPECT_EQ(f.Lines(), QStringList{QString::fromLatin1(c.line)});
        const bool atsc = c.pid == 0x14;
        EXPECT_EQ(f.reader.BroadcastStandard(), atsc ? bcs_ATSC : bcs_DVB);
        EXPECT_EQ(remux.BroadcastStandard(), f.reader.BroadcastStandard());
        EXPECT_EQ(remux.NotPassReservedPIDForward(), !c.noPidsReserved);
        scanner.IdentifyStreamTypes(0);
        const int pidIndex = f.state->FoundPidIndex(c.pid);
        ASSERT_GE(pidIndex, 0);
        // Under ATSC the PIDs 16 to 31 are scanned for their codec instead of being named.
        EXPECT_NE(f.state->FoundPids[pidIndex].TypeName.Text(), QStringLiteral("TDT,TOT,ST"));
        EXPECT_EQ(f.state->FoundPids[f.state->FoundPidIndex(NullPID)].TypeName.Text(), QString::fromLatin1(c.nullName));
    }
}

TEST(PidScanner, FirstAndLastPacketAndPercentTexts)
{
    TScanFixture f;
    std::vector<Bytes> packets{NullPacket()};   // the scan reads its start packet and counts the ones behind it
    packets.push_back(MakePacket({.pid = 0x200}));
    packets.push_back(MakePacket({.pid = 0x201}));
    for (int i = 0; i < 98; ++i)
        packets.push_back(MakePacket({.pid = 0x202, .cc = i & 15}));
    ASSERT_TRUE(f.OpenPackets(packets));
    TPidScanner scanner(*f.state, f.reader);
    scanner.ScanPids(0, 1000);
    ASSERT_EQ(f.state->FoundPids.Count(), 3);
    // Met once: the first packet is known, the last one is not.
    EXPECT_EQ(f.state->FoundPids[0].FirstPacket, 1);
    EXPECT_EQ(f.state->FoundPids[0].LastPacket, -1);
    EXPECT_EQ(f.state->FoundPids[2].FirstPacket, 3);
    EXPECT_EQ(f.state->FoundPids[2].LastPacket, 100);
    // A budget within the file: the packets Start + 1 .. Start + Count.
    TScanFixture window;
    ASSERT_TRUE(window.OpenPackets(packets));
    TPidScanner part(*window.state, window.reader);
    part.ScanPids(1, 10);
    ASSERT_EQ(window.state->FoundPids.Count(), 2);
    EXPECT_EQ(window.state->FoundPids[0].Pid, 0x201);
    EXPECT_EQ(window.state->FoundPids[1].PacketCount, 9);
    EXPECT_EQ(window.state->FoundPids[1].LastPacket, 11);
    EXPECT_EQ(scanner.FoundPidsText(),
              QStringLiteral("$0200: 1%   = \r\n$0201: 1%   = \r\n$0202: 98%  = \r\n"));
}

TEST(PidScanner, PmtPidWithFewStartsIsFoundByThePmtTest)
{
    TScanFixture f;
    // A PMT section with one entry (PID 0x100, stream type 2), in one packet.
    Bytes section = {0x02, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00,
                     0x02, 0xE1, 0x00, 0xF0, 0x00};
    section[2] = static_cast<uint8_t>(section.size() + 4 - 3);
    const uint32_t crc = DvbCrc32(section.data(), 0xFFFFFFFF, section.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        section.push_back(static_cast<uint8_t>(crc >> shift));
    Bytes payload{0x00};
    payload.insert(payload.end(), section.begin(), section.end());
    std::vector<Bytes> packets;
    for (int i = 0; i < 3; ++i) {
        packets.push_back(MakePacket({.pid = 0x300, .payloadStart = true, .cc = i, .payload = payload}));
        for (int n = 0; n < 20; ++n)
            packets.push_back(NullPacket());
    }
    ASSERT_TRUE(f.OpenPackets(packets));
    TPidScanner scanner(*f.state, f.reader);
    scanner.ScanPids(0, 1000);
    scanner.DetectBroadcastStandard();
    scanner.IdentifyStreamTypes(0);
    EXPECT_EQ(f.state->FoundPids[f.state->FoundPidIndex(0x300)].TypeName.Text(), QStringLiteral("PMT"));
}

TEST(PidScanner, ScanErrorRuleStopsLoggingAfter40AndGivesUpAfter1000)
{
    struct TCase {
        int bad;
        QStringList lines;
        bool laterPidFound;
    };
    const QStringList tooMany{QString(), QStringLiteral("Too many errors skipping log entries!"), QString()};
    const TCase cases[] = {
        {40, {}, true},
        {41, tooMany, true},
        {1000, tooMany, true},
        {1001, tooMany + QStringList{QStringLiteral("Scan aborted (too many errors) !")}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.bad);
        TScanFixture f;
        std::vector<Bytes> packets{MakePacket({.pid = 0x100})};
        for (int i = 0; i < c.bad; ++i)
            packets.push_back(MakePacket({.pid = 0x100, .transportError = true}));
        packets.push_back(MakePacket({.pid = 0x200}));
        packets.push_back(NullPacket());
        ASSERT_TRUE(f.OpenPackets(packets));
        TPidScanner scanner(*f.state, f.reader);
        scanner.ScanPids(0, TRecordingState::PidScanDepth);
        EXPECT_EQ(f.Lines(), c.lines);
        EXPECT_EQ(f.state->IsFoundPid(0x200), c.laterPidFound);
        EXPECT_FALSE(f.state->LogLimitReached);
    }
}

// What a PID scan leaves: every record as one line, the log, where the reader stands, and what the analysis
// reader itself read.
struct TScanOutcome {
    std::vector<std::string> records;
    QStringList lines;
    int64_t index = 0;
    bool eof = false;
    int64_t bytesRead = 0;
    int64_t fileSize = 0;
};

TScanOutcome ScanInStretches(const std::filesystem::path& File, int Stretches, int64_t Start, int64_t Count)
{
    TScanOutcome o;
    TScanFixture f;
    if (!f.Open(File))
        return o;
    TPidScanner scanner(*f.state, f.reader);
    scanner.Stretches = Stretches;
    scanner.StretchPackets = 200;
    f.reader.GotoFirstValidPacket();
    const int64_t start = Start < 0 ? f.reader.FirstValidPacket() : Start;
    const int64_t before = f.reader.FileBytesRead();
    scanner.ScanPids(start, Count < 0 ? f.reader.PacketCount() : Count);
    o.bytesRead = f.reader.FileBytesRead() - before;
    o.fileSize = f.reader.FileSize();
    for (const TFoundPid& r : f.state->FoundPids) {
        char line[256];
        std::snprintf(line, sizeof line, "%04X n=%lld first=%lld last=%lld pcr=%d pts=%d dts=%d escr=%d %lld..%lld =%lld ~%lld",
                      r.Pid, static_cast<long long>(r.PacketCount), static_cast<long long>(r.FirstPacket),
                      static_cast<long long>(r.LastPacket), r.PcrSeen, r.PtsSeen, r.DtsSeen, r.EscrSeen,
                      static_cast<long long>(r.FirstPts), static_cast<long long>(r.LastPts),
                      static_cast<long long>(r.EqualPtsCount), static_cast<long long>(r.ChangedPtsCount));
        o.records.push_back(line);
    }
    o.lines = f.Lines();
    o.index = f.reader.PacketIndex();
    o.eof = f.reader.Eof();
    return o;
}

TEST(PidScanner, AScanReadInStretchesFindsWhatOnePassFinds)
{
    testsupport::TempDir dir;
    // PIDs met once at the ends of the stretches (the first packet each stretch reads and does not count is the
    // last one the stretch before counts), PES starts whose time stamps repeat across them, PCRs.
    std::vector<Bytes> packets;
    constexpr int Packets = 2'000;
    for (int i = 0; i < Packets; ++i) {
        if (i % 500 == 0 || i % 500 == 1)
            packets.push_back(testsupport::MakePacket({.pid = 0x300 + i / 500 * 2 + i % 2}));
        else if (i % 7 == 0)
            packets.push_back(PesPacket(0x100, 90'000 + (i / 14) * 3'600, i % 3 == 0 ? 80'000 : -1, (i / 7) & 15));
        else if (i % 10 == 0)
            packets.push_back(PcrPacket(0x101, int64_t{i} * 1'000, (i / 10) & 15));
        else
            packets.push_back(NullPacket());
    }
    Bytes made;
    for (const Bytes& p : packets)
        made.insert(made.end(), p.begin(), p.end());
    testsupport::WriteFileBytes(dir / "made.ts", made);
    Bytes cut = made;
    cut.resize(cut.size() - 100);
    testsupport::WriteFileBytes(dir / "cut.ts", cut);

    struct TCase {
        std::string name;
        std::filesystem::path file;
        int64_t start = -1; // -1: the first valid packet
        int64_t count = -1; // -1: the packet count, as the demultiplexer scans
        bool clean = true;  // read by the stretches alone
    };
    std::vector<TCase> cases{
        {"made", dir / "made.ts"},
        {"made, packets 300 to 1800", dir / "made.ts", 299, 1'501},
        {"made, a piece of a packet at the end", dir / "cut.ts"},
    };
    for (const char* name : {"mpeg2-mp2-576i.ts", "h264-eac3-dvbsub-1080i.ts", "h264-ac3-dvbsub-1080i.ts", "h264-mp2-1080p.ts",
                             "teletext-fr.ts"})
        cases.push_back({name, testsupport::CorpusFile(name)});
    cases.push_back({"dvbt-damaged-mp2-eit.ts", testsupport::CorpusFile("dvbt-damaged-mp2-eit.ts"), -1, -1, false});
    // Dropouts in the third stretch and in the first one, and a capture whose packets begin behind a few bytes.
    for (const auto& [name, at, random] : {std::tuple{"zeros", 0.6, false}, std::tuple{"random bytes", 0.1, true}}) {
        const std::filesystem::path spoiled = dir / (std::string(name) + ".ts");
        std::filesystem::copy_file(testsupport::CorpusFile("h264-ac3-dvbsub-1080i.ts"), spoiled);
        testsupport::SpoilBytes(spoiled, static_cast<int64_t>(std::filesystem::file_size(spoiled) * at), 100'000, random);
        cases.push_back({std::string("h264-ac3-dvbsub-1080i.ts with ") + name, spoiled, -1, -1, false});
    }
    Bytes shifted(77, 0x47);
    const Bytes body = testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts"));
    shifted.insert(shifted.end(), body.begin(), body.end());
    testsupport::WriteFileBytes(dir / "shifted.ts", shifted);
    cases.push_back({"mpeg2-mp2-576i.ts behind 77 bytes", dir / "shifted.ts"});

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TScanOutcome one = ScanInStretches(c.file, 1, c.start, c.count);
        const TScanOutcome shared = ScanInStretches(c.file, 4, c.start, c.count);
        ASSERT_FALSE(one.records.empty());
        EXPECT_EQ(shared.records, one.records);
        EXPECT_EQ(shared.lines, one.lines);
        EXPECT_EQ(shared.index, one.index);
        EXPECT_EQ(shared.eof, one.eof);
        // The one pass reads the whole budget with the analysis reader; shared out, it reads only the packet
        // where the reader is left, or from the stretch with the first bad packet on.
        EXPECT_GE(one.bytesRead, one.fileSize / 2);
        if (c.clean)
            EXPECT_LT(shared.bytesRead, one.bytesRead / 4);
        else
            EXPECT_GT(shared.bytesRead, one.bytesRead / 4);
    }
}

TEST(FoundPidList, QueriesAndEdits)
{
    TScanFixture f;
    TFoundPidList list(*f.state);
    EXPECT_EQ(list.MainFoundPidIndex(), -1);
    EXPECT_EQ(list.FirstPcrPid(), 0);
    EXPECT_TRUE(list.AddFoundPid(0x100, 5, QStringLiteral("H264 Video with a long name")));
    EXPECT_FALSE(list.AddFoundPid(0x100, 9, QString()));
    EXPECT_TRUE(list.AddFoundPid(0x101, 9, QStringLiteral("PMT")));
    EXPECT_TRUE(list.AddFoundPid(0x102, 9, QString()));
    EXPECT_EQ(f.state->FoundPids[0].TypeName.Text(), QStringLiteral("H264 Video with"));
    EXPECT_EQ(list.MainFoundPidIndex(), 1);
    EXPECT_EQ(list.CountPmtTypedPids(), 1);
    EXPECT_TRUE(list.SetPmtPlaceholderName(0x102));
    EXPECT_FALSE(list.SetPmtPlaceholderName(0x555));
    // The placeholder does not count as a PMT.
    EXPECT_EQ(list.CountPmtTypedPids(), 1);
    EXPECT_EQ(list.FirstPmtTypedPid(), 0x101);
    EXPECT_TRUE(list.SetFoundPidPesInfo(0x100, TScanPesInfo{0xE0, 6, true, 12.5}));
    EXPECT_EQ(f.state->FoundPids[0].PesStreamId, 0xE0);
    EXPECT_DOUBLE_EQ(f.state->FoundPids[0].ScrambledShare, 12.5);
    EXPECT_FALSE(list.PidHasPcr(0x100));
    EXPECT_FALSE(list.PidHasPts(0x999));
}

TEST(FoundPidList, IncompleteStreamMarks)
{
    TScanFixture f;
    TFoundPidList list(*f.state);
    list.AddFoundPid(0x100, 5, QString());
    f.state->FoundPids[0].FirstPacket = 100'001;
    f.state->FoundPids[0].LastPacket = 900'000;
    list.AddFoundPid(0x101, 5, QString());
    f.state->FoundPids[1].FirstPacket = 100'000;
    f.state->FoundPids[1].LastPacket = 900'000;

    list.MarkIncompleteStream(0, 0x100, 0, 500'000);   // starts late
    list.MarkIncompleteStream(1, 0x101, 0, 500'000);   // complete
    list.MarkIncompleteStream(5, 0x101, 0, 900'001);   // ends early: text panel 2
    list.MarkIncompleteStream(2, 0x999, 0, 0);         // not in the table
    EXPECT_TRUE(f.state->StreamSlots.AudioPanels[0].Incomplete);
    EXPECT_FALSE(f.state->StreamSlots.AudioPanels[1].Incomplete);
    EXPECT_FALSE(f.state->StreamSlots.AudioPanels[2].Incomplete);
    EXPECT_TRUE(f.state->StreamSlots.TextPanels[1].Incomplete);
    f.state->ResetRecordingState();
    EXPECT_FALSE(f.state->StreamSlots.AudioPanels[0].Incomplete);
    EXPECT_FALSE(f.state->StreamSlots.TextPanels[1].Incomplete);
}

} // namespace
