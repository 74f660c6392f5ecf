#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Byte helpers of the receiver recording files: little-endian numbers of 2 to 6 bytes, big-endian titles
// and sums, and their Adler-32 check sum (RFC 1950). Writes past the end of the buffer are dropped.
struct TDvrBytes {
    static void PutLE(QByteArray& Buffer, int Offset, uint64_t Value, int Size)
    {
        for (int i = 0; i < Size; ++i)
            if (Offset + i >= 0 && Offset + i < Buffer.size())
                Buffer[Offset + i] = char((Value >> (8 * i)) & 0xFF);
    }
    static void PutBE32(QByteArray& Buffer, int Offset, uint32_t Value)
    {
        for (int i = 0; i < 4; ++i)
            if (Offset + i >= 0 && Offset + i < Buffer.size())
                Buffer[Offset + i] = char((Value >> (8 * (3 - i))) & 0xFF);
    }
    // 16 UTF-16 code units, each big-endian, zero-padded (32 bytes).
    static void PutTitle(QByteArray& Buffer, int Offset, const QString& Title)
    {
        for (int i = 0; i < 16; ++i) {
            const uint16_t u = i < Title.size() ? Title[i].unicode() : 0;
            PutLE(Buffer, Offset + 2 * i, uint64_t(u >> 8), 1);
            PutLE(Buffer, Offset + 2 * i + 1, uint64_t(u & 0xFF), 1);
        }
    }
    // Adler-32 of Length bytes from Offset.
    static uint32_t Adler32(const QByteArray& Buffer, int Offset, int Length)
    {
        uint64_t a = 1, b = 0;
        for (int i = Offset; i < Offset + Length && i < Buffer.size(); ++i) {
            a = (a + uint8_t(Buffer[i])) % 65521;
            b = (b + a) % 65521;
        }
        return uint32_t(b << 16 | a);
    }
};
