/*
 * Turns a Program Map Table carried in transport stream packets into an editable list of streams,
 * and turns that list back into packets. Packets pass through gather_ to ParseSection, which reads
 * the header and hands each stream to AddParsedEntry, where the descriptors settle codec, text
 * kind and language. The edit methods change the same entry slots and raw ES info bytes, and
 * BuildPMTPackets then serialises them with a new CRC. BuildSyntheticPMT writes a section into the
 * gather buffer and sends it through the same parser. Entries at or beyond pmtEntryCount_ are
 * unused, even if they still hold old data.
 */
#include "toolkit/TSPmtReader.h"

#include "toolkit/DvbCrc32.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/StandardIds.h"
#include "toolkit/TSPacketReader.h"

#include <algorithm>
#include <cstring>

namespace {

// User-private stream types that this reader takes for audio besides those the standards name, as
// receivers and Blu-ray streams use them.
constexpr int PrivateLpcm = 0x83;
constexpr int PrivateEnhancedAc3 = 0x84;
constexpr int PrivateDts = 0x85;
constexpr int PrivateDts2 = 0x8A;
constexpr int PrivateLpcm2 = 0x8B;

// One first packet of 188 bytes and seven continuation packets of 184.
constexpr int RebuildCapacity = TSPacketSize + (PmtRebuiltPacketSlots - 1) * (TSPacketSize - 4);

// ESInfoLength is a plain field that can claim more than the storage holds, so the descriptor
// walks use this capped value rather than the field itself.
int ESInfoLengthOf(const TTSPmtEntry& Entry)
{
    return static_cast<int>(std::min<uint32_t>(Entry.ESInfoLength, PmtESInfoSize));
}

// Position of descriptor number Index of a descriptor loop of Length bytes (its tag and length lie inside
// it), -1 when absent.
int DescriptorPosition(const uint8_t* Loop, int Length, int Index)
{
    int pos = 0;
    // Each step skips tag, length byte and the claimed data. With the loop 0A 04 xx xx xx xx 52 01
    // xx, index 0 is at 0, index 1 at 0 + 2 + 4 = 6, and index 2 would be at 9, the end, so it
    // gives -1. The test covers just the two header bytes, so the data of a returned descriptor
    // may still run past the loop.
    for (int i = 0; pos + 2 <= Length; ++i) {
        if (i == Index)
            return pos;
        pos += 2 + Loop[pos + 1];
    }
    return -1;
}

int DescriptorPosition(const TTSPmtEntry& Entry, int Index)
{
    return DescriptorPosition(Entry.ESInfo.data(), ESInfoLengthOf(Entry), Index);
}

// The data bytes of the descriptor at Pos that lie inside the ES info. Broadcast PMTs are often sloppy, with a
// last descriptor that claims a byte more than its loop holds: it is read up to the loop's end.
int DescriptorDataLength(const TTSPmtEntry& Entry, int Pos)
{
    // Pos must come from DescriptorPosition, so that its length byte exists. In a loop of 6 bytes,
    // a descriptor at 0 that claims 5 data bytes yields min(6 - 0 - 2, 5) = 4.
    return std::clamp(ESInfoLengthOf(Entry) - Pos - 2, 0, static_cast<int>(Entry.ESInfo[static_cast<size_t>(Pos + 1)]));
}

// The bytes from 32 to 127 as characters, the others skipped.
std::string DescriptorText(const uint8_t* p, int Length)
{
    std::string s;
    for (int i = 0; i < Length; ++i)
        if (p[i] >= 32 && p[i] <= 127)
            s += static_cast<char>(p[i]);
    return s;
}

// The language of a language, component or subtitling descriptor: the text of its ISO 639 code alone. The rest
// of these descriptors is binary (audio and subtitling types, page ids, the component tag) or free text, which
// would run into the language: subtitling type 0x24 of a broadcast made "fra$", a second language "deueng".
std::string LanguageText(const uint8_t* IsoCode, int Available)
{
    // Available may be negative when a caller has subtracted an offset from a short descriptor;
    // the clamp turns that into an empty text and nothing is read.
    return DescriptorText(IsoCode, std::clamp(Available, 0, 3));
}

// Flag has to be one of the four codec flags of the same entry. It is set after all four are
// cleared, so at most one codec is marked at a time and the latest call wins.
void SetAudioCodec(TTSPmtEntry& e, bool& Flag)
{
    e.IsAC3 = e.IsEAC3 = e.IsAAC = e.IsDTS = false;
    Flag = true;
}

// Same scheme as SetAudioCodec: Flag refers to a field of e, so clearing must come before setting.
void SetTextKind(TTSPmtEntry& e, bool& Flag)
{
    e.IsTeletext = e.IsSubtitle = false;
    Flag = true;
}

// Known tells a type without a template, which gets no entry, from a type whose template is empty,
// which gets an entry with an ES info length of 0.
struct Template {
    bool Known;
    std::vector<uint8_t> Bytes;
};

// Gives the ES info that BuildSyntheticPMT writes for a stream. Every descriptor is written as
// tag, length, data, and the length byte has to match the bytes that follow, or the parser would
// find the next descriptor at the wrong place.
Template SyntheticTemplate(int Type)
{
    switch (Type) {
    case StreamTypes::Mpeg2Video: return {true, {}};
    case StreamTypes::Mpeg2Audio: return {true, {DescriptorTags::Iso639Language, 0x04, 0x64, 0x65, 0x75, 0x00}};
    case StreamTypes::PesPrivateData:
        return {true, {DescriptorTags::Iso639Language, 0x04, 0x67, 0x65, 0x72, 0x00, DescriptorTags::Registration, 0x04, 0x41, 0x43,
                       0x2D, 0x33, DescriptorTags::EnhancedAc3, 0x01, 0x00}};
    case StreamTypes::AacLatm:
        return {true, {DescriptorTags::Aac, 0x02, 0x58, 0x00, DescriptorTags::Iso639Language, 0x04, 0x65, 0x6E, 0x67, 0x00,
                       DescriptorTags::StreamIdentifier, 0x01, 0x14}};
    case StreamTypes::AvcVideo:
        return {true, {DescriptorTags::AvcVideo, 0x04, 0x64, 0x00, 0x29, 0xBF, DescriptorTags::Iso639Language, 0x04, 0x65, 0x6E, 0x67, 0x00}};
    case StreamTypes::AtscAc3:
        return {true, {DescriptorTags::Registration, 0x04, 0x41, 0x43, 0x2D, 0x33, DescriptorTags::Iso639Language, 0x04, 0x67, 0x65,
                       0x72, 0x00}};
    case SyntheticTeletextType: return {true, {DescriptorTags::Teletext, 0x05, 0x67, 0x65, 0x72, 0x09, 0x00}};
    case SyntheticSubtitleType:
        return {true, {DescriptorTags::Subtitling, 0x08, 0x64, 0x65, 0x75, 0x10, 0x00, 0x01, 0x00, 0x01}};
    default: return {false, {}};
    }
}

// Formats bytes for the report as a comma-separated list, for instance "$0A, $04"; n of 0 gives an
// empty string.
std::string HexBytes(const uint8_t* p, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? ", $" : "$") + HexText(p[i], 2);
    return s;
}

