#pragma once

#include <cstdint>
#include <cstring>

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
// few of them, so a scan for the next zero byte skips most bytes at the speed of memchr.
inline int FindZeroPair(const uint8_t* d, int From, int Last)
{
    int x = From;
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
