/*
 * Runs the dump tools and stream detectors on hand-built packets and on captures copied into a
 * temporary folder, then checks the files, log lines, messages and sounds they leave. A test
 * creates its source through the fixture, calls a method of Dumps and reads back the output, whose
 * name derives from the source: rec.ts gives rec_protocoll.txt. Output encodings differ, so each
 * check must read its file the right way: the packet protocol is UTF-16 without a byte-order mark,
 * the timing dump is UTF-16 with one, and the PES protocol has one byte per character.
 */
#include "tools/StreamDumps.h"

#include "toolkit/DvbCrc32.h"
#include "toolkit/TimeHelpers.h"
#include "tools/ToolFixture.h"

#include <cstdio>
#include <filesystem>

namespace {

using testsupport::Bytes;
using testsupport::MakePacket;
namespace fs = std::filesystem;

// Upper-case hexadecimal, padded with zeros to at least Digits; a larger value is not cut, so
// Hex(0x1ABC, 2) gives "1ABC".
std::string Hex(uint64_t Value, int Digits)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*llX", Digits, static_cast<unsigned long long>(Value));
    return text;
}

// A PES header with a PTS and an ESCR (27 MHz).
Bytes PesHeaderWithEscr(int64_t Pts, int64_t Escr)
{
    // Flag byte 0xA0 announces a PTS without a DTS (0x80) and an ESCR (0x20). The header data
    // length of 11 is 5 bytes of PTS plus 6 bytes of ESCR and must change if either field does.
    Bytes h = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0xA0, 11};
    // The 33 bits of the PTS are split 3, 15 and 15, and a marker bit of 1 closes each group,
    // which is why bytes 1, 3 and 5 have their lowest bit set.
    h.push_back(static_cast<uint8_t>(0x21 | ((Pts >> 29) & 0x0E)));
    h.push_back(static_cast<uint8_t>(Pts >> 22));
    h.push_back(static_cast<uint8_t>(0x01 | ((Pts >> 14) & 0xFE)));
    h.push_back(static_cast<uint8_t>(Pts >> 7));
    h.push_back(static_cast<uint8_t>(0x01 | ((Pts << 1) & 0xFE)));
    // The ESCR is stored as a 90 kHz base of 33 bits and a remainder of 0 to 299. For 27,000,000
    // ticks the base is 90,000 and the remainder 0, giving the bytes C4 00 16 FC 84 01.
    const int64_t base = Escr / 300, ext = Escr % 300;
    h.push_back(static_cast<uint8_t>(0xC4 | (((base >> 30) & 7) << 3) | ((base >> 28) & 3)));
    h.push_back(static_cast<uint8_t>(base >> 20));
    h.push_back(static_cast<uint8_t>(0x04 | (((base >> 15) & 0x1F) << 3) | ((base >> 13) & 3)));
    h.push_back(static_cast<uint8_t>(base >> 5));
    h.push_back(static_cast<uint8_t>(0x04 | ((base & 0x1F) << 3) | ((ext >> 7) & 3)));
    h.push_back(static_cast<uint8_t>(0x01 | ((ext & 0x7F) << 1)));
    return h;
}

