/*
 * Checks TTSPmtReader in both directions, from packets to a table and from a table back to
 * packets. PmtSection writes a section byte by byte, sections::SectionToPackets cuts it up, and
 * FeedPmt or ParsedPmt passes the packets to a reader that has its PID and is active. The entries
 * can then be compared, edited and turned into packets again with BuildPMTPackets, whose output is
 * parsed once more to prove it. Two real captures and ffprobe serve as a second opinion, so that
 * an error shared by parser and builder does not go unseen.
 */
#include "toolkit/TSPmtReader.h"

#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPatReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "SectionPackets.h"

using sections::Bytes;

namespace {

// One entry of the stream loop as it will be written; esInfo holds complete descriptors, each with
// its tag and length bytes.
struct Stream {
    int type;
    int pid;
    Bytes esInfo;
};

// A PMT section (CRC appended) of program 1.
Bytes PmtSection(const std::vector<Stream>& streams, int version = 0, const Bytes& programInfo = {}, int pcrPid = 0x100)
{
    // Twelve bytes come before the first descriptor. section_length is left at 0 for FinishSection
    // to settle with the CRC. The version sits above the current/next bit, so version 4 turns 0xC1
    // into 0xC9. The PCR PID and the program info length are split into high bits, with the
    // reserved bits set, and a low byte: 0x100 becomes 0xE1 0x00.
    Bytes s = {0x02, 0xB0, 0x00, 0x00, 0x01, static_cast<uint8_t>(0xC1 | (version << 1)), 0x00, 0x00,
               static_cast<uint8_t>(0xE0 | (pcrPid >> 8)), static_cast<uint8_t>(pcrPid),
               static_cast<uint8_t>(0xF0 | (programInfo.size() >> 8)), static_cast<uint8_t>(programInfo.size())};
    s.insert(s.end(), programInfo.begin(), programInfo.end());
    // Each stream takes 5 bytes plus its ES info. Tests that patch or corrupt single bytes count
    // on this layout: without program info the first entry's type is byte 12 and its PID bytes 13
    // and 14.
    for (const Stream& st : streams) {
        s.push_back(static_cast<uint8_t>(st.type));
        s.push_back(static_cast<uint8_t>(0xE0 | (st.pid >> 8)));
        s.push_back(static_cast<uint8_t>(st.pid));
        s.push_back(static_cast<uint8_t>(0xF0 | (st.esInfo.size() >> 8)));
        s.push_back(static_cast<uint8_t>(st.esInfo.size()));
        s.insert(s.end(), st.esInfo.begin(), st.esInfo.end());
    }
    return sections::FinishSection(s);
}

// Counts the three outcomes of a received section. The callbacks hold this pointer, so the
// recorder must stay at its place while the reader is being fed.
struct PmtRecorder {
    int received = 0;
    int changes = 0;
    int errors = 0;

    void Attach(TTSPmtReader& r)
    {
        r.OnPmtReceived = [this](TTSPmtReader&) { ++received; };
        r.OnPmtChange = [this](TTSPmtReader&) { ++changes; };
        r.OnPmtErrorReceived = [this](TTSPmtReader&) { ++errors; };
    }
};

void FeedPmt(TTSPmtReader& r, const std::vector<TRawPacketBuffer>& packets, int64_t firstIndex = 0)
{
    for (size_t i = 0; i < packets.size(); ++i) {
        // The reader gets a copy, so the caller's packets stay as they were and can be fed a
        // second time.
        TRawPacketBuffer p = packets[i];
        r.ProcessPacket(p, firstIndex + static_cast<int64_t>(i));
    }
}

// The pid goes into both the packets and the reader, which have to agree. Nothing is checked here;
// a section that was refused shows as an entry count of 0 at the caller.
std::unique_ptr<TTSPmtReader> ParsedPmt(const Bytes& section, sections::Layout layout = {}, int pid = 0x20)
{
    auto r = std::make_unique<TTSPmtReader>();
    r->SetPID(pid);
    r->SetActive(true);
    FeedPmt(*r, sections::SectionToPackets(pid, section, layout));
    return r;
}

// The PMT of PID Pid in a real capture, as the last valid one found.
std::unique_ptr<TTSPmtReader> CorpusPmt(const std::string& file, int pid)
{
    TTSPacketReader packets;
    auto r = std::make_unique<TTSPmtReader>();
    r->SetPID(pid);
    r->SetTSPacketReader(&packets);
    r->SetActive(true);
    bool got = false;
    // Switching the reader off inside its own callback ends the reading at the first valid table.
    // The table itself outlives this, as the tests go on to read and rebuild it.
    r->OnPmtReceived = [&](TTSPmtReader& s) {
        got = true;
        s.SetActive(false); // keep the first valid table
    };
    EXPECT_TRUE(sections::ReadWholeFile(packets, testsupport::CorpusFile(file).string()));
    // packets ends with this function while r is returned, so the link between them is cut first.
    r->SetTSPacketReader(nullptr);
    EXPECT_TRUE(got);
    return r;
}

// Returns a pointer into the reader's own list, or nullptr if the PID is not there, so a test can
// assert on it before it reads fields.
const TTSPmtEntry* EntryOf(const TTSPmtReader& r, int pid)
{
    const int i = r.IndexOfPID(pid);
    return i < 0 ? nullptr : &r.PMTEntries(i);
}

} // namespace

