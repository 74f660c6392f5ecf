/*
 * Cuts DVB event information sections out of transport packets, validates them and turns their
 * events and descriptors into structures and callbacks. Packets fill one buffer until the
 * announced length is reached; the CRC and then the nesting of all lengths are checked, and only
 * after both does parsing overwrite the stored section. Decoding reads lengths without testing
 * them again, so a newly decoded descriptor with inner lengths needs its check in DescriptorFits
 * first. Descriptor callbacks run during parsing, ahead of the section callback. The static
 * helpers at the end use no reader state.
 */
#include "toolkit/TSEitReader.h"

#include "toolkit/DvbCrc32.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/StandardIds.h"
#include "toolkit/TSPacketReader.h"

#include <algorithm>
#include <cstring>

namespace {

// Header up to last_table_id; each event has 12 bytes in front of its descriptors.
constexpr int EitHeaderSize = 14;
constexpr int EitEventHeaderSize = 12;

std::string Chars(const uint8_t* p, int n)
{
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(std::max(n, 0)));
}

// Pads to two digits: 7 gives "07", 63 gives "63".
std::string TwoDigits(int v)
{
    return (v < 10 ? "0" : "") + std::to_string(v);
}

// The inner lengths of the descriptors this reader decodes stay inside the descriptor.
bool DescriptorFits(int Tag, const uint8_t* d, int n)
{
    switch (Tag) {
    case DescriptorTags::ShortEvent: {
        // Three language bytes, the name length and the text length make five bytes even when both
        // texts are empty.
        if (n < 5)
            return false;
        const int name = d[3];
        // The first test proves that the text length byte at 4 + name exists before the second one
        // reads it. A 10-byte name and a 20-byte text need 5 + 10 + 20 = 35 bytes.
        return 4 + name + 1 <= n && 5 + name + d[4 + name] <= n;
    }
    case DescriptorTags::ExtendedEvent: {
        if (n < 6)
            return false;
        const int items = d[4];
        if (5 + items + 1 > n)
            return false;
        // Each item is a description length, the description, an item length and the item. With
        // items = 7, lengths 2 at position 5 and 3 at position 8 move pos from 5 to 8 to 12,
        // exactly the end of the item area.
        for (int pos = 5; pos < 5 + items;) {
            if (pos + 1 > 5 + items || pos + 1 + d[pos] + 1 > 5 + items)
                return false;
            pos += 1 + d[pos];
            if (pos + 1 + d[pos] > 5 + items)
                return false;
            pos += 1 + d[pos];
        }
        return 6 + items + d[5 + items] <= n;
    }
    case DescriptorTags::Component: return n >= 6;
    case DescriptorTags::Pdc: return n >= 3;
    // Other descriptors have no inner lengths that the decoder follows; content pairs are counted
    // from the descriptor length itself.
    default: return true;
    }
}

} // namespace

// The section lives on the heap because its 32 events carry 4096 descriptor bytes each, about 128
// KB.
TTSEitReader::TTSEitReader() : section_(std::make_unique<TEITSection>())
{
    SetConsumerPID(EitDefaultPID);
}

TTSEitReader::~TTSEitReader()
{
    SetConsumerActive(false);
}

// ---- Gathering --------------------------------------------------------------------------------------------

void TTSEitReader::ProcessPacket(TRawPacketBuffer& Packet, bool PayloadStart, int64_t PacketIndex)
{
    const int payload = PacketPayloadOffset(Packet);
    int from;
    if (PayloadStart) {
        gathered_ = 0;
        sectionPacket_ = PacketIndex;
        done_ = false;
        // The pointer_field points inside this packet; one that does not leaves nothing to gather.
        if (payload < 0 || payload + 1 + Packet.Data[payload] >= TSPacketSize) {
            done_ = true;
            return;
        }
        from = payload + 1 + Packet.Data[payload];
    } else {
        if (done_ || payload < 0)
            return;
        from = payload;
    }
    // The second bound keeps the copy inside the buffer however many packets arrive without a new
    // start.
    const int n = std::min(TSPacketSize - from, EitSectionBufferSize - gathered_);
    std::memcpy(buffer_.data() + gathered_, Packet.Data + from, static_cast<size_t>(n));
    gathered_ += n;
    // The length field ends in the third byte, so nothing can be judged before that; the next
    // packet brings the rest.
    if (gathered_ < 3)
        return;
    if (buffer_[0] == 0xFF) {
        // Stuffing, not a section.
        done_ = true;
        return;
    }
    const int length = ((buffer_[1] & 0x0F) << 8) | buffer_[2];
    // The length counts the bytes behind the first three. The smallest section has a 14-byte
    // header and a 4-byte CRC, 18 bytes in all, so 15 is the lowest length accepted.
    if (length < EitHeaderSize + 4 - 3 || length > MaxPrivateSectionLength)
        return Fail("EIT section length error (" + std::to_string(length) + ")");
    if (gathered_ < length + 3)
        return;
    // Drops what the last packet holds behind the section; the CRC is found from here on as the
    // last four gathered bytes.
    gathered_ = length + 3;
    SectionComplete();
}

