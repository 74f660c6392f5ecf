#pragma once

#include "toolkit/TSAC3Reader.h"
#include "toolkit/TSFrameTypeReader.h"
#include "toolkit/TSH264Reader.h"
#include "toolkit/TSMPEG2Reader.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPacketHeader.h"
#include "toolkit/TSPesReader.h"

// The readers of the detail scans and the cut-area detections, fed by the analysis packet reader
// (TSPacketReader1): one PES reader for the PID being scanned with the H.264, MPEG-2 and AC-3 readers
// behind it, and the frame-type reader. All of them stay inactive between scans, so that they cost the
// other passes of the packet reader nothing.
class TScanReaders {
public:
    explicit TScanReaders(TTSPacketReader& PacketReader);
    ~TScanReaders();
    TScanReaders(const TScanReaders&) = delete;
    TScanReaders& operator=(const TScanReaders&) = delete;

    TTSPacketReader& TSPacketReader1;
    TTSPesReader TSPesReader_Scan;
    TTSH264Reader TSH264Reader_Scan;
    TTSMPEG2Reader TSMPEG2Reader_Scan;
    TTSAC3Reader TSAC3Reader_Scan;
    TTSFrameTypeReader TSFrameTypeReader1;

    // Everything off and the PES reader's PID 0.
    void SwitchOff();

};