// The texts end in a space because the report puts the language in brackets right after them. An
// unlisted type gives an empty text, so its page still appears in the report.
const char* TeletextTypeText(int Type)
{
    switch (Type) {
    case TeletextTypes::InitialPage: return "initial teletext page ";
    case TeletextTypes::SubtitlePage: return "teletext subtitle page ";
    case TeletextTypes::AdditionalInformationPage: return "additional information page ";
    case TeletextTypes::ProgrammeSchedulePage: return "program schedule page ";
    case TeletextTypes::HearingImpairedSubtitlePage: return "teletext subtitle page for hearing impaired people ";
    default: return "";
    }
}

} // namespace

TTSPmtReader::TTSPmtReader()
{
    // With the full capacity reserved, growing the vector in Slot does not move the entries, so a
    // reference to one slot stays valid while another slot is created.
    entries_.reserve(PmtEntrySlots);
    for (auto& p : RebuiltPackets) {
        p.Length = 0;
        std::memset(p.Data, 0, sizeof p.Data);
    }
    Clear();
}

TTSPmtReader::~TTSPmtReader()
{
    SetConsumerActive(false);
}

// Switching on also drops the table and any half-gathered section from before; switching off
// leaves the last table readable.
void TTSPmtReader::SetActive(bool Value)
{
    SetConsumerActive(Value);
    if (Value)
        Clear();
}

// A count outside 0 to PmtEntrySlots is ignored. Lowering the count does not wipe the dropped
// slots, so raising it again brings their old contents back.
void TTSPmtReader::SetPMTEntryCount(int Value)
{
    if (Value < 0 || Value > PmtEntrySlots)
        return;
    // Creates the slots up to the new count. Other methods form entries_.begin() + pmtEntryCount_,
    // which needs the vector to be at least that long.
    if (Value > 0)
        Slot(Value - 1);
    pmtEntryCount_ = Value;
}

// Grows the vector on demand up to PmtEntrySlots. Index must lie in 0 to PmtEntrySlots - 1: a
// negative one becomes a huge size_t, for which nothing is grown.
TTSPmtEntry& TTSPmtReader::Slot(int Index)
{
    const auto slot = static_cast<size_t>(Index);
    if (slot >= entries_.size() && slot < PmtEntrySlots)
        entries_.resize(slot + 1);
    return entries_[slot];
}

// The const form cannot grow the vector, so a slot that was not created yet reads as one shared
// default entry.
const TTSPmtEntry& TTSPmtReader::Slot(int Index) const
{
    static const TTSPmtEntry unused;
    const auto slot = static_cast<size_t>(Index);
    return slot < entries_.size() ? entries_[slot] : unused;
}

// ---- Gathering --------------------------------------------------------------------------------------------

void TTSPmtReader::ProcessPacket(TRawPacketBuffer& Packet, int64_t PacketIndex)
{
    // The callback lets the gatherer reset this reader's table through Clear, which in turn clears
    // the gatherer.
    if (!gather_.Gather(Packet, PacketIndex, [this] { Clear(); }))
        return;
    const bool ok = ParseSection();
    // ParseSection also returns false when bytes are still to come, so Waiting must be tested
    // before ok; otherwise an unfinished section would count as an error and be discarded.
    if (gather_.Waiting)
        return;
    if (ok) {
        if (OnPmtReceived)
            OnPmtReceived(*this);
        // Received fires for each good section, Change just when the CRC differs from that of the
        // last good one. Since Clear leaves lastPmtCrc_ alone, the same table arriving again after
        // a broken section is not reported as a change.
        if (crc32_ != lastPmtCrc_ && OnPmtChange)
            OnPmtChange(*this);
        lastPmtCrc_ = crc32_;
    } else {
        // The handler runs before Clear, so it can still read what was parsed of the faulty
        // section.
        if (OnPmtErrorReceived)
            OnPmtErrorReceived(*this);
        Clear();
    }
}

// Reads the section from the start of the buffer on each call. False means either "need more
// bytes" (Waiting is set) or "bad section" (Waiting is clear). Entries are appended and the count
// is not reset here, so the list has to be empty when a section is parsed.
bool TTSPmtReader::ParseSection()
{
    const int s = gather_.SectionStart;
    const uint8_t* b = gather_.Buffer.data();
    // Table id and the two length bytes must be present before the section's size can be known.
    if (gather_.Length < s + 3) {
        gather_.Waiting = true;
        return false;
    }
    gather_.Waiting = false;
    tableID_ = b[s];
    sectionSyntaxIndicator_ = b[s + 1] & 0x80;
    sectionLength_ = ((b[s + 1] & 0x0F) << 8) | b[s + 2];
    // 9 bytes of header and the CRC at least.
    if (tableID_ != TableIds::ProgramMap || !sectionSyntaxIndicator_ || (b[s + 1] & 0x40) || sectionLength_ < 13 ||
        sectionLength_ > MaxPsiSectionLength)
        return false;
    // The header has been checked by now, so a wrong table fails at once instead of waiting for
    // more packets. No entry has been added yet, so the next call can simply start over.
    if (gather_.Length < s + 3 + sectionLength_) {
        gather_.Waiting = true;
        return false;
    }

    programNumber_ = Get16(b + s + 3);
    // The version sits in bits 1 to 5, above the current/next bit: 0xC3 gives version 1 and
    // current/next 1.
    versionNumber_ = (b[s + 5] >> 1) & 0x1F;
    currentNextIndicator_ = b[s + 5] & 0x01;
    sectionNumber_ = b[s + 6];
    lastSectionNumber_ = b[s + 7];
    pcrPid_ = Get16(b + s + 8) & 0x1FFF;
    const int infoLength = Get16(b + s + 10) & 0x0FFF;
    description_.SetDescriptionLength(infoLength);

    // Every length is bounded by what encloses it before anything is taken. The descriptors inside a loop
    // are only read up to the loop's end (DescriptorDataLength): a PMT whose last descriptor claims a byte
    // too many keeps its streams, as receivers take it.
    const int crcPos = s + sectionLength_ - 1;
    // The length counts the bytes after its own field, CRC included, so the section ends at s + 3
    // + length and the CRC starts 4 bytes earlier. With the smallest length, 13, the CRC is at s +
    // 12, right where the program info would begin.
    const int sectionEnd = crcPos + 4;
    const int infoStart = s + 12;
    if (infoStart + infoLength > crcPos)
        return false;
    std::memcpy(description_.Data.data(), b + infoStart, static_cast<size_t>(infoLength));
    int pos = infoStart + infoLength;
    while (pos < crcPos && pos + 5 <= sectionEnd) {
        const int m = Get16(b + pos + 3) & 0x0FFF;
        // An ES info too large for an entry ends the list without adding that stream. The CRC is
        // then taken from right behind the five header bytes, in the middle of the section.
        if (m > PmtESInfoSize) {
            pos += 5;
            break;
        }
        // An ES info that runs past the section is taken up to its end, and the CRC is read where it ended:
        // such a section does not check.
        const int taken = std::min(m, sectionEnd - pos - 5);
        AddParsedEntry(b[pos], Get16(b + pos + 1) & 0x1FFF, b + pos + 5, taken);
        pos += 5 + taken;
    }
    // Counted from the start of the gather buffer, so the bytes in front of the section are
    // included.
    size_ = pos + 4;
    crc32Calculated_ = DvbCrc32(b + s, 0xFFFFFFFF, static_cast<size_t>(pos - s));
    // After a clipped ES info pos can be at the section's end, where four more bytes need not have
    // been gathered. Zero marks a CRC that could not be read.
    if (pos + 4 > gather_.Length) {
        crc32_ = 0;
        return false;
    }
    crc32_ = Get32(b + pos);
    return crc32_ == crc32Calculated_;
}

