#include "toolkit/TSTeletextReader.h"

#include <bit>

namespace {

constexpr std::array<uint8_t, 256> MakeReverse()
{
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1u << b))
                r |= 0x80u >> b;
        t[i] = static_cast<uint8_t>(r);
    }
    return t;
}
constexpr std::array<uint8_t, 256> Reverse = MakeReverse();

// Hamming 8/4 in transmission order: b1 is bit 0; data bits D1..D4 are b2, b4, b6, b8 and the protection bits
// make the tests A (b1 b2 b6 b8), B (b2 b3 b4 b8), C (b2 b4 b5 b6) and D (all bits) odd.
constexpr uint8_t EncodeHamming84(int d)
{
    const int d1 = d & 1, d2 = (d >> 1) & 1, d3 = (d >> 2) & 1, d4 = (d >> 3) & 1;
    const int p1 = 1 ^ d1 ^ d3 ^ d4;
    const int p2 = 1 ^ d1 ^ d2 ^ d4;
    const int p3 = 1 ^ d1 ^ d2 ^ d3;
    const int seven = p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
    const int p4 = 1 ^ seven;
    return static_cast<uint8_t>(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 | d4 << 7);
}

constexpr std::array<uint8_t, 256> MakeUnham84()
{
    std::array<uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        t[b] = 15;
        for (int d = 0; d < 16; ++d) {
            const unsigned diff = b ^ EncodeHamming84(d);
            if (diff == 0 || (diff & (diff - 1)) == 0) {
                t[b] = static_cast<uint8_t>(d);
                break;
            }
        }
    }
    return t;
}
constexpr std::array<uint8_t, 256> Unham84 = MakeUnham84();

int Hamming2418(const uint8_t* p)
{
    return ((p[0] >> 2) & 1) | (((p[0] >> 4) & 7) << 1) | ((p[1] & 0x7F) << 4) | ((p[2] & 0x7F) << 11);
}

constexpr uint8_t NationalPositions[13] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

// Index of a national position, -1 for the others.
constexpr std::array<int8_t, 128> MakeNationalIndex()
{
    std::array<int8_t, 128> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 13; ++i)
        t[NationalPositions[i]] = static_cast<int8_t>(i);
    return t;
}
constexpr std::array<int8_t, 128> NationalIndex = MakeNationalIndex();

// By national option (C12-C14).
constexpr char16_t OptionChars[8][13] = {
    {0x00A3, 0x0024, 0x0040, 0x2190, 0x00BD, 0x2192, 0x2191, 0x0023, 0x2500, 0x00BC, 0x01C1, 0x00BE, 0x00F7},
    {0x00E9, 0x00EF, 0x00E0, 0x00EB, 0x00EA, 0x00F9, 0x00EE, 0x0023, 0x00E8, 0x00E2, 0x00F4, 0x00FB, 0x00E7},
    {0x0023, 0x00A4, 0x00C9, 0x00C4, 0x00D6, 0x00C5, 0x00DC, 0x005F, 0x00E9, 0x00E4, 0x00F6, 0x00E5, 0x00FC},
    {0x0023, 0x016F, 0x010D, 0x0165, 0x017E, 0x00FD, 0x00ED, 0x0159, 0x00E9, 0x00E1, 0x011B, 0x00FA, 0x0161},
    {0x0023, 0x0024, 0x00A7, 0x00C4, 0x00D6, 0x00DC, 0x005E, 0x005F, 0x00B0, 0x00E4, 0x00F6, 0x00FC, 0x00DF},
    {0x00E7, 0x0024, 0x00A1, 0x00E1, 0x00E9, 0x00ED, 0x00F3, 0x00FA, 0x00BF, 0x00FC, 0x00F1, 0x00E8, 0x00E0},
    {0x00A3, 0x0024, 0x00E9, 0x00B0, 0x00E7, 0x2192, 0x2191, 0x0023, 0x00F9, 0x00E0, 0x00F2, 0x00E8, 0x00EC},
    {0x0023, 0x00A4, 0x0040, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x007B, 0x007C, 0x007D, 0x007E},
};

