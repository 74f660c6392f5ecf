/*
 * Drives TTSPesReader with transport packets built by hand and checks what it gathers, reports and
 * hands over. Payload puts elementary bytes behind a PES header, StartPacket and
 * ContinuationPacket wrap the result into a packet, and pesfeed::Feed gives it to the reader under
 * a packet index. The results come back on two paths: the events that Watch counts and the PES
 * that a registered RecordingConsumer copies. A PES is completed by the next start packet or by
 * Flush, so a test has to feed one start more than the PES it wants to see, or flush. The reader
 * needs its PID and SetActive(true) before the first packet, and indexes that rise from packet to
 * packet.
 */
#include "toolkit/TSPesReader.h"

#include "toolkit/ClockFields.h"
#include "toolkit/PesConsumer.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TimeHelpers.h"
#include "PesFeed.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <vector>

using testsupport::Bytes;
using testsupport::MakePacket;
using testsupport::PacketSpec;
using testsupport::PesHeaderWithTimestamps;

namespace {

constexpr int Pid = 0x100;

// Records what a PES reader hands over.
class RecordingConsumer : public TTSPesConsumer {
public:
    struct Pes {
        Bytes es;
        int esStart;
        int64_t pts;
        int64_t packetIndex;
    };
    bool Active() const override { return active; }
    void ProcessPES(const TRawPesBuffer& Buffer, int ESStart, int ESLength, int64_t PTS, int64_t PacketIndex) override
    {
        // The bounds are checked before the copy below reads from the buffer. An ASSERT in a void
        // function ends just this call, so a failing PES is left out of got as well as reported.
        ASSERT_GT(ESLength, 0);
        ASSERT_LE(ESStart + ESLength, Buffer.Length);
        // The bytes are copied because Buffer belongs to the reader, which goes on to gather the
        // next PES. Tests can then compare got long after the reader has moved on.
        got.push_back({Bytes(Buffer.Data + ESStart, Buffer.Data + ESStart + ESLength), ESStart, PTS, PacketIndex});
    }
    bool active = true;
    std::vector<Pes> got;
};

// The filler value marks which packet a gathered byte came from: 0xAB stands for a start packet
// here, 0xCD for a continuation. A test can so find the seam between two packets by looking at
// single bytes.
Bytes Payload(Bytes header, size_t esBytes, uint8_t value = 0xAB)
{
    header.insert(header.end(), esBytes, value);
    return header;
}

// The counter stays 0 unless a test sets it, and consecutive start packets mostly repeat it. The
// expectations therefore rest on the packet index and the start flag, not on continuity.
Bytes StartPacket(const Bytes& payload, int cc = 0)
{
    PacketSpec s;
    s.pid = Pid;
    s.payloadStart = true;
    s.cc = cc;
    s.payload = payload;
    // Without stuffing the whole 184 bytes are payload; short payloads get an adaptation field in front.
    if (payload.size() < 184) {
        // The adaptation field takes what the payload leaves free: 4 header bytes, 1 length byte,
        // afLength and the payload make 188. A payload of 119 bytes gives afLength 64, and one of
        // 183 bytes gives 0, which leaves the length byte alone.
        s.afc = 3;
        s.afLength = static_cast<int>(183 - payload.size());
    }
    return MakePacket(s);
}

Bytes ContinuationPacket(size_t bytes, uint8_t value = 0xCD, int cc = 1)
{
    PacketSpec s;
    s.pid = Pid;
    s.cc = cc;
    s.payload = Bytes(bytes, value);
    // The same sum as for start packets: 50 payload bytes need afLength 133, since 4 + 1 + 133 +
    // 50 = 188. With 184 bytes there is no room for an adaptation field, so the spec is left
    // without one.
    if (bytes < 184) {
        s.afc = 3;
        s.afLength = static_cast<int>(183 - bytes);
    }
    return MakePacket(s);
}

// Counters for events where the number is enough, vectors where order or values matter.
// completedValid and completedSize grow together, so equal indexes describe the same PES.
struct PesEvents {
    int before = 0;
    int payloadStarts = 0;
    std::vector<bool> completedValid;
    std::vector<int> completedSize;
    std::vector<std::pair<int, int>> sizeErrors;
    std::vector<std::string> headerErrors;
    std::vector<int> wrapBits;
    int overflows = 0;
    int unknown = 0;
};

// The lambdas keep a reference to e, so e has to be alive whenever r is fed. Assigning the
// callbacks replaces earlier ones, which means one PesEvents per reader.
void Watch(TTSPesReader& r, PesEvents& e)
{
    r.OnBeforeNewPacket = [&](TTSPesReader&) { ++e.before; };
    r.OnPayloadStart = [&](TTSPesReader&, int64_t, int64_t, int, int64_t) { ++e.payloadStarts; };
    // The size passed here is that of the elementary data without the PES header, as the 334
    // expected in the first test shows. Completion is reported for broken PES too; the flag tells
    // them apart.
    r.OnPESPacketCompleted = [&](TTSPesReader&, int64_t, int, int, int size, int, bool valid) {
        e.completedValid.push_back(valid);
        e.completedSize.push_back(size);
    };
    r.OnPESPacketSizeError = [&](TTSPesReader&, int64_t, int, int inHeader, int inStream) {
        e.sizeErrors.emplace_back(inHeader, inStream);
    };
    r.OnPESHeaderError = [&](TTSPesReader&, const std::string& text, int, int64_t) { e.headerErrors.push_back(text); };
    r.OnPTSWrapArround = [&](TTSPesReader&, int64_t, int64_t, int64_t, int, int bits) { e.wrapBits.push_back(bits); };
    r.OnBufferOverflow = [&](TTSPesReader&, int64_t, int) { ++e.overflows; };
    r.OnUnknownStreamID = [&](TTSPesReader&, int64_t, int) { ++e.unknown; };
}

// A reader that is already active on Pid, with consumer and events attached, so a test can start
// feeding at once. Tests that need a fresh reader for each table row build their own in the loop.
struct PesReaderFixture : ::testing::Test {
    PesReaderFixture()
    {
        reader.SetPID(Pid);
        reader.SetActive(true);
        consumer.SetTSPesReader(&reader);
        Watch(reader, events);
    }
    // Counts index up with each packet, which keeps the order the reader demands. Tests that want
    // a gap or a step back call pesfeed::Feed with an index of their own.
    void Feed(const Bytes& packet) { pesfeed::Feed(reader, packet, index++); }

