#include "toolkit/TSStreamType.h"

#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"
#include "PesFeed.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using testsupport::Bytes;
using testsupport::MakePacket;
using testsupport::PacketSpec;

namespace {

// Sends one PES with the given stream_id and elementary bytes through a PES reader to the stream-type reader.
struct StreamTypeFixture : ::testing::Test {
    StreamTypeFixture()
    {
        pes.SetPID(0x100);
        pes.SetActive(true);
        types.SetActive(true);
        types.SetTSPesReader(&pes);
    }
    void Send(uint8_t streamId, const Bytes& es)
    {
        Bytes payload = testsupport::PesHeaderWithTimestamps(1000, -1, streamId);
        payload.insert(payload.end(), es.begin(), es.end());
        PacketSpec s;
        s.pid = 0x100;
        s.payloadStart = true;
        s.payload = payload;
        s.afc = 3;
        s.afLength = static_cast<int>(183 - payload.size());
        pesfeed::Feed(pes, MakePacket(s), index++);
        // The next start hands the PES over; its own PES (an unknown stream_id) is dropped, never handed over.
        s.payload = testsupport::PesHeaderWithTimestamps(2000, -1, 0x00);
        s.afLength = static_cast<int>(183 - s.payload.size());
        pesfeed::Feed(pes, MakePacket(s), index++);
    }
    TTSPesReader pes;
    TTSStreamTypeReader types;
    int64_t index = 0;
};

TEST_F(StreamTypeFixture, SignatureTable)
{
    struct Case {
        uint8_t streamId;
        Bytes es;
        TEsStreamType type;
    };
    const Case cases[] = {
        {0xE0, {0x00, 0x00, 0x00, 0x01, 0x09, 0x10}, estH264},
        {0xE0, {0x00, 0x00, 0x01, 0xB3, 0x10}, estMPEG2Video},
        {0xE0, {0x00, 0x00, 0x01, 0x09, 0x10}, estMPEG2Video},   // position 0 is tried with every row first
        {0xE0, {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}, estMPEG2Video},   // zero padding before a picture
        {0xE0, {0x00, 0x00, 0x00, 0x01, 0xB3, 0x10}, estMPEG2Video},         // no NAL header can be 0xB3
        {0xBD, {0x0B, 0x77, 0x12, 0x34, 0x14, 0x40, 0x00}, estAC3},
        {0xBD, {0x0B, 0x77, 0x12, 0x34, 0x14, 0x80, 0x00}, estEAC3},
        {0xBD, {0x55, 0xFF, 0xFC, 0x94, 0x00}, estAC3},
        {0xBD, {0x7F, 0xFE, 0x80, 0x01}, estDTS},
        {0xC0, {0x12, 0xFF, 0xFD, 0x94, 0x00}, estMPEG1Audio},
        {0xC0, {0xFF, 0xFD, 0xE4, 0x00}, estMPEG1Audio},   // 384 kbit/s
        {0xC0, {0xFF, 0xFC, 0xF4, 0x00}, estUnknown},      // bit-rate index 15 is forbidden
        {0xC0, {0xFF, 0xFC, 0x9C, 0x00}, estUnknown},      // sampling-rate index 3 is reserved
        {0xC0, {0xFF, 0xF1, 0x50, 0x80}, estUnknown},   // nothing fits: the earlier result stays
        {0xC0, {0xFF, 0xF1, 0x4C, 0x80}, estAAC},
        {0xBD, {0x10, 0x02, 0x2C, 0x99, 0xE4}, estTeletext},
        {0xE0, {0x10, 0x03, 0x2C, 0x00, 0xE4}, estTeletext},   // whatever the stream_id
        {0xBD, {0x20, 0x00, 0x0F, 0x10}, estSubTitles},
        {0xE0, {0x7F, 0xFE, 0x80, 0x01}, estUnknown},   // DTS only in audio stream_ids
        // LOAS frames of any length, with bytes inside that pass for an MPEG audio header: followed by the next
        // frame's sync word, or ending with the PES. Without either, the bytes inside are taken as they are.
        {0xC0, {0x56, 0xE0, 0x04, 0xFF, 0xFD, 0x94, 0x00, 0x56, 0xE0, 0x01, 0x00}, estAAC},
        {0xC0, {0x12, 0xFF, 0xFD, 0x94, 0x00}, estMPEG1Audio},
        {0xC0, {0x56, 0xE0, 0x03, 0xFF, 0xFD, 0x94}, estAAC},
        {0xC0, {0x56, 0xE2, 0x40, 0xFF, 0xFD, 0x94, 0x00}, estMPEG1Audio},
    };
    TEsStreamType last = estUnknown;
    for (const Case& c : cases) {
        SCOPED_TRACE(TTSStreamTypeReader::StreamTypeName(c.type) + " " + std::to_string(c.es[0]));
        Send(c.streamId, c.es);
        if (c.type != estUnknown)
            last = c.type;
        EXPECT_EQ(types.ESStreamType(), last);
    }
}

// A signature is not matched against bytes behind the PES's own data.
TEST_F(StreamTypeFixture, SignaturesStayInsideThePes)
{
    TRawPesBuffer b;
    uint8_t data[] = {0x00, 0x00, 0x00, 0x01, 0x09};
    b.Data = data;
    b.Length = 5;
    b.Capacity = 5;
    TTSStreamTypeReader direct;
    direct.SetActive(true);
    std::string bytesText;
    direct.OnNotIdentified = [&](TTSStreamTypeReader&, const std::string& text) { bytesText = text; };
    direct.ProcessPES(b, 0, 3, 0, 0);   // 00 00 00 and then the 01 09 of something else
    EXPECT_EQ(direct.ESStreamType(), estUnknown);
    EXPECT_EQ(bytesText, "00,00,00,");
    direct.ProcessPES(b, 0, 5, 0, 0);
    EXPECT_EQ(direct.ESStreamType(), estH264);
    direct.ProcessPES(b, 2, 5, 0, 0);   // beyond the buffer: not scanned, counted as before
    EXPECT_EQ(direct.ScannedPackets(), 3);
    EXPECT_EQ(direct.TypeCount(estH264), 2);
}

TEST_F(StreamTypeFixture, CountsAndEvents)
{
    std::vector<std::pair<TEsStreamType, std::string>> identified;
    types.OnIdentified = [&](TTSStreamTypeReader&, TEsStreamType t, const std::string& text) {
        identified.emplace_back(t, text);
    };
    Send(0xBD, {0x0B, 0x77, 0x12, 0x34, 0x14, 0x40, 0x00, 0x01, 0x02});
    for (int i = 0; i < 10; ++i)
        Send(0xBD, {0x01, 0x02, 0x03});
    EXPECT_EQ(types.TypeCount(estAC3), 11);
    EXPECT_EQ(types.ScannedPackets(), 11);
    EXPECT_EQ(types.MostFrequentType(), estAC3);
    ASSERT_EQ(identified.size(), 1u);
    EXPECT_EQ(identified[0].second, "0B,77,12,34,14,40,00,01,");
    types.SetActive(false);
    EXPECT_EQ(types.MostFrequentType(), estUnknown);
    EXPECT_EQ(TTSStreamTypeReader::StreamTypeName(estSrtSubTitles), "");
    EXPECT_EQ(TTSStreamTypeReader::StreamTypeName(estEAC3), "E-AC3 Audio");
}

// Every elementary stream of the real captures is named as an independent prober names it.
TEST(StreamTypeCorpus, NamesTheStreamsOfRealCaptures)
{
    const std::map<std::string, std::map<int, TEsStreamType>> files = {
        {"h264-ac3-dvbsub-1080i.ts", {{0x3f2, estH264}, {0x3fd, estAC3}}},
        {"h264-eac3-dvbsub-1080i.ts", {{0x78, estH264}, {0x82, estEAC3}, {0x84, estEAC3}}},
        // MPEG-2 video whose PES data starts with zero padding; MP2 at 192 kbit/s (FF FC A4).
        {"mpeg2-mp2-576i.ts", {{0x1000, estMPEG2Video}, {0x1001, estMPEG1Audio}}},
        // MP2 at 384 kbit/s (FF FD E4), and the damaged DVB-T capture's MP2 whose frames hold a stray 0B 77.
        {"h264-mp2-1080p.ts", {{0x100, estH264}, {0x101, estMPEG1Audio}}},
        {"dvbt-damaged-mp2-eit.ts", {{0x28c, estMPEG1Audio}}},
        {"teletext-fr.ts", {{0x42c, estTeletext}}},
    };
    for (const auto& [file, streams] : files) {
        SCOPED_TRACE(file);
        TTSPacketReader packets;
        std::map<int, std::unique_ptr<TTSPesReader>> pes;
        std::map<int, std::unique_ptr<TTSStreamTypeReader>> types;
        for (const auto& [pid, type] : streams) {
            pes[pid] = std::make_unique<TTSPesReader>();
            pes[pid]->SetPID(pid);
            pes[pid]->SetActive(true);
            pes[pid]->SetTSPacketReader(&packets);
            types[pid] = std::make_unique<TTSStreamTypeReader>();
            types[pid]->SetActive(true);
            types[pid]->SetTSPesReader(pes[pid].get());
        }
        ASSERT_TRUE(pesfeed::ReadAll(packets, testsupport::CorpusFile(file).string()));
        for (const auto& [pid, type] : streams) {
            SCOPED_TRACE(pid);
            EXPECT_GT(types[pid]->ScannedPackets(), 0);
            EXPECT_EQ(types[pid]->MostFrequentType(), type);
        }
    }
}

} // namespace