// By TEBU_Language; the languages without a table of their own give blanks.
constexpr char16_t LanguageChars[18][13] = {
    {},   // ebul_Undefined: the option table is used instead
    {0x00A3, 0x0024, 0x0040, 0x00AB, 0x00BD, 0x00BB, 0x00AC, 0x0023, 0x00AD, 0x00BC, 0x00A6, 0x00BE, 0x00F7},
    {0x0023, 0x0024, 0x00A7, 0x00C4, 0x00D6, 0x00DC, 0x005E, 0x005F, 0x00B0, 0x00E4, 0x00F6, 0x00FC, 0x00DF},
    {0x0023, 0x00A4, 0x00C9, 0x00C4, 0x00D6, 0x00C5, 0x00DC, 0x005F, 0x00E9, 0x00E4, 0x00F6, 0x00E5, 0x00FC},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0x00A3, 0x0024, 0x00E9, 0x00B0, 0x00E7, 0x00BB, 0x00AC, 0x0023, 0x00F9, 0x00E0, 0x00F2, 0x00E8, 0x00EC},
    {0x00E9, 0x00EF, 0x00E0, 0x00EB, 0x00EA, 0x00F9, 0x00EE, 0x0023, 0x00E8, 0x00E2, 0x00F4, 0x00FB, 0x00E7},
    {0x00E7, 0x0024, 0x00A1, 0x00E1, 0x00E9, 0x00ED, 0x00F3, 0x00FA, 0x00BF, 0x00FC, 0x00F1, 0x00E8, 0x00E0},
    {0x0023, 0x016F, 0x010D, 0x0165, 0x017E, 0x00FD, 0x00ED, 0x0159, 0x00E9, 0x00E1, 0x011B, 0x00FA, 0x0161},
    {0x0023, 0x0144, 0x0105, 0x005A, 0x015B, 0x0141, 0x0107, 0x00F3, 0x0119, 0x017C, 0x015B, 0x0142, 0x017A},
    {0x20A4, 0x011F, 0x0130, 0x015E, 0x00D6, 0x00E7, 0x00DC, 0x011E, 0x0131, 0x015F, 0x00F6, 0x00E7, 0x00FC},
    {0x0023, 0x00CB, 0x010C, 0x0106, 0x017D, 0x00D0, 0x0161, 0x00EB, 0x010D, 0x0107, 0x017E, 0x0111, 0x0161},
    {0x0023, 0x00A4, 0x0162, 0x00C2, 0x015E, 0x0102, 0x00CE, 0x0131, 0x0163, 0x00E2, 0x015F, 0x0103, 0x00EE},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0x0023, 0x00F5, 0x0160, 0x00C4, 0x00D6, 0x017D, 0x00DC, 0x00D5, 0x0161, 0x00E4, 0x00F6, 0x017E, 0x00FC},
    {0x0023, 0x00F5, 0x0160, 0x0117, 0x0119, 0x017D, 0x010D, 0x016B, 0x0161, 0x0105, 0x0173, 0x017E, 0x012F},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
};

void AppendUtf8(std::string& s, char32_t c)
{
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr int UnitSize = 44;

} // namespace

// ---- Properties -------------------------------------------------------------------------------------------

TTSTeletextReader::TTSTeletextReader()
{
    text_.reserve(160);
    ResetPages();
}

TTSTeletextReader::~TTSTeletextReader() = default;

void TTSTeletextReader::SetActive(bool Value)
{
    if (Value == active_)
        return;
    active_ = Value;
    ResetPages();
}

void TTSTeletextReader::TSPesReaderChanged()
{
    pid_ = TSPesReader() ? TSPesReader()->PID() : 0;
}

void TTSTeletextReader::ResetPages()
{
    currentPage_.fill(0);
    for (auto& magazine : pages_)
        for (PageEntry& e : magazine)
            e = {defaultLanguage_, false, 0};
}

TTSTeletextReader::PageEntry* TTSTeletextReader::Entry(int Magazine, int Page)
{
    if (Magazine < 1 || Magazine > 8 || Page < 100 || Page > 899)
        return nullptr;
    return &pages_[static_cast<size_t>(Magazine - 1)][static_cast<size_t>(Page - 100)];
}

TEBU_Language TTSTeletextReader::PageLanguage(int Magazine, int Page) const
{
    auto* e = const_cast<TTSTeletextReader*>(this)->Entry(Magazine, Page);
    return e ? e->Language : ebul_Undefined;
}

bool TTSTeletextReader::PageIsSubtitle(int Magazine, int Page) const
{
    auto* e = const_cast<TTSTeletextReader*>(this)->Entry(Magazine, Page);
    return e && e->IsSubtitle;
}

// ---- Decoding ---------------------------------------------------------------------------------------------