    TTSPesReader reader;
    RecordingConsumer consumer;
    PesEvents events;
    int64_t index = 0;
};

TEST_F(PesReaderFixture, GathersPesAcrossPacketsAndHandsItOver)
{
    Feed(ContinuationPacket(184));   // before any start: ignored
    // PTS and DTS make the header 19 bytes long, so this packet holds 119 payload bytes. It has
    // index 1 because the ignored packet used up index 0.
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(90'000, 87'000), 100)));
    EXPECT_EQ(events.before, 1);
    EXPECT_EQ(events.payloadStarts, 1);
    EXPECT_TRUE(events.completedValid.empty());
    EXPECT_EQ(reader.PESHeader().PTS(), 90'000);
    EXPECT_EQ(reader.PESHeader().DTS(), 87'000);
    EXPECT_EQ(reader.PESHeader().HeaderLength(), 19);
    Feed(ContinuationPacket(184));
    Feed(ContinuationPacket(50));
    // Three packets belong to the open PES; the one fed before the start is not counted. The row
    // table follows the same count, so row 0 is the start packet with index 1.
    EXPECT_EQ(reader.TSPacketCount(), 3);
    EXPECT_EQ(reader.PESDataLength(), 100 + 184 + 50);
    EXPECT_EQ(reader.Rows(0).PacketIndex, 1);
    EXPECT_EQ(reader.Rows(2).PayloadLength, 50);

    // This start closes the PES above and opens the next one. Until now nothing was completed,
    // because the reader can't know from a continuation packet whether more will follow.
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(93'600), 10)));
    ASSERT_EQ(events.completedValid.size(), 1u);
    EXPECT_TRUE(events.completedValid[0]);
    EXPECT_EQ(events.completedSize[0], 334);
    ASSERT_EQ(consumer.got.size(), 1u);
    EXPECT_EQ(consumer.got[0].es.size(), 334u);
    EXPECT_EQ(consumer.got[0].esStart, 19);
    EXPECT_EQ(consumer.got[0].pts, 90'000);
    EXPECT_EQ(consumer.got[0].packetIndex, 4);   // the packet whose start closed the PES
    EXPECT_EQ(consumer.got[0].es[0], 0xAB);
    // The first packet gave 100 elementary bytes, at positions 0 to 99, so position 100 is the
    // first byte of the first continuation packet.
    EXPECT_EQ(consumer.got[0].es[100], 0xCD);
    // Counts the PES that were begun, so the one just opened is included although it is not
    // complete.
    EXPECT_EQ(reader.PESPacketCount(), 2);
}

// The last PES of a stream has no next start to complete it; the end of the stream does.
TEST_F(PesReaderFixture, FlushCompletesTheLastPesOnce)
{
    // A flush with nothing gathered must not complete an empty PES.
    reader.Flush();
    EXPECT_TRUE(events.completedValid.empty());
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(1000), 20)));
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(4600), 30)));
    reader.Flush();
    // The second flush finds nothing left to complete. Were the PES kept after the first one, it
    // would be handed over twice and the list of sizes would read 20, 30, 30.
    reader.Flush();
    ASSERT_EQ(consumer.got.size(), 2u);
    EXPECT_EQ(consumer.got[1].pts, 4600);
    EXPECT_EQ(consumer.got[1].es.size(), 30u);
    EXPECT_EQ(events.completedSize, (std::vector<int>{20, 30}));
    // A PES after the flush is gathered afresh.
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(8200), 40)));
    reader.Flush();
    ASSERT_EQ(consumer.got.size(), 3u);
    EXPECT_EQ(consumer.got[2].es.size(), 40u);
}

