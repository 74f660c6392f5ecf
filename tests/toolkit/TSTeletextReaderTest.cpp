#include "toolkit/TSTeletextReader.h"

#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"
#include "PesFeed.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

using testsupport::Bytes;

namespace {

// ---- Building data units as a multiplexer does (ETS 300 706 coding, bit-reversed into EN 300 472 order) ----

uint8_t Reversed(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r = static_cast<uint8_t>(r | (0x80 >> i));
    return r;
}

// Hamming 8/4 code words of ETS 300 706 (b1 = bit 0).
uint8_t Ham(int d)
{
    static constexpr uint8_t Codes[16] = {0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                          0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};
    return Codes[d & 15];
}

uint8_t OddParity(uint8_t c)
{
    return (__builtin_popcount(c) % 2 == 0) ? static_cast<uint8_t>(c | 0x80) : c;
}

// One 46-byte data unit (id, length, 44 bytes), bytes 2..43 in transmission order before reversal.
Bytes Unit(uint8_t id, int magazine, int row, const Bytes& body)
{
    Bytes u(44, 0);
    u[0] = 0xC0 | 0x20 | 7;   // field parity, line offset 7
    u[1] = 0xE4;
    const int address = (magazine & 7) | (row << 3);
    u[2] = Ham(address & 0x0F);
    u[3] = Ham(address >> 4);
    for (size_t i = 0; i < body.size() && 4 + i < 44; ++i)
        u[4 + i] = body[i];
    for (int i = 2; i < 44; ++i)
        u[static_cast<size_t>(i)] = Reversed(u[static_cast<size_t>(i)]);
    Bytes out = {id, 44};
    out.insert(out.end(), u.begin(), u.end());
    return out;
}

Bytes Header(uint8_t id, int magazine, int pageTens, int pageUnits, bool subtitle, int option, const std::string& text)
{
    Bytes b(40, OddParity(' '));
    b[0] = Ham(pageUnits);
    b[1] = Ham(pageTens);
    b[2] = Ham(0);
    b[3] = Ham(0);
    b[4] = Ham(0);
    b[5] = Ham(subtitle ? 8 : 0);   // C6
    b[6] = Ham(0);
    b[7] = Ham((option & 7) << 1);
    for (size_t i = 0; i < text.size() && 8 + i < 40; ++i)
        b[8 + i] = OddParity(static_cast<uint8_t>(text[i]));
    return Unit(id, magazine, 0, b);
}

Bytes Row(uint8_t id, int magazine, int row, const Bytes& chars)
{
    Bytes b(40, OddParity(' '));
    for (size_t i = 0; i < chars.size() && i < 40; ++i)
        b[i] = OddParity(chars[i]);
    return Unit(id, magazine, row, b);
}

Bytes TeletextBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

void PushTeletext(TTSTeletextReader& r, uint8_t dataIdentifier, const std::vector<Bytes>& units, int64_t pts = 1000)
{
    Bytes es = {dataIdentifier};
    for (const Bytes& u : units)
        es.insert(es.end(), u.begin(), u.end());
    TRawPesBuffer b;
    b.Data = es.data();
    b.Length = static_cast<int>(es.size());
    b.Capacity = b.Length;
    r.ProcessPES(b, 0, b.Length, pts, 0);
}

struct Seen {
    std::vector<std::pair<int, std::string>> subtitleHeaders;
    std::vector<std::pair<int, std::string>> subtitleRows;
    std::vector<std::pair<int, std::string>> teletextRows;
    std::vector<int> errors;
    std::vector<TEBU_Language> languages;
};

void WatchTeletext(TTSTeletextReader& r, Seen& s)
{
    r.OnSubtitlePageHeaderEvent = [&](TTSTeletextReader&, int page, int64_t, PEBU_Packet, const std::string& text, int,
                                      TEBU_Language lang) {
        s.subtitleHeaders.emplace_back(page, text);
        s.languages.push_back(lang);
    };
    r.OnTeletextPageHeaderEvent = [&](TTSTeletextReader&, int, int64_t, PEBU_Packet, const std::string&, int,
                                      TEBU_Language lang) { s.languages.push_back(lang); };
    r.OnSubtitlePageEvent = [&](TTSTeletextReader&, int, int, int row, int64_t, PEBU_Packet, const std::string& text,
                                int errors) {
        s.subtitleRows.emplace_back(row, text);
        s.errors.push_back(errors);
    };
    r.OnTeletextPageEvent = [&](TTSTeletextReader&, int, int, int row, int64_t, PEBU_Packet, const std::string& text,
                                int errors) {
        s.teletextRows.emplace_back(row, text);
        s.errors.push_back(errors);
    };
}

struct TeletextFixture : ::testing::Test {
    TeletextFixture()
    {
        reader.SetActive(true);
        WatchTeletext(reader, seen);
    }
    TTSTeletextReader reader;
    Seen seen;
};

TEST_F(TeletextFixture, SubtitlePageHeaderAndRows)
{
    PushTeletext(reader, 0x10,
         {Header(2, 8, 8, 8, true, 0, "HEADER"), Row(2, 8, 20, TeletextBytes("Hello")), Row(2, 8, 22, TeletextBytes("World"))});
    ASSERT_EQ(seen.subtitleHeaders.size(), 1u);
    EXPECT_EQ(seen.subtitleHeaders[0].first, 888);
    EXPECT_EQ(seen.subtitleHeaders[0].second.size(), 32u);
    EXPECT_EQ(seen.subtitleHeaders[0].second.substr(0, 6), "HEADER");
    ASSERT_EQ(seen.subtitleRows.size(), 2u);
    EXPECT_EQ(seen.subtitleRows[0].first, 20);
    EXPECT_EQ(seen.subtitleRows[0].second, "Hello" + std::string(35, ' '));
    EXPECT_EQ(seen.subtitleRows[1].second.substr(0, 5), "World");
    EXPECT_EQ(seen.errors, (std::vector<int>{0, 0}));
    EXPECT_TRUE(reader.PageIsSubtitle(8, 888));
    EXPECT_TRUE(seen.teletextRows.empty());
}

// National options, derived languages, control codes and parity errors in one table.
TEST_F(TeletextFixture, CharacterSets)
{
    struct Case {
        TEBU_Language defaultLanguage;
        int option;
        Bytes chars;
        std::string text;
        TEBU_Language language;
    };
    const Case cases[] = {
        {ebul_Undefined, 4, {0x5B, 0x7E}, "\u00C4\u00DF", ebul_German},
        {ebul_Undefined, 1, {0x40, 0x7B, 0x7D}, "\u00E0\u00E2\u00FB", ebul_French},
        {ebul_German, 1, {0x5B}, "\u00C4", ebul_German},   // a known language is kept
        {ebul_Undefined, 0, {0x23, 0x5B}, "\u00A3\u2190", ebul_Undefined},
        {ebul_Undefined, 0, {'A', 0x04, 'B', 0x7F}, "A B\u2588", ebul_Undefined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TTSTeletextReader r;
        r.SetDefaultLanguage(c.defaultLanguage);
        r.SetActive(true);
        Seen s;
        WatchTeletext(r, s);
        PushTeletext(r, 0x10, {Header(2, 1, 0, 0, false, c.option, ""), Row(2, 1, 1, c.chars)});
        ASSERT_EQ(s.teletextRows.size(), 1u);
        EXPECT_EQ(s.teletextRows[0].second.substr(0, c.text.size()), c.text);
        EXPECT_EQ(s.languages, std::vector<TEBU_Language>{c.language});
        EXPECT_EQ(r.PageLanguage(1, 100), c.language);
    }
}

TEST_F(TeletextFixture, ParityErrorsAreCounted)
{
    Bytes row = Row(2, 1, 5, TeletextBytes("abc"));
    row[2 + 4] ^= 0x80;   // the first display byte (reversed: its parity bit is the lowest bit)
    row[2 + 5] ^= 0x01;
    PushTeletext(reader, 0x10, {Header(2, 1, 0, 0, false, 0, ""), row});
    EXPECT_EQ(seen.errors, std::vector<int>{2});
}

TEST_F(TeletextFixture, PageNumbersAndDataIdentifier)
{
    PushTeletext(reader, 0x10, {Header(3, 1, 15, 15, false, 0, "")});   // page FF of magazine 1
    ASSERT_EQ(seen.subtitleHeaders.size(), 1u);
    EXPECT_EQ(seen.subtitleHeaders[0].first, 265);
    PushTeletext(reader, 0x99, {Header(3, 8, 8, 8, true, 0, ""), Row(3, 8, 20, TeletextBytes("x"))});
    EXPECT_EQ(seen.subtitleHeaders.size(), 1u);
    EXPECT_EQ(seen.subtitleRows.size(), 0u);
}

// Units that run past the end of the PES are not read.
TEST_F(TeletextFixture, TruncatedAndMalformedUnitsEndThePes)
{
    Bytes row = Row(2, 1, 1, TeletextBytes("cut"));
    row.resize(30);
    PushTeletext(reader, 0x10, {Header(2, 1, 0, 0, false, 0, ""), row});
    EXPECT_TRUE(seen.teletextRows.empty());
    Bytes bad = Row(2, 1, 1, TeletextBytes("bad"));
    bad[1] = 12;   // a length that is not 44
    bad[2] = 0;
    PushTeletext(reader, 0x10, {bad, Row(2, 1, 2, TeletextBytes("never"))});
    EXPECT_TRUE(seen.teletextRows.empty());
    // Stuffing units are passed over.
    Bytes stuffing(46, 0xFF);
    stuffing[1] = 44;
    PushTeletext(reader, 0x10, {Header(2, 1, 0, 0, false, 0, ""), stuffing, Row(2, 1, 3, TeletextBytes("after"))});
    ASSERT_EQ(seen.teletextRows.size(), 1u);
    EXPECT_EQ(seen.teletextRows[0].second.substr(0, 5), "after");
}

std::string Clean(const std::string& row)
{
    std::string out;
    for (char c : row) {
        if (c == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::vector<std::string> ReferenceTexts(const std::string& file)
{
    std::ifstream in(file);
    std::vector<std::string> texts;
    std::string line, current;
    int state = 0;   // 0 number, 1 timing, 2 text
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) {
            if (!current.empty())
                texts.push_back(current);
            current.clear();
            state = 0;
            continue;
        }
        if (state < 2) {
            ++state;
            continue;
        }
        current += (current.empty() ? "" : "\n") + line;
    }
    if (!current.empty())
        texts.push_back(current);
    return texts;
}

// The subtitles of a real French capture, decoded and put together page by page, read as the reference.
TEST(TeletextCorpus, SubtitlesMatchTheReference)
{
    TTSPacketReader packets;
    TTSPesReader pes;
    pes.SetPID(0x42C);
    pes.SetActive(true);
    pes.SetTSPacketReader(&packets);
    TTSTeletextReader teletext;
    teletext.SetActive(true);
    teletext.SetTSPesReader(&pes);
    EXPECT_EQ(teletext.PID(), 0x42C);

    std::vector<std::string> subtitles;
    std::string current;
    std::vector<TEBU_Language> languages;
    const auto flush = [&] {
        if (!current.empty() && (subtitles.empty() || subtitles.back() != current))
            subtitles.push_back(current);
        current.clear();
    };
    teletext.OnSubtitlePageHeaderEvent = [&](TTSTeletextReader&, int, int64_t, PEBU_Packet, const std::string&, int,
                                             TEBU_Language lang) {
        flush();
        languages.push_back(lang);
    };
    int parityErrors = 0;
    teletext.OnSubtitlePageEvent = [&](TTSTeletextReader&, int, int, int, int64_t, PEBU_Packet, const std::string& text,
                                       int errors) {
        parityErrors += errors;
        const std::string line = Clean(text);
        if (!line.empty())
            current += (current.empty() ? "" : "\n") + line;
    };
    ASSERT_TRUE(pesfeed::ReadAll(packets, testsupport::CorpusFile("teletext-fr.ts").string()));
    flush();
    EXPECT_EQ(subtitles, ReferenceTexts(testsupport::CorpusFile("teletext-fr.reference.srt").string()));
    EXPECT_EQ(parityErrors, 0);
    ASSERT_FALSE(languages.empty());
    EXPECT_EQ(languages.back(), ebul_French);
}

TEST(TeletextReader, LanguageNamesAndTable)
{
    EXPECT_EQ(TTSTeletextReader::LanguageName(ebul_FinnishHungarian), "Undefined");
    EXPECT_EQ(TTSTeletextReader::LanguageName(ebul_LettishLithuanian), "Lettish/Lithuanian");
    EXPECT_EQ(TTSTeletextReader::LanguageOf(0x20, 3), ebul_CzechSlovak);              // key 35
    EXPECT_EQ(TTSTeletextReader::LanguageOf(0x18, 5), ebul_SerbianCroatianSlovenian);  // key 29
    EXPECT_EQ(TTSTeletextReader::LanguageOf(0x1F, 7), ebul_Rumanian);                  // low bits of the set ignored
    EXPECT_EQ(TTSTeletextReader::LanguageOf(0x18, 3), ebul_Undefined);                 // key 27
    for (int d = 0; d < 16; ++d) {
        EXPECT_EQ(TTSTeletextReader::Hamming84(Ham(d)), d);
        for (int bit = 0; bit < 8; ++bit)
            EXPECT_EQ(TTSTeletextReader::Hamming84(static_cast<uint8_t>(Ham(d) ^ (1 << bit))), d);
    }
    EXPECT_EQ(TTSTeletextReader::Hamming84(static_cast<uint8_t>(Ham(5) ^ 0x03)), 15);   // two bits: uncorrectable
}

} // namespace