TEST(TSPmtReader, DecodesAnAc3EntryWithItsLanguage)
{
    // The ES info holds two descriptors: 6A 01 00 marks the stream as AC-3, and 0A 04 carries 64
    // 65 75, which is "deu", with an audio type of 0. Type 6 alone says just private data, so
    // audio and AC-3 must come from the first.
    auto r = ParsedPmt(PmtSection({{6, 0x101, {0x6A, 0x01, 0x00, 0x0A, 0x04, 0x64, 0x65, 0x75, 0x00}}}));
    ASSERT_EQ(r->PMTEntryCount(), 1);
    const TTSPmtEntry& e = r->PMTEntries(0);
    EXPECT_EQ(e.Description, TTSPmtReader::StreamTypeText(6) + " (AC3)");
    EXPECT_TRUE(e.IsAudio);
    EXPECT_FALSE(e.IsText);
    EXPECT_TRUE(e.IsAC3);
    EXPECT_EQ(e.Language, "deu");
    EXPECT_EQ(e.DescriptorCount, 2u);
    EXPECT_EQ(r->PcrPid(), 0x100);
}

TEST(TSPmtReader, StreamKindsFromTypesAndDescriptors)
{
    struct Case {
        Stream stream;
        const char* suffix;
        bool audio, video, text;
    };
    // Type 6 needs a descriptor to become audio or text, while types such as 15, 129 or 131 are
    // known without one. The suffix is what the reader adds to the plain name of the stream type.
    const Case cases[] = {
        {{2, 0x100, {0x02, 0x01, 0x48}}, "", false, true, false},
        {{27, 0x101, {}}, "", false, true, false},
        {{3, 0x102, {0x03, 0x01, 0x40}}, "", true, false, false},
        {{6, 0x103, {0x7A, 0x01, 0x00}}, " (E-AC3)", true, false, false},
        {{6, 0x104, {0x05, 0x04, 'D', 'T', 'S', '1'}}, " (DTS)", true, false, false},
        {{6, 0x105, {0x7C, 0x02, 0x58, 0x00}}, " (AAC)", true, false, false},
        {{15, 0x106, {}}, " (AAC ADTS)", true, false, false},
        {{129, 0x107, {}}, " (AC3)", true, false, false},
        {{131, 0x108, {}}, " (LPCM)", true, false, false},
        {{132, 0x109, {}}, " (EAC3)", true, false, false},
        {{6, 0x10A, {0x56, 0x05, 'f', 'r', 'a', 0x09, 0x00}}, " (Teletext)", false, false, true},
        {{6, 0x10B, {0x59, 0x08, 'f', 'r', 'a', 0x10, 0x00, 0x41, 0x00, 0x42}}, " (Subtitle)", false, false, true},
    };
    // The cases go into one table and not one each, so a flag carried over from one entry to the
    // next would show up as well.
    std::vector<Stream> streams;
    for (const Case& c : cases)
        streams.push_back(c.stream);
    auto r = ParsedPmt(PmtSection(streams));
    ASSERT_EQ(r->PMTEntryCount(), static_cast<int>(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream.pid);
        const TTSPmtEntry* e = EntryOf(*r, c.stream.pid);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Description, TTSPmtReader::StreamTypeText(c.stream.type) + c.suffix);
        EXPECT_EQ(e->IsAudio, c.audio);
        EXPECT_EQ(e->IsVideo, c.video);
        EXPECT_EQ(e->IsText, c.text);
    }
    EXPECT_TRUE(EntryOf(*r, 0x100)->HasVideoStreamDescriptor);
    // The frame rate code is in bits 3 to 6 of the descriptor byte: 0x48 >> 3 = 9.
    EXPECT_EQ(EntryOf(*r, 0x100)->FrameRateCode, 9u);
    // In 0x40 the bit below the top one is set, and that is the ID bit of the audio descriptor.
    EXPECT_EQ(EntryOf(*r, 0x102)->AudioID, 1u);
    // The language of a subtitling descriptor is its code, not its page ids shown as letters.
    EXPECT_EQ(EntryOf(*r, 0x10B)->Language, "fra");
    EXPECT_EQ(r->VideoEntryCount(), 2);
}