TEST_F(PesReaderFixture, InactiveConsumerGetsNothing)
{
    consumer.active = false;
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(1000), 20)));
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(2000), 20)));
    EXPECT_TRUE(consumer.got.empty());
    // The PES is completed as usual although the consumer takes nothing: Active() holds back the
    // hand-over, not the gathering or the events. It is 1 and not 2 because the second PES is
    // still open.
    EXPECT_EQ(events.completedValid.size(), 1u);
}

// PES_packet_length against what was gathered: SizeInStream is the gathered length minus 6.
TEST_F(PesReaderFixture, SizeMismatchTable)
{
    struct Case {
        int lengthField;
        bool ignore;
        bool sizeError;
        bool handedOver;
    };
    const Case cases[] = {
        {100, false, true, false},   // 104 bytes gathered: SizeInStream 98
        {100, true, true, true},     // ignored: still reported, but handed over
        {98, false, false, true},    // matches
        {0, false, false, true},     // 0 is never checked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lengthField);
        TTSPesReader r;
        r.SetPID(Pid);
        r.SetActive(true);
        // The set of ignored errors has to be in place before the packets are fed, since the check
        // runs while the PES is being completed.
        if (c.ignore)
            r.PESHeader().SetIgnorePaketErrors({pseSizeMismatch});
        RecordingConsumer cons;
        cons.SetTSPesReader(&r);
        PesEvents e;
        Watch(r, e);
        Bytes header = PesHeaderWithTimestamps(5000);   // 14 bytes
        // Bytes 4 and 5 are PES_packet_length, high byte first, so 100 becomes 0x00 0x64. The
        // field counts what follows it, which is why the 6 bytes up to its end are taken off the
        // gathered length: 14 + 90 - 6 = 98.
        header[4] = static_cast<uint8_t>(c.lengthField >> 8);
        header[5] = static_cast<uint8_t>(c.lengthField);
        pesfeed::Feed(r, StartPacket(Payload(header, 90)), 0);
        // Only here is the first PES completed and its length checked. The second PES stays open,
        // so each case yields exactly one completion.
        pesfeed::Feed(r, StartPacket(Payload(PesHeaderWithTimestamps(8000), 10)), 1);
        if (c.sizeError) {
            ASSERT_EQ(e.sizeErrors.size(), 1u);
            EXPECT_EQ(e.sizeErrors[0], std::make_pair(100, 98));
        } else {
            EXPECT_TRUE(e.sizeErrors.empty());
        }
        ASSERT_EQ(e.completedValid.size(), 1u);
        // The valid flag and the hand-over go together: an ignored mismatch leaves the PES valid,
        // one that is not ignored withholds it from the consumer.
        EXPECT_EQ(e.completedValid[0], c.handedOver);
        EXPECT_EQ(cons.got.size(), c.handedOver ? 1u : 0u);
    }
}