// Length must not exceed PmtESInfoSize; ParseSection checks this before the call, and the copy
// below relies on it.
void TTSPmtReader::AddParsedEntry(int Type, int PID, const uint8_t* ESInfo, int Length)
{
    // Streams beyond the limit are left out of the list, but the parser still steps over them, so
    // the CRC check is unaffected.
    if (pmtEntryCount_ >= PmtParsedEntryLimit)
        return;
    TTSPmtEntry& e = Slot(pmtEntryCount_++);
    // Slots are reused from table to table. Without this reset, flags, language and the descriptor
    // count of an earlier stream would show through.
    e = TTSPmtEntry();
    e.StreamType = static_cast<uint32_t>(Type);
    e.Description = StreamTypeText(Type);
    e.PID = static_cast<uint32_t>(PID);
    e.ESInfoLength = static_cast<uint32_t>(Length);
    std::memcpy(e.ESInfo.data(), ESInfo, static_cast<size_t>(Length));
    e.IsAudio = IsAudioType(Type);
    e.IsVideo = IsVideoType(Type);
    e.IsText = IsPrivateDataType(Type);
    // Must run before the chain below, which picks the suffix by the codec and text flags set
    // here. Its result is not used: a loop that does not end exactly keeps its stream.
    DecodeDescriptors(e);

    // Private data starts out as text, because IsPrivateDataType set IsText; a codec descriptor
    // turns it into audio here.
    auto audio = [&](const char* suffix) {
        e.Description += suffix;
        e.IsAudio = true;
        e.IsText = false;
    };
    auto text = [&](const char* suffix) {
        e.Description += suffix;
        e.IsAudio = false;
        e.IsText = true;
    };
    // For PES private data the stream type says nothing about the content, so the descriptors
    // decide. The codec tests come before teletext and subtitle, so a stream with both kinds of
    // descriptor counts as audio.
    const bool privateData = Type == StreamTypes::PesPrivateData;
    if (e.IsAC3 && privateData)
        audio(" (AC3)");
    else if (e.IsDTS && privateData)
        audio(" (DTS)");
    else if (e.IsEAC3 && privateData)
        audio(" (E-AC3)");
    else if (e.IsAAC && privateData)
        audio(" (AAC)");
    else if (Type == StreamTypes::AacAdts) {
        audio(" (AAC ADTS)");
        // For these types the stream type itself names the codec and overrides whatever the
        // descriptors said.
        SetAudioCodec(e, e.IsAAC);
    } else if (Type == StreamTypes::AtscAc3) {
        e.Description += " (AC3)";
        SetAudioCodec(e, e.IsAC3);
        e.IsAudio = true;
    } else if (Type == PrivateLpcm) {
        e.Description += " (LPCM)";
        e.IsAudio = true;
    } else if (Type == PrivateEnhancedAc3) {
        e.Description += " (EAC3)";
        SetAudioCodec(e, e.IsEAC3);
        // IsAudioType does not list this type, so without this line the entry would not count as
        // audio.
        e.IsAudio = true;
    } else if (Type == PrivateDts || Type == StreamTypes::HdmvDts) {
        e.Description += " (DTS)";
        SetAudioCodec(e, e.IsDTS);
        e.IsAudio = true;
    } else if (e.IsTeletext && privateData)
        text(" (Teletext)");
    else if (e.IsSubtitle && privateData)
        text(" (Subtitle)");
}

// ---- Descriptors ------------------------------------------------------------------------------------------

bool TTSPmtReader::DecodeDescriptors(TTSPmtEntry& e)
{
    const int length = ESInfoLengthOf(e);
    const uint8_t* info = e.ESInfo.data();
    int pos = 0;
    // index runs in step with the numbering of DescriptorPosition, because the teletext case
    // passes it on to find the same descriptor again.
    for (int index = 0; pos + 2 <= length; ++index) {
        const int tag = info[pos];
        const int n = DescriptorDataLength(e, pos);
        const uint8_t* d = info + pos + 2;
        ++e.DescriptorCount;
        switch (tag) {
        case DescriptorTags::VideoStream:
            // A descriptor may be empty or cut off by the loop's end, so d[0] is read only if n
            // covers it.
            if (n >= 1) {
                e.HasVideoStreamDescriptor = true;
                e.MultipleFrameRate = d[0] & 0x80;
                // The frame rate code is in bits 3 to 6: a byte of 0x1A gives code 3, with
                // ConstrainedParameter set and MPEG1Only clear.
                e.FrameRateCode = (d[0] >> 3) & 0x0F;
                e.MPEG1Only = d[0] & 0x04;
                e.ConstrainedParameter = d[0] & 0x02;
            }
            break;
        case DescriptorTags::AudioStream:
            if (n >= 1) {
                e.HasAudioStreamDescriptor = true;
                e.FreeFormat = d[0] & 0x80;
                e.AudioID = (d[0] >> 6) & 1;
                e.Layer = (d[0] >> 4) & 3;
                e.VariableRate = d[0] & 0x08;
            }
            break;
        case DescriptorTags::Registration:
            // The registration is a fallback: it does not replace a codec found earlier in the
            // loop, while a codec descriptor that comes later still replaces it.
            if (!e.IsAC3 && !e.IsEAC3 && !e.IsAAC && !e.IsDTS) {
                std::string id;
                for (int i = 0; i < n; ++i)
                    if (d[i] >= 32)
                        id += static_cast<char>(d[i]);
                if (id.find("AC-3") != std::string::npos)
                    SetAudioCodec(e, e.IsAC3);
                else if (id.find("DTS") != std::string::npos)
                    SetAudioCodec(e, e.IsDTS);
            }
            break;
        case DescriptorTags::Iso639Language:
            // ISO_639_language_descriptor: code and audio type per language; the first one names the stream.
            e.Language = LanguageText(d, n);
            break;
        case DescriptorTags::Component:
            // component_descriptor: stream_content, component_type and component_tag come first.
            e.Language = LanguageText(d + 3, n - 3);
            break;
        case DescriptorTags::Subtitling:
            e.Language = LanguageText(d, n);
            SetTextKind(e, e.IsSubtitle);
            break;
        case DescriptorTags::StreamIdentifier:
            if (n >= 1)
                e.ComponentTag = d[0];
            break;
        case DescriptorTags::Teletext: {
            TTeletextDescriptorItem item;
            // The first item can name the stream, but only if no language is known yet. The
            // language, component and subtitling cases above overwrite instead, so of those the
            // last in the loop wins.
            ReadTeletextItem(e, index, item, 0);
            if (e.Language.empty() && item.Valid)
                e.Language = item.Language;
            SetTextKind(e, e.IsTeletext);
            break;
        }
        case DescriptorTags::Ac3: SetAudioCodec(e, e.IsAC3); break;
        case DescriptorTags::EnhancedAc3: SetAudioCodec(e, e.IsEAC3); break;
        case DescriptorTags::Dts: SetAudioCodec(e, e.IsDTS); break;
        case DescriptorTags::Aac: SetAudioCodec(e, e.IsAAC); break;
        default: break;
        }
        // Steps by the claimed length, not by the clipped n, so that an overlong last descriptor
        // leaves pos beyond length.
        pos += 2 + info[pos + 1];
    }
    // True when the descriptors fill the loop exactly. A loop of 6 bytes whose descriptor claims 5
    // ends at pos 7 and gives false.
    return pos == length;
}

