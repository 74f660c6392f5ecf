#pragma once

#include <cstdint>

// The codec of an audio stream as the stream slots, the format scans and the demultiplexer keep it (a byte).
enum TAudioKind : uint8_t { ak_None = 0, ak_MPEG = 1, ak_AC3 = 2, ak_DTS = 3, ak_AAC = 4, ak_EAC3 = 5 };

// AC-3 and E-AC-3: the kinds whose frames the AC-3 reader reads.
constexpr bool IsAc3Kind(TAudioKind Kind)
{
    return Kind == ak_AC3 || Kind == ak_EAC3;
}
