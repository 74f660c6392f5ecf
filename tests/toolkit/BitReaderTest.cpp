#include "toolkit/BitReader.h"

#include <gtest/gtest.h>

TEST(BitReader, ReadsFixedAndExpGolombCodes)
{
    // 101 | 1 (ue 0) | 010 (ue 1) | 011 (se -1) | 00100 (ue 3) | padding
    const uint8_t data[] = {0b10110100, 0b11001000};
    TBitReader r(data, 2);
    EXPECT_EQ(r.U(3), 5u);
    EXPECT_EQ(r.UE(), 0u);
    EXPECT_EQ(r.UE(), 1u);
    EXPECT_EQ(r.SE(), -1);
    EXPECT_EQ(r.UE(), 3u);
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(r.BitPosition(), 15);
}

TEST(BitReader, ReadPastTheEndFailsAndStaysFailed)
{
    const uint8_t data[] = {0xFF, 0x00};
    TBitReader r(data, 2);
    EXPECT_EQ(r.U(12), 0xFF0u);
    EXPECT_EQ(r.U(5), 0u); // four bits left
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.U(1), 0u);
    EXPECT_EQ(r.BitsLeft(), 0);

    // An Exp-Golomb code whose zeros run to the end never reads beyond it.
    const uint8_t zeros[] = {0x00, 0x00, 0x00};
    TBitReader z(zeros, 3);
    EXPECT_EQ(z.UE(), 0u);
    EXPECT_TRUE(z.Failed());
}