TEST_F(PesReaderFixture, HeaderErrorsAreReportedAndIgnoredKindsKeepTheHeaderValid)
{
    Bytes header = PesHeaderWithTimestamps(5000);
    // The PTS lies in bytes 9 to 13 of the header, with a marker in the lowest bit of bytes 9, 11
    // and 13. Clearing the lowest bit breaks the marker and leaves the time stamp itself alone.
    header[9] &= 0xFE;    // marker bit 1
    header[13] &= 0xFE;   // marker bit 3
    reader.PESHeader().SetIgnorePaketErrors({pseMarkerBit1PTS, pseMarkerBit3PTS});
    Feed(StartPacket(Payload(header, 20)));
    EXPECT_EQ(events.headerErrors, (std::vector<std::string>{"Wrong markerbit1 (PTS)", "Wrong markerbit3 (PTS)"}));
    EXPECT_TRUE(reader.PESHeader().Valid());
    // Ignored errors still reach the event, but they are kept in a set of their own. Valid() can
    // so stay true while the caller can still ask what was wrong.
    EXPECT_TRUE(reader.PESHeader().PaketErrors().Empty());
    EXPECT_EQ(reader.PESHeader().IgnoredPaketErrors(), TPESPaketErrors({pseMarkerBit1PTS, pseMarkerBit3PTS}));

    events.headerErrors.clear();
    Bytes scrambled = PesHeaderWithTimestamps(6000);
    // 0x90 is binary 10 01 0000: the two fixed bits on top stay right and the next two become 01.
    // Thus the scrambling control is wrong here and the marker bits before it are not.
    scrambled[6] = 0x90;   // scrambling control 01
    scrambled[0] = 0x01;   // and a wrong prefix
    Feed(StartPacket(Payload(scrambled, 20)));
    EXPECT_EQ(events.headerErrors,
              (std::vector<std::string>{"Wrong PSCPrefix (010001)", "Scrambling control not zero (header)"}));
    EXPECT_FALSE(reader.PESHeader().Valid());
    // Three starts complete two PES: the first with its ignored marker errors is handed over, the
    // second is the broken one, and this third is still open.
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(7000), 20)));
    EXPECT_EQ(consumer.got.size(), 1u);   // the broken PES was not handed over
}

TEST_F(PesReaderFixture, UnknownStreamIdDropsThePes)
{
    // -1 leaves out the DTS, and 0x42 is no stream id a PES can have. The reader reports this
    // twice, as an unknown id and as a header error.
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(5000, -1, 0x42), 20)));
    EXPECT_EQ(events.unknown, 1);
    EXPECT_EQ(events.headerErrors, (std::vector<std::string>{"Wrong stream type ($42)"}));
    Feed(ContinuationPacket(100));
    // The continuation packet is not gathered, because its PES was given up at the header.
    EXPECT_EQ(reader.PESDataLength(), 0);
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(8000), 20)));
    // The dropped PES is still completed, with false. This differs from a PES dropped for its
    // packet order, which gives no completion at all.
    EXPECT_EQ(events.completedValid, std::vector<bool>{false});
    EXPECT_TRUE(consumer.got.empty());
}

// Padding, private_stream_2, ECM, DSM-CC and directory PES have no flags and no time stamps: what follows their
// length field is data, even when it reads like an optional header. The PES reader and the clock fields of a
// raw packet both go by that rule.
TEST_F(PesReaderFixture, StreamsWithoutTheOptionalHeaderHaveNeitherFlagsNorTimeStamps)
{
    const struct {
        uint8_t streamId;
        bool optionalHeader;
    } cases[] = {{0xBE, false}, {0xBF, false}, {0xF0, false}, {0xF2, false}, {0xFF, false},
                 {0xBD, true},  {0xC0, true},  {0xE0, true},  {0xFD, true}};
    for (const auto& c : cases) {
        // The counter field has four bits, hence the mask. The header bytes are the same for each
        // stream id, so a reader that parsed flags without looking at the id would find a PTS in
        // the first five cases too.
        const Bytes packet = StartPacket(Payload(PesHeaderWithTimestamps(5000, -1, c.streamId), 20), int(index & 0x0F));
        Feed(packet);
        const TTSPesHeader& h = reader.PESHeader();
        // 14 is the 9 fixed bytes plus 5 for the PTS; 6 is the start code with stream id and the
        // length field, after which data begins at once. Flags of 2 mean a PTS without a DTS.
        EXPECT_EQ(h.HeaderLength(), c.optionalHeader ? 14 : 6) << int(c.streamId);
        EXPECT_EQ(h.PtsDtsFlags(), c.optionalHeader ? 2 : 0) << int(c.streamId);
        TRawPesTimes times;
        ASSERT_EQ(RawPesTimes(packet.data(), times), c.optionalHeader) << int(c.streamId);
        if (c.optionalHeader) {
            // times.Pts is an offset from the start of the packet and not of the PES, so it is
            // added to packet.data(). It is read only if RawPesTimes returned true.
            EXPECT_EQ(PesTimestamp(packet.data() + times.Pts), 5000) << int(c.streamId);
        }
    }
}

