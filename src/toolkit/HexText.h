#pragma once

#include <concepts>
#include <cstdint>
#include <string>

// The one hexadecimal formatter of the program: log lines, dumps, window texts and the file formats that hold
// numbers as hexadecimal text (batch lists, cut lists, multi-file lists, the settings file, language files,
// demux index files) all write their numbers through it.
//
// Digits are upper case unless Lower is set, zero-padded on the left to at least Width digits, and written
// behind Prefix ("$", "0x"), which Width does not count. Zero is the one digit "0" at Width 0 or 1.
// Long values: a value with more digits than Width is written whole (up to 16 digits), unless Cut is set: then
// only its last Width digits are written, for fixed-width fields that must not grow.
// Negative values of a signed type follow Negative: TwosComplement writes the 64-bit two's complement (-1 as
// FFFFFFFFFFFFFFFF, whatever the type's size), Zero writes 0, MinusSign writes a minus sign and the digits of
// the magnitude, the sign counted in Width and the zeros after it (-1 at Width 4 is "-001", as printf's %04X
// would write a signed value), behind the prefix.

enum class THexNegative { TwosComplement, Zero, MinusSign };

struct THexFormat {
    int Width = 0;
    const char* Prefix = "";
    bool Lower = false;
    bool Cut = false;
    THexNegative Negative = THexNegative::TwosComplement;
};

// Writes Value (as an unsigned number) as Format says into Out and returns the end of what it wrote. Out must
// have room for the prefix and max(Width, 16) characters. For loops that write millions of fields and cannot
// afford a string each; everything else calls HexText.
template <class Char>
Char* WriteHex(Char* Out, uint64_t Value, const THexFormat& Format)
{
    static constexpr char Upper[] = "0123456789ABCDEF";
    static constexpr char Lower[] = "0123456789abcdef";
    const char* digits = Format.Lower ? Lower : Upper;
    for (const char* p = Format.Prefix; p && *p; ++p)
        *Out++ = static_cast<Char>(*p);
    char reversed[16];
    int n = 0;
    do {
        reversed[n++] = digits[Value & 0x0F];
        Value >>= 4;
    } while (Value != 0);
    if (Format.Cut && Format.Width > 0 && n > Format.Width)
        n = Format.Width;
    for (int i = n; i < Format.Width; ++i)
        *Out++ = static_cast<Char>('0');
    while (n > 0)
        *Out++ = static_cast<Char>(reversed[--n]);
    return Out;
}

template <std::integral T>
std::string HexText(T Value, const THexFormat& Format)
{
    THexFormat format = Format;
    uint64_t bits = static_cast<uint64_t>(Value);
    std::string sign;
    if constexpr (std::is_signed_v<T>) {
        if (Value < 0 && Format.Negative == THexNegative::Zero) {
            bits = 0;
        } else if (Value < 0 && Format.Negative == THexNegative::MinusSign) {
            bits = 0 - bits;
            sign = (Format.Prefix ? std::string(Format.Prefix) : std::string()) + '-';
            format.Prefix = "";
            format.Width = Format.Width - 1;
        }
    }
    const size_t prefix = format.Prefix ? std::char_traits<char>::length(format.Prefix) : 0;
    std::string text(prefix + static_cast<size_t>(format.Width > 16 ? format.Width : 16), '\0');
    text.resize(static_cast<size_t>(WriteHex(text.data(), bits, format) - text.data()));
    return sign + text;
}

// Upper case, at least Digits digits, no prefix.
inline std::string HexText(uint64_t Value, int Digits)
{
    return HexText(Value, THexFormat{.Width = Digits});
}