void TTSPmtReader::ReadTeletextItem(const TTSPmtEntry& Entry, int DescriptorIndex, TTeletextDescriptorItem& Item,
                                    int ItemIndex)
{
    // Reset first, so that each early return below leaves an item with its default values.
    Item = TTeletextDescriptorItem();
    const int pos = DescriptorPosition(Entry, DescriptorIndex);
    if (pos < 0 || ItemIndex < 0)
        return;
    const int n = DescriptorDataLength(Entry, pos);
    // The item must lie wholly inside the data: 12 bytes hold items 0 and 1, while item 2 would
    // need 15.
    if (Entry.ESInfo[static_cast<size_t>(pos)] != DescriptorTags::Teletext || n < 5 || 5 * (ItemIndex + 1) > n)
        return;
    const uint8_t* p = Entry.ESInfo.data() + pos + 2 + 5 * ItemIndex;
    Item.Language.assign(reinterpret_cast<const char*>(p), 3);
    // An item is three language bytes, a byte with the type in the upper five bits and the
    // magazine in the lower three, and a page byte with two decimal digits. The bytes 0x10 0x88
    // give type 2, magazine 0 and page 88, hence page number 888, as magazine 0 stands for 8.
    Item.TeletextType = p[3] >> 3;
    Item.Magazine = p[3] & 0x07;
    // The remainder keeps a nibble above 9 from spilling into the next digit: 0x1A gives 10, not
    // 20.
    Item.Page = ((p[4] >> 4) % 10) * 10 + (p[4] & 0x0F) % 10;
    Item.PageNumber = Item.Page + (Item.Magazine == 0 ? 800 : 100 * Item.Magazine);
    Item.Valid = true;
}

void TTSPmtReader::GetTeletextDescriptorItem(int EntryIndex, int DescriptorIndex, TTeletextDescriptorItem& Item,
                                             int ItemIndex) const
{
    // An entry index out of range returns this empty item, just as a missing descriptor does.
    Item = TTeletextDescriptorItem();
    if (EntryIndex < 0 || EntryIndex >= pmtEntryCount_)
        return;
    ReadTeletextItem(Slot(EntryIndex), DescriptorIndex, Item, ItemIndex);
}

// Changes the page inside the raw ES info in place, so the next BuildPMTPackets sends it. Pages
// outside 100 to 899 are refused, as the magazine has values for 1 to 8 alone.
bool TTSPmtReader::SetTeletextDescriptorPage(int EntryIndex, int DescriptorIndex, int Page, int ItemIndex)
{
    if (EntryIndex < 0 || EntryIndex >= pmtEntryCount_ || Page < 100 || Page > 899 || ItemIndex < 0)
        return false;
    TTSPmtEntry& e = Slot(EntryIndex);
    const int pos = DescriptorPosition(e, DescriptorIndex);
    if (pos < 0)
        return false;
    const int n = DescriptorDataLength(e, pos);
    if (e.ESInfo[static_cast<size_t>(pos)] != DescriptorTags::Teletext || n < 5 || 5 * (ItemIndex + 1) > n)
        return false;
    uint8_t* p = e.ESInfo.data() + pos + 2 + 5 * ItemIndex;
    // The inverse of ReadTeletextItem: 888 gives magazine 0 and page byte 0x88, 150 gives magazine
    // 1 and 0x50.
    const int magazine = Page / 100 == 8 ? 0 : Page / 100;
    const int page = Page % 100;
    // The upper five bits hold the teletext type and must survive the change.
    p[3] = static_cast<uint8_t>((p[3] & 0xF8) | magazine);
    p[4] = static_cast<uint8_t>(((page / 10) << 4) | (page % 10));
    return true;
}

// Searches all items of all teletext descriptors in list order and returns the language of the
// first item with this page number, or "und" when there is none.
std::string TTSPmtReader::TeletextPageLanguage(int Page) const
{
    for (int i = 0; i < pmtEntryCount_; ++i) {
        const TTSPmtEntry& e = Slot(i);
        for (int d = 0;; ++d) {
            const int pos = DescriptorPosition(e, d);
            if (pos < 0)
                break;
            if (e.ESInfo[static_cast<size_t>(pos)] != DescriptorTags::Teletext)
                continue;
            // Whole items only; leftover bytes of a sloppy descriptor are ignored.
            const int items = DescriptorDataLength(e, pos) / 5;
            for (int k = 0; k < items; ++k) {
                TTeletextDescriptorItem item;
                ReadTeletextItem(e, d, item, k);
                if (item.Valid && item.PageNumber == Page)
                    return item.Language;
            }
        }
    }
    return "und";
}

// Writes the code into the first descriptor of the entry that carries a language and appends an
// ISO 639 descriptor if there is none. It returns false for an unknown PID or when the ES info has
// no room for the new descriptor.
bool TTSPmtReader::SetEntryLanguage(int PID, const std::string& Language)
{
    const int index = IndexOfPID(PID);
    if (index < 0)
        return false;
    TTSPmtEntry& e = Slot(index);
    static const uint8_t placeholder[6] = {DescriptorTags::Iso639Language, 0x04, 0x64, 0x65, 0x74, 0x01};
    auto append = [&]() {
        // Six more bytes must fit. On failure the entry is unchanged and -1 ends the method.
        if (e.ESInfoLength + sizeof placeholder > PmtESInfoSize)
            return -1;
        const int at = static_cast<int>(e.ESInfoLength);
        std::memcpy(e.ESInfo.data() + at, placeholder, sizeof placeholder);
        e.ESInfoLength += sizeof placeholder;
        ++e.DescriptorCount;
        return at;
    };
    // A length beyond the storage is refused here instead of capped, because append writes at that
    // very position.
    if (e.ESInfoLength > PmtESInfoSize)
        return false;
    int pos = -1;
    for (int d = 0;; ++d) {
        const int p = DescriptorPosition(e, d);
        if (p < 0)
            break;
        const uint8_t tag = e.ESInfo[static_cast<size_t>(p)];
        if (tag == DescriptorTags::Iso639Language || tag == DescriptorTags::Component || tag == DescriptorTags::Teletext ||
            tag == DescriptorTags::Subtitling) {
            pos = p;
            break;
        }
    }
    if (pos < 0 && (pos = append()) < 0)
        return false;
    // The code field: three characters, behind stream_content, component_type and component_tag in a
    // component descriptor.
    const int offset = e.ESInfo[static_cast<size_t>(pos)] == DescriptorTags::Component ? 3 : 0;
    // A descriptor cut short by the loop's end may offer fewer than three bytes; just those that
    // exist are written.
    const int room = std::clamp(DescriptorDataLength(e, pos) - offset, 0, 3);
    std::string written;
    for (int i = 0; i < room; ++i) {
        // Short codes are padded with spaces and long ones cut, so "de" becomes "de " and the old
        // third letter does not remain.
        const char c = i < static_cast<int>(Language.size()) ? Language[static_cast<size_t>(i)] : ' ';
        e.ESInfo[static_cast<size_t>(pos + 2 + offset + i)] = static_cast<uint8_t>(c);
        written += c;
    }
    // Holds what was really written, so the field agrees with the bytes that a rebuilt table will
    // carry.
    e.Language = written;
    return true;
}

