#pragma once

#include <cstdint>

// The frame headers of MPEG audio as transport streams carry it: MPEG-1/2 layers I to III (ISO 11172-3
// 2.4.1.3, ISO 13818-3 2.4.1.3) and AAC in ADTS (ISO 13818-7 6.2).

struct TMpegAudioHeader {
    int Version = 0;      // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int Layer = 0;        // 3 layer I, 2 layer II, 1 layer III
    int RateIndex = 0;
    int Length = 0;       // bytes of the frame, header included
    int Samples = 0;
    int SampleRate = 0;
    int Channels = 0;
    int BitRate = 0;      // bit/s
    // The layer as it is named: 1, 2 or 3.
    int LayerNumber() const { return 4 - Layer; }
    // Another frame of the same stream: version, layer and sampling rate alike.
    bool SameStream(const TMpegAudioHeader& Other) const
    {
        return Version == Other.Version && Layer == Other.Layer && RateIndex == Other.RateIndex;
    }
};

// The header at h (4 bytes); false for none or a free-format one, whose length cannot be told from its header.
bool ReadMpegAudioHeader(const uint8_t* h, TMpegAudioHeader& Header);

struct TAdtsHeader {
    int HeaderLength = 0; // 7, or 9 with the CRC
    int Length = 0;       // bytes of the frame, header included
    int ObjectType = 0;   // audio object type: profile + 1
    int RateIndex = 0;
    int SampleRate = 0;
    int ChannelConfiguration = 0;
    int Blocks = 1;       // raw data blocks in the frame, 1024 samples each
};

// The header at h (at least 7 bytes); false for none.
bool ReadAdtsHeader(const uint8_t* h, TAdtsHeader& Header);