void TTSTeletextReader::ProcessPES(const TRawPesBuffer& Buffer, int ESStart, int ESLength, int64_t PTS, int64_t)
{
    if (!active_ || !Buffer.Data || ESStart < 0 || ESLength <= 0 || ESStart > Buffer.Length - ESLength)
        return;
    const uint8_t* d = Buffer.Data + ESStart;
    const int len = ESLength;
    pts_ = PTS;
    packet_ = TEBU_Packet();
    uint8_t dataIdentifier = d[0];
    packet_.DataIdentifier = dataIdentifier;
    int a = 1;
    bool afterStuffing = false;
    while (a + UnitSize < len) {
        uint8_t id = d[a];
        int unit;
        if (afterStuffing && id != 0xFF) {
            // A receiver that stuffs with 44-byte units may have dropped a byte or restarted the PES data here.
            afterStuffing = false;
            if (a + 2 < len && d[a + 2] == UnitSize) {
                dataIdentifier = d[a];
                id = d[a + 1];
                unit = a + 3;
            } else if (d[a + 1] == UnitSize) {
                unit = a + 2;
            } else {
                return;
            }
        } else if (id == 0xFF || id == 0xC3) {
            const int l = d[a + 1];
            afterStuffing = id == 0xFF && l == UnitSize;
            a += 2 + l;
            continue;
        } else if (d[a + 1] == UnitSize) {
            unit = a + 2;
        } else if (d[a + 2] == UnitSize) {
            unit = a + 3;
        } else {
            return;
        }
        // Never read past the PES.
        if (unit + UnitSize > len)
            return;
        if (dataIdentifier >= 0x10 && dataIdentifier <= 0x1F) {
            packet_.DataIdentifier = dataIdentifier;
            DecodeUnit(d + unit, dataIdentifier, id, d[unit - 1]);
            if (!active_)
                return;
        }
        a = unit + UnitSize;
    }
}

void TTSTeletextReader::DecodeUnit(const uint8_t* Unit, uint8_t DataIdentifier, uint8_t DataUnitId, uint8_t Length)
{
    TEBU_Packet& pk = packet_;
    pk.DataIdentifier = DataIdentifier;
    pk.DataUnitId = DataUnitId;
    pk.DataUnitLength = Length;
    pk.ControlBits = 0;
    uint8_t* u = pk.Data;
    u[0] = Unit[0];
    u[1] = Unit[1];
    for (int i = 2; i < UnitSize; ++i)
        u[i] = Reverse[Unit[i]];
    pk.FieldParity = (u[0] >> 5) & 1;
    pk.LineOffset = u[0] & 0x1F;
    pk.FramingCode = u[1];
    const int address = Unham84[u[2]] | (Unham84[u[3]] << 4);
    pk.Magazine = (address & 7) == 0 ? 8 : (address & 7);
    pk.Row = address >> 3;
    if (DataUnitId != 2 && DataUnitId != 3)
        return;
    const int magazine = pk.Magazine;

    if (pk.Row == 0) {
        const int units = Unham84[u[4]];
        const int tens = Unham84[u[5]];
        pk.Page = magazine * 100 + tens * 10 + units;
        const int s1 = Unham84[u[6]];
        const int b7 = Unham84[u[7]];
        const int s3 = Unham84[u[8]];
        const int b9 = Unham84[u[9]];
        const int b10 = Unham84[u[10]];
        const int b11 = Unham84[u[11]];
        pk.SubCode = (s1 + 10 * (b7 & 7)) + 100 * (s3 + 10 * (b9 & 3));
        pk.NationalOption = (b11 >> 1) & 7;
        pk.ControlBits = static_cast<uint8_t>(((b7 >> 3) & 1) | (((b9 >> 2) & 1) << 1) | (((b9 >> 3) & 1) << 2) |
                                              ((b10 & 0x0F) << 3) | ((b11 & 1) << 7));
        PageEntry* e = Entry(magazine, pk.Page);
        if (!e) {
            currentLanguage_ = ebul_Undefined;
            currentNationalOption_ = 0;
        } else {
            e->NationalOption = pk.NationalOption;
            currentLanguage_ = e->Language;
            currentSubtitle_ = e->IsSubtitle;
            currentNationalOption_ = e->NationalOption;
            if (currentLanguage_ == ebul_Undefined && currentNationalOption_ != 0) {
                currentLanguage_ = LanguageOf(0, currentNationalOption_);
                e->Language = currentLanguage_;
            }
        }
        currentPage_[static_cast<size_t>(magazine)] = pk.Page;
        bool subtitle = DataUnitId == 3;
        if (DataUnitId == 2) {
            subtitle = (pk.ControlBits >> 2) & 1;
            currentSubtitle_ = subtitle;
            if (e)
                e->IsSubtitle = subtitle;
        }
        const auto& handler = subtitle ? OnSubtitlePageHeaderEvent : OnTeletextPageHeaderEvent;
        if (handler) {
            const int errors = RowText(12, UnitSize);
            handler(*this, pk.Page, pts_, &pk, text_, errors, currentLanguage_);
        }
        return;
    }
    if (pk.Row <= 24) {
        pk.Page = currentPage_[static_cast<size_t>(magazine)];
        pk.NationalOption = currentNationalOption_;
        const bool subtitle = DataUnitId == 3 || currentSubtitle_;
        const auto& handler = subtitle ? OnSubtitlePageEvent : OnTeletextPageEvent;
        if (handler) {
            const int errors = RowText(4, UnitSize);
            handler(*this, magazine, pk.Page, pk.Row, pts_, &pk, text_, errors);
        }
        return;
    }
    if (pk.Row == 28) {
        const int designationCode = Unham84[u[4]];
        const int triplet = Hamming2418(u + 5);
        if (designationCode != 0 || (triplet & 0x0F) != 0)
            return;
        PageEntry* e = Entry(magazine, pk.Page);
        if (!e)
            return;
        currentLanguage_ = LanguageOf((triplet >> 7) & 0x7F, currentNationalOption_);
        e->Language = currentLanguage_;
    }
}