namespace {

// Where the audio_type byte of the first ISO 639 descriptor of a loop lies, -1 when there is none.
int AudioTypeOffset(const uint8_t* Loop, int Length)
{
    // The type follows tag, length and three code bytes, so for a descriptor at 0 it is byte 5.
    // Descriptors too short to have it, or cut off before it, are passed over and the search goes
    // on.
    for (int d = 0, pos = 0; (pos = DescriptorPosition(Loop, Length, d)) >= 0; ++d)
        if (Loop[pos] == DescriptorTags::Iso639Language && Loop[pos + 1] >= 4 && pos + 6 <= Length)
            return pos + 5;
    return -1;
}

} // namespace

// Unlike SetEntryLanguage this adds no descriptor: without a complete ISO 639 descriptor it
// returns false and changes nothing. The value is cut to its low eight bits.
bool TTSPmtReader::SetEntryAudioType(int PID, int AudioType)
{
    const int index = IndexOfPID(PID);
    if (index < 0)
        return false;
    TTSPmtEntry& e = Slot(index);
    const int at = AudioTypeOffset(e.ESInfo.data(), ESInfoLengthOf(e));
    if (at < 0)
        return false;
    e.ESInfo[static_cast<size_t>(at)] = static_cast<uint8_t>(AudioType);
    return true;
}

// Works on a bare descriptor loop, which must really hold Length bytes. A null loop or one without
// an audio type gives -1, which no stored byte can equal.
int TTSPmtReader::AudioTypeOf(const uint8_t* Loop, int Length)
{
    const int at = Loop ? AudioTypeOffset(Loop, Length) : -1;
    return at < 0 ? -1 : Loop[at];
}

// ---- Entry list -------------------------------------------------------------------------------------------

int TTSPmtReader::AddEntry(const TTSPmtEntry& Entry)
{
    // Keeps PIDs unique on this path, because the edit methods find an entry by its PID and act on
    // the first match.
    if (pmtEntryCount_ >= PmtEntrySlots || IndexOfPID(static_cast<int>(Entry.PID)) >= 0)
        return -1;
    CopyEntry(Entry, Slot(pmtEntryCount_));
    return pmtEntryCount_++;
}

// Builds an entry from words found anywhere in KindText, regardless of case. "audio" is tested
// before "text", and a kind with neither word still adds an entry with just the PID. The result is
// that of AddEntry: the new index, or -1 when the list is full or the PID is taken.
int TTSPmtReader::AddEntryOfKind(int PID, const std::string& KindText)
{
    std::string kind = KindText;
    // std::tolower needs a value in the range of unsigned char, hence the parameter type: a
    // negative char would be undefined behaviour.
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto has = [&](const char* word) { return kind.find(word) != std::string::npos; };
    TTSPmtEntry e;
    e.PID = static_cast<uint32_t>(PID);
    // Fills stream type and ES info together so that ESInfoLength matches the bytes copied.
    auto set = [&](int type, bool withText, std::initializer_list<uint8_t> info) {
        e.StreamType = static_cast<uint32_t>(type);
        if (withText)
            e.Description = StreamTypeText(type);
        std::copy(info.begin(), info.end(), e.ESInfo.begin());
        e.ESInfoLength = static_cast<uint32_t>(info.size());
    };
    if (has("audio")) {
        e.IsAudio = true;
        // Must come before the "ac3" test, since "eac3" contains "ac3" as well.
        if (has("eac3")) {
            set(StreamTypes::PesPrivateData, true,
                {DescriptorTags::Iso639Language, 0x04, 0x66, 0x72, 0x61, 0x00, DescriptorTags::EnhancedAc3, 0x02, 0x80, 0xC4});
            e.IsEAC3 = true;
        } else if (has("ac3")) {
            set(StreamTypes::PesPrivateData, true,
                {DescriptorTags::Ac3, 0x01, 0x00, DescriptorTags::StreamIdentifier, 0x01, 0x11, DescriptorTags::Iso639Language, 0x04, 0x64, 0x65, 0x75, 0x00});
            e.IsAC3 = true;
        } else if (has("dts")) {
            set(StreamTypes::PesPrivateData, false, {});
            e.IsDTS = true;
        } else if (has("aac")) {
            set(StreamTypes::AacLatm, true, {DescriptorTags::Aac, 0x02, 0x58, 0x00, DescriptorTags::Iso639Language, 0x04, 0x64, 0x61, 0x6E, 0x00});
            e.IsAAC = true;
        } else {
            set(StreamTypes::Mpeg1Audio, true, {DescriptorTags::StreamIdentifier, 0x01, 0x02, DescriptorTags::Iso639Language, 0x04, 0x64, 0x65, 0x75, 0x00});
        }
    } else if (has("text")) {
        e.IsText = true;
        // A subtitle kind must also contain "text" to get here. "teletext" does so by itself, and
        // a kind naming both is made a subtitle.
        if (has("subtitle")) {
            set(StreamTypes::PesPrivateData, true,
                {DescriptorTags::StreamIdentifier, 0x01, 0x06, DescriptorTags::Subtitling, 0x08, 0x64, 0x65, 0x75, 0x20, 0x00, 0x01, 0x00, 0x01});
            e.IsSubtitle = true;
        } else if (has("teletext")) {
            set(StreamTypes::PesPrivateData, true,
                {DescriptorTags::Teletext, 0x05, 0x64, 0x65, 0x75, 0x09, 0x00, DescriptorTags::StreamIdentifier, 0x01, 0x04});
            e.IsTeletext = true;
        } else {
            set(StreamTypes::PesPrivateData, false, {});
        }
    }
    return AddEntry(e);
}

// NewIndex is the position the entry has afterwards; the others keep their order.
bool TTSPmtReader::MoveEntry(int PID, int NewIndex)
{
    const int from = IndexOfPID(PID);
    if (from < 0 || NewIndex < 0 || NewIndex >= pmtEntryCount_)
        return false;
    if (from == NewIndex)
        return true;
    auto first = entries_.begin();
    // Rotating moves one entry and shifts those in between. With A B C D, moving 0 to 2 gives B C
    // A D, and moving 2 to 0 gives C A B D.
    if (from < NewIndex)
        std::rotate(first + from, first + from + 1, first + NewIndex + 1);
    else
        std::rotate(first + NewIndex, first + from, first + from + 1);
    return true;
}

