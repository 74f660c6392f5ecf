#include "toolkit/MpegAudioHeaders.h"

bool ReadMpegAudioHeader(const uint8_t* h, TMpegAudioHeader& a)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    a.Version = (h[1] >> 3) & 3;
    a.Layer = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    a.RateIndex = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    if (a.Version == 1 || a.Layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || a.RateIndex == 3)
        return false;
    static const int Kbps[2][3][15] = {
        // MPEG-1: layers III, II, I
        {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}},
        // MPEG-2 and 2.5: layers III, II, I
        {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}}};
    static const int Rates[3] = {44'100, 48'000, 32'000};
    const bool mpeg1 = a.Version == 3;
    a.SampleRate = Rates[a.RateIndex] >> (mpeg1 ? 0 : a.Version == 2 ? 1 : 2);
    a.BitRate = Kbps[mpeg1 ? 0 : 1][a.Layer - 1][bitrateIndex] * 1000;
    a.Channels = (h[3] >> 6) == 3 ? 1 : 2;
    if (a.Layer == 3) {
        a.Samples = 384;
        a.Length = (12 * a.BitRate / a.SampleRate + padding) * 4;
    } else {
        a.Samples = a.Layer == 2 || mpeg1 ? 1152 : 576;
        a.Length = a.Samples / 8 * a.BitRate / a.SampleRate + padding;
    }
    return a.Length > 4;
}

bool ReadAdtsHeader(const uint8_t* h, TAdtsHeader& a)
{
    // syncword, then layer 0.
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0)
        return false;
    static const int Rates[13] = {96'000, 88'200, 64'000, 48'000, 44'100, 32'000, 24'000, 22'050, 16'000, 12'000, 11'025, 8'000, 7'350};
    a.HeaderLength = (h[1] & 1) ? 7 : 9;
    a.ObjectType = (h[2] >> 6) + 1;
    a.RateIndex = (h[2] >> 2) & 0x0F;
    a.ChannelConfiguration = ((h[2] & 1) << 2) | (h[3] >> 6);
    a.Length = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
    a.Blocks = (h[6] & 3) + 1;
    if (a.RateIndex >= 13 || a.Length <= a.HeaderLength)
        return false;
    a.SampleRate = Rates[a.RateIndex];
    return true;
}
