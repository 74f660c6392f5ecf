#pragma once

#include <cstdint>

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
