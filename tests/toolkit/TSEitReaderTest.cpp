#include "toolkit/TSEitReader.h"

#include "toolkit/TSPacketReader.h"

#include <gtest/gtest.h>

#include <set>

#include "SectionPackets.h"
#include "VideoTestSupport.h"

using sections::Bytes;
using videotest::Cat;

namespace {

Bytes Descriptor(uint8_t tag, const Bytes& data)
{
    Bytes d = {tag, static_cast<uint8_t>(data.size())};
    d.insert(d.end(), data.begin(), data.end());
    return d;
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// An event of 12 header bytes (start 1993-10-13 12:45:00, duration 01:45:30) and its descriptors.
Bytes Event(int id, const Bytes& descriptors)
{
    Bytes e = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0xC0, 0x79, 0x12, 0x45, 0x00, 0x01, 0x45, 0x30,
               static_cast<uint8_t>(0x80 | (descriptors.size() >> 8)), static_cast<uint8_t>(descriptors.size())};
    e.insert(e.end(), descriptors.begin(), descriptors.end());
    return e;
}

Bytes EitSection(const std::vector<Bytes>& events)
{
    Bytes s = {0x4E, 0xF0, 0x00, 0x00, 0x2A, 0xC3, 0x00, 0x01, 0x00, 0x07, 0x00, 0x08, 0x01, 0x4F};
    for (const Bytes& e : events)
        s.insert(s.end(), e.begin(), e.end());
    return sections::FinishSection(s);
}

struct EitRecorder {
    std::vector<std::string> order;
    std::vector<TShortEventDescriptor> shorts;
    std::vector<TExtendedEventDescriptor> extended;
    std::vector<TContentDescriptor> contents;
    std::vector<TComponentEventDescriptor> components;
    std::vector<std::string> pdc;
    std::vector<std::string> errors;
    int sections = 0;
    int unknown = 0;

    void Attach(TTSEitReader& r)
    {
        r.OnShortEventDescriptor = [this](TTSEitReader&, const TShortEventDescriptor& d) {
            shorts.push_back(d);
            order.push_back("short");
        };
        r.OnExtendedEventDescriptor = [this](TTSEitReader&, const TExtendedEventDescriptor& d) {
            extended.push_back(d);
            order.push_back("extended");
        };
        r.OnContentDescriptor = [this](TTSEitReader&, const TContentDescriptor& d) { contents.push_back(d); };
        r.OnComponentDescriptor = [this](TTSEitReader&, const TComponentEventDescriptor& d) { components.push_back(d); };
        r.OnPDC = [this](TTSEitReader&, const std::string& label) { pdc.push_back(label); };
        r.OnUnknownDescriptor = [this](TTSEitReader&, int, const uint8_t*, int) { ++unknown; };
        r.OnSectionError = [this](TTSEitReader&, const std::string& text, int64_t) { errors.push_back(text); };
        r.OnSectionReceived = [this](TTSEitReader&, PEITSection) {
            ++sections;
            order.push_back("section");
        };
    }
};

void FeedEit(TTSEitReader& r, const std::vector<TRawPacketBuffer>& packets)
{
    for (size_t i = 0; i < packets.size(); ++i) {
        TRawPacketBuffer p = packets[i];
        r.ProcessPacket(p, i == 0, static_cast<int64_t>(i) + 100);
    }
}

} // namespace