Bytes Join(const std::vector<Bytes>& Packets)
{
    Bytes all;
    for (const Bytes& p : Packets)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Dumps is built on the State of the base fixture, which exists before it and outlives it. Wire
// accepts the proposed output name, so dumps land beside their source in the temporary folder.
class StreamDumpsTest : public ToolFixture {
protected:
    TStreamDumps Dumps{State, {}};
    void SetUp() override { Wire(Dumps); }
    std::vector<QString> LogLines() const { return {Host.Log().Lines().begin(), Host.Log().Lines().end()}; }
};

TEST_F(StreamDumpsTest, ThePacketProtocolHasALineForEveryPacket)
{
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    ASSERT_TRUE(Dumps.PacketProtocol(source));
    const Bytes file = testsupport::ReadFileBytes(Dir / "rec_protocoll.txt");
    ASSERT_GE(file.size(), 2u);
    EXPECT_NE(file[0], 0xFF); // no byte-order mark
    const std::vector<std::string> lines = Lines(Utf16File(Dir / "rec_protocoll.txt"));
    // Three heading lines precede the packets. The division drops an incomplete packet at the end
    // of the file.
    ASSERT_EQ(lines.size(), fs::file_size(Dir / "rec.ts") / 188 + 3);
    EXPECT_EQ(lines[0], "V=Valid,C=ContinuityCounter,E=Transport Error,P=Transport Priority,S=TransportScramblingControl,"
                        "PS=PayloadStart,AFC=AdaptationFieldControl");
    EXPECT_EQ(lines[1], " ");
    EXPECT_EQ(lines[2], "Packet   PID  CRC32    V C E P S PS AFC");
    // Packet 5 read back from the file's bytes.
    const Bytes ts = testsupport::ReadFileBytes(Dir / "rec.ts");
    const uint8_t* p = ts.data() + 5 * 188;
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    // Indexed by the two adaptation field control bits: 0 is reserved, 1 payload only, 2
    // adaptation field only, 3 both.
    static const char* const afc[] = {" RES", " NO ", " AON", " AFP"};
    // The columns follow the order of the heading. The CRC runs over all 188 bytes, sync byte
    // included, and the fields are masked out of header bytes 1 to 3.
    const std::string expected = "00000005 " + Hex(static_cast<uint64_t>(pid), 4) + " " + Hex(DvbCrc32(p, 0xFFFFFFFF, 188), 8) +
                                 " Y " + Hex(p[3] & 0x0F, 1) + ((p[1] & 0x80) ? " Y" : " N") + ((p[1] & 0x20) ? " Y" : " N") +
                                 " " + Hex(p[3] >> 6, 1) + ((p[1] & 0x40) ? " Y " : " N ") + afc[(p[3] >> 4) & 3];
    EXPECT_EQ(lines[3 + 5], expected);
    EXPECT_EQ(Sounds, std::vector<QString>{QStringLiteral("DONE")});
}

TEST_F(StreamDumpsTest, AProtocolLineShowsEveryHeaderField)
{
    // The values are chosen so that a swapped column would show. With no payload the adaptation
    // field fills the packet: 4 header bytes, 1 length byte and 183 more make 188.
    const Bytes packet = MakePacket({.pid = 0x1ABC, .payloadStart = true, .transportError = true, .scrambling = 2, .afc = 2,
                                     .cc = 0xB, .afLength = 183});
    const QString source = WriteFile("one.ts", Join({packet, MakePacket({.pid = 0x100})}));
    ASSERT_TRUE(Dumps.PacketProtocol(source));
    const std::vector<std::string> lines = Lines(Utf16File(Dir / "one_protocoll.txt"));
    ASSERT_EQ(lines.size(), 5u);
    // Read against the heading: V is N, C is B, E is Y, P is N, S is 2 and PS is Y. Two spaces
    // precede AON because the PS column ends with one and the AFC text begins with one.
    EXPECT_EQ(lines[3], "00000000 1ABC " + Hex(DvbCrc32(packet.data(), 0xFFFFFFFF, 188), 8) + " N B Y N 2 Y  AON");
}

TEST_F(StreamDumpsTest, TheTimingDumpShowsTheClocksOfThePacketsThatCarryThem)
{
    // 3723 seconds are 1:02:03, and the extra 1234 ticks give both PCR parts a value, since 1234 =
    // 4 * 300 + 34. The LL suffix matters: the product is about 100 billion and overflows 32 bits.
    const int64_t pcr = 27'000'000LL * 3723 + 1234;
    // Flag 0x10 announces a PCR, and the length of 7 covers the flag byte and the 6 PCR bytes that
    // SetPacketPcr fills in afterwards.
    Bytes first = MakePacket({.pid = 0x100, .payloadStart = true, .afc = 3, .afLength = 7, .afFlags = 0x10,
                              .payload = testsupport::PesHeaderWithTimestamps(90'000 * 10, 90'000 * 9)});
    testsupport::SetPacketPcr(first, pcr);
    // Neither a clock nor a payload start, so this packet, number 1, must get no line in the dump.
    const Bytes plain = MakePacket({.pid = 0x100, .cc = 1});
    const Bytes escr = MakePacket({.pid = 0x100, .payloadStart = true, .cc = 2, .payload = PesHeaderWithEscr(90'000 * 11, 27'000'000)});
    // A payload start that is a table section, not a PES. It still gets a line, but with its clock
    // columns empty.
    const Bytes section = MakePacket({.pid = 0, .payloadStart = true, .payload = {0x00, 0x00, 0xB0}});
    const QString source = WriteFile("clock.ts", Join({first, plain, escr, section}));
    ASSERT_TRUE(Dumps.PacketTiming(source));
    const std::string text = Utf16File(Dir / "clock_timing.txt");
    ASSERT_EQ(text.substr(0, 2), "\xFF\xFE");
    // The mark has to be cut off first, or it would stick to the first line and break the
    // comparison. Six lines are three of heading plus packets 0, 2 and 3.
    const std::vector<std::string> lines = Lines(text.substr(2));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], " ");
    EXPECT_EQ(lines[1], " ");
    EXPECT_EQ(lines[2], "Packet   PID  PCR            PTS          DTS           ESCR");
    EXPECT_EQ(lines[3], "00000000 0100 " + PcrToTimeText(pcr) + " * " + PtsToTimeText(900'000) + " " + PtsToTimeText(810'000) + " " +
                            std::string(12, ' '));
    // The ESCR counts 27 MHz ticks: 27,000,000 of them are one second.
    EXPECT_EQ(lines[4], "00000002 0100" + std::string(13, ' ') + " * " + PtsToTimeText(990'000) + " " + std::string(13, ' ') +
                            "00:00:01.000");
    EXPECT_EQ(lines[5], "00000003 0000" + std::string(13, ' ') + " * ");
}

TEST_F(StreamDumpsTest, ThePesProtocolGivesTheSizeOfThePreviousPes)
{
    std::vector<Bytes> packets;
    for (int i = 0; i < 30; ++i) {
        const bool start = i % 10 == 0;
        // A PES starts at packets 0, 10 and 20. A packet without an adaptation field carries 184
        // payload bytes, so ten of them give the 1840 expected below.
        packets.push_back(MakePacket({.pid = 0x100, .payloadStart = start, .cc = i & 15,
                                      .payload = start ? testsupport::PesHeaderWithTimestamps(90'000 + i) : Bytes{}}));
    }
    const QString source = WriteFile("pes.ts", Join(packets));
    ASSERT_TRUE(Dumps.PesProtocol(source));
    const Bytes file = testsupport::ReadFileBytes(Dir / "pes_pes_protocoll.txt");
    // A size is known only when the next PES begins: the first line therefore shows 0, and the PES
    // begun at packet 20 has no size in the file.
    EXPECT_EQ(std::string(file.begin(), file.end()), "00000000 0100 0\r\n0000000A 0100 1840\r\n00000014 0100 1840\r\n");
    EXPECT_TRUE(State.FoundPids.IsEmpty());
}

TEST_F(StreamDumpsTest, TheDuplicateFinderReportsEachCopyOnce)
{
    std::vector<Bytes> packets;
    for (int i = 0; i < 14; ++i)
        packets.push_back(MakePacket({.pid = 0x200, .cc = i & 15, .fill = static_cast<uint8_t>(i)}));
    // Packets 9 and 12 become copies of 5; the others keep their own fill byte and so stay
    // distinct.
    packets[9] = packets[12] = packets[5];
    // Another PID, which the search for 0x200 must pass over, though the packet still counts
    // towards the 14 in the heading.
    packets[3] = MakePacket({.pid = 0x300, .fill = 5});
    const QString source = WriteFile("dup.ts", Join(packets));
    ASSERT_TRUE(Dumps.DuplicateFinder(source, 0x200));
    EXPECT_EQ(Utf16File(Dir / "dup_duplicates.txt"),
              "Packets: 14\r\nPID: 0200\r\n \r\nDupplicate packet: 00000005 > $00000009, $0000000C, \r\n");
}

// Two packets that each carry a whole section with its own CRC-32, under one header, have one packet CRC
// whatever their sections hold: only a byte-for-byte copy is a duplicate. The same holds for the EIT of a
// real capture, where every pair reported is checked against the file's bytes.
TEST_F(StreamDumpsTest, TheDuplicateFinderComparesTheBytesOfPacketsWithOneCrc)
{
    const auto sectionPacket = [](uint8_t Event) {
        Bytes section = {0x00, 0x4E, 0xF0, 0x15, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x4E,
                         0x00, Event, 0xE6, 0x5C, 0x12, 0x00, 0x00};
        // The CRC skips the pointer field in byte 0 and is appended high byte first. Two such
        // sections then differ by a multiple of the CRC polynomial, so swapping one for the other
        // leaves the CRC of the whole packet unchanged.
        const uint32_t crc = DvbCrc32(section.data() + 1, 0xFFFFFFFFu, section.size() - 1);
        for (int shift = 24; shift >= 0; shift -= 8)
            section.push_back(static_cast<uint8_t>(crc >> shift));
        return MakePacket({.pid = 0x12, .payloadStart = true, .payload = section});
    };
    const Bytes first = sectionPacket(0x10), other = sectionPacket(0x20);
    // These two checks secure the premise: different bytes, same CRC. Without it the test would
    // pass without touching the byte comparison.
    ASSERT_NE(first, other);
    ASSERT_EQ(DvbCrc32(first.data(), 0xFFFFFFFFu, 188), DvbCrc32(other.data(), 0xFFFFFFFFu, 188));
    // Indexes 0 and 3 hold the first packet, 2, 4 and 5 the other. A finder that trusted the CRC
    // would merge them into one group headed by 0.
    const QString source = WriteFile("eit.ts", Join({first, MakePacket({.pid = 0x100}), other, first, other, other}));
    ASSERT_TRUE(Dumps.DuplicateFinder(source, 0x12));
    EXPECT_EQ(Utf16File(Dir / "eit_duplicates.txt"), "Packets: 6\r\nPID: 0012\r\n \r\n"
                                                     "Dupplicate packet: 00000000 > $00000003, \r\n"
                                                     "Dupplicate packet: 00000002 > $00000004, $00000005, \r\n");

    const QString capture = CopyCapture("dvbt-damaged-mp2-eit.ts", "dvbt.ts");
    ASSERT_TRUE(Dumps.DuplicateFinder(capture, 0x12));
    const Bytes bytes = testsupport::ReadFileBytes(Fs(capture));
    const auto packetAt = [&bytes](uint64_t Index) { return Bytes(bytes.begin() + Index * 188, bytes.begin() + Index * 188 + 188); };
    int pairs = 0;
    for (const std::string& line : Lines(Utf16File(Dir / "dvbt_duplicates.txt"))) {
        if (line.rfind("Dupplicate packet: ", 0) != 0)
            continue;
        // The label takes 19 characters, followed by the 8 hex digits of the first packet; each
        // copy follows as a $ and 8 digits.
        const uint64_t head = std::stoull(line.substr(19, 8), nullptr, 16);
        EXPECT_NE(head, 0xC0u) << "0xC0 and 0x1437 only share their CRC";
        for (size_t at = line.find('$'); at != std::string::npos; at = line.find('$', at + 1)) {
            EXPECT_EQ(packetAt(std::stoull(line.substr(at + 1, 8), nullptr, 16)), packetAt(head)) << line;
            ++pairs;
        }
    }
    // Without a reported pair the loop would have compared nothing and still passed.
    EXPECT_GT(pairs, 0);
}

TEST_F(StreamDumpsTest, TheDuplicateFinderTakesAPidAndNothingElse)
{
    // Decimal, or hexadecimal after a $. A PID has 13 bits, so 8192 is one too many, and 0 is
    // refused as well; -1 marks a text that must be rejected.
    const std::pair<const char*, int> cases[] = {{"256", 256}, {"$1FFF", 0x1FFF}, {"$100", 256}, {"0", -1},
                                                 {"", -1},     {"PID", -1},       {"8192", -1},  {"-5", -1}};
    for (const auto& [text, pid] : cases) {
        int value = -1;
        EXPECT_EQ(TStreamDumps::ParsePid(QString::fromLatin1(text), value), pid >= 0) << text;
        if (pid >= 0) {
            EXPECT_EQ(value, pid) << text;
        }
    }
}

TEST_F(StreamDumpsTest, ThePacketSizeDetectorFindsTheDistanceOfTheSyncBytes)
{
    const Bytes capture = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-mp2-1080p.ts"));
    Bytes units;
    for (size_t i = 0; i + 188 <= capture.size(); i += 188) {
        // Four bytes before each packet put the sync bytes 192 apart. None of them is 0x47, so
        // they add no false sync byte.
        units.insert(units.end(), {0x00, 0x01, 0x02, 0x03});
        units.insert(units.end(), capture.begin() + static_cast<long>(i), capture.begin() + static_cast<long>(i) + 188);
    }
    EXPECT_EQ(Dumps.PacketSizeDetector(WriteFile("m2ts.ts", units)), 192);
    EXPECT_EQ(Dumps.PacketSizeDetector(CopyCapture("h264-mp2-1080p.ts", "rec.ts")), 188);
    const std::vector<QString> lines = LogLines();
    // Two heading lines, one line for each distance from 0 to 511, a blank line and the result.
    // The log must hold just the second run, as its first line names rec.ts.
    ASSERT_EQ(lines.size(), 2u + 512u + 2u);
    EXPECT_EQ(lines[0], Path("rec.ts"));
    EXPECT_EQ(lines[1], QStringLiteral("Start byte ($47) detection"));
    EXPECT_TRUE(lines[2 + 188].startsWith(QStringLiteral("188 : ")));
    EXPECT_EQ(lines[514], QString());
    EXPECT_EQ(lines[515], QStringLiteral("Packet size: 188"));
}

TEST_F(StreamDumpsTest, TheSyncByteDetectorNamesTheRecurringByte)
{
    Bytes minerva = testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts"));
    // Overwrites the first byte of each packet, so that 0x74 recurs every 188 bytes in place of
    // 0x47.
    for (size_t i = 0; i < minerva.size(); i += 188)
        minerva[i] = 0x74;
    EXPECT_EQ(Dumps.SyncByteDetector(WriteFile("minerva.ts", minerva)), 0x74);
    EXPECT_EQ(LogLines().back(), QStringLiteral("Max count for 74"));
    EXPECT_EQ(Dumps.SyncByteDetector(CopyCapture("mpeg2-mp2-576i.ts", "rec.ts")), 0x47);
    const std::vector<QString> lines = LogLines();
    // One table is 256 counts and a closing line. Both closing lines below name 47, so both tables
    // belong to the second run and nothing of the 74 result remains.
    ASSERT_EQ(lines.size(), 2u * 257u);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Packet count for 00 = ")));
    EXPECT_TRUE(lines[0x47].startsWith(QStringLiteral("Packet count for 47 = ")));
    EXPECT_EQ(lines[256], QStringLiteral("Max count for 47"));
    EXPECT_EQ(lines.back(), QStringLiteral("Max count for 47"));
}

TEST_F(StreamDumpsTest, AFileThatCannotBeReadGivesAMessageAndNoDump)
{
    EXPECT_FALSE(Dumps.PacketProtocol(Path("missing.ts")));
    EXPECT_EQ(Dumps.PacketSizeDetector(Path("missing.ts")), -1);
    // One message from each of the two calls above.
    EXPECT_EQ(Host.Errors.size(), 2u);
    EXPECT_TRUE(FolderNames().empty());
    EXPECT_EQ(TStreamDumps::DumpName(QStringLiteral("/r/rec.m2ts"), QStringLiteral("_timing.txt")), QStringLiteral("/r/rec_timing.txt"));
}

TEST_F(StreamDumpsTest, ACancelledDumpLeavesNothing)
{
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    // Cancel is requested at the first ProcessMessages call with a progress display open. The
    // queued Yes answers the first question asked; with an empty list the host would say No.
    Host.CancelAfter = 0;
    Host.Answers = {TModalResult::mrYes};
    EXPECT_FALSE(Dumps.PacketTiming(source));
    // The source alone may remain: a partial dump or temporary file would appear in this list.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"rec.ts"});
    EXPECT_TRUE(Sounds.empty());
}

} // namespace
