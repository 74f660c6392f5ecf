#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Start codes of MPEG video elementary streams (ISO 14496-10 annex B, ISO 13818-2).

// 1 for 00 00 00 01, 2 for 00 00 01, 0 otherwise; never reads at or past End.
inline int StartCodeKind(const uint8_t* d, int pos, int end)
{
    if (pos + 3 < end && d[pos] == 0 && d[pos + 1] == 0 && d[pos + 2] == 0 && d[pos + 3] == 1)
        return 1;
    if (pos + 2 < end && d[pos] == 0 && d[pos + 1] == 0 && d[pos + 2] == 1)
        return 2;
    return 0;
}

// The first x in [From, Last) with d[x] == d[x + 1] == 0, Last when there is none; reads up to d[Last].
// Every start code and every emulation-prevention sequence begins with such a pair, and coded data has
// few of them. Coded video has a zero byte every couple of hundred bytes, though: a search that stops at
// each of them (memchr) pays its start-up cost there. Instead 64 places are looked at in one step, by a
// mask of their zero bytes that meets itself one byte on.
inline int FindZeroPair(const uint8_t* d, int From, int Last)
{
    int x = From;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto zeros = [&zero](const uint8_t* p) {
        return static_cast<uint64_t>(static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero))));
    };
    // d[x + 64] closes the last place of a step: it lies at or before d[Last].
    for (; x + 64 <= Last; x += 64) {
        const uint64_t z = zeros(d + x) | zeros(d + x + 16) << 16 | zeros(d + x + 32) << 32 | zeros(d + x + 48) << 48;
        const uint64_t pairs = z & (z >> 1 | static_cast<uint64_t>(d[x + 64] == 0) << 63);
        if (pairs != 0)
            return x + std::countr_zero(pairs);
    }
#endif
    while (x < Last) {
        const void* hit = std::memchr(d + x, 0, static_cast<size_t>(Last - x));
        if (!hit)
            return Last;
        x = static_cast<int>(static_cast<const uint8_t*>(hit) - d);
        if (d[x + 1] == 0)
            return x;
        // d[x + 1] is not zero, so no pair begins there either.
        x += 2;
    }
    return Last;
}

// The first x in [From, Last) where a 00 00 00 01 start code begins, Last when there is none; reads up to
// d[Last + 2].
inline int FindFourByteStartCode(const uint8_t* d, int From, int Last)
{
    for (int x = FindZeroPair(d, From, Last); x < Last; x = FindZeroPair(d, x + 1, Last))
        if (d[x + 2] == 0 && d[x + 3] == 1)
            return x;
    return Last;
}

// The first x in [From, Last) where a 00 00 01 prefix begins, Last when there is none; reads up to d[Last + 1].
inline int FindStartCodePrefix(const uint8_t* d, int From, int Last)
{
    for (int x = FindZeroPair(d, From, Last); x < Last; x = FindZeroPair(d, x + 1, Last))
        if (d[x + 2] == 1)
            return x;
    return Last;
}
