#pragma once

#include <QByteArray>

#include <cstdint>
#include <zlib.h>

// Readers of the receiver recording files' numbers and zlib's Adler-32 as the independent check of their sums.
namespace dvrtest {

inline uint32_t BE32(const QByteArray& B, int At)
{
    return uint32_t(uint8_t(B[At])) << 24 | uint32_t(uint8_t(B[At + 1])) << 16 | uint32_t(uint8_t(B[At + 2])) << 8 |
           uint8_t(B[At + 3]);
}

inline uint32_t ZlibAdler(const QByteArray& B, int From, int Length)
{
    return uint32_t(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(B.constData()) + From, uInt(Length)));
}

} // namespace dvrtest
