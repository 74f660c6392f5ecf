/*
 * Cuts the payload of successive PES packets into AC-3 and E-AC-3 frames, stamps each with a PTS,
 * and keeps the latest in frame_ for the event handlers and for writing out, as it came or as
 * silence. ProcessPES finds the first sync word, Append collects the bytes and notes where each
 * PTS applies, and ParseFrames takes complete frames through ParseHeader, StampFrame and
 * TakeFrame. Bytes from head_ to fill_ are not parsed yet and wait for the next PES. The reader
 * must be switched on with SetActive first, which allocates the buffers.
 */
#include "toolkit/TSAC3Reader.h"

#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <cstring>

namespace {

// Table k holds the CRC of a byte followed by k zero bytes, so that eight bytes take eight look-ups and
// no dependency from one byte to the next (table 0 is the usual byte-at-a-time table).
constexpr std::array<std::array<uint16_t, 256>, 8> MakeCrc16Tables()
{
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (unsigned i = 0; i < 256; ++i) {
        // The byte enters at the top of a 16-bit remainder. Bits shifted above bit 15 are never
        // tested again, and the cast after the loop drops them.
        unsigned c = i << 8;
        for (int b = 0; b < 8; ++b)
            c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
        t[0][i] = static_cast<uint16_t>(c);
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (unsigned i = 0; i < 256; ++i) {
            // One more zero byte moves the remainder up by eight bits. The byte pushed out at the
            // top is reduced through table 0, the same step as in the bytewise loop of Crc16.
            const unsigned c = t[k - 1][i];
            t[k][i] = static_cast<uint16_t>((c << 8) ^ t[0][c >> 8]);
        }
    return t;
}
constexpr std::array<std::array<uint16_t, 256>, 8> Crc16Tables = MakeCrc16Tables();

// Multiplication modulo the 17-bit generator x^16 + x^15 + x^2 + 1.
uint32_t MulPoly(uint32_t a, uint32_t b)
{
    // Shift and add without carries: b is doubled for each bit of a and reduced as soon as bit 16
    // appears. b must come in below 0x10000, since one XOR takes off only a single overflowing
    // bit.
    uint32_t c = 0;
    while (a) {
        if (a & 1)
            c ^= b;
        a >>= 1;
        b <<= 1;
        if (b & 0x10000)
            b ^= 0x18005;
    }
    return c;
}

uint32_t PowPoly(uint32_t a, uint32_t n)
{
    // Square and multiply, so an exponent in the thousands takes a dozen or so rounds. An exponent
    // of 0 gives 1.
    uint32_t r = 1;
    while (n) {
        if (n & 1)
            r = MulPoly(r, a);
        a = MulPoly(a, a);
        n >>= 1;
    }
    return r;
}

// Frame sizes of A/52 Table 5.18 in 16-bit words, by fscod and frmsizecod.
constexpr uint16_t FrameSizeWords[3][38] = {
    {64, 64, 80, 80, 96, 96, 112, 112, 128, 128, 160, 160, 192, 192, 224, 224, 256, 256, 320,
     320, 384, 384, 448, 448, 512, 512, 640, 640, 768, 768, 896, 896, 1024, 1024, 1152, 1152, 1280, 1280},
    {69, 70, 87, 88, 104, 105, 121, 122, 139, 140, 174, 175, 208, 209, 243, 244, 278, 279, 348,
     349, 417, 418, 487, 488, 557, 558, 696, 697, 835, 836, 975, 976, 1114, 1115, 1253, 1254, 1393, 1394},
    {96, 96, 120, 120, 144, 144, 168, 168, 192, 192, 240, 240, 288, 288, 336, 336, 384, 384, 480,
     480, 576, 576, 672, 672, 768, 768, 960, 960, 1152, 1152, 1344, 1344, 1536, 1536, 1728, 1728, 1920, 1920},
};
// In kbit/s, indexed by frmsizcod / 2, because two neighbouring size codes share a rate and differ
// only in the padding word at 44.1 kHz. Code 28 gives entry 14, 384.
constexpr uint16_t NominalBitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                          192, 224, 256, 320, 384, 448, 512, 576, 640};
// Indexed by TSamplingRate. The last entry answers for sr_reserved, which ParseHeader lets through
// for E-AC-3, so that the divisions by the rate in StampFrame and TakeFrame never meet a zero.
constexpr int SampleRates[7] = {48000, 44100, 32000, 24000, 22050, 16000, 48000};

// 90 kHz ticks are summed in units of 1/TickUnits so that 44.1 kHz frames do not drift: TickUnits is a
// multiple of every sampling rate.
constexpr int64_t TickUnits = 14'112'000;

// Size in bytes of the first part of an AC-3 frame, the one crc1 protects. The two shifts must
// round down separately: 138 bytes are 69 words, 34 + 8 = 42 words, so 84 bytes, whereas 69 * 5 /
// 8 would give 43 words.
int FrameSize58(int FrameSize)
{
    const int w = FrameSize / 2;
    return ((w >> 1) + (w >> 3)) * 2;
}

// Silent frames. A frame of the mode and at least the template's size is the template, zeros up to the frame's
// size, the frame's own sampling rate and size code in byte 4, and both CRCs computed afresh.
// 2/0, 176 bytes.
constexpr uint8_t Silent20[] = {
    0x0B, 0x77, 0x1A, 0xE0, 0x94, 0x40, 0x43, 0xE1, 0x06, 0xA0, 0xB9, 0x65, 0xFF, 0x3A, 0xBE, 0x7C,
    0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3,
    0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF,
    0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E,
    0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x1F, 0xF3, 0xAB,
    0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF,
    0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E,
    0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9,
    0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF1, 0x96,
    0x9F, 0xFE, 0x7C, 0x00, 0x78, 0xC0, 0x0C, 0x00, 0x00, 0xF1, 0x80, 0x18, 0x00, 0x01, 0xE3, 0x00,
    0x30, 0x00, 0x03, 0xC6, 0x00, 0x60, 0x00, 0x07, 0x8C, 0x00, 0xC0, 0x00, 0x0F, 0x18, 0x00, 0x00,
};
// 3/2 with LFE, 432 bytes.
constexpr uint8_t Silent32Lfe[] = {
    0x0B, 0x77, 0x9C, 0x88, 0x9C, 0x40, 0xEB, 0xF8, 0x40, 0x3E, 0x95, 0x5E, 0x59, 0x65, 0x96, 0x5F,
    0xF3, 0xAB, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3,
    0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF,
    0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E,
    0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9,
    0xF1, 0xFF, 0x3A, 0xBE, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF,
    0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E,
    0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9,
    0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7,
    0xCF, 0x9F, 0x1F, 0xF3, 0xAB, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E,
    0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9,
    0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7,
    0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F,
    0x3E, 0x7C, 0xF9, 0xF1, 0xFF, 0x3A, 0xBE, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9,
    0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7,
    0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F,
    0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C,
    0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x1F, 0xF3, 0xAB, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7,
    0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F,
    0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C,
    0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3,
    0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF1, 0xFF, 0x3A, 0xE5, 0xA7, 0xFF, 0x9F, 0x3E, 0x7C, 0xF9,
    0xF0, 0x01, 0xE3, 0x40, 0x01, 0xE0, 0x0D, 0x01, 0xE0, 0x00, 0xF8, 0x00, 0x00, 0x07, 0x8D, 0x00,
    0x07, 0x80, 0x34, 0x07, 0x80, 0x03, 0xE0, 0x00, 0x00, 0x1E, 0x34, 0x00, 0x1E, 0x00, 0xD0, 0x1E,
    0x00, 0x0F, 0x80, 0x00, 0x00, 0x78, 0xD0, 0x00, 0x78, 0x03, 0x40, 0x78, 0x00, 0x3E, 0x00, 0x00,
    0x01, 0xE3, 0x40, 0x01, 0xE0, 0x0D, 0x01, 0xE0, 0x00, 0xF8, 0x00, 0x00, 0x07, 0x8D, 0x00, 0x07,
    0x80, 0x34, 0x07, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
// 3/2 without LFE. The 3/2 template carries an LFE channel: a gap of a 5.0 stream filled with it would become
// 5.1 for its frames, a channel layout the stream does not have. These frames are digital silence in 5.0, made
// by ffmpeg's ac3 encoder (ffmpeg -f lavfi -i anullsrc=r=48000:cl=5.0 -t 0.2 -c:a ac3 -b:a 40k silence.ac3; r=44100
// and 32000 at 32k; the first syncframe without its trailing zero bytes and crc2). Their audio blocks follow the
// sampling rate's bit allocation, so each rate has its own frame.
constexpr uint8_t Silent32_48k[] = {
    0x0B, 0x77, 0xBA, 0x43, 0x02, 0x40, 0xEA, 0xF8, 0x40, 0x3E, 0xFE, 0x00, 0x42, 0x02, 0x02, 0x08,
    0x40, 0x40, 0x41, 0x08, 0x08, 0x08, 0x21, 0x01, 0x01, 0x04, 0x20, 0x20, 0x20, 0x55, 0x5C, 0x7C,
    0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xEF, 0xF9, 0xD5, 0xF3, 0xE7, 0xCF, 0x9F,
    0x3E, 0x7C, 0xF9, 0xF3, 0xE3, 0xFE, 0x75, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF8,
    0xFF, 0x9D, 0x5F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x3F, 0xE7, 0x57, 0xCF, 0x9F,
    0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x8F, 0xF9, 0xD5, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9,
    0xF3, 0xE3, 0x2F, 0xEB, 0x04, 0x08, 0x10, 0x20, 0x40, 0x90, 0x07, 0x8D, 0x78, 0xC6, 0xE0, 0xF8,
    0x00, 0x00, 0x03, 0xC6, 0xBC, 0x63, 0x70, 0x7C, 0x00, 0x00, 0x01, 0xE3, 0x5E, 0x31, 0xB8, 0x3E,
    0x00, 0x00, 0x00, 0xF1, 0xAF, 0x18, 0xDC, 0x1F, 0x00, 0x00, 0x00, 0x78, 0xD7, 0x8C, 0x6E, 0x0F,
    0x80, 0x00, 0x00, 0x3C, 0x6B, 0xC6, 0x37,
};
constexpr uint8_t Silent32_44_1k[] = {
    0x0B, 0x77, 0xD8, 0x4D, 0x40, 0x40, 0xEA, 0xF8, 0x40, 0x3E, 0xFE, 0x00, 0x42, 0x02, 0x02, 0x08,
    0x40, 0x40, 0x41, 0x08, 0x08, 0x08, 0x21, 0x01, 0x01, 0x04, 0x20, 0x20, 0x20, 0x55, 0x5C, 0x7C,
    0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xEF, 0xF9, 0xD5, 0xF3, 0xE7, 0xCF, 0x9F,
    0x3E, 0x7C, 0xF9, 0xF3, 0xE3, 0xFE, 0x75, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF8,
    0xFF, 0x9D, 0x5F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x3F, 0xE7, 0x57, 0xCF, 0x9F,
    0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x8F, 0xF9, 0xD5, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9,
    0xF3, 0xE3, 0x2F, 0xE9, 0xA4, 0x48, 0x91, 0x22, 0x44, 0x90, 0x06, 0xB0, 0x1F, 0x00, 0x00, 0x00,
    0x6B, 0x01, 0xF0, 0x00, 0x00, 0x06, 0xB0, 0x1F, 0x00, 0x00, 0x00, 0x6B, 0x01, 0xF0, 0x00, 0x00,
    0x06, 0xB0, 0x1F, 0x00, 0x00, 0x00, 0x6B,
};
constexpr uint8_t Silent32_32k[] = {
    0x0B, 0x77, 0x92, 0x4E, 0x80, 0x40, 0xEA, 0xF8, 0x40, 0x3E, 0x95, 0x50, 0x00, 0x00, 0x00, 0x3F,
    0xE7, 0x57, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7,
    0xCF, 0x9F, 0x3E, 0x7C, 0xF8, 0xFF, 0x9D, 0x5F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E,
    0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE3, 0xFE, 0x75, 0x7C, 0xF9, 0xF3,
    0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF,
    0x8F, 0xF9, 0xD5, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C,
    0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x3F, 0xE7, 0x57, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7,
    0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF8, 0xCB, 0xFB, 0x49, 0x12,
    0x24, 0x48, 0x90, 0x03, 0xE6, 0x80, 0x00, 0x78, 0xC0, 0x03, 0xE0, 0x00, 0x00, 0x7C, 0xD0, 0x00,
    0x0F, 0x18, 0x00, 0x7C, 0x00, 0x00, 0x0F, 0x9A, 0x00, 0x01, 0xE3, 0x00, 0x0F, 0x80, 0x00, 0x01,
    0xF3, 0x40, 0x00, 0x3C, 0x60, 0x01, 0xF0, 0x00, 0x00, 0x3E, 0x68, 0x00, 0x07, 0x8C, 0x00, 0x3E,
    0x00, 0x00, 0x07, 0xCD, 0x00, 0x00, 0xF1, 0x80,
};
// Length leaves out the trailing zeros and crc2, so a frame to be filled needs at least Length + 2
// bytes.
struct SilentFrame {
    const uint8_t* Bytes;
    int Length;
};
// By fscod.
constexpr SilentFrame Silent32[3] = {
    {Silent32_48k, sizeof Silent32_48k}, {Silent32_44_1k, sizeof Silent32_44_1k}, {Silent32_32k, sizeof Silent32_32k}};


void ChannelLayout(int acmod, bool lfe, std::string& Mode, int& Count)
{
    // Front and surround channels by acmod. Mode 0 is two independent channels and counts as 2,
    // the same as stereo. Mode 7 with LFE gives the text "5.1" and a count of 6.
    static constexpr int FullRange[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    const int n = FullRange[acmod & 7];
    const int l = lfe ? 1 : 0;
    Mode.clear();
    Mode += static_cast<char>('0' + n);
    Mode += '.';
    Mode += static_cast<char>('0' + l);
    Count = n + l;
}

// The 0B 77 sync word in [From, To); To - 1 when only its first byte is there, To when there is none.
int FindSync(const uint8_t* Data, int From, int To)
{
    int i = From;
    while (i < To) {
        const void* hit = std::memchr(Data + i, 0x0B, static_cast<size_t>(To - i));
        if (!hit)
            return To;
        i = static_cast<int>(static_cast<const uint8_t*>(hit) - Data);
        if (i + 1 >= To || Data[i + 1] == 0x77)
            return i;
        // Only one byte is passed over, because the next one may itself be the start: in 0B 0B 77
        // the sync word begins at the second byte.
        ++i;
    }
    return To;
}

} // namespace

// ---- Properties -------------------------------------------------------------------------------------------

TTSAC3Reader::~TTSAC3Reader()
{
    SetActive(false);
}

// The two buffers exist only while the reader is active. They are allocated without being cleared,
// so fill_ and copyLength_ alone tell which bytes are valid, and Reset sets both to 0. Setting the
// value it already has does nothing, not even a reset.
void TTSAC3Reader::SetActive(bool Value)
{
    if (Value == active_)
        return;
    active_ = Value;
    if (Value) {
        collect_ = std::make_unique_for_overwrite<uint8_t[]>(AC3CollectBufferSize);
        frame_.copy_ = std::make_unique_for_overwrite<uint8_t[]>(AC3MaxFrameSize);
    } else {
        collect_.reset();
        frame_.copy_.reset();
    }
    Reset();
}

int TTSAC3Reader::PID() const
{
    // 0 stands for a reader that is not attached to a PES reader.
    return TSPesReader() ? TSPesReader()->PID() : 0;
}

// Returns to the state before the first frame. Clearing synched_ makes the next PES search for a
// sync word, frameCount_ at 0 lets OnFirstFrameSynch fire again, and the empty audioMode_ keeps
// the next frame from being reported as a property change.
void TTSAC3Reader::Reset()
{
    frameCount_ = 0;
    synched_ = false;
    head_ = fill_ = 0;
    anchorCount_ = 0;
    bytesBeforeFrameStart_ = 0;
    frame_.copyLength_ = 0;
    frame_.crc1_ = frame_.crc2_ = 0;
    frame_.samplingRate_ = sr48k;
    frame_.eac3_ = false;
    frame_.bitStreamId_ = 0;
    frame_.frmsizcod_ = 0;
    frame_.frameSize_ = 0;
    frame_.audioCodingMode_ = 0;
    frame_.bitRate_ = 0;
    frame_.lfePresent_ = false;
    frame_.channelCount_ = 0;
    frame_.crcOk_ = false;
    frame_.fscod_ = 0;
    frame_.audioMode_.clear();
    frame_.pts_ = -1;
}

// ---- Parsing ----------------------------------------------------------------------------------------------

void TTSAC3Reader::ProcessPES(const TRawPesBuffer& Buffer, int ESStart, int ESLength, int64_t PTS, int64_t PacketIndex)
{
    // The last test subtracts instead of adding ESStart and ESLength, so large values cannot
    // overflow the int.
    if (!active_ || !Buffer.Data || ESStart < 0 || ESLength <= 0 || ESStart > Buffer.Length - ESLength)
        return;
    // Kept for OnCRCError, which TakeFrame raises without being handed the index.
    packetIndex_ = PacketIndex;
    const uint8_t* es = Buffer.Data + ESStart;
    int from = 0;
    if (!synched_) {
        head_ = fill_ = 0;
        anchorCount_ = 0;
        const int i = FindSync(es, 0, ESLength);
        // Covers both a PES without a sync word and one with a lone 0B as its last byte. Nothing
        // is buffered in either case, and the search begins afresh in the next PES.
        if (i + 1 >= ESLength) {
            bytesBeforeFrameStart_ += std::max(ESLength - 1, 0);
            return;
        }
        bytesBeforeFrameStart_ += i;
        // Stays set until Reset. If the frames lose step later, ParseFrames finds the next sync
        // word within the collected bytes.
        synched_ = true;
        frame_.pts_ = PTS;
        from = i;   // the bytes before the sync word reach no frame
    }
    // A PES without PTS continues the time line of the one before it.
    const TTSPesReader* pes = TSPesReader();
    // Without a PES reader to ask, the PTS passed in is taken as present.
    const bool hasPts = !pes || pes->PESHeader().HasPTS();
    // Counts only the bytes not parsed yet, since Append can reclaim the rest. When they do not
    // fit, the backlog and this PES are both dropped, and the next PES starts with an empty buffer
    // and an anchor of its own.
    if ((fill_ - head_) + (ESLength - from) > AC3CollectBufferSize) {
        if (OnAC3BufferOverflow)
            OnAC3BufferOverflow(*this, PID(), frame_.pts_, PacketIndex);
        head_ = fill_ = 0;
        anchorCount_ = 0;
        return;
    }
    Append(es + from, ESLength - from, PTS, hasPts);
    ParseFrames();
}

// Adds the bytes behind fill_ and records an anchor, which ties a buffer position to a PTS. The
// caller must have checked that the unparsed bytes and Length fit together; moving the tail to the
// front then always makes enough room.
void TTSAC3Reader::Append(const uint8_t* Data, int Length, int64_t PTS, bool HasPTS)
{
    if (fill_ + Length > AC3CollectBufferSize) {
        // Only the unparsed tail (at most a frame or so) moves, and only when the end of the buffer is reached.
        const int keep = fill_ - head_;
        std::memmove(collect_.get(), collect_.get() + head_, static_cast<size_t>(keep));
        // Positions are offsets into the buffer and must move with the bytes. The anchor in use
        // may turn negative, for example Pos 4000 with head_ at 5000 becomes -1000, which still
        // lies before every frame it serves.
        for (int a = 0; a < anchorCount_; ++a)
            anchors_[static_cast<size_t>(a)].Pos -= head_;
        head_ = 0;
        fill_ = keep;
    }
    // A PES without a PTS gets no anchor while an earlier one can carry the time on. With none
    // left it takes the PTS argument as it is, so that its frames have a base.
    if (HasPTS || anchorCount_ == 0) {
        // With the array full the oldest anchor gives way to the new one.
        if (anchorCount_ == static_cast<int>(anchors_.size())) {
            std::move(anchors_.begin() + 1, anchors_.end(), anchors_.begin());
            --anchorCount_;
        }
        anchors_[static_cast<size_t>(anchorCount_++)] = {fill_, PTS, 0};
    }
    std::memcpy(collect_.get() + fill_, Data, static_cast<size_t>(Length));
    fill_ += Length;
}

// Needs 8 readable bytes at p. Stricter than the check in ParseFrames, as it also tests the sync
// word and refuses a reserved sampling rate.
bool TTSAC3Reader::ReadFrameHeader(const uint8_t* p, FrameHeader& h)
{
    h = FrameHeader{};
    return p[0] == 0x0B && p[1] == 0x77 && ParseHeader(p, h) && h.Rate != sr_reserved;
}

int TTSAC3Reader::SampleRateHz(TSamplingRate Rate)
{
    return Rate < sr_reserved ? SampleRates[Rate] : 0;
}

// On false the output arguments are left as they were. FrameSize is in bytes, Samples is per
// channel.
bool TTSAC3Reader::SyncFrameInfo(const uint8_t* p, int& FrameSize, int& Samples, int& SampleRate, bool& EAC3)
{
    FrameHeader h{};
    if (!ReadFrameHeader(p, h))
        return false;
    FrameSize = h.FrameSize;
    Samples = h.Samples;
    SampleRate = SampleRates[h.Rate];
    EAC3 = h.EAC3;
    return true;
}

bool TTSAC3Reader::ParseHeader(const uint8_t* p, FrameHeader& h)
{
    // bsid lies at the same place in both syntaxes, so it can be read first to decide how the
    // other bytes are laid out: up to 10 is AC-3, 11 to 16 is E-AC-3.
    h.BitStreamID = p[5] >> 3;
    if (h.BitStreamID > 16)
        return false;
    h.EAC3 = h.BitStreamID > 10;
    if (h.EAC3) {
        h.CRC1 = 0;
        h.StreamType = p[2] >> 6;
        // An 11-bit field holding the number of 16-bit words minus one: 2 in the low bits of byte
        // 2 and 0xFF in byte 3 make 767, so 768 words or 1536 bytes.
        h.FrameSize = (((p[2] & 7) << 8) + p[3] + 1) * 2;
        h.frmsizcod = 0;
        h.fscod = p[4] >> 6;
        int blocks = 6;
        if (h.fscod < 3) {
            h.Rate = static_cast<TSamplingRate>(h.fscod);
            static constexpr int Blocks[4] = {1, 2, 3, 6};
            blocks = Blocks[(p[4] >> 4) & 3];
        } else {
            // With fscod 3 the two bits that otherwise give the block count select a halved rate
            // instead, and the frame has six blocks.
            static constexpr TSamplingRate Half[4] = {sr24k, sr22_05k, sr16k, sr_reserved};
            h.Rate = Half[(p[4] >> 4) & 3];
        }
        h.Samples = blocks * 256;
        h.AudioCodingMode = (p[4] >> 1) & 7;
        h.LFE = p[4] & 1;
        // A size shorter than the header bytes read here can only come from a false sync word.
        return h.FrameSize >= 8;
    }
    h.CRC1 = static_cast<uint16_t>((p[2] << 8) | p[3]);
    h.fscod = p[4] >> 6;
    h.frmsizcod = p[4] & 0x3F;
    // Both limits also protect the look-up in FrameSizeWords, which has 3 rows of 38 codes.
    if (h.fscod == 3 || h.frmsizcod > 37)
        return false;
    h.Rate = static_cast<TSamplingRate>(h.fscod);
    h.FrameSize = FrameSizeWords[h.fscod][h.frmsizcod] * 2;
    h.Samples = 1536;
    h.BitStreamMode = p[5] & 7;
    h.AudioCodingMode = p[6] >> 5;
    // lfeon follows acmod and the mix levels that acmod calls for.
    int skip = 0;
    // Two bits each: the centre mix level when there are three front channels, the surround mix
    // level when there are surround channels, and the Dolby Surround flag in stereo only.
    if ((h.AudioCodingMode & 1) && h.AudioCodingMode != 1)
        skip += 2;
    if (h.AudioCodingMode & 4)
        skip += 2;
    if (h.AudioCodingMode == 2)
        skip += 2;
    const int bit = 3 + skip;   // bits of byte 6 used before lfeon (acmod is 3)
    const unsigned word = (static_cast<unsigned>(p[6]) << 8) | p[7];
    // word has bit 0 of the header field at its top. For acmod 7 skip is 4 and bit is 7, so the
    // shift of 8 picks the lowest bit of byte 6; for acmod 2 bit is 5 and the shift is 10.
    h.LFE = (word >> (15 - bit)) & 1;
    return true;
}

// Takes every complete frame in the buffer. It stops when fewer than the 8 header bytes are left
// or when a frame is still incomplete; head_ then stays on the sync word, and the next PES
// continues from there.
void TTSAC3Reader::ParseFrames()
{
    uint8_t* buf = collect_.get();
    for (;;) {
        const int s = FindSync(buf, head_, fill_);
        head_ = s;
        if (fill_ - head_ < 8)
            break;
        FrameHeader h;
        // A false sync word: skip its first byte and search on.
        if (!ParseHeader(buf + head_, h)) {
            ++head_;
            continue;
        }
        if (h.FrameSize > fill_ - head_)
            break;
        // Call it exactly once per frame and in stream order, because it also advances the time
        // line by the frame's duration.
        const int64_t pts = StampFrame(head_, h.Samples, SampleRates[h.Rate]);
        TakeFrame(buf + head_, h, pts);
        // SetActive has then freed the memory buf points to and Reset has zeroed head_, so neither
        // may be touched any more.
        if (!active_)   // a handler switched the reader off
            return;
        head_ += h.FrameSize;
    }
    if (head_ == fill_) {
        head_ = fill_ = 0;
        // Frames of the next PES start at its own anchor.
        anchorCount_ = 0;
    }
}

int64_t TTSAC3Reader::StampFrame(int Pos, int Samples, int SampleRate)
{
    // Makes the last anchor at or before the frame's first byte the current one. With anchors at 0
    // and 2000 and frames of 1536 bytes, the frames at 0 and 1536 use the first, as the second of
    // them begins in the earlier PES, and the frame at 3072 uses the second.
    int first = 0;
    while (first + 1 < anchorCount_ && anchors_[static_cast<size_t>(first + 1)].Pos <= Pos)
        ++first;
    if (first > 0) {
        std::move(anchors_.begin() + first, anchors_.begin() + anchorCount_, anchors_.begin());
        anchorCount_ -= first;
    }
    if (anchorCount_ == 0)
        return frame_.pts_;
    Anchor& a = anchors_[0];
    // Rounds the exact sum, not each step. At 44.1 kHz a frame of 1536 samples lasts 3134.69
    // ticks, so the frames after an anchor get offsets of 0, 3135, 6269 and 9404.
    const int64_t pts = a.PTS + (a.Ticks + TickUnits / 2) / TickUnits;
    a.Ticks += int64_t(Samples) * 90'000 * (TickUnits / SampleRate);
    return pts;
}

// Stores the frame and its properties first and raises the events afterwards, so handlers see the
// new frame in frame_ and may call WriteFrame. The old rate, LFE flag and mode are saved
// beforehand for the comparison at the end.
void TTSAC3Reader::TakeFrame(const uint8_t* p, const FrameHeader& h, int64_t PTS)
{
    TTSAC3Frame& f = frame_;
    const TSamplingRate oldRate = f.samplingRate_;
    const bool oldLfe = f.lfePresent_;
    const std::string oldMode = f.audioMode_;

    std::memcpy(f.copy_.get(), p, static_cast<size_t>(h.FrameSize));
    f.copyLength_ = h.FrameSize;
    f.pts_ = PTS;
    f.bitStreamId_ = h.BitStreamID;
    f.eac3_ = h.EAC3;
    f.frameSize_ = h.FrameSize;
    f.frmsizcod_ = h.frmsizcod;
    f.samplingRate_ = h.Rate;
    f.lfePresent_ = h.LFE;
    f.crc1_ = h.CRC1;
    f.crc2_ = static_cast<uint16_t>((p[h.FrameSize - 2] << 8) | p[h.FrameSize - 1]);
    const int rate = SampleRates[h.Rate];
    // In 90 kHz ticks: 1536 samples at 48 kHz give 2880.
    f.frameDurationPts_ = static_cast<int>(RoundDivHalfEven(int64_t(h.Samples) * 90'000, rate));
    if (h.EAC3) {
        // Bits per frame over the frame's duration; at 48 kHz this is 1.5 x FrameSize / blocks.
        f.bitRate_ = static_cast<int>(RoundDivHalfEven(int64_t(h.FrameSize) * 8 * rate, int64_t(h.Samples) * 1000));
        // E-AC-3 has a single CRC over everything behind the sync word, its own two bytes
        // included.
        f.crcOk_ = Crc16(p + 2, h.FrameSize - 2) == 0;
    } else {
        f.fscod_ = h.fscod;
        f.audioCodingMode_ = h.AudioCodingMode;
        f.bitRate_ = NominalBitRates[h.frmsizcod / 2];
        // With their CRC words included, both parts of a correct frame leave a remainder of 0.
        const int f58 = FrameSize58(h.FrameSize);
        f.crcOk_ = Crc16(p + 2, f58 - 2) == 0 && Crc16(p + f58, h.FrameSize - f58) == 0;
    }
    // Takes the mode from h, because frame_ stores audioCodingMode_ for AC-3 frames only.
    ChannelLayout(h.AudioCodingMode, h.LFE, f.audioMode_, f.channelCount_);

    // A frame with a wrong CRC is reported but still delivered; OnFrameReceived handlers can tell
    // by crcOk_.
    if (!f.crcOk_ && OnCRCError)
        OnCRCError(*this, PID(), packetIndex_, f.pts_);
    if (frameCount_ == 0 && OnFirstFrameSynch)
        OnFirstFrameSynch(*this, f.pts_, bytesBeforeFrameStart_);
    if (OnFrameReceived)
        OnFrameReceived(*this, f.pts_, f.previousPts_);
    if (OnAC3PropertyChange && !oldMode.empty() &&
        (oldRate != f.samplingRate_ || oldLfe != f.lfePresent_ || oldMode != f.audioMode_))
        OnAC3PropertyChange(*this, PID(), f.pts_, oldMode + " " + SamplingRateText(oldRate),
                            f.audioMode_ + " " + SamplingRateText(f.samplingRate_));
    // Set only after the events, since OnFrameReceived passes the PTS of the frame before as well.
    f.previousPts_ = f.pts_;
    ++frameCount_;
}

// ---- Writing ----------------------------------------------------------------------------------------------

bool TTSAC3Reader::WriteFrame(std::ostream& Stream, bool AsSilence)
{
    const TTSAC3Frame& f = frame_;
    if (!f.copy_ || f.copyLength_ <= 0)
        return false;
    // The silent templates are AC-3, so an E-AC-3 frame is written unchanged even when silence is
    // asked for.
    if (!AsSilence || f.eac3_) {
        Stream.write(reinterpret_cast<const char*>(f.copy_.get()), f.copyLength_);
        return static_cast<bool>(Stream);
    }
    const int size = f.copyLength_;
    if (size > AC3MaxFrameSize)
        return false;
    // The template must match the channel mode and fit into the frame's size. Where none does,
    // silence stays null and the stored frame is used.
    const uint8_t* silence = nullptr;
    int length = 0;
    if (f.audioCodingMode_ == 7 && f.lfePresent_ && size >= static_cast<int>(sizeof Silent32Lfe)) {
        silence = Silent32Lfe;
        length = sizeof Silent32Lfe;
    } else if (f.audioCodingMode_ == 7 && !f.lfePresent_ && f.fscod_ <= 2 && size >= Silent32[f.fscod_].Length + 2) {
        // Its crc2 is not kept: two bytes more.
        silence = Silent32[f.fscod_].Bytes;
        length = Silent32[f.fscod_].Length;
    } else if (f.audioCodingMode_ == 2 && size >= static_cast<int>(sizeof Silent20)) {
        silence = Silent20;
        length = sizeof Silent20;
    }
    // Cleared at the start, which supplies the zeros between the end of the template and crc2.
    std::array<uint8_t, AC3MaxFrameSize> out{};
    if (silence) {
        std::memcpy(out.data(), silence, static_cast<size_t>(length));
        // fscod in the top two bits and the size code below: 1 and 28 give 0x5C. It must describe
        // the size written, or a decoder would look for the next sync word in the wrong place.
        out[4] = static_cast<uint8_t>(f.fscod_ * 64 + f.frmsizcod_);
    } else {
        // No silent form of this mode: the frame itself fills the gap, never nothing at all.
        std::memcpy(out.data(), f.copy_.get(), static_cast<size_t>(size));
    }
    // Needed on both paths: the template's bytes have changed, and a stored frame that arrived
    // with a wrong CRC leaves with matching ones.
    SetAC3Crcs(out.data(), size);
    Stream.write(reinterpret_cast<const char*>(out.data()), size);
    return static_cast<bool>(Stream);
}

// The result is 0 when the data ends with its own CRC, which is what TakeFrame tests. Passing an
// earlier result as Start continues over a further block; a Length of 0 returns Start.
uint16_t TTSAC3Reader::Crc16(const uint8_t* Data, int Length, uint16_t Start)
{
    const auto& t = Crc16Tables;
    unsigned crc = Start;
    int i = 0;
    for (; i + 8 <= Length; i += 8) {
        const uint8_t* d = Data + i;
        // The running remainder is 16 bits wide and so affects only the first two of the eight
        // bytes. Each byte uses the table for the number of bytes that follow it, 7 down to 0.
        crc = t[7][d[0] ^ (crc >> 8)] ^ t[6][d[1] ^ (crc & 0xFF)] ^ t[5][d[2]] ^ t[4][d[3]] ^ t[3][d[4]] ^ t[2][d[5]] ^
              t[1][d[6]] ^ t[0][d[7]];
    }
    for (; i < Length; ++i)
        crc = ((crc << 8) ^ t[0][((crc >> 8) ^ Data[i]) & 0xFF]) & 0xFFFF;
    return static_cast<uint16_t>(crc);
}

// Expects the rest of the frame to be final, size code included, since byte 4 is covered by crc1.
// The two parts do not overlap, so neither CRC depends on the other.
void TTSAC3Reader::SetAC3Crcs(uint8_t* Frame, int FrameSize)
{
    const int f58 = FrameSize58(FrameSize);
    // crc1 sits in front of the bytes it covers: the CRC of bytes 4 .. f58 - 1 is divided by x^(8 f58 - 16).
    const uint32_t c = Crc16(Frame + 4, f58 - 4);
    // 0xC002 is the inverse of x: multiplied by x it gives 0x18004, which the generator 0x18005
    // reduces to 1. Its power therefore performs the division; a frame of 128 bytes has f58 = 80
    // and an exponent of 624.
    const uint32_t crc1 = MulPoly(c, PowPoly(0xC002, static_cast<uint32_t>(8 * f58 - 16)));
    Frame[2] = static_cast<uint8_t>(crc1 >> 8);
    Frame[3] = static_cast<uint8_t>(crc1);
    const uint16_t crc2 = Crc16(Frame + f58, FrameSize - f58 - 2);
    Frame[FrameSize - 2] = static_cast<uint8_t>(crc2 >> 8);
    Frame[FrameSize - 1] = static_cast<uint8_t>(crc2);
}

std::string TTSAC3Reader::SamplingRateText(TSamplingRate Rate)
{
    switch (Rate) {
    case sr48k: return "48kHz";
    case sr44_1k: return "44.1kHz";
    case sr32k: return "32kHz";
    case sr24k: return "24kHz";
    case sr22_05k: return "22.05kHz";
    case sr16k: return "16kHz";
    case sr_reserved: break;
    }
    return "";
}

// The reverse of ChannelLayout: "5.1" gives 6. Text that is not a digit, one character and a digit
// gives 0; the character between them is not checked.
int TTSAC3Reader::ChannelCountFromMode(const std::string& Mode)
{
    if (Mode.size() != 3)
        return 0;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(Mode[0]) || !digit(Mode[2]))
        return 0;
    return (Mode[0] - '0') + (Mode[2] - '0');
}