// Ends gathering until the next payload start and reports the packet in which the section began,
// not the one where the error showed.
void TTSEitReader::Fail(const std::string& Error)
{
    done_ = true;
    if (OnSectionError)
        OnSectionError(*this, Error, sectionPacket_);
}

void TTSEitReader::SectionComplete()
{
    const uint32_t crc = Get32(buffer_.data() + gathered_ - 4);
    const uint32_t calculated = DvbCrc32(buffer_.data(), 0xFFFFFFFF, static_cast<size_t>(gathered_ - 4));
    if (crc != calculated)
        return Fail("EIT CRC error ($" + HexText(crc, 8) + " <> $" + HexText(calculated, 8) + ")");
    // A correct CRC says nothing about how the lengths nest, so the structure is tested
    // separately, and before the stored section is touched.
    if (const TOutcome<> fits = CheckStructure(); !fits.Ok())
        return Fail(fits.Failure().Why);
    ParseSection();
    done_ = true;
    if (OnSectionReceived)
        OnSectionReceived(*this, section_.get());
}

// Every event and descriptor, kept or not, lies inside what encloses it.
TOutcome<> TTSEitReader::CheckStructure() const
{
    const uint8_t* b = buffer_.data();
    const int end = gathered_ - 4;
    for (int pos = EitHeaderSize; pos < end;) {
        if (pos + EitEventHeaderSize > end)
            return TFailure{{}, "EIT event header beyond the section"};
        // Only the low 12 bits are the length; the upper four hold the running status and the free
        // CA flag.
        const int loop = Get16(b + pos + 10) & 0x0FFF;
        const int first = pos + EitEventHeaderSize;
        if (first + loop > end)
            return TFailure{{}, "EIT descriptors_loop_length beyond the section"};
        for (int d = first; d < first + loop;) {
            // The first test keeps the read of the length byte at d + 1 inside the loop.
            if (d + 2 > first + loop || d + 2 + b[d + 1] > first + loop)
                return TFailure{{}, "EIT descriptor beyond its event"};
            if (!DescriptorFits(b[d], b + d + 2, b[d + 1]))
                return TFailure{{}, "EIT descriptor 0x" + HexText(b[d], 2) + " with inner lengths beyond it"};
            d += 2 + b[d + 1];
        }
        pos = first + loop;
    }
    return {};
}