void TTSPmtReader::DeleteEntry(int Index)
{
    if (Index < 0 || Index >= pmtEntryCount_)
        return;
    // Carries the deleted entry to the last used slot, where it is reset before the count drops;
    // the entries behind it move up in order.
    std::rotate(entries_.begin() + Index, entries_.begin() + Index + 1, entries_.begin() + pmtEntryCount_);
    Slot(pmtEntryCount_ - 1) = TTSPmtEntry();
    --pmtEntryCount_;
}

// Resets the slot but leaves the count and the other entries where they are, in contrast to
// DeleteEntry. It also accepts slots beyond the count.
void TTSPmtReader::ClearEntry(int Index)
{
    if (Index >= 0 && Index < PmtEntrySlots)
        Slot(Index) = TTSPmtEntry();
}

// Looks at used slots alone, so remains in the slots behind the count are not found. With a PID
// listed twice, the first entry is returned.
int TTSPmtReader::IndexOfPID(int PID) const
{
    for (int i = 0; i < pmtEntryCount_; ++i)
        if (static_cast<int>(Slot(i).PID) == PID)
            return i;
    return -1;
}

int TTSPmtReader::VideoEntryCount() const
{
    return static_cast<int>(std::count_if(entries_.begin(), entries_.begin() + pmtEntryCount_,
                                          [](const TTSPmtEntry& e) { return e.IsVideo; }));
}

// Sets the type and what follows from it alone. ES info, codec flags and language stay, and the
// description has no codec suffix as AddParsedEntry would add.
bool TTSPmtReader::ChangeStreamType(int PID, int NewType)
{
    const int index = IndexOfPID(PID);
    if (index < 0)
        return false;
    TTSPmtEntry& e = Slot(index);
    e.StreamType = static_cast<uint32_t>(NewType);
    e.Description = StreamTypeText(NewType);
    e.IsAudio = IsAudioType(NewType);
    e.IsVideo = IsVideoType(NewType);
    e.IsText = IsPrivateDataType(NewType);
    return true;
}

// ---- Building ---------------------------------------------------------------------------------------------

bool TTSPmtReader::BuildPMTPackets()
{
    // Earlier output is wiped first, so after a failure there are no old packets left that could
    // be taken for the new table.
    for (auto& p : RebuiltPackets) {
        p.Length = 0;
        std::memset(p.Data, 0, sizeof p.Data);
    }
    rebuiltPacketCount_ = 0;
    rebuildOverflow_ = 0;

    const int infoLength = description_.DescriptionLength();
    if (infoLength < 0 || infoLength > PmtDescriptionSize || infoLength > 0x0FFF || gather_.PointerField < 0 ||
        gather_.PointerField > 255 || pmtEntryCount_ < 0 || pmtEntryCount_ > PmtEntrySlots)
        return false;
    // The whole size is known before anything is written: 12 header bytes, program info, 5 bytes
    // plus ES info per stream, and 4 for the CRC. One stream without ES info makes 12 + 5 + 4 = 21
    // bytes.
    int sectionBytes = 12 + infoLength + 4;
    for (int i = 0; i < pmtEntryCount_; ++i) {
        const uint32_t m = Slot(i).ESInfoLength;
        if (m > PmtESInfoSize)
            return false;
        sectionBytes += 5 + static_cast<int>(m);
    }
    // The section starts behind the 4-byte packet header, the pointer field and the bytes that
    // field skips.
    const int s = 5 + gather_.PointerField;
    const int end = s + sectionBytes;
    // Two limits apply: the section length field, which does not count its own first three bytes,
    // and the room in the packet slots, 188 + 7 * 184 = 1476 bytes. The second also keeps the
    // packet loop below within RebuiltPackets.
    if (sectionBytes - 3 > MaxPsiSectionLength || end > RebuildCapacity) {
        // Tells by how many bytes the packets were exceeded; it stays 0 when just the section
        // length was too large.
        rebuildOverflow_ = std::max(0, end - RebuildCapacity);
        return false;
    }

    std::array<uint8_t, SectionGatherSize> w;
    // Whatever is not overwritten remains 0xFF and serves as stuffing behind the section.
    w.fill(0xFF);
    // The header of the gathered packet is the pattern; sync byte and PID are then set from the
    // current state, and the three top bits of the second byte are kept before
    // MakeBuiltPacketHeader.
    std::memcpy(w.data(), gather_.Buffer.data(), 4);
    w[0] = TSSyncByte;
    w[1] = static_cast<uint8_t>((w[1] & 0xE0) | ((PID() >> 8) & 0x1F));
    w[2] = static_cast<uint8_t>(PID());
    MakeBuiltPacketHeader(w.data(), true);
    w[4] = static_cast<uint8_t>(gather_.PointerField);
    for (int i = 0; i < gather_.PointerField; ++i) {
        // The skipped bytes in front of the section are carried over from the gathered packet,
        // since the pointer field is kept and the section must start where it says.
        const int from = gather_.PayloadStart + 1 + i;
        w[static_cast<size_t>(5 + i)] = from < SectionGatherSize ? gather_.Buffer[static_cast<size_t>(from)] : 0xFF;
    }

    sectionLength_ = sectionBytes - 3;
    uint8_t* p = w.data() + s;
    p[0] = static_cast<uint8_t>(tableID_);
    // Sets the reserved bits to one beside the upper four length bits. The 21-byte section from
    // above has length 18 and gives 0xB0 0x12.
    p[1] = static_cast<uint8_t>((sectionSyntaxIndicator_ ? 0xB0 : 0x30) | ((sectionLength_ >> 8) & 0x0F));
    p[2] = static_cast<uint8_t>(sectionLength_);
    p[3] = static_cast<uint8_t>(programNumber_ >> 8);
    p[4] = static_cast<uint8_t>(programNumber_);
    p[5] = static_cast<uint8_t>(0xC0 | ((versionNumber_ & 0x1F) << 1) | (currentNextIndicator_ ? 1 : 0));
    p[6] = static_cast<uint8_t>(sectionNumber_);
    p[7] = static_cast<uint8_t>(lastSectionNumber_);
    p[8] = static_cast<uint8_t>(0xE0 | ((pcrPid_ >> 8) & 0x1F));
    p[9] = static_cast<uint8_t>(pcrPid_);
    p[10] = static_cast<uint8_t>(0xF0 | ((infoLength >> 8) & 0x0F));
    p[11] = static_cast<uint8_t>(infoLength);
    std::memcpy(p + 12, description_.Data.data(), static_cast<size_t>(infoLength));
    int pos = 12 + infoLength;
    for (int i = 0; i < pmtEntryCount_; ++i) {
        const TTSPmtEntry& e = Slot(i);
        const int m = static_cast<int>(e.ESInfoLength);
        p[pos] = static_cast<uint8_t>(e.StreamType);
        p[pos + 1] = static_cast<uint8_t>(0xE0 | ((e.PID >> 8) & 0x1F));
        p[pos + 2] = static_cast<uint8_t>(e.PID);
        p[pos + 3] = static_cast<uint8_t>(0xF0 | ((m >> 8) & 0x0F));
        p[pos + 4] = static_cast<uint8_t>(m);
        std::memcpy(p + pos + 5, e.ESInfo.data(), static_cast<size_t>(m));
        pos += 5 + m;
    }
    // Covers everything from the table id to the last ES info, so it has to come after all other
    // section bytes are in place.
    const uint32_t crc = DvbCrc32(p, 0xFFFFFFFF, static_cast<size_t>(pos));
    Put32(p + pos, crc);
    // Both values are set, so the report shows a matching CRC for the rebuilt table.
    crc32_ = crc32Calculated_ = crc;

    RebuiltPackets[0].Length = TSPacketSize;
    std::memcpy(RebuiltPackets[0].Data, w.data(), TSPacketSize);
    int used = 1;
    // The first packet took 188 bytes of w, header included, and each further one takes 184 behind
    // a header of its own. With end at 300, from is 188 and then 372, so two packets result.
    for (int from = TSPacketSize; from < end; from += TSPacketSize - 4, ++used) {
        TRawPacketBuffer& packet = RebuiltPackets[static_cast<size_t>(used)];
        packet.Length = TSPacketSize;
        std::memcpy(packet.Data, w.data(), 4);
        MakeBuiltPacketHeader(packet.Data, false);
        std::memcpy(packet.Data + 4, w.data() + from, TSPacketSize - 4);
    }
    rebuiltPacketCount_ = used;
    return true;
}