TEST(TSEitReader, DecodesEventsAndTheirDescriptors)
{
    const Bytes shortEvent = Descriptor(0x4D, [] {
        Bytes d = Text("eng");
        d.push_back(5);
        Bytes n = Text("News!");
        d.insert(d.end(), n.begin(), n.end());
        d.push_back(3);
        Bytes t = Text("Day");
        d.insert(d.end(), t.begin(), t.end());
        return d;
    }());
    const Bytes extendedEvent = Descriptor(0x4E, {0x13, 'd', 'e', 'u', 8, 3, 'D', 'i', 'r', 3, 'A', 'n', 'n', 2, 'h', 'i'});
    const Bytes content = Descriptor(0x54, {0x23, 0x00, 0x41, 0x00});
    const Bytes component = Descriptor(0x50, {0xF2, 0x03, 0x07, 'f', 'r', 'a', 'S', 't'});
    const Bytes pdc = Descriptor(0x69, {0xF2, 0xDD, 0x0F}); // day 5, month 11, 20:15
    const Bytes other = Descriptor(0x55, Bytes(200, 'x'));
    const Bytes section = EitSection({Event(0x1234, Cat({shortEvent, extendedEvent})),
                                      Event(0x1235, Cat({content, component, pdc, other}))});
    TTSEitReader r;
    EitRecorder rec;
    rec.Attach(r);
    // Three packets: a pointer and an adaptation field push the section along.
    const auto packets = sections::SectionToPackets(18, section, {20, 150, 0});
    ASSERT_EQ(packets.size(), 3u);
    FeedEit(r, packets);
    ASSERT_EQ(rec.sections, 1) << (rec.errors.empty() ? "" : rec.errors[0]);
    const TEITSection& s = r.Section();
    EXPECT_EQ(s.ServiceID, 0x2A);
    EXPECT_EQ(s.VersionNumber, 1);
    EXPECT_EQ(s.TransportStreamID, 7);
    EXPECT_EQ(s.OriginalNetworkID, 8);
    EXPECT_EQ(s.LastTableID, 0x4F);
    EXPECT_EQ(s.PacketIndex, 100);
    ASSERT_EQ(s.EventCount, 2);
    EXPECT_EQ(s.Events[0].EventID, 0x1234);
    EXPECT_EQ(s.Events[0].StartTime, 0xC079124500LL);
    EXPECT_EQ(TTSEitReader::StartTimeText(s.Events[0].StartTime), "1993-10-13 12:45:00");
    EXPECT_EQ(TTSEitReader::BcdTimeToSeconds(s.Events[0].Duration), 3600 + 45 * 60 + 30);
    EXPECT_EQ(s.Events[0].RunningStatus, 4);
    EXPECT_EQ(s.Events[1].DescriptorCount, 4);

    ASSERT_EQ(rec.shorts.size(), 1u);
    EXPECT_EQ(rec.shorts[0].Language, "eng");
    EXPECT_EQ(rec.shorts[0].EventName, "News!");
    EXPECT_EQ(rec.shorts[0].Text, "Day");
    ASSERT_EQ(rec.extended.size(), 1u);
    EXPECT_EQ(rec.extended[0].DescriptorNumber, 1);
    EXPECT_EQ(rec.extended[0].LastDescriptorNumber, 3);
    ASSERT_EQ(rec.extended[0].ItemCount, 1);
    EXPECT_EQ(rec.extended[0].Items[0].ItemDescription, "Dir");
    EXPECT_EQ(rec.extended[0].Items[0].Item, "Ann");
    EXPECT_EQ(rec.extended[0].Text, "hi");
    ASSERT_EQ(rec.contents.size(), 1u);
    EXPECT_EQ(rec.contents[0].Count, 2);
    EXPECT_EQ(rec.contents[0].Text, "News/Current affairs,Sports,");
    ASSERT_EQ(rec.components.size(), 1u);
    EXPECT_EQ(rec.components[0].StreamContent, 2);
    EXPECT_EQ(rec.components[0].ComponentTag, 7);
    EXPECT_EQ(rec.components[0].Language, "fra");
    EXPECT_EQ(rec.components[0].Text, "St");
    EXPECT_EQ(rec.pdc, (std::vector<std::string>{"05112015"}));
    EXPECT_EQ(rec.unknown, 1);
    EXPECT_EQ(rec.order, (std::vector<std::string>{"short", "extended", "section"})) << "descriptors first";
}

TEST(TSEitReader, KeepsThirtyTwoEventsAndCountsTheRest)
{
    std::vector<Bytes> events;
    for (int i = 0; i < 40; ++i)
        events.push_back(Event(i, {}));
    TTSEitReader r;
    EitRecorder rec;
    rec.Attach(r);
    FeedEit(r, sections::SectionToPackets(18, EitSection(events)));
    ASSERT_EQ(rec.sections, 1);
    EXPECT_EQ(r.Section().EventCount, 32);
    EXPECT_EQ(r.Section().EventsNotKept, 8);
    EXPECT_EQ(r.Section().Events[31].EventID, 31);
}