TEST(TSPmtReader, TeletextItemsPagesAndLanguages)
{
    // Each item takes 5 bytes: a language, a byte with the type in the upper five bits and the
    // magazine in the lower three, and the page as two decimal digits. 0x09 is type 1 in magazine
    // 1 and 0x50 is page 50, together 150. 0x10 is type 2 in magazine 0.
    auto r = ParsedPmt(PmtSection({{6, 0x200, {0x56, 0x0A, 'd', 'e', 'u', 0x09, 0x50, 'e', 'n', 'g', 0x10, 0x88}}}));
    ASSERT_EQ(r->PMTEntryCount(), 1);
    TTeletextDescriptorItem item;
    // The last argument picks the item inside the descriptor, counted from 0. Success is told by
    // item.Valid, so that has to be looked at before the other fields.
    r->GetTeletextDescriptorItem(0, 0, item, 0);
    ASSERT_TRUE(item.Valid);
    EXPECT_EQ(item.Language, "deu");
    EXPECT_EQ(item.TeletextType, 1);
    EXPECT_EQ(item.Magazine, 1);
    EXPECT_EQ(item.Page, 50);
    EXPECT_EQ(item.PageNumber, 150);
    r->GetTeletextDescriptorItem(0, 0, item, 1);
    ASSERT_TRUE(item.Valid);
    EXPECT_EQ(item.PageNumber, 888) << "magazine 0 counts as 8";
    r->GetTeletextDescriptorItem(0, 0, item, 2);
    EXPECT_FALSE(item.Valid) << "no third item inside the descriptor";
    EXPECT_EQ(r->TeletextPageLanguage(150), "deu");
    EXPECT_EQ(r->TeletextPageLanguage(888), "eng");
    // A page that no item names gives "und" instead of an empty text.
    EXPECT_EQ(r->TeletextPageLanguage(777), "und");

    ASSERT_TRUE(r->SetTeletextDescriptorPage(0, 0, 888, 0));
    // Byte 5 follows the tag, the length and three letters. Type 1 shifted up by three is 0x08,
    // and the magazine bits below it are 0.
    EXPECT_EQ(r->PMTEntries(0).ESInfo[5], 0x08) << "type kept, magazine 8 stored as 0";
    EXPECT_EQ(r->PMTEntries(0).ESInfo[6], 0x88);
    // Page 900 would need a magazine 9, and the second refusal asks for a third item where there
    // are two. Neither may alter the descriptor, as the report below still shows page 888.
    EXPECT_FALSE(r->SetTeletextDescriptorPage(0, 0, 900, 0));
    EXPECT_FALSE(r->SetTeletextDescriptorPage(0, 0, 150, 2));
    const std::string report = r->GetReportText();
    EXPECT_NE(report.find("  ES Info (teletext description) : 1. initial teletext page (deu) page 888\r\n"),
              std::string::npos)
        << report;
}

TEST(TSPmtReader, SameTableAgainIsNoChangeNewVersionIs)
{
    TTSPmtReader r;
    r.SetPID(0x20);
    r.SetActive(true);
    PmtRecorder rec;
    rec.Attach(r);
    const auto v0 = sections::SectionToPackets(0x20, PmtSection({{2, 0x100, {}}}));
    FeedPmt(r, v0);
    FeedPmt(r, v0);
    EXPECT_EQ(rec.received, 2);
    // The first table counts as a change, since there was none before it. The second feeding is
    // received but changes nothing.
    EXPECT_EQ(rec.changes, 1);
    FeedPmt(r, sections::SectionToPackets(0x20, PmtSection({{2, 0x100, {}}}, 1)));
    EXPECT_EQ(rec.received, 3);
    EXPECT_EQ(rec.changes, 2);
    EXPECT_EQ(r.VersionNumber(), 1);
    // A wrong CRC is an error and no table.
    Bytes bad = PmtSection({{2, 0x100, {}}});
    // Byte 14 is the low byte of the entry's PID. The CRC was computed before, so it no longer
    // fits.
    bad[14] ^= 0x01;
    FeedPmt(r, sections::SectionToPackets(0x20, bad));
    EXPECT_EQ(rec.errors, 1);
    EXPECT_EQ(rec.received, 3);
    // The error also clears the table read before, so no entries of the old version stay behind as
    // if they were current.
    EXPECT_EQ(r.PMTEntryCount(), 0);
}

TEST(TSPmtReader, SectionAcrossPacketsAndBehindAnAdaptationField)
{
    std::vector<Stream> streams;
    // Each entry takes 5 + 9 bytes, so the section is 12 + 20 * 14 + 4 = 296 bytes long and can't
    // fit one packet. The last byte numbers the component tags and shows whether the entries kept
    // their order.
    for (int i = 0; i < 20; ++i)
        streams.push_back({6, 0x300 + i, {0x0A, 0x04, 'f', 'r', 'a', 0x00, 0x52, 0x01, static_cast<uint8_t>(i)}});
    const Bytes section = PmtSection(streams);
    ASSERT_GT(section.size(), 184u);
    for (sections::Layout layout : {sections::Layout{0, -1, 0}, sections::Layout{4, 50, 3}}) {
        SCOPED_TRACE(layout.firstAfLength);
        TTSPmtReader r;
        r.SetPID(0x20);
        r.SetActive(true);
        PmtRecorder rec;
        rec.Attach(r);
        const auto packets = sections::SectionToPackets(0x20, section, layout);
        ASSERT_EQ(packets.size(), 2u);
        // Starting at index 40 shows that the stored indexes are those of the packets and not
        // positions inside the section.
        FeedPmt(r, packets, 40);
        EXPECT_EQ(rec.received, 1);
        EXPECT_EQ(rec.errors, 0);
        EXPECT_EQ(r.PMTPacketCount(), 2);
        ASSERT_EQ(r.PacketIndexCount(), 2);
        EXPECT_EQ(r.PacketIndexes(0), 40);
        EXPECT_EQ(r.PacketIndexes(1), 41);
        ASSERT_EQ(r.PMTEntryCount(), 20);
        // The last entry lies in the second packet, so its tag is right only if the two parts were
        // joined without a gap.
        EXPECT_EQ(r.PMTEntries(19).ComponentTag, 19u);
    }
}