bool TTSPmtReader::BuildSyntheticPMT(const TPmtBuildList& List)
{
    // Fills the rest of the packet with stuffing and removes what was gathered before.
    gather_.Buffer.fill(0xFF);
    const uint8_t head[] = {0x47,
                            static_cast<uint8_t>(0x40 | ((List.PmtPid >> 8) & 0x1F)),
                            static_cast<uint8_t>(List.PmtPid),
                            0x12,
                            0x00,
                            0x02,
                            0xB0,
                            0x48,
                            0x00,
                            0x01,
                            0xC1,
                            0x00,
                            0x00,
                            static_cast<uint8_t>(0xE0 | ((List.PcrPid >> 8) & 0x1F)),
                            static_cast<uint8_t>(List.PcrPid),
                            0xF0,
                            0x00};
    std::memcpy(gather_.Buffer.data(), head, sizeof head);
    int pos = sizeof head;
    for (size_t i = 0; i < List.Pairs.size(); ++i) {
        const auto& pair = List.Pairs[i];
        const Template t = SyntheticTemplate(pair.StreamType);
        // Types without a template are left out, though they still count in i for the choice of
        // the stream type byte below.
        if (!t.Known)
            continue;
        const int n = static_cast<int>(t.Bytes.size());
        // From the sixth pair on, the entry is written as type 6 (PES private data), whatever type
        // chose its template; the descriptors then tell what the stream is.
        gather_.Buffer[static_cast<size_t>(pos)] = static_cast<uint8_t>(i < 5 ? pair.StreamType : 6);
        gather_.Buffer[static_cast<size_t>(pos + 1)] = static_cast<uint8_t>(0xE0 | ((pair.PID >> 8) & 0x1F));
        gather_.Buffer[static_cast<size_t>(pos + 2)] = static_cast<uint8_t>(pair.PID);
        gather_.Buffer[static_cast<size_t>(pos + 3)] = static_cast<uint8_t>(0xF0 | ((n >> 8) & 0x0F));
        gather_.Buffer[static_cast<size_t>(pos + 4)] = static_cast<uint8_t>(n);
        std::copy(t.Bytes.begin(), t.Bytes.end(), gather_.Buffer.begin() + pos + 5);
        pos += 5 + n;
    }
    // The head holds a provisional length that is replaced here. The length field ends at byte 7,
    // so the count starts at byte 8 and includes the CRC: with no streams pos is 17 and the length
    // 13, the least that ParseSection accepts.
    const int length = pos + 4 - 8;
    gather_.Buffer[6] = static_cast<uint8_t>(0xB0 | ((length >> 8) & 0x0F));
    gather_.Buffer[7] = static_cast<uint8_t>(length);
    // The section starts at byte 5, behind the packet header and a zero pointer field; the length
    // had to be written first, as the CRC covers it.
    Put32(gather_.Buffer.data() + pos, DvbCrc32(gather_.Buffer.data() + 5, 0xFFFFFFFF, static_cast<size_t>(pos - 5)));
    // Nine streams with the longest templates need more than one packet's bytes.
    gather_.MadeUp(std::max(TSPacketSize, pos + 4));
    SetConsumerPID(List.PmtPid);
    // Reading the section back fills the entries and header fields in the same way as for a
    // received table, and the result includes the CRC check.
    return ParseSection();
}

// ---- Stream types -----------------------------------------------------------------------------------------

std::string TTSPmtReader::StreamTypeText(int Type)
{
    // Indexed by stream type, 0 to 28, so an added or removed line would shift all texts after it
    // and must go with the range test below.
    static const char* const Texts[] = {
        "ITU-T | ISO-IE Reserved",
        "ISO/IEC 11172 Video",
        "ITU-T Rec. H.262 | ISO/IEC 13818-2 Video | ISO/IEC 11172-2 constr. parameter video stream",
        "ISO/IEC 11172 Audio",
        "ISO/IEC 13818-3 Audio",
        "ITU-T Rec. H.222.0 | ISO/IEC 13818-1 private sections",
        "ITU-T Rec. H.222.0 | ISO/IEC 13818-1 PES packets containing private data",
        "ISO/IEC 13512 MHEG",
        "ITU-T Rec. H.222.0 | ISO/IEC 13818-1 Annex A  DSM CC",
        "ITU-T Rec. H.222.0 | ISO/IEC 13818-1/11172-1 auxiliary",
        "ISO/IEC 13818-6 Multiprotocol encapsulation",
        "ISO/IEC 13818-6 DSM-CC U-N Messages",
        "ISO/IEC 13818-6 Stream Descriptors",
        "ISO/IEC 13818-6 Sections (any type, including private data)",
        "ISO/IEC 13818-1 auxiliary",
        "ISO/IEC 13818-7 Audio with ADTS transport syntax",
        "ISO/IEC 14496-2 Visual",
        "ISO/IEC 14496-3 Audio with LATM transport syntax as def. in ISO/IEC 14496-3/AMD1",
        "ISO/IEC 14496-1 SL-packetized stream or FlexMux stream carried in PES packets",
        "ISO/IEC 14496-1 SL-packetized stream or FlexMux stream carried in ISO/IEC 14496 sections",
        "ISO/IEC 13818-6 DSM-CC synchronized download protocol",
        "Metadata carried in PES packets using the Metadata Access Unit Wrapper",
        "Metadata carried in metadata_sections",
        "Metadata carried in ISO/IEC 13818-6 (DSM-CC) Data Carousel",
        "Metadata carried in ISO/IEC 13818-6 (DSM-CC) Object Carousel",
        "Metadata carried in ISO/IEC 13818-6 Synchronized Download Protocol using the Metadata Access Unit Wrapper",
        "IPMP stream (defined in ISO/IEC 13818-11, MPEG-2 IPMP)",
        "AVC video stream as defined in ITU-T Rec. H.264 | ISO/IEC 14496-10 Video",
        "ITU-T Rec. H.222.0 | ISO/IEC 13818-1 reserved",
    };
    if (Type >= 0 && Type <= 28)
        return Texts[Type];
    switch (Type) {
    case 127: return "IPMP stream";
    case StreamTypes::AtscAc3: return "Private stream type Audio AC3";
    case StreamTypes::HdmvDts: return "Private stream type Audio HDMV DTS";
    case PrivateDts2: return "Private stream type Audio DTS";
    case PrivateLpcm2: return "Private stream type Audio LPCM";
    case StreamTypes::Vc1Video: return "Private stream type Video VC-1";
    // Also returned for types that IsVideoType or AddParsedEntry does recognise, such as 0x24 or
    // 0x83; for the latter AddParsedEntry appends its suffix, giving "User private (LPCM)".
    default: return "User private";
    }
}

