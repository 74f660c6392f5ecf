#include "toolkit/TSPacketHeader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TRawPacketBuffer Packet(std::initializer_list<uint8_t> head)
{
    TRawPacketBuffer p;
    p.Length = 188;
    std::memset(p.Data, 0xFF, sizeof p.Data);
    size_t i = 0;
    for (uint8_t b : head)
        p.Data[i++] = b;
    return p;
}

} // namespace

TEST(TSPacketHeader, ParsesPcrAndPayloadStart)
{
    auto p = Packet({0x47, 0x41, 0x00, 0x30, 0x07, 0x10, 0x00, 0x00, 0x00, 0x01, 0x7E, 0x00});
    TTSPacketHeader h;
    ParsePacketHeader(p, h, bcs_DVB);
    EXPECT_TRUE(h.Synch());
    EXPECT_EQ(h.PID(), 256);
    EXPECT_TRUE(h.PayloadStart());
    EXPECT_EQ(h.AdaptationFieldControl(), afc_adaptation_field_followed_by_payload);
    EXPECT_TRUE(h.AdaptationField().PCRFlag());
    EXPECT_EQ(h.AdaptationField().PCR().PCRBase(), 2);
    EXPECT_EQ(h.AdaptationField().PCR().PCRExtension(), 0);
    EXPECT_EQ(h.AdaptationField().PCR().Reserved(), 0x3F);
    EXPECT_EQ(h.AdaptationField().PCR().PCR(), 600);
    EXPECT_EQ(h.Payload().PayloadStartByte(), 12);
    EXPECT_EQ(h.Payload().PayloadLength(), 176);
}

TEST(TSPacketHeader, MissingSyncKeepsThePreviousFields)
{
    TTSPacketHeader h;
    ParsePacketHeader(Packet({0x47, 0x00, 0x64, 0x10}), h, bcs_DVB);
    ASSERT_EQ(h.PID(), 100);
    ParsePacketHeader(Packet({0x00, 0x1F, 0xFF, 0x10}), h, bcs_DVB);
    EXPECT_FALSE(h.Synch());
    EXPECT_EQ(h.PID(), 100);
}

TEST(TSPacketHeader, AdaptationFieldOnlyAndSpliceCountdown)
{
    TTSPacketHeader h;
    ParsePacketHeader(Packet({0x47, 0x01, 0x00, 0x20, 0xB7, 0x04, 0xFE}), h, bcs_DVB);
    EXPECT_EQ(h.Payload().PayloadLength(), 0);
    EXPECT_EQ(h.Payload().PayloadStartByte(), 0);
    EXPECT_EQ(h.AdaptationField().FieldLength(), 183);
    EXPECT_EQ(h.AdaptationField().SpliceCountdown(), -2);
    // An adaptation field longer than the packet gives a negative payload length.
    ParsePacketHeader(Packet({0x47, 0x01, 0x00, 0x30, 0xBE, 0x00}), h, bcs_DVB);
    EXPECT_LT(h.Payload().PayloadLength(), 0);
}

TEST(TSPacketHeader, PacketTypeTexts)
{
    struct Case {
        uint32_t first3;
        int pid;
        bool start;
        TBroadcastStandard standard;
        const char* text;
    } cases[] = {
        {0x0002B0, 0x100, true, bcs_DVB, "PMT"},
        {0x0002B0, 0x100, false, bcs_DVB, ""},
        {0x0000B0, 0x100, true, bcs_DVB, "PAT"},
        {0x000001, 0x100, false, bcs_DVB, "PES"},
        {0x000001, 0x14, true, bcs_DVB, "TDT,TOT,ST"},
        {0x000001, 0x14, true, bcs_ATSC, "PES"},
        {0x0002B0, 0x14, true, bcs_ATSC, "PMT"},
        {0x000000, 0x05, false, bcs_DVB, "reserved"},
        {0x000000, 0x05, false, bcs_ATSC, "reserved"},
        {0x000000, 0x00, false, bcs_DVB, "PAT"},
        {0x000000, 0x12, false, bcs_DVB, "EIT,ST"},
        {0x000000, 0x1F, false, bcs_DVB, "SIT"},
        {0x000000, 0x1FFF, false, bcs_DVB, ""},
        {0x000284, 0x100, true, bcs_DVB, "PMT"}, // reserved bits ignored, length nibble 4
        {0x0002B5, 0x100, true, bcs_DVB, ""},    // length nibble 5
    };
    for (const auto& c : cases)
        EXPECT_EQ(PacketTypeText(c.first3, c.pid, c.start, c.standard), c.text) << std::hex << c.first3 << " " << c.pid;
}