// Every length inside a section is bounded by what encloses it. A section whose tables do not fit it is an
// error; inside a CRC-correct section a descriptor or ES info that claims more than its loop holds is read
// up to the loop's end and its entry kept, as receivers take such sloppy PMTs.
TEST(TSPmtReader, LengthsBeyondTheirEnclosure)
{
    // One byte changed, the CRC made right again.
    auto patch = [](const Bytes& s, size_t at, uint8_t value) {
        // The old CRC is cut off and a new one made over the changed bytes. Without that each case
        // would fail on the CRC, and the length checks would never be reached.
        Bytes t(s.begin(), s.end() - 4);
        t[at] = value;
        return sections::WithCrc(t);
    };
    // The patches below count on these positions: byte 1 has the high bits of section_length, byte
    // 11 is program_info_length, 13 the length of its descriptor, 20 the ES info length and 22 the
    // length of the language descriptor. The section is 31 bytes long, so 0xB4 in byte 1 turns its
    // length of 28 into 1,052.
    const Bytes good = PmtSection({{6, 0x101, {0x0A, 0x04, 'd', 'e', 'u', 0x00}}}, 0, {0x09, 0x02, 0x01, 0x02});
    struct Case {
        const char* name;
        Bytes section;
        bool error;
        int entries;
        uint32_t esInfoLength;
    };
    const Case cases[] = {
        {"the unpatched table", good, false, 1, 6},
        {"program_info_length beyond the section", patch(good, 11, 0x40), true, 0, 0},
        {"section_length beyond 1021", patch(good, 1, 0xB4), true, 0, 0},
        {"program info descriptor beyond its loop", patch(good, 13, 0x05), false, 1, 6},
        {"ES_info_length beyond the section: the CRC where it ended does not check", patch(good, 20, 0x30), true, 0, 0},
        {"descriptor beyond its ES info", patch(good, 22, 0x09), false, 1, 6},
        {"descriptor one byte beyond its ES info", patch(good, 22, 0x05), false, 1, 6},
        {"entry header running into the CRC: the CRC behind it does not check", [] {
             // Two bytes of an entry that needs five: the other three would have to be taken from
             // the CRC.
             Bytes s = {0x02, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00, 0x02, 0xE1};
             return sections::FinishSection(s);
         }(), true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTSPmtReader r;
        r.SetPID(0x20);
        r.SetActive(true);
        PmtRecorder rec;
        rec.Attach(r);
        FeedPmt(r, sections::SectionToPackets(0x20, c.section));
        EXPECT_EQ(rec.errors, c.error ? 1 : 0);
        EXPECT_EQ(rec.received, c.error ? 0 : 1);
        ASSERT_EQ(r.PMTEntryCount(), c.entries);
        // A refused section has no entry to look at, so the rest is for the tables that were kept.
        if (c.entries == 0)
            continue;
        const TTSPmtEntry& e = r.PMTEntries(0);
        EXPECT_EQ(e.PID, 0x101u);
        // The length is the one the entry declares. The longer claim of the descriptor inside it
        // does not stretch the entry.
        EXPECT_EQ(e.ESInfoLength, c.esInfoLength);
        EXPECT_EQ(e.Language, "deu");
        EXPECT_EQ(e.DescriptorCount, 1u);
        EXPECT_EQ(r.Description().DescriptionLength(), 4);
        // The rebuilt table carries the entry as it was read.
        ASSERT_TRUE(r.BuildPMTPackets());
        // The section starts behind 4 header bytes and the pointer field. What follows it up to
        // the packet's end is stuffing, which the parser has to leave alone because section_length
        // ends before it.
        auto again = ParsedPmt(Bytes(r.RebuiltPackets[0].Data + 5, r.RebuiltPackets[0].Data + TSPacketSize));
        ASSERT_EQ(again->PMTEntryCount(), 1);
        EXPECT_EQ(again->PMTEntries(0).Language, "deu");
    }
}

// The language is the ISO 639 code's characters from 32 to 127, whatever else the descriptor holds.
TEST(TSPmtReader, LanguageIsTheTextOfTheIsoCode)
{
    struct Case {
        const char* name;
        Bytes esInfo;
        std::string language;
    };
    // In the language and subtitling descriptors the code follows right after tag and length; in
    // the component descriptor three more bytes come first. If there are two languages the first
    // one counts. The byte 0x85 is dropped and not replaced, which turns three characters into
    // "du".
    const Case cases[] = {
        {"language descriptor", {0x0A, 0x04, 'd', 'e', 'u', 0x01}, "deu"},
        {"two languages", {0x0A, 0x08, 'd', 'e', 'u', 0x00, 'e', 'n', 'g', 0x00}, "deu"},
        {"a byte outside 32..127 in the code", {0x0A, 0x04, 'd', 0x85, 'u', 0x00}, "du"},
        {"subtitling, hard of hearing (type 0x20)", {0x59, 0x08, 'f', 'r', 'a', 0x20, 0x00, 0x03, 0x00, 0x04}, "fra"},
        {"subtitling, page ids in the printable range", {0x59, 0x08, 'f', 'r', 'a', 0x10, 0x00, 0x41, 0x00, 0x42}, "fra"},
        {"component descriptor with its text", {0x50, 0x0B, 0xF2, 0x03, 0x41, 'e', 'n', 'g', 'S', 't', 'e', 'r', 'e'},
         "eng"},
        {"component descriptor too short for a code", {0x50, 0x02, 0xF2, 0x03}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ParsedPmt(PmtSection({{6, 0x101, c.esInfo}}));
        ASSERT_EQ(r->PMTEntryCount(), 1);
        EXPECT_EQ(r->PMTEntries(0).Language, c.language);
    }
}

TEST(TSPmtReader, EditsOfTheEntryList)
{
    auto r = ParsedPmt(PmtSection({{2, 0x100, {}}, {3, 0x101, {0x0A, 0x04, 'd', 'e', 'u', 0x01}}, {6, 0x102, {0x6A, 0x01, 0x00}}}));
    ASSERT_EQ(r->PMTEntryCount(), 3);
    TTSPmtEntry copy = r->PMTEntries(1);
    // A PID may be in the table once. A refused entry is told by -1, an accepted one by its index
    // at the end of the list.
    EXPECT_EQ(r->AddEntry(copy), -1) << "PID present";
    copy.PID = 0x150;
    EXPECT_EQ(r->AddEntry(copy), 3);
    EXPECT_EQ(r->PMTEntries(3).Language, "deu");

    // The kind is given as text and chooses both the stream type and the descriptors. Teletext
    // becomes type 6 with the descriptor that marks it.
    EXPECT_EQ(r->AddEntryOfKind(0x200, "Teletext"), 4);
    const TTSPmtEntry& t = r->PMTEntries(4);
    EXPECT_EQ(t.StreamType, 6u);
    EXPECT_TRUE(t.IsTeletext);
    EXPECT_TRUE(t.IsText);
    EXPECT_EQ(r->AddEntryOfKind(0x201, "Audio EAC3"), 5);
    EXPECT_TRUE(r->PMTEntries(5).IsEAC3);
    EXPECT_FALSE(r->PMTEntries(5).IsAC3);

    // The last entry to the front: every other entry moves down by one.
    ASSERT_TRUE(r->MoveEntry(0x201, 0));
    const int order[] = {0x201, 0x100, 0x101, 0x102, 0x150, 0x200};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r->PMTEntries(i).PID, static_cast<uint32_t>(order[i]));
    // An unknown PID is refused, and so is position 6, since six entries have the positions 0 to
    // 5.
    EXPECT_FALSE(r->MoveEntry(0x999, 0));
    EXPECT_FALSE(r->MoveEntry(0x100, 6));

    // DeleteEntry takes a position, while MoveEntry and ChangeStreamType take a PID. Position 0 is
    // the entry that was just moved to the front.
    r->DeleteEntry(0);
    EXPECT_EQ(r->PMTEntryCount(), 5);
    EXPECT_EQ(r->PMTEntries(0).PID, 0x100u);
    EXPECT_EQ(r->IndexOfPID(0x201), -1);

    ASSERT_TRUE(r->ChangeStreamType(0x101, 4));
    // The description is made anew from the type, so no text of the old type stays.
    EXPECT_EQ(r->PMTEntries(1).Description, TTSPmtReader::StreamTypeText(4));
    EXPECT_FALSE(r->ChangeStreamType(0x999, 4));

    // A descriptor without a language gets one appended; the code goes into the existing one otherwise.
    ASSERT_TRUE(r->SetEntryLanguage(0x102, "eng"));
    const TTSPmtEntry& ac3 = r->PMTEntries(r->IndexOfPID(0x102));
    // ESInfo is a buffer larger than its content; just the first ESInfoLength bytes belong to the
    // entry.
    EXPECT_EQ(Bytes(ac3.ESInfo.begin(), ac3.ESInfo.begin() + ac3.ESInfoLength),
              (Bytes{0x6A, 0x01, 0x00, 0x0A, 0x04, 'e', 'n', 'g', 0x01}));
    EXPECT_EQ(ac3.Language, "eng");
    // Two letters are filled up with a blank, because the code takes exactly three bytes. A
    // shorter one would shift the audio type behind it.
    ASSERT_TRUE(r->SetEntryLanguage(0x101, "fr"));
    const TTSPmtEntry& mp2 = r->PMTEntries(r->IndexOfPID(0x101));
    EXPECT_EQ(Bytes(mp2.ESInfo.begin(), mp2.ESInfo.begin() + mp2.ESInfoLength),
              (Bytes{0x0A, 0x04, 'f', 'r', ' ', 0x01})) << "audio type kept";
    EXPECT_FALSE(r->SetEntryLanguage(0x999, "eng"));
}

TEST(TSPmtReader, RebuiltPacketsParseBackToTheSameTable)
{
    // About 500 bytes of section: three packets.
    std::vector<Stream> streams = {{27, 0x100, {0x52, 0x01, 0x01}}};
    for (int i = 0; i < 30; ++i)
        streams.push_back({6, 0x200 + i, {0x0A, 0x04, 'f', 'r', 'a', 0x00, 0x6A, 0x01, 0x00, 0x52, 0x01, static_cast<uint8_t>(i)}});
    // Version, program info, PID and the counter 6 are set to values other than the defaults, so a
    // rebuild that filled in defaults would be noticed.
    auto source = ParsedPmt(PmtSection(streams, 4, {0x0E, 0x03, 0xC0, 0x10, 0x00}), {0, 40, 6}, 0x30);
    ASSERT_EQ(source->PMTEntryCount(), 31);
    // One entry less and a new one at the end: the rebuild has to use the edited list and not the
    // bytes that were received.
    source->DeleteEntry(3);
    source->AddEntryOfKind(0x400, "Text Subtitle");
    ASSERT_TRUE(source->BuildPMTPackets());
    ASSERT_EQ(source->RebuiltPacketCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const Bytes b = sections::ToBytes(source->RebuiltPackets[i]);
        ASSERT_EQ(b.size(), 188u);
        // Only the packet in which the section begins may carry the start flag, as the byte behind
        // its header is then the pointer field.
        EXPECT_EQ(b[1] & 0x40, i == 0 ? 0x40 : 0) << "payload_unit_start_indicator of packet " << i;
        EXPECT_EQ((b[1] & 0x1F) << 8 | b[2], 0x30);
        // The upper half, 1, stands for payload without an adaptation field and the lower half is
        // the counter. It is the same in all three packets and does not count up from one to the
        // next.
        EXPECT_EQ(b[3], 0x16) << "payload only, counter of the received packet";
    }

    TTSPmtReader back;
    back.SetPID(0x30);
    back.SetActive(true);
    PmtRecorder rec;
    rec.Attach(back);
    // RebuiltPackets is cut to the three packets that RebuiltPacketCount reported.
    FeedPmt(back, std::vector<TRawPacketBuffer>(source->RebuiltPackets.begin(), source->RebuiltPackets.begin() + 3));
    ASSERT_EQ(rec.received, 1);
    EXPECT_EQ(back.VersionNumber(), 4);
    EXPECT_EQ(back.PcrPid(), 0x100);
    EXPECT_EQ(back.Description().DescriptionLength(), 5);
    ASSERT_EQ(back.PMTEntryCount(), source->PMTEntryCount());
    for (int i = 0; i < back.PMTEntryCount(); ++i) {
        const TTSPmtEntry& a = source->PMTEntries(i);
        const TTSPmtEntry& b = back.PMTEntries(i);
        EXPECT_EQ(a.PID, b.PID);
        EXPECT_EQ(a.StreamType, b.StreamType);
        EXPECT_EQ(Bytes(a.ESInfo.begin(), a.ESInfo.begin() + a.ESInfoLength),
                  Bytes(b.ESInfo.begin(), b.ESInfo.begin() + b.ESInfoLength));
    }
    EXPECT_TRUE(back.PMTEntries(back.PMTEntryCount() - 1).IsSubtitle);
}

TEST(TSPmtReader, RebuildRefusesWhatDoesNotFit)
{
    TTSPmtReader r;
    r.SetPID(0x30);
    // No table was received here, so the fields that a section would have set are given by hand.
    r.SetTableID(2);
    r.SetSectionSyntaxIndicator(true);
    TTSPmtEntry e;
    e.StreamType = 6;
    e.ESInfoLength = 200;
    // Each entry takes 5 + 200 bytes. Five of them with the 9 bytes before the loop and the 4 of
    // the CRC give a section_length of 1,038.
    for (int i = 0; i < 5; ++i) {
        e.PID = static_cast<uint32_t>(0x100 + i);
        ASSERT_GE(r.AddEntry(e), 0);
    }
    EXPECT_FALSE(r.BuildPMTPackets()) << "more than 1021 bytes of section_length";
    EXPECT_EQ(r.RebuiltPacketCount(), 0);
    r.DeleteEntry(4);
    ASSERT_TRUE(r.BuildPMTPackets());
    // Four entries give a length of 833. With the 3 bytes before it and the pointer field that
    // makes 837 bytes, which at 184 per packet needs five.
    EXPECT_EQ(r.RebuiltPacketCount(), 5);
    // The length is checked against the size of the buffer before anything is copied, so a wrong
    // value set from outside is refused and not read past the end.
    r.PMTEntries(0).ESInfoLength = PmtESInfoSize + 1;
    EXPECT_FALSE(r.BuildPMTPackets()) << "an ES info length beyond its buffer";
}

TEST(TSPmtReader, SyntheticPmtFromAStreamList)
{
    TPmtBuildList list;
    list.PmtPid = 0x1000;
    list.PcrPid = 0x100;
    // The two synthetic types are no stream types of their own: they pick a template and are
    // written as type 6. Type 99 stands last, so leaving it out does not move the positions
    // checked below.
    list.Pairs = {{{0x100, 27}, {0x101, 6}, {0x102, 17}, {0x103, 129}, {0x104, 4}, {0x105, SyntheticTeletextType},
                   {0x106, SyntheticSubtitleType}, {0x107, 6}, {0x108, 99}}};
    TTSPmtReader r;
    ASSERT_TRUE(r.BuildSyntheticPMT(list));
    EXPECT_EQ(r.PID(), 0x1000);
    EXPECT_EQ(r.PcrPid(), 0x100);
    ASSERT_EQ(r.PMTEntryCount(), 8) << "type 99 has no template";
    EXPECT_EQ(r.PMTEntries(0).Language, "eng");
    EXPECT_TRUE(r.PMTEntries(1).IsEAC3) << "the later descriptor wins over the registration";
    EXPECT_EQ(r.PMTEntries(3).StreamType, 129u);
    EXPECT_EQ(r.PMTEntries(5).StreamType, 6u);
    EXPECT_TRUE(r.PMTEntries(5).IsTeletext);
    EXPECT_TRUE(r.PMTEntries(6).IsSubtitle);
    EXPECT_EQ(r.PMTEntries(7).StreamType, 6u);
    ASSERT_TRUE(r.BuildPMTPackets());
    EXPECT_EQ(r.RebuiltPacketCount(), 1);

    // Nine streams with the longest template need more bytes than one packet holds.
    for (auto& pair : list.Pairs)
        pair.StreamType = 6;
    TTSPmtReader nine;
    ASSERT_TRUE(nine.BuildSyntheticPMT(list));
    // Nine entries this time, because the stream of type 99 was given a type that has a template.
    EXPECT_EQ(nine.PMTEntryCount(), 9);
    ASSERT_TRUE(nine.BuildPMTPackets());
    EXPECT_EQ(nine.RebuiltPacketCount(), 2);
}

TEST(TSPmtReader, TeletextCaptureLanguagesAndPages)
{
    auto r = CorpusPmt("teletext-fr.ts", 160);
    EXPECT_EQ(r->ProgramNumber(), 4006);
    EXPECT_EQ(r->PcrPid(), 1060);
    // Languages as ffprobe gives them.
    const std::map<int, std::string> languages = {{0x425, "fra"}, {0x426, "eng"}, {0x427, "deu"}, {0x42B, "qad"}, {0x42C, "fra"}};
    ASSERT_EQ(r->PMTEntryCount(), 6);
    EXPECT_TRUE(EntryOf(*r, 0x424)->IsVideo);
    // The codes are compared as the descriptors hold them; "qad" is passed on like any other code
    // and not turned into "und".
    for (auto [pid, language] : languages) {
        SCOPED_TRACE(pid);
        ASSERT_NE(EntryOf(*r, pid), nullptr);
        EXPECT_EQ(EntryOf(*r, pid)->Language, language);
    }
    const TTSPmtEntry& text = *EntryOf(*r, 0x42C);
    EXPECT_TRUE(text.IsTeletext);
    EXPECT_EQ(text.Description, TTSPmtReader::StreamTypeText(6) + " (Teletext)");
    const std::string report = r->GetReportText();
    EXPECT_NE(report.find("(fra) page 888"), std::string::npos) << report;
    EXPECT_EQ(r->TeletextPageLanguage(888), "fra");
}

TEST(TSPmtReader, EnhancedAc3CaptureLanguagesAndSubtitles)
{
    auto r = CorpusPmt("h264-eac3-dvbsub-1080i.ts", 110);
    EXPECT_EQ(r->PcrPid(), 120);
    ASSERT_EQ(r->PMTEntryCount(), 6);
    // ffprobe names 0x83 "fra" after its supplementary audio descriptor; its ISO 639 descriptor says "qad".
    const std::map<int, std::string> audio = {{0x82, "fre"}, {0x83, "qad"}, {0x84, "qaa"}};
    for (auto [pid, language] : audio) {
        SCOPED_TRACE(pid);
        const TTSPmtEntry* e = EntryOf(*r, pid);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->IsEAC3);
        EXPECT_TRUE(e->IsAudio);
        EXPECT_EQ(e->Language, language);
        EXPECT_EQ(e->Description, TTSPmtReader::StreamTypeText(6) + " (E-AC3)");
    }
    // The subtitling type of 0x8C is 0x24, a printable byte: the language is the ISO 639 code alone.
    for (int pid : {0x8C, 0x8E}) {
        SCOPED_TRACE(pid);
        const TTSPmtEntry* e = EntryOf(*r, pid);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->IsSubtitle);
        EXPECT_EQ(e->Language, "fra");
    }
    // Rebuilt unchanged, the section is the received one.
    const uint32_t crc = r->CRC32();
    ASSERT_TRUE(r->BuildPMTPackets());
    EXPECT_EQ(r->CRC32(), crc);
}

