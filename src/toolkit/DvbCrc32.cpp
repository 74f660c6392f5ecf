#include "toolkit/DvbCrc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> CrcTable = MakeCrcTable();

} // namespace

uint32_t DvbCrc32(const uint8_t* Data, uint32_t StartValue, size_t Length)
{
    uint32_t crc = StartValue;
    for (size_t i = 0; i < Length; ++i)
        crc = (crc << 8) ^ CrcTable[((crc >> 24) ^ Data[i]) & 0xFF];
    return crc;
}
