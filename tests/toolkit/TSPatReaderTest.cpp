/*
 * Feeds hand-built PAT sections and captured streams to TTSPatReader and checks the table it
 * parses, the events it fires and the PAT packets it builds. PatSection makes a section,
 * sections::SectionToPackets cuts it into packets, and FeedPat hands these to ProcessPacket while
 * a PatRecorder, attached beforehand, counts the events. The building tests go the other way and
 * compare the built packet with known bytes or parse it back with a second reader. The last tests
 * connect the reader to a TTSPacketReader, which then supplies the packets, and check that either
 * object may be destroyed first.
 */
#include "toolkit/TSPatReader.h"

#include "toolkit/TSPacketReader.h"

#include <gtest/gtest.h>

#include "SectionPackets.h"

using sections::Bytes;

namespace {

// A PAT section (CRC appended) of transport stream 1 with the given (program, PMT PID) pairs.
Bytes PatSection(const std::vector<std::pair<int, int>>& programs, int version = 0)
{
    // Bytes 1 and 2 carry section_length, left at zero here because it depends on the number of
    // programs; FinishSection completes the section. The version sits in bits 1 to 5 between two
    // reserved bits and current_next_indicator, so version 5 gives 0xC1 | 0x0A = 0xCB. It must
    // stay within 0 to 31.
    Bytes s = {0x00, 0xB0, 0x00, 0x00, 0x01, static_cast<uint8_t>(0xC1 | (version << 1)), 0x00, 0x00};
    for (auto [number, pid] : programs) {
        s.push_back(static_cast<uint8_t>(number >> 8));
        s.push_back(static_cast<uint8_t>(number));
        // The upper three bits are reserved and set, the lower five are the top of the 13-bit PID:
        // 0x100 becomes 0xE1 0x00. A PID above 0x1FFF would spill into the reserved bits.
        s.push_back(static_cast<uint8_t>(0xE0 | (pid >> 8)));
        s.push_back(static_cast<uint8_t>(pid));
    }
    return sections::FinishSection(s);
}

// The handlers keep a pointer to the recorder, so it must neither move nor go away while the
// reader is still being fed.
struct PatRecorder {
    int received = 0;
    int changes = 0;
    std::vector<std::string> errors;

    void Attach(TTSPatReader& r)
    {
        r.OnPatReceived = [this](TTSPatReader&) { ++received; };
        r.OnPatChange = [this](TTSPatReader&) { ++changes; };
        r.OnInvalidPat = [this](TTSPatReader&, const std::string& text, int, int64_t) { errors.push_back(text); };
    }
};

// Each packet is handed over as a copy, so a test can feed the same vector again. Packet indices
// count up from firstIndex.
void FeedPat(TTSPatReader& r, const std::vector<TRawPacketBuffer>& packets, int64_t firstIndex = 0)
{
    for (size_t i = 0; i < packets.size(); ++i) {
        TRawPacketBuffer p = packets[i];
        r.ProcessPacket(p, firstIndex + static_cast<int64_t>(i));
    }
}

} // namespace

TEST(TSPatReader, ParsesOneProgramAndReportsChangeOnlyOnce)
{
    TTSPatReader r;
    PatRecorder rec;
    rec.Attach(r);
    const auto packets = sections::SectionToPackets(0, PatSection({{1, 0x100}}));
    // Four header bytes and a pointer_field of one byte put table_id at byte 5, so byte 6 is the
    // first byte after it, with the syntax indicator.
    ASSERT_EQ(sections::ToBytes(packets[0])[6], 0xB0);
    FeedPat(r, packets, 7);
    EXPECT_EQ(r.TransportStreamID(), 1);
    EXPECT_EQ(r.VersionNumber(), 0);
    EXPECT_EQ(r.PacketIndex(), 7);
    ASSERT_EQ(r.PATEntryCount(), 1);
    EXPECT_EQ(r.Programs[0].ProgramNumber, 1);
    EXPECT_EQ(r.Programs[0].MapPID, 0x100);
    EXPECT_EQ(rec.received, 1);
    EXPECT_EQ(rec.changes, 1);
    // The same table again counts as received but not as a change.
    FeedPat(r, packets);
    EXPECT_EQ(rec.received, 2);
    EXPECT_EQ(rec.changes, 1);
    // A new version is a change.
    FeedPat(r, sections::SectionToPackets(0, PatSection({{1, 0x100}}, 5)));
    EXPECT_EQ(r.VersionNumber(), 5);
    EXPECT_EQ(rec.changes, 2);
    EXPECT_TRUE(rec.errors.empty());
}