// Refills the one stored section in place, so a pointer handed out earlier shows the new values.
// Entries of Events from EventCount on may still hold data of older sections.
void TTSEitReader::ParseSection()
{
    const uint8_t* b = buffer_.data();
    TEITSection& s = *section_;
    s.TableID = b[0];
    s.SectionSyntaxIndicator = b[1] & 0x80;
    s.ReservedFutureUse = b[1] & 0x40;
    s.Reserved = (b[1] >> 4) & 3;
    s.SectionLength = ((b[1] & 0x0F) << 8) | b[2];
    s.ServiceID = Get16(b + 3);
    s.Reserved2 = b[5] >> 6;
    s.VersionNumber = (b[5] >> 1) & 0x1F;
    s.CurrentNextIndicator = b[5] & 1;
    s.SectionNumber = b[6];
    s.LastSectionNumber = b[7];
    s.TransportStreamID = Get16(b + 8);
    s.OriginalNetworkID = Get16(b + 10);
    s.SegmentLastSectionNumber = b[12];
    s.LastTableID = b[13];
    s.CRC32 = Get32(b + gathered_ - 4);
    s.PacketIndex = sectionPacket_;
    s.EventCount = 0;
    s.EventsNotKept = 0;

    const int end = gathered_ - 4;
    for (int pos = EitHeaderSize; pos < end;) {
        const int loop = Get16(b + pos + 10) & 0x0FFF;
        // Events past the limit are only counted and raise no descriptor callbacks, but pos still
        // moves over them.
        if (s.EventCount >= EitMaxEvents) {
            ++s.EventsNotKept;
        } else {
            // EventCount is raised before the descriptors are decoded. The descriptor callbacks
            // carry no event ID; a handler finds the event concerned at index EventCount - 1 of
            // Section().Events.
            TEITEvent& e = s.Events[static_cast<size_t>(s.EventCount++)];
            e.EventID = Get16(b + pos);
            e.StartTime = 0;
            for (int i = 0; i < 5; ++i)
                e.StartTime = (e.StartTime << 8) | b[pos + 2 + i];
            e.Duration = (b[pos + 7] << 16) | (b[pos + 8] << 8) | b[pos + 9];
            e.RunningStatus = b[pos + 10] >> 5;
            e.FreeCAMode = b[pos + 10] & 0x10;
            e.DescriptorsLoopLength = loop;
            // A 12-bit length is at most 4095, so the copy fits the 4096-byte array. Bytes behind
            // DescriptorsLoopLength are left over from earlier use.
            std::memcpy(e.Descriptors.data(), b + pos + EitEventHeaderSize, static_cast<size_t>(loop));
            e.DescriptorCount = DecodeEventDescriptors(e.Descriptors.data(), loop);
        }
        pos += EitEventHeaderSize + loop;
    }
}

// The structure was checked before: every length below stays inside its descriptor.
int TTSEitReader::DecodeEventDescriptors(const uint8_t* Data, int Length)
{
    int count = 0;
    for (int pos = 0; pos + 2 <= Length; pos += 2 + Data[pos + 1], ++count) {
        const int tag = Data[pos];
        const int n = Data[pos + 1];
        const uint8_t* d = Data + pos + 2;
        switch (tag) {
        case DescriptorTags::ShortEvent: {
            TShortEventDescriptor sd;
            sd.Language = Chars(d, 3);
            const int name = d[3];
            sd.EventName = Chars(d + 4, name);
            sd.Text = Chars(d + 5 + name, d[4 + name]);
            if (OnShortEventDescriptor)
                OnShortEventDescriptor(*this, sd);
            break;
        }
        case DescriptorTags::ExtendedEvent: {
            TExtendedEventDescriptor ed;
            ed.DescriptorNumber = d[0] >> 4;
            ed.LastDescriptorNumber = d[0] & 0x0F;
            ed.Language = Chars(d + 1, 3);
            // Index of the text length byte, which directly follows the items.
            const int itemsEnd = 5 + d[4];
            for (int p = 5; p < itemsEnd;) {
                TExtendedEventItem item;
                item.ItemDescription = Chars(d + p + 1, d[p]);
                p += 1 + d[p];
                item.Item = Chars(d + p + 1, d[p]);
                p += 1 + d[p];
                ed.Items.push_back(std::move(item));
            }
            ed.ItemCount = static_cast<int32_t>(ed.Items.size());
            ed.Text = Chars(d + itemsEnd + 1, d[itemsEnd]);
            if (OnExtendedEventDescriptor)
                OnExtendedEventDescriptor(*this, ed);
            break;
        }
        case DescriptorTags::Component: {
            TComponentEventDescriptor cd;
            cd.StreamContent = d[0] & 0x0F;
            cd.ComponentType = d[1];
            cd.ComponentTag = d[2];
            cd.Language = Chars(d + 3, 3);
            cd.Text = Chars(d + 6, n - 6);
            if (OnComponentDescriptor)
                OnComponentDescriptor(*this, cd);
            break;
        }
        case DescriptorTags::Content: {
            TContentDescriptor cd;
            // Each entry is a pair of bytes and only the first is kept; an odd last byte is
            // ignored. Four bytes 10 00 40 00 give Count 2 and the text "Movie/Drama,Sports,",
            // with the closing comma.
            cd.Count = n / 2 > 8 ? 0 : n / 2;
            for (int i = 0; i < cd.Count; ++i) {
                cd.Content[static_cast<size_t>(i)] = d[2 * i];
                cd.Text += ContentText(d[2 * i]) + ",";
            }
            if (OnContentDescriptor)
                OnContentDescriptor(*this, cd);
            break;
        }
        case DescriptorTags::Pdc: {
            // The 20-bit label packs day (5 bits), month (4), hour (5) and minute (6). The bytes
            // FC 95 1E give 0xC951E and the text "25022030": day 25, month 02, 20:30.
            const int label = ((d[0] & 0x0F) << 16) | (d[1] << 8) | d[2];
            const std::string text = TwoDigits((label >> 15) & 0x1F) + TwoDigits((label >> 11) & 0x0F) +
                                     TwoDigits((label >> 6) & 0x1F) + TwoDigits(label & 0x3F);
            if (OnPDC)
                OnPDC(*this, text);
            break;
        }
        default:
            // The data pointer leads into the event's own descriptor copy, which the next parsed
            // section overwrites.
            if (OnUnknownDescriptor)
                OnUnknownDescriptor(*this, tag, d, n);
            break;
        }
    }
    return count;
}

