#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, MSB first, no reflection, no final XOR). With the start value
// 0xFFFFFFFF this is the CRC of PSI sections; a section run with its CRC_32 field included gives 0.
// A length of 0 returns the start value.
uint32_t DvbCrc32(const uint8_t* Data, uint32_t StartValue, size_t Length);