int TTSTeletextReader::RowText(int From, int To)
{
    text_.clear();
    int errors = 0;
    const uint8_t* u = packet_.Data;
    const int option = currentNationalOption_ & 7;
    for (int i = From; i < To; ++i) {
        const uint8_t b = u[i];
        if ((std::popcount(static_cast<unsigned>(b)) & 1) == 0)
            ++errors;
        const uint8_t c = b & 0x7F;
        if (c < 0x20) {
            text_ += ' ';
            continue;
        }
        if (c == 0x7F) {
            AppendUtf8(text_, 0x2588);
            continue;
        }
        const int n = NationalIndex[c];
        if (n < 0)
            text_ += static_cast<char>(c);
        else if (currentLanguage_ != ebul_Undefined)
            AppendUtf8(text_, LanguageChars[currentLanguage_][n]);
        else
            AppendUtf8(text_, OptionChars[option][n]);
    }
    return errors;
}

// ---- Helpers ----------------------------------------------------------------------------------------------

int TTSTeletextReader::Hamming84(uint8_t Byte)
{
    return Unham84[Byte];
}

TEBU_Language TTSTeletextReader::LanguageOf(int Designation, int NationalOption)
{
    switch ((Designation & 0x78) | (NationalOption & 7)) {
    case 0: case 16: return ebul_English;
    case 1: case 9: case 17: return ebul_French;
    case 2: case 10: case 18: return ebul_SwedishFinnishHungarian;
    case 3: case 11: case 35: return ebul_CzechSlovak;
    case 4: case 12: case 20: case 36: return ebul_German;
    case 5: case 21: return ebul_PortugueseSpanish;
    case 6: case 14: case 22: return ebul_Italian;
    case 8: return ebul_Polish;
    case 19: return ebul_Turkish;
    case 29: return ebul_SerbianCroatianSlovenian;
    case 31: return ebul_Rumanian;
    case 32: return ebul_SerbianCroatian;
    case 33: return ebul_RussianBulgarian;
    case 34: return ebul_Estonian;
    case 37: return ebul_Ukrainian;
    case 38: return ebul_LettishLithuanian;
    default: return ebul_Undefined;
    }
}

std::string TTSTeletextReader::LanguageName(TEBU_Language Language)
{
    switch (Language) {
    case ebul_English: return "English";
    case ebul_German: return "German";
    case ebul_SwedishFinnishHungarian: return "Swedish/Finnish/Hungarian";
    case ebul_Italian: return "Italian";
    case ebul_French: return "French";
    case ebul_PortugueseSpanish: return "Portuguese/Spanish";
    case ebul_CzechSlovak: return "Czech/Slovak";
    case ebul_Polish: return "Polish";
    case ebul_Turkish: return "Turkish";
    case ebul_SerbianCroatianSlovenian: return "Serbian/Croatian/Slovenian";
    case ebul_Rumanian: return "Rumanian";
    case ebul_SerbianCroatian: return "Serbian/Croatian";
    case ebul_Estonian: return "Estonian";
    case ebul_LettishLithuanian: return "Lettish/Lithuanian";
    case ebul_RussianBulgarian: return "Russian/Bulgarian";
    case ebul_Ukrainian: return "Ukrainian";
    case ebul_Undefined:
    case ebul_FinnishHungarian: break;
    }
    return "Undefined";
}