TEST(PesReaderWrap, WrapTable)
{
    struct Case {
        int64_t first, second;
        int bits;   // 0: no event
        int64_t wrapOffset;
    };
    // From 8,589,934,000 to 500 is a step of 1,092 ticks over 2^33, so the offset becomes 2^33.
    // The way back from 500 is reported as well but leaves the offset at 0. From 4,294,967,000 to
    // 100 crosses 2^32 by 396 ticks, and the last case is an ordinary step of 3,600.
    const Case cases[] = {
        {8'589'934'000, 500, 33, PtsModulus},
        {500, 8'589'934'000, 33, 0},
        {4'294'967'000, 100, 32, int64_t(1) << 32},
        {1'000'000, 1'003'600, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        TTSPesReader r;
        r.SetPID(Pid);
        r.SetActive(true);
        PesEvents e;
        Watch(r, e);
        pesfeed::Feed(r, StartPacket(Payload(PesHeaderWithTimestamps(c.first), 20)), 0);
        pesfeed::Feed(r, StartPacket(Payload(PesHeaderWithTimestamps(c.second), 20)), 1);
        EXPECT_EQ(e.wrapBits, c.bits ? std::vector<int>{c.bits} : std::vector<int>{});
        EXPECT_EQ(r.PESHeader().PTS_Fix_WrapOffset(), c.wrapOffset);
        // The fixed time goes on rising over the wrap: 500 + 8,589,934,592 = 8,589,935,092.
        EXPECT_EQ(r.PESHeader().PTS_Fixed(), c.second + c.wrapOffset);
    }
}

TEST(PesReaderWrap, FixOffsetIsSubtracted)
{
    TTSPesReader r;
    r.SetPID(Pid);
    r.SetActive(true);
    pesfeed::Feed(r, StartPacket(Payload(PesHeaderWithTimestamps(8'589'934'000), 20)), 0);
    pesfeed::Feed(r, StartPacket(Payload(PesHeaderWithTimestamps(500), 20)), 1);
    EXPECT_EQ(r.PESHeader().PTS_Fixed(), 8'589'935'092);
    r.PESHeader().SetPTS_Fix_Offset(92);
    // The offset works on the PES already read, without another packet: 8,589,935,092 - 92 =
    // 8,589,935,000.
    EXPECT_EQ(r.PESHeader().PTS_Fixed(), 8'589'935'000);
}

// A PES without PTS reads as PTS 0; against it a real PTS of 2^32 looked like a wrap.
TEST_F(PesReaderFixture, NoWrapAfterPesWithoutPts)
{
    // The flag byte 0x00 says neither PTS nor DTS and the header data length is 0, so the header
    // ends after 9 bytes.
    Bytes noPts = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00};
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(4'294'967'000), 20)));
    Feed(StartPacket(Payload(noPts, 20)));
    // The last real PTS was 4,294,967,000, so this is a step of 296 ticks. The comparison has to
    // skip the PES in between, whose PTS reads as 0.
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(int64_t(1) << 32), 20)));
    Feed(StartPacket(Payload(noPts, 20)));
    EXPECT_TRUE(events.wrapBits.empty());
    EXPECT_EQ(reader.PESHeader().PTS_Fix_WrapOffset(), 0);
    EXPECT_EQ(consumer.got.size(), 3u);
}

// Packet 0 of a file is in order; later indexes that do not increase drop the PES silently.
TEST_F(PesReaderFixture, PacketOrder)
{
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(1000), 20)));   // index 0
    Feed(ContinuationPacket(184));
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(4600), 20)));
    ASSERT_EQ(events.completedValid, std::vector<bool>{true});
    EXPECT_EQ(consumer.got.size(), 1u);

    // Indexes 0 to 2 are used, so index 1 is a step back. The PES opened with PTS 4600 is dropped
    // at this point and the count of PES returns to 0.
    pesfeed::Feed(reader, ContinuationPacket(184), 1);   // goes back
    EXPECT_TRUE(reader.PESHeader().PaketErrors().Contains(psePacketNumberOrder));
    EXPECT_EQ(reader.PESPacketCount(), 0);
    // A start with a later index gets the reader going again. It has no PES to close, hence no
    // second completion.
    pesfeed::Feed(reader, StartPacket(Payload(PesHeaderWithTimestamps(8200), 20)), 5);
    EXPECT_EQ(events.completedValid.size(), 1u);   // the dropped PES completes nothing
    EXPECT_EQ(consumer.got.size(), 1u);
}

// The first packet of a PES may carry only the start of its header (a long adaptation field in front).
TEST_F(PesReaderFixture, HeaderSplitAcrossPacketsIsParsedWhenComplete)
{
    const Bytes header = PesHeaderWithTimestamps(123'456, 120'000);   // 19 bytes
    // Seven bytes end before byte 8, which holds the length of the optional header. The reader
    // can't even tell yet how long the header is, so it has to wait without reporting a start or
    // an error.
    Feed(StartPacket(Bytes(header.begin(), header.begin() + 7)));
    EXPECT_EQ(events.payloadStarts, 0);
    EXPECT_EQ(reader.PESDataLength(), 0);
    PacketSpec s;
    s.pid = Pid;
    s.cc = 1;
    s.payload = Bytes(header.begin() + 7, header.end());
    // 12 header bytes and 172 bytes of filler fill the packet. Of the 7 + 184 bytes gathered 19
    // are header, which leaves 172 as data.
    s.payload.insert(s.payload.end(), 184 - s.payload.size(), 0x5A);
    Feed(MakePacket(s));
    EXPECT_EQ(events.payloadStarts, 1);
    EXPECT_TRUE(events.headerErrors.empty());
    EXPECT_EQ(reader.PESHeader().PTS(), 123'456);
    EXPECT_EQ(reader.PESHeader().DTS(), 120'000);
    EXPECT_EQ(reader.PESDataLength(), 7 + 184 - 19);
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(130'000), 20)));
    ASSERT_EQ(consumer.got.size(), 1u);
    // Comparing all bytes shows that no rest of the split header got into the elementary data.
    EXPECT_EQ(consumer.got[0].es, Bytes(172, 0x5A));
}

// A PES that ends inside its own header is broken and reaches no reader.
TEST_F(PesReaderFixture, PesEndingInsideItsHeaderIsNotHandedOver)
{
    const Bytes header = PesHeaderWithTimestamps(123'456);
    // 10 of the 14 header bytes: the PTS is cut off after its first byte, and the next start
    // leaves no chance to complete it.
    Feed(StartPacket(Bytes(header.begin(), header.begin() + 10)));
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(130'000), 20)));
    EXPECT_EQ(events.completedValid, std::vector<bool>{false});
    // An unfinished header counts as a size error.
    EXPECT_EQ(events.sizeErrors.size(), 1u);
    EXPECT_TRUE(consumer.got.empty());
    // A header without any elementary data is not handed over either.
    Feed(StartPacket(PesHeaderWithTimestamps(140'000)));
    // The one PES handed over is that with PTS 130,000, which the start before this line closed.
    EXPECT_EQ(consumer.got.size(), 1u);
}

TEST_F(PesReaderFixture, RowTableLimitAndByteLookup)
{
    Bytes first = Payload(PesHeaderWithTimestamps(1000), 0);
    first.resize(170, 0x11);   // 170 payload bytes from offset 18
    Feed(StartPacket(first));
    // 170 payload bytes give afLength 13, so the payload begins at 4 + 1 + 13 = 18.
    EXPECT_EQ(reader.Rows(0).PayloadOffset, 18);
    for (int i = 0; i < 6001; ++i)
        Feed(ContinuationPacket(184, 0x22, (i + 1) & 15));
    EXPECT_EQ(reader.TSPacketCount(), 6001);
    EXPECT_EQ(reader.PESDataLength(), 170 - 14 + 6001 * 184);   // the 6,002nd packet is gathered all the same

    int64_t packet = -1;
    uint8_t offset = 0;
    // Positions count from the first byte of the PES, header included. The first packet holds
    // positions 0 to 169, so 170 is the first payload byte of the second packet, right behind its
    // 4 header bytes.
    ASSERT_TRUE(reader.FindPacketOfByte(170, packet, offset));
    EXPECT_EQ(packet, reader.Rows(1).PacketIndex);
    EXPECT_EQ(offset, 4);
    ASSERT_TRUE(reader.FindPacketOfByte(169, packet, offset));
    EXPECT_EQ(packet, 0);
    // Position 169 is the last byte of the first packet: 18 + 169 = 187.
    EXPECT_EQ(offset, 187);
    // The table has one row for the start and 6,000 for continuations. This position is the first
    // byte behind them; it is in the buffer but has no row, so the lookup must fail rather than
    // name a wrong packet.
    EXPECT_FALSE(reader.FindPacketOfByte(170 + 6000 * 184, packet, offset));
    EXPECT_EQ(packet, 0);
}

TEST_F(PesReaderFixture, DuplicatePacketsAreFoundByPayloadCrc)
{
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(1000), 170)));
    Feed(ContinuationPacket(184, 0x22));
    Feed(ContinuationPacket(184, 0x22));   // repeated
    Feed(ContinuationPacket(184, 0x33));
    Feed(ContinuationPacket(184, 0x22));   // repeated
    // The checksums are not made while gathering, to judge by this call, and CountDuplicatePackets
    // compares them. It has to come second.
    reader.ComputePacketChecksums();
    EXPECT_NE(reader.Rows(1).PayloadCRC, 0u);
    EXPECT_EQ(reader.CountDuplicatePackets(), 2);
    EXPECT_FALSE(reader.Rows(1).Duplicate);
    EXPECT_TRUE(reader.Rows(2).Duplicate);
    EXPECT_FALSE(reader.Rows(3).Duplicate);
    // Row 4 repeats row 1 although another packet lies between them, so the search is not limited
    // to neighbours. The first of equal packets is not marked, which makes the count 2 and not 3.
    EXPECT_TRUE(reader.Rows(4).Duplicate);

    std::ostringstream es, whole;
    reader.WriteToStream(es, true);
    reader.WriteToStream(whole, false);
    EXPECT_EQ(es.str().size(), static_cast<size_t>(reader.PESDataLength()));
    // With true the header is left out, with false its 14 bytes are written too: 906 and 920 bytes
    // here.
    EXPECT_EQ(whole.str().size(), static_cast<size_t>(reader.PESDataLength() + 14));
}

TEST_F(PesReaderFixture, BufferOverflowKeepsWhatFits)
{
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(1000), 170)));
    // The start packet fills 184 bytes, and the integer division tells how many full packets still
    // fit behind it. The three beyond that each raise one overflow event.
    const int fits = (PesBufferSize - 184) / 184;
    for (int i = 0; i < fits + 3; ++i)
        Feed(ContinuationPacket(184));
    EXPECT_EQ(events.overflows, 3);
    EXPECT_LE(reader.Buffer().Length, PesBufferSize);
    const int gathered = reader.PESDataLength();
    // The total is a multiple of 184, so a packet that does not fit is left out whole instead of
    // being cut.
    EXPECT_EQ(gathered + 14, 184 * (fits + 1));
    Feed(StartPacket(Payload(PesHeaderWithTimestamps(2000), 20)));
    ASSERT_EQ(consumer.got.size(), 1u);   // length 0 in the header: handed over as far as gathered
    EXPECT_EQ(consumer.got[0].es.size(), static_cast<size_t>(gathered));
}

TEST(PesReaderText, ErrorsToTextAndStreamIdNames)
{
    // The names come in a fixed order, whatever the order in the set. A packet order error has no
    // name and gives an empty text.
    EXPECT_EQ(TTSPesReader::ErrorsToText({pseSizeMismatch, pseStreamType, pseScrambled}), "StreamType,Scrambled,SizeMismatch");
    EXPECT_EQ(TTSPesReader::ErrorsToText({psePacketNumberOrder}), "");
    // For audio and video the number in the name is the distance to the first id of the range:
    // 0xC3 - 0xC0 = 3 and 0xEF - 0xE0 = 15.
    const std::map<int, std::string> names = {
        {0x00, "Unknown_Stream"},  {0xBD, "Private_Stream_1"}, {0xC3, "Audio_Stream_3"},
        {0xEF, "Video_Stream_15"}, {0xF8, "H222_1_e_Stream"},  {0xFD, "Reserved_Data_Stream"},
        {0xFF, "Program_Stream_Directory"},
    };
    for (const auto& [id, name] : names)
        EXPECT_EQ(TTSPesReader::StreamIDName(id), name);
    const uint8_t four[] = {0, 0, 0, 1, 0x09};
    // Kind 1 is the four-byte start code 00 00 00 01, kind 2 the three-byte 00 00 01.
    // StartCodeValue knows the short form alone: one byte further on it finds 0x09, at the array's
    // start it returns -1.
    EXPECT_EQ(TTSPesReader::StartCodeKind(four), 1);
    EXPECT_EQ(TTSPesReader::StartCodeKind(four + 1), 2);
    EXPECT_EQ(TTSPesReader::StartCodeValue(four + 1), 0x09);
    EXPECT_EQ(TTSPesReader::StartCodeValue(four), -1);
}

TEST(PesReaderLifecycle, SwitchingOffResetsAndFrees)
{
    TTSPesReader r;
    r.SetPID(Pid);
    r.SetActive(true);
    pesfeed::Feed(r, StartPacket(Payload(PesHeaderWithTimestamps(8'589'934'000), 20)), 3);
    pesfeed::Feed(r, StartPacket(Payload(PesHeaderWithTimestamps(500), 20)), 4);
    ASSERT_EQ(r.PESHeader().PTS_Fix_WrapOffset(), PtsModulus);
    // Switching off has to forget the wrap offset and the last packet index as well as the buffer.
    // Otherwise old state would shift the times of the next stream, and its index 0 would count as
    // a step back.
    r.SetActive(false);
    EXPECT_EQ(r.Buffer().Data, nullptr);
    EXPECT_EQ(r.PESPacketCount(), 0);
    EXPECT_EQ(r.PESHeader().PTS_Fix_WrapOffset(), 0);
    r.SetActive(true);
    pesfeed::Feed(r, StartPacket(Payload(PesHeaderWithTimestamps(1000), 20)), 0);   // index 0 again is fine
    EXPECT_EQ(r.PESPacketCount(), 1);
}

// No reader keeps a pointer to one that is gone, whichever goes first.
TEST(PesReaderLifecycle, RegistrationsFollowTheObjects)
{
    auto packets = std::make_unique<TTSPacketReader>();
    auto pes = std::make_unique<TTSPesReader>();
    auto consumer = std::make_unique<RecordingConsumer>();
    pes->SetTSPacketReader(packets.get());
    consumer->SetTSPesReader(pes.get());
    EXPECT_EQ(consumer->TSPesReader(), pes.get());
    // The PES reader goes first while the consumer still points to it, so its destructor has to
    // clear the consumer's pointer.
    pes.reset();
    EXPECT_EQ(consumer->TSPesReader(), nullptr);

    pes = std::make_unique<TTSPesReader>();
    pes->SetTSPacketReader(packets.get());   // re-registration of a new reader at the same place
    consumer->SetTSPesReader(pes.get());
    consumer.reset();
    pes->SetActive(true);
    pesfeed::Feed(*pes, StartPacket(Payload(PesHeaderWithTimestamps(1000), 20)), 0);
    // This start completes the first PES, which is the moment a consumer would be called. A
    // registration left over from the destroyed consumer would be used here.
    pesfeed::Feed(*pes, StartPacket(Payload(PesHeaderWithTimestamps(2000), 20)), 1);   // no consumer left to call
    packets.reset();
    EXPECT_EQ(pes->TSPacketReader(), nullptr);
}

// Every PES of a real capture is gathered; the capture lost packets of its first AC-3 PES (3,670 of 3,854
// bytes), which shows as the one size error.
TEST(PesReaderCorpus, GathersEveryPesOfACapture)
{
    const std::map<int, int> starts = {{0x3f2, 75}, {0x3fd, 21}};
    // Used twice below: whether the first PES of a PID is broken, and how many errors the PID may
    // report.
    const std::map<int, int> brokenFirst = {{0x3f2, 0}, {0x3fd, 1}};
    TTSPacketReader packets;
    std::map<int, std::unique_ptr<TTSPesReader>> readers;
    std::map<int, std::vector<bool>> completed;
    std::map<int, int> errors;
    for (const auto& [pid, count] : starts) {
        auto r = std::make_unique<TTSPesReader>();
        r->SetPID(pid);
        r->SetActive(true);
        r->SetTSPacketReader(&packets);
        // A copy for the lambdas, which outlive this pass of the loop; they take p by value and
        // the maps by reference.
        const int p = pid;
        r->OnPESPacketCompleted = [&, p](TTSPesReader&, int64_t, int, int, int, int, bool valid) {
            completed[p].push_back(valid);
        };
        r->OnPESHeaderError = [&, p](TTSPesReader&, const std::string&, int, int64_t) { ++errors[p]; };
        r->OnPESPacketSizeError = [&, p](TTSPesReader&, int64_t, int, int, int) { ++errors[p]; };
        readers[pid] = std::move(r);
    }
    ASSERT_TRUE(pesfeed::ReadAll(packets, testsupport::CorpusFile("h264-ac3-dvbsub-1080i.ts").string()));
    for (const auto& [pid, count] : starts) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(readers[pid]->PESPacketCount(), count);
        // The last PES has no start behind it and the reader is not flushed here, so 75 starts
        // give 74 completions.
        std::vector<bool> expected(static_cast<size_t>(count - 1), true);
        expected[0] = brokenFirst.at(pid) == 0;
        EXPECT_EQ(completed[pid], expected);
        EXPECT_EQ(errors[pid], brokenFirst.at(pid));
    }
}

} // namespace
