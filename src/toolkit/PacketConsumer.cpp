#include "toolkit/PacketConsumer.h"

#include "toolkit/TSPacketReader.h"

TTSPacketConsumer::~TTSPacketConsumer()
{
    SetTSPacketReader(nullptr);
}

void TTSPacketConsumer::SetTSPacketReader(TTSPacketReader* Reader)
{
    if (Reader == packetReader_)
        return;
    if (packetReader_)
        while (packetReader_->UnregisterReader(this)) {
        }
    packetReader_ = Reader;
    if (packetReader_)
        packetReader_->RegisterReader(this);
}