// Judges by the stream type alone. Audio in PES private data is not seen here but through its
// descriptors in AddParsedEntry.
bool TTSPmtReader::IsAudioType(int Type)
{
    switch (Type) {
    case StreamTypes::Mpeg1Audio: case StreamTypes::Mpeg2Audio: case StreamTypes::AacAdts: case StreamTypes::AacLatm:
    case StreamTypes::AtscAc3: case StreamTypes::HdmvDts: case PrivateLpcm: case PrivateDts: case PrivateDts2: case PrivateLpcm2:
        return true;
    default: return false;
    }
}

bool TTSPmtReader::IsVideoType(int Type)
{
    // The video types of ISO/IEC 13818-1 Table 2-34 besides MPEG-1, MPEG-2, MPEG-4, H.264 and VC-1:
    // auxiliary and layered video (0x1E to 0x23), HEVC and its sub-streams (0x24 to 0x26, 0x28 to 0x2B,
    // 0x31), JPEG XS, VVC and EVC (0x32 to 0x35). Taken for something else, an HEVC stream was "missing"
    // from its PMT and had its entry patched to H.264.
    switch (Type) {
    case StreamTypes::Mpeg1Video: case StreamTypes::Mpeg2Video: case StreamTypes::Mpeg4Visual: case StreamTypes::AvcVideo:
    case StreamTypes::Vc1Video:
    case 0x1E: case 0x1F: case 0x20: case 0x21: case 0x22: case 0x23:
    case 0x24: case 0x25: case 0x26: case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x31:
    case 0x32: case 0x33: case 0x34: case 0x35:
        return true;
    default:
        return false;
    }
}

// Supplies the first guess for IsText; AddParsedEntry takes it back when a descriptor names an
// audio codec.
bool TTSPmtReader::IsPrivateDataType(int Type)
{
    return Type == StreamTypes::PesPrivateData;
}

// ---- State and report -------------------------------------------------------------------------------------

void TTSPmtReader::Clear()
{
    tableID_ = programNumber_ = versionNumber_ = 0;
    currentNextIndicator_ = sectionSyntaxIndicator_ = false;
    sectionNumber_ = lastSectionNumber_ = pcrPid_ = 0;
    // Setting the count to 0 is enough to empty the list: the slots keep their contents until
    // AddParsedEntry resets them or AddEntry copies over them.
    pmtEntryCount_ = 0;
    size_ = 0;
    crc32_ = crc32Calculated_ = 0;
    rebuiltPacketCount_ = rebuildOverflow_ = 0;
    description_.SetDescriptionLength(0);
    gather_.Clear();
}

// Lists the table as text, one CR LF line per value, from the current fields, so after edits it
// shows the edited entries.
std::string TTSPmtReader::GetReportText() const
{
    std::string t;
    auto line = [&](const std::string& s) { t += s + CrLf; };
    std::string packets;
    for (int i = 0; i < gather_.PacketIndexCount; ++i)
        packets += (i ? ", $" : "$") + HexText(static_cast<uint64_t>(gather_.PacketIndexes[static_cast<size_t>(i)]), 8);
    line("Packet                   : " + packets);
    line("PacketCount              : " + std::to_string(gather_.PacketCount));
    line("PID                      : $" + HexText(static_cast<uint32_t>(PID()), 4));
    line("Table ID                 : " + std::to_string(tableID_));
    line(std::string("Section Syntax Indicator : ") + (sectionSyntaxIndicator_ ? "1" : "0"));
    line("PMT Size                 : " + std::to_string(size_));
    line("Pointer Field            : " + std::to_string(gather_.PointerField));
    line("Section Length           : " + std::to_string(sectionLength_));
    line("Program Number           : $" + HexText(static_cast<uint32_t>(programNumber_), 4));
    line("Version Number           : " + std::to_string(versionNumber_));
    line(std::string("Current Next Indicator   : ") + (currentNextIndicator_ ? "1" : "0"));
    line("Section Number           : " + std::to_string(sectionNumber_));
    line("Last Section Number      : " + std::to_string(lastSectionNumber_));
    line("PCR PID                  : $" + HexText(static_cast<uint32_t>(pcrPid_), 4));
    line("");
    // The declared length is printed as it stands, while the dump is limited to what the storage
    // holds; the ES info of the entries is treated the same way.
    const int infoLength = std::clamp(description_.DescriptionLength(), 0, PmtDescriptionSize);
    line("Program Info Length      : " + std::to_string(description_.DescriptionLength()));
    if (infoLength > 0)
        line("Program Info             : " + HexBytes(description_.Data.data(), infoLength));
    for (int i = 0; i < pmtEntryCount_; ++i) {
        const TTSPmtEntry& e = Slot(i);
        const int m = static_cast<int>(std::min<uint32_t>(e.ESInfoLength, PmtESInfoSize));
        line("");
        line("  Stream Type    : " + std::to_string(e.StreamType));
        line("  Description    : " + e.Description);
        line("  Elementary PID : $" + HexText(e.PID, 4));
        line("  ES Info Length : " + std::to_string(e.ESInfoLength));
        if (m > 0) {
            line("  ES Info        : " + HexBytes(e.ESInfo.data(), m));
            std::string text;
            for (int k = 0; k < m; ++k)
                text += e.ESInfo[static_cast<size_t>(k)] < 32 ? '_' : static_cast<char>(e.ESInfo[static_cast<size_t>(k)]);
            line("  ES Info Text   : " + text);
        }
        for (int d = 0;; ++d) {
            const int pos = DescriptorPosition(e, d);
            if (pos < 0)
                break;
            if (e.ESInfo[static_cast<size_t>(pos)] != DescriptorTags::Teletext)
                continue;
            const int items = DescriptorDataLength(e, pos) / 5;
            for (int k = 0; k < items; ++k) {
                TTeletextDescriptorItem item;
                ReadTeletextItem(e, d, item, k);
                if (item.Valid)
                    line("  ES Info (teletext description) : " + std::to_string(k + 1) + ". " +
                         TeletextTypeText(item.TeletextType) + "(" + item.Language + ") page " +
                         std::to_string(item.PageNumber));
            }
        }
    }
    line("");
    // A difference between the CRC read and the one calculated shows up as "<>" between the two
    // values.
    line("CRC32                    : $" + HexText(crc32_, 8) + (crc32_ == crc32Calculated_ ? " = $" : " <> $") +
         HexText(crc32Calculated_, 8));
    return t;
}