TEST(TSEitReader, ContentDescriptorOfMoreThanEightPairsIsEmpty)
{
    TTSEitReader r;
    EitRecorder rec;
    rec.Attach(r);
    FeedEit(r, sections::SectionToPackets(18, EitSection({Event(1, Descriptor(0x54, Bytes(40, 0x10)))})));
    ASSERT_EQ(rec.contents.size(), 1u);
    EXPECT_EQ(rec.contents[0].Count, 0);
    EXPECT_EQ(rec.contents[0].Text, "");
}

// Lengths that break what encloses them drop the section with an error; nothing is read past them.
TEST(TSEitReader, BrokenLengthsAndCrcDropTheSection)
{
    auto withBadLoop = [] {
        Bytes e = Event(1, Descriptor(0x4D, {'e', 'n', 'g', 0, 0}));
        e[11] = 0x40; // descriptors_loop_length beyond the section
        return e;
    };
    struct Case {
        const char* name;
        Bytes section;
    };
    Bytes badCrc = EitSection({Event(1, {})});
    badCrc.back() ^= 1;
    Bytes tooLong = EitSection({Event(1, {})});
    tooLong[1] = 0xFF;
    tooLong[2] = 0xFF;
    const Case cases[] = {
        {"descriptors_loop_length", EitSection({withBadLoop()})},
        {"event header cut", EitSection({Bytes{0x00, 0x01, 0xC0, 0x79}})},
        {"descriptor beyond its event", EitSection({Event(1, {0x4D, 0x09, 'e', 'n', 'g'})})},
        {"event name beyond its descriptor", EitSection({Event(1, Descriptor(0x4D, {'e', 'n', 'g', 0x20, 0}))})},
        {"extended items beyond their loop", EitSection({Event(1, Descriptor(0x4E, {0x00, 'e', 'n', 'g', 2, 5, 'a', 0}))})},
        {"short PDC", EitSection({Event(1, Descriptor(0x69, {0x01}))})},
        {"wrong CRC", badCrc},
        {"section_length beyond 4093", tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTSEitReader r;
        EitRecorder rec;
        rec.Attach(r);
        FeedEit(r, sections::SectionToPackets(18, c.section));
        EXPECT_EQ(rec.sections, 0);
        EXPECT_EQ(rec.errors.size(), 1u);
        EXPECT_TRUE(rec.shorts.empty());
        EXPECT_EQ(rec.pdc.size(), 0u);
    }
}

TEST(TSEitReader, DatesOfModifiedJulianDays)
{
    struct Case {
        int mjd, year, month, day;
    };
    const Case cases[] = {{0xC079, 1993, 10, 13}, {51544, 2000, 1, 1}, {58177, 2018, 2, 28}, {58178, 2018, 3, 1}};
    for (const Case& c : cases) {
        int y = 0, m = 0, d = 0;
        TTSEitReader::MjdToDate(c.mjd, y, m, d);
        EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({c.year, c.month, c.day})) << c.mjd;
    }
    EXPECT_EQ(TTSEitReader::BcdTimeToSeconds(0x0A0000), -1);
}

TEST(TSEitReader, EventsOfARealCapture)
{
    TTSPacketReader packets;
    TTSEitReader r;
    r.SetTSPacketReader(&packets);
    r.SetActive(true);
    EitRecorder rec;
    rec.Attach(r);
    int events = 0;
    std::set<std::string> days;
    r.OnSectionReceived = [&](TTSEitReader&, PEITSection s) {
        ++rec.sections;
        events += s->EventCount;
        EXPECT_GE(s->TableID, 0x4E);
        EXPECT_LE(s->TableID, 0x6F);
        for (int i = 0; i < s->EventCount; ++i)
            days.insert(TTSEitReader::StartTimeText(s->Events[i].StartTime).substr(0, 7));
    };
    ASSERT_TRUE(sections::ReadWholeFile(packets, testsupport::CorpusFile("dvbt-damaged-mp2-eit.ts").string()));
    EXPECT_GT(rec.sections, 10);
    EXPECT_GT(events, 10);
    EXPECT_GT(rec.shorts.size(), 10u);
    // Every event of the capture starts within a few months of the others.
    EXPECT_LE(days.size(), 3u);
    EXPECT_EQ(days.begin()->substr(0, 2), "20");
    const bool greek = std::any_of(rec.shorts.begin(), rec.shorts.end(), [](const TShortEventDescriptor& d) {
        return d.Language == "gre" || d.Language == "ell";
    });
    EXPECT_TRUE(greek);
}