// ffprobe reads a stream made of the PAT and PMT built here the way they were meant.
TEST(TSPmtReader, IndependentDecoderReadsTheBuiltTables)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe not installed";
    TTSPatReader pat;
    pat.BuildSingleProgramPAT(0x2A, 0x1000, 7);
    // Two programs, so that the decoder has to match each PMT with its entry in the PAT by PID and
    // program number.
    pat.AddProgram(0x2B, 0x1001);
    ASSERT_TRUE(pat.BuildPATPacket());

    TTSPmtReader pmt;
    TPmtBuildList list;
    list.PmtPid = 0x1000;
    list.PcrPid = 0x100;
    list.Pairs = {{{0x100, 2}, {0x101, 4}, {0x102, 129}, {0x103, SyntheticTeletextType}}};
    ASSERT_TRUE(pmt.BuildSyntheticPMT(list));
    // The program number has to be the one the PAT gives for this PID. It is set before
    // BuildPMTPackets, as is the language, because the packets are made from the table as it
    // stands at that call.
    pmt.SetProgramNumber(0x2A);
    ASSERT_TRUE(pmt.SetEntryLanguage(0x101, "fra"));
    ASSERT_TRUE(pmt.BuildPMTPackets());
    TTSPmtReader pmt2;
    TPmtBuildList list2;
    list2.PmtPid = 0x1001;
    list2.PcrPid = 0x200;
    list2.Pairs = {{{0x200, 27}, {0x201, 17}}};
    ASSERT_TRUE(pmt2.BuildSyntheticPMT(list2));
    pmt2.SetProgramNumber(0x2B);
    ASSERT_TRUE(pmt2.BuildPMTPackets());

    testsupport::TempDir dir;
    Bytes ts;
    // The tables are repeated to give the decoder a stream of some length: 20 rounds of four
    // packets are 80 packets or 15,040 bytes.
    for (int round = 0; round < 20; ++round) {
        for (const TRawPacketBuffer* p : {&pat.PatPacket, &pmt.RebuiltPackets[0], &pmt2.RebuiltPackets[0]}) {
            Bytes b = sections::ToBytes(*p);
            // The counter is replaced and the upper half of the byte kept. Each PID occurs once in
            // a round, so the round's number, cut to four bits, makes a correct sequence for all
            // three. Unchanged counters would make the repeated packets look like duplicates.
            b[3] = static_cast<uint8_t>((b[3] & 0xF0) | (round & 0x0F));
            ts.insert(ts.end(), b.begin(), b.end());
        }
        testsupport::PacketSpec null;
        // 0x1FFF is the PID of null packets, which decoders skip; it adds a packet to each round
        // that belongs to no table.
        null.pid = 0x1FFF;
        Bytes n = testsupport::MakePacket(null);
        ts.insert(ts.end(), n.begin(), n.end());
    }
    testsupport::WriteFileBytes(dir / "tables.ts", ts);
    ASSERT_TRUE(testsupport::RunProgram({"ffprobe", "-v", "quiet", "-show_entries",
                                         "program=program_num,pmt_pid,pcr_pid:stream=id,codec_tag_string:stream_tags=language",
                                         "-of", "compact", "-o", (dir / "probe.txt").string(), (dir / "tables.ts").string()}));
    std::ifstream in(dir / "probe.txt");
    std::stringstream probe;
    probe << in.rdbuf();
    const std::string p = probe.str();
    // ffprobe prints decimal numbers: 0x2A is 42, 0x1000 is 4096 and 0x100 is 256. The second
    // program has 43, 4097 and 512.
    EXPECT_NE(p.find("program|program_num=42|pmt_pid=4096|pcr_pid=256|"), std::string::npos) << p;
    EXPECT_NE(p.find("program|program_num=43|pmt_pid=4097|pcr_pid=512|"), std::string::npos) << p;
    EXPECT_NE(p.find("codec_tag_string=[2][0][0][0]|id=0x100"), std::string::npos) << p;
    // "fra" was set by SetEntryLanguage; the other languages checked here come from the templates.
    // Each stream is looked up with its id in the same text, so a language given to the wrong
    // stream would fail.
    EXPECT_NE(p.find("codec_tag_string=[4][0][0][0]|id=0x101|tag:language=fra"), std::string::npos) << p;
    EXPECT_NE(p.find("codec_tag_string=AC-3|id=0x102|tag:language=ger"), std::string::npos) << p;
    EXPECT_NE(p.find("id=0x103|tag:language=ger"), std::string::npos) << p;
    EXPECT_NE(p.find("codec_tag_string=[17][0][0][0]|id=0x201|tag:language=eng"), std::string::npos) << p;
}