TEST(TSPatReader, WrongCrcIsReportedWithBothValues)
{
    TTSPatReader r;
    PatRecorder rec;
    rec.Attach(r);
    Bytes s = PatSection({{1, 0x100}});
    // Only the stored CRC is damaged; the header and the program stay valid, so no other check can
    // be the one that fails.
    s.back() ^= 0x01;
    FeedPat(r, sections::SectionToPackets(0, s));
    ASSERT_EQ(rec.errors.size(), 1u);
    // rfind with position 0 can only match at the start, so this tests for a prefix without fixing
    // the CRC values.
    EXPECT_EQ(rec.errors[0].rfind("PAT CRC error ($", 0), 0u) << rec.errors[0];
    EXPECT_NE(rec.errors[0].find(" <> $"), std::string::npos);
    EXPECT_EQ(rec.errors[0].back(), ')');
    EXPECT_EQ(r.PATEntryCount(), 0);
    EXPECT_EQ(rec.received, 0);
}

// The same PAT in different packet layouts parses the same way.
TEST(TSPatReader, LayoutsOfTheSameSection)
{
    // The layout gives the pointer_field, the adaptation field (-1 for none) and the continuity
    // counter.
    struct Case {
        const char* name;
        int programs;
        sections::Layout layout;
        int packets;
    };
    // After the header and pointer_field a packet has 183 bytes for the section. With 43 programs
    // section_length is 9 + 4 * 43 = 181 and the section 184 bytes long, so its last CRC byte
    // falls into the second packet. With 60 programs it is 252 bytes, split 183 and 69.
    const Case cases[] = {
        {"pointer 0", 1, {0, -1, 0}, 1},
        {"pointer 3 with stuffing", 1, {3, -1, 0}, 1},
        // The pointer_field follows the adaptation field, not byte 4.
        {"adaptation field in front", 1, {0, 20, 0}, 1},
        {"adaptation field and pointer", 3, {5, 100, 0}, 1},
        {"two packets", 60, {0, -1, 0}, 2},
        // section_length 181 cannot end in its first packet: it waits for the next.
        {"section_length 181 waits", 43, {0, -1, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, int>> programs;
        for (int i = 0; i < c.programs; ++i)
            programs.push_back({i + 1, 0x100 + i});
        const auto packets = sections::SectionToPackets(0, PatSection(programs), c.layout);
        ASSERT_EQ(static_cast<int>(packets.size()), c.packets);
        TTSPatReader r;
        PatRecorder rec;
        rec.Attach(r);
        for (size_t i = 0; i < packets.size(); ++i) {
            // Checked ahead of every packet, so a section spread over two packets must not be
            // reported after the first.
            EXPECT_EQ(rec.received, 0) << "parsed before its last packet";
            TRawPacketBuffer p = packets[i];
            r.ProcessPacket(p, static_cast<int64_t>(i));
        }
        EXPECT_EQ(rec.received, 1);
        EXPECT_TRUE(rec.errors.empty()) << (rec.errors.empty() ? "" : rec.errors[0]);
        EXPECT_EQ(r.PATPacketCount(), c.packets);
        EXPECT_EQ(r.PointerField(), c.layout.pointer);
        ASSERT_EQ(r.PATEntryCount(), c.programs);
        EXPECT_EQ(r.Programs[c.programs - 1].MapPID, 0x100 + c.programs - 1);
    }
}

TEST(TSPatReader, AdaptationFieldOnlyPacketInsideASectionIsSkipped)
{
    std::vector<std::pair<int, int>> programs;
    for (int i = 0; i < 60; ++i)
        programs.push_back({i + 1, 0x100 + i});
    auto packets = sections::SectionToPackets(0, PatSection(programs));
    testsupport::PacketSpec af;
    af.pid = 0;
    af.afc = 2;
    af.afLength = 183;
    // The packet goes between the two halves of the section. Its adaptation field fills it (4 + 1
    // + 183 = 188), so it has no section bytes to add, and gathering must carry on behind it.
    packets.insert(packets.begin() + 1, sections::ToRaw(testsupport::MakePacket(af)));
    TTSPatReader r;
    PatRecorder rec;
    rec.Attach(r);
    FeedPat(r, packets);
    EXPECT_EQ(rec.received, 1);
    EXPECT_EQ(r.PATEntryCount(), 60);
}

// Lengths that break what encloses them are reported, never read past.
TEST(TSPatReader, BrokenHeadersAreReportedAsInvalid)
{
    struct Case {
        const char* name;
        Bytes section;
        const char* error;
    };
    // section_length 5 is less than the 9 bytes that even an empty table needs: five header bytes
    // behind the length field and four of CRC.
    Bytes tooShort = {0x00, 0xB0, 0x05, 0x00, 0x01, 0xC1, 0x00, 0x00};
    // The length bits give 0x3FF = 1023, above the limit of 1021.
    Bytes tooLong = {0x00, 0xB3, 0xFF, 0x00, 0x01, 0xC1, 0x00, 0x00};
    // section_length 11: half a program.
    Bytes misaligned = sections::WithCrc({0x00, 0xB0, 0x0B, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01});
    // This table and the next are altered after their CRC was made, so the CRC no longer fits
    // either. Expecting just the header error pins that the header is checked first and that a
    // section is reported once.
    Bytes table = PatSection({{1, 0x100}});
    table[0] = 0x02;
    Bytes syntax = PatSection({{1, 0x100}});
    syntax[1] &= 0x7F;
    const Case cases[] = {
        {"section_length below the header", tooShort, "Section length error"},
        {"section_length beyond 1021", tooLong, "Section length error"},
        {"programs not in steps of 4", misaligned, "Section length error"},
        {"table_id", table, "TableID <> 0"},
        {"syntax indicator", syntax, "Section Sync Indicator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTSPatReader r;
        PatRecorder rec;
        rec.Attach(r);
        FeedPat(r, sections::SectionToPackets(0, c.section));
        ASSERT_EQ(rec.errors.size(), 1u);
        EXPECT_EQ(rec.errors[0], c.error);
        EXPECT_EQ(rec.received, 0);
        EXPECT_EQ(r.PATEntryCount(), 0);
    }
}

TEST(TSPatReader, BuildSingleProgramPatGivesTheKnownBytes)
{
    TTSPatReader r;
    PatRecorder rec;
    rec.Attach(r);
    // The arguments are program number, map PID and transport stream ID, in that order.
    r.BuildSingleProgramPAT(1, 0x100, 1);
    const Bytes head = {0x47, 0x40, 0x00, 0x10, 0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01,
                        0xC7, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00};
    // These 17 bytes are all that precedes the CRC: packet header 4, pointer_field 1, section
    // header 8 and one program 4.
    const Bytes got(r.Gather.Buffer.begin(), r.Gather.Buffer.begin() + 17);
    EXPECT_EQ(got, head);
    const Bytes section(r.Gather.Buffer.begin() + 5, r.Gather.Buffer.begin() + 21);
    // A CRC run over a section including its own stored CRC ends at zero. The section is 3 + 0x0D
    // = 16 bytes, at offsets 5 to 20; stuffing follows.
    EXPECT_EQ(DvbCrc32(section.data(), 0xFFFFFFFF, section.size()), 0u) << "CRC of the section";
    EXPECT_TRUE(std::all_of(r.Gather.Buffer.begin() + 21, r.Gather.Buffer.begin() + 188, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(rec.received, 1);
    EXPECT_EQ(r.VersionNumber(), 3);
    ASSERT_EQ(r.PATEntryCount(), 1);
    EXPECT_EQ(r.Programs[0].MapPID, 0x100);
}

TEST(TSPatReader, BuiltPatParsesBackToTheSameTable)
{
    for (int count : {1, 17, PatMaxProgramsPerPacket}) {
        SCOPED_TRACE(count);
        TTSPatReader source;
        // The received first packet had an adaptation field: the built one is payload only.
        std::vector<std::pair<int, int>> none = {{9, 0x1FFF}};
        FeedPat(source, sections::SectionToPackets(0, PatSection(none), {0, 30, 9}));
        ASSERT_EQ(source.PATEntryCount(), 1);
        // Drops the received program, so that the table holds just those added below, while the
        // received packet remains the base of the new one.
        source.SetPATEntryCount(0);
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(source.AddProgram(1000 + i, 0x20 + 3 * i));
        source.SetTransportStreamID(0x1234);
        source.SetVersionNumber(7);
        ASSERT_TRUE(source.BuildPATPacket());
        const Bytes built = sections::ToBytes(source.PatPacket);
        ASSERT_EQ(built.size(), 188u);
        EXPECT_EQ(built[1] & 0x40, 0x40);
        // 0x1 in the upper half means payload without adaptation field; the 9 is the counter given
        // in the layout above.
        EXPECT_EQ(built[3], 0x19) << "payload only, continuity counter kept";

        TTSPatReader back;
        PatRecorder rec;
        rec.Attach(back);
        TRawPacketBuffer p = source.PatPacket;
        back.ProcessPacket(p, 0);
        ASSERT_EQ(rec.received, 1);
        EXPECT_EQ(back.TransportStreamID(), 0x1234);
        EXPECT_EQ(back.VersionNumber(), 7);
        // Five header bytes behind the length field, four of CRC and four per program: 17 programs
        // give 77.
        EXPECT_EQ(back.SectionLength(), 9 + 4 * count);
        ASSERT_EQ(back.PATEntryCount(), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(back.Programs[i].ProgramNumber, 1000 + i);
            EXPECT_EQ(back.Programs[i].MapPID, 0x20 + 3 * i);
        }
    }
}

TEST(TSPatReader, BuildRefusesMoreProgramsThanOnePacketHolds)
{
    TTSPatReader r;
    // The bound is inclusive, which adds one program more than fits.
    for (int i = 0; i <= PatMaxProgramsPerPacket; ++i)
        r.AddProgram(i + 1, 0x100 + i);
    // Zero serves as a marker: a build that touched the packet would give it a length again.
    r.PatPacket.Length = 0;
    EXPECT_FALSE(r.BuildPATPacket());
    EXPECT_EQ(r.PatPacket.Length, 0) << "nothing built";
}

TEST(TSPatReader, ReportLists)
{
    TTSPatReader r;
    r.BuildSingleProgramPAT(0x1A, 0x1F0, 1);
    const std::string t = r.GetReportText();
    EXPECT_NE(t.find("Transport Stream ID      : 1\r\n"), std::string::npos);
    EXPECT_NE(t.find("Version Number           : 3\r\n"), std::string::npos);
    // Program number and PID are printed as four hexadecimal digits, so 0x1A reads $001A, whereas
    // the stream ID and version above are decimal.
    EXPECT_NE(t.find("\r\n  Program Number : $001A\r\n  Map PID        : $01F0\r\n"), std::string::npos);
    EXPECT_NE(t.find("\r\n\r\nCRC32                    : $"), std::string::npos);
    EXPECT_NE(t.find(" = $"), std::string::npos);
}

TEST(TSPatReader, ListsTheProgrammesOfARealCapture)
{
    TTSPacketReader packets;
    TTSPatReader r;
    r.SetTSPacketReader(&packets);
    r.SetActive(true);
    std::vector<std::pair<int, int>> seen;
    r.OnPatChange = [&](TTSPatReader& s) {
        // Cleared on every change, so that after the file is read the list holds the last table
        // only.
        seen.clear();
        for (int i = 0; i < s.PATEntryCount(); ++i)
            seen.push_back({s.Programs[i].ProgramNumber, s.Programs[i].MapPID});
    };
    ASSERT_TRUE(sections::ReadWholeFile(packets, testsupport::CorpusFile("dvbt-damaged-mp2-eit.ts").string()));
    // The 17 services ffprobe lists, and the network PID as program 0.
    ASSERT_EQ(seen.size(), 18u);
    EXPECT_EQ(seen[0], std::make_pair(0, 0x10));
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(11, 259)), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(41, 270)), seen.end());
}

TEST(TSPatReader, EitherSideOfARegistrationMayGoFirst)
{
    TTSPacketReader packets;
    {
        // This reader is destroyed while still registered; the later read through the same packet
        // reader must not reach it.
        TTSPatReader r;
        r.SetTSPacketReader(&packets);
        r.SetActive(true);
    }
    TTSPatReader other;
    other.SetTSPacketReader(&packets);
    int received = 0;
    other.OnPatReceived = [&](TTSPatReader&) { ++received; };
    other.SetActive(true);
    {
        TTSPacketReader second;
        other.SetTSPacketReader(&second); // moves: the first packet reader forgets it
        // Reading through the old packet reader first proves that the move ended that
        // registration; the same file through the new one then shows that events do arrive.
        ASSERT_TRUE(sections::ReadWholeFile(packets, testsupport::CorpusFile("teletext-fr.ts").string()));
        EXPECT_EQ(received, 0);
        ASSERT_TRUE(sections::ReadWholeFile(second, testsupport::CorpusFile("teletext-fr.ts").string()));
        EXPECT_GT(received, 0);
    }
    // The second packet reader left scope while connected, so it must have cleared the pointer
    // held here; otherwise it would dangle when this reader is destroyed.
    EXPECT_EQ(other.TSPacketReader(), nullptr) << "the packet reader went first";
}