// ---- Texts and times --------------------------------------------------------------------------------------

std::string TTSEitReader::ContentText(uint8_t Content)
{
    // The table below ends at index 11, so higher codes must leave here. Only the upper four bits
    // choose the text.
    if (Content >= 0xC0)
        return "Reserved";
    static const char* const Texts[] = {"Reserved",
                                        "Movie/Drama",
                                        "News/Current affairs",
                                        "Show/Game show",
                                        "Sports",
                                        "Children''s/Youth program",
                                        "Music/Ballet/Dance",
                                        "Arts/Culture (without music)",
                                        "Social/Political issues/Economics",
                                        "Education/Science/Factual topics",
                                        "Leisure hobbies",
                                        "Special characteristics"};
    return Texts[Content >> 4];
}

// The casts cut towards zero, which the formula relies on. For 60000, y is 122 and m is 15, so Day
// is 25; k is 1 because m counts January and February as months 14 and 15 of the year before,
// which gives 2023-02-25.
void TTSEitReader::MjdToDate(int Mjd, int& Year, int& Month, int& Day)
{
    const int y = static_cast<int>((Mjd - 15078.2) / 365.25);
    const int m = static_cast<int>((Mjd - 14956.1 - static_cast<int>(y * 365.25)) / 30.6001);
    Day = Mjd - 14956 - static_cast<int>(y * 365.25) - static_cast<int>(m * 30.6001);
    const int k = (m == 14 || m == 15) ? 1 : 0;
    Year = 1900 + y + k;
    Month = m - 1 - k * 12;
}

// Takes the digits from the highest down: 0x013000 gives 5400. A value with all bits set fails at
// its first digit and gives -1.
int TTSEitReader::BcdTimeToSeconds(int32_t Bcd)
{
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        digits[i] = (Bcd >> (20 - 4 * i)) & 0x0F;
        if (digits[i] > 9)
            return -1;
    }
    return (digits[0] * 10 + digits[1]) * 3600 + (digits[2] * 10 + digits[3]) * 60 + digits[4] * 10 + digits[5];
}

std::string TTSEitReader::StartTimeText(int64_t StartTime)
{
    int year = 0, month = 0, day = 0;
    MjdToDate(static_cast<int>((StartTime >> 24) & 0xFFFF), year, month, day);
    const int32_t bcd = static_cast<int32_t>(StartTime & 0xFFFFFF);
    // Printing a BCD byte in hexadecimal shows its decimal digits: 0x20 becomes "20". The start
    // time 0xEA60203000 thus reads "2023-02-25 20:30:00".
    auto bcd2 = [&](int shift) { return HexText(static_cast<uint32_t>((bcd >> shift) & 0xFF), 2); };
    return std::to_string(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day) + " " + bcd2(16) + ":" + bcd2(8) +
           ":" + bcd2(0);
}
