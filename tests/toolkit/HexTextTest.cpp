#include "toolkit/HexText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

TEST(HexText, EdgesOfEveryOption)
{
    using N = THexNegative;
    struct Case {
        int64_t value;
        THexFormat format;
        const char* text;
    } cases[] = {
        {0, {}, "0"},
        {0, {.Width = 4}, "0000"},
        {0, {.Width = 2, .Prefix = "$"}, "$00"},
        {0xAB, {.Width = 4, .Lower = true}, "00ab"},
        {0x1FFF, {.Width = 4, .Prefix = "0x"}, "0x1FFF"},
        // A value longer than its width is written whole, or cut to the width's last digits.
        {0x12345, {.Width = 4}, "12345"},
        {0x12345, {.Width = 4, .Cut = true}, "2345"},
        {0x12345, {.Width = 0, .Cut = true}, "12345"},
        {0xABCDEF, {.Width = 2, .Prefix = "$", .Lower = true, .Cut = true}, "$ef"},
        // 64-bit values.
        {std::numeric_limits<int64_t>::max(), {.Width = 8}, "7FFFFFFFFFFFFFFF"},
        {std::numeric_limits<int64_t>::min(), {.Width = 16}, "8000000000000000"},
        {0x0123456789ABCDEF, {.Width = 20}, "00000123456789ABCDEF"},
        // Negatives: two's complement, zero or a minus sign in front of the zeros.
        {-1, {.Width = 4}, "FFFFFFFFFFFFFFFF"},
        {-1, {.Width = 4, .Cut = true}, "FFFF"},
        {-16, {.Width = 8, .Negative = N::Zero}, "00000000"},
        {-1, {.Width = 4, .Negative = N::MinusSign}, "-001"},
        {-0x1FFF, {.Width = 4, .Prefix = "$", .Negative = N::MinusSign}, "$-1FFF"},
        {std::numeric_limits<int64_t>::min(), {.Negative = N::MinusSign}, "-8000000000000000"},
        {16, {.Width = 4, .Negative = N::MinusSign}, "0010"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexText(c.value, c.format), c.text) << c.value << " width " << c.format.Width;
}

TEST(HexText, ValueOfAnyTypeAndWriteHexIntoABuffer)
{
    // A negative int is widened before its two's complement is written; an unsigned value never is negative.
    EXPECT_EQ(HexText(int8_t(-1), {.Width = 2}), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(HexText(uint8_t(0xFF), {.Width = 4}), "00FF");
    EXPECT_EQ(HexText(std::numeric_limits<uint64_t>::max(), {.Negative = THexNegative::Zero}), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(HexText(uint64_t(0xBEEF), 6), "00BEEF");

    char16_t line[40];
    char16_t* end = WriteHex(line, 0x2A, {.Width = 16});
    *end++ = u';';
    end = WriteHex(end, std::numeric_limits<uint64_t>::max(), {.Width = 8});
    EXPECT_EQ(std::u16string(line, end), u"000000000000002A;FFFFFFFFFFFFFFFF");
}
