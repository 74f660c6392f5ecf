#include "toolkit/SectionGatherer.h"

#include "toolkit/SectionHelpers.h"

#include <cstring>

TSectionGatherer::TTake TSectionGatherer::Take(const TRawPacketBuffer& Packet, int64_t PacketIndex)
{
    const int payload = PacketPayloadOffset(Packet);
    if (PacketCount > 0) {
        if (payload < 0 && Waiting)
            return TTake::Ignored;
        const int n = TSPacketSize - payload;
        if (!Waiting || payload < 0 || Length + n > SectionGatherSize)
            return TTake::Broken;
        std::memcpy(Buffer.data() + Length, Packet.Data + payload, static_cast<size_t>(n));
        Length += n;
        ++PacketCount;
        if (PacketIndexCount < SectionRecordedPacketIndexes)
            PacketIndexes[static_cast<size_t>(PacketIndexCount++)] = PacketIndex;
        return TTake::Continued;
    }
    if (!(Packet.Data[1] & 0x40) || payload < 0)
        return TTake::Broken;
    std::memcpy(Buffer.data(), Packet.Data, TSPacketSize);
    Length = TSPacketSize;
    PacketCount = 1;
    PacketIndexes[0] = FirstPacketIndex = PacketIndex;
    PacketIndexCount = 1;
    PointerField = Packet.Data[payload];
    PayloadStart = payload;
    SectionStart = payload + 1 + PointerField;
    Waiting = true;
    return TTake::First;
}

void TSectionGatherer::Clear()
{
    Length = 0;
    PacketCount = 0;
    FirstPacketIndex = 0;
    PacketIndexCount = 0;
    Waiting = false;
}

void TSectionGatherer::MadeUp(int BuiltLength)
{
    Length = BuiltLength;
    PacketCount = 1;
    FirstPacketIndex = 0;
    PacketIndexCount = 0;
    PointerField = 0;
    PayloadStart = 4;
    SectionStart = 5;
    Waiting = true;
}
