#include "analysis/ScanReaders.h"

TScanReaders::TScanReaders(TTSPacketReader& PacketReader) : TSPacketReader1(PacketReader)
{
    TSPesReader_Scan.SetTSPacketReader(&TSPacketReader1);
    TSH264Reader_Scan.SetTSPesReader(&TSPesReader_Scan);
    TSMPEG2Reader_Scan.SetTSPesReader(&TSPesReader_Scan);
    TSAC3Reader_Scan.SetTSPesReader(&TSPesReader_Scan);
    TSFrameTypeReader1.SetTSPacketReader(&TSPacketReader1);
    // Scrambled or damaged control bits of a header must not hide its timestamps from the scans.
    TSPesReader_Scan.PESHeader().SetIgnorePaketErrors(ControlBitErrors());
}

TScanReaders::~TScanReaders()
{
    SwitchOff();
    TSFrameTypeReader1.SetTSPacketReader(nullptr);
    TSH264Reader_Scan.SetTSPesReader(nullptr);
    TSMPEG2Reader_Scan.SetTSPesReader(nullptr);
    TSAC3Reader_Scan.SetTSPesReader(nullptr);
    TSPesReader_Scan.SetTSPacketReader(nullptr);
}

void TScanReaders::SwitchOff()
{
    TSH264Reader_Scan.SetActive(false);
    TSMPEG2Reader_Scan.SetActive(false);
    TSAC3Reader_Scan.SetActive(false);
    TSFrameTypeReader1.SetActive(false);
    TSPesReader_Scan.SetActive(false);
    TSPesReader_Scan.SetPID(0);
}

