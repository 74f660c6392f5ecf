/*
 * Steps a reader packet by packet until a test succeeds. Forward and Backward share Matches as
 * their test and return to the start index when they give up, while Sync looks for a byte value in
 * the raw packet data. All three call Ask between packets, so the caller can stop a long search.
 */
#include "tools/PacketSearch.h"

#include "toolkit/TSPacketReader.h"

#include <algorithm>

namespace {

constexpr int64_t AskEveryPackets = 5'000;

bool Ask(const TTSPacketReader& Reader, const TPacketSearch::TContinue& Continue)
{
    // An empty Continue never stops a search; a set one is called only at indexes divisible by
    // 5,000, such as 10,000 but not 10,001.
    return !Continue || Reader.PacketIndex() % AskEveryPackets != 0 || Continue(Reader.PacketIndex(), Reader.PacketCount());
}

} // namespace

bool TPacketSearch::Matches(const TTSPacketReader& Reader, TKind Kind, int Pid)
{
    const TTSPacketHeader& h = Reader.TSPacketHeader();
    switch (Kind) {
    case skPayloadStart: return h.Synch() && h.PayloadStart() && (Pid < 0 || h.PID() == Pid);
    case skPcr:
        // The control value is tested before the adaptation field is read, since a packet without
        // that field has no PCR flag.
        return h.Synch() &&
               (h.AdaptationFieldControl() == afc_adaptation_field_only ||
                h.AdaptationFieldControl() == afc_adaptation_field_followed_by_payload) &&
               h.AdaptationField().PCRFlag();
    case skError: return !h.Valid();
    }
    return false;
}

bool TPacketSearch::Forward(TTSPacketReader& Reader, TKind Kind, const TContinue& Continue)
{
    const int64_t start = Reader.PacketIndex();
    const int64_t last = Reader.PacketCount() - 1;
    if (Reader.PacketIndex() < last)
        Reader.NextPacket();
    for (;;) {
        if (Matches(Reader, Kind))
            return true;
        if (Reader.PacketIndex() >= last || Reader.Eof() || !Ask(Reader, Continue))
            break;
        Reader.NextPacket();
    }
    Reader.SetPacketIndex(start);
    return false;
}

bool TPacketSearch::Backward(TTSPacketReader& Reader, TKind Kind, const TContinue& Continue)
{
    const int64_t start = Reader.PacketIndex();
    // Taken before the first step back, while the reader still shows the packet whose PID counts.
    const int pid = Kind == skPayloadStart ? Reader.TSPacketHeader().PID() : -1;
    if (Reader.PacketIndex() > 0)
        Reader.PreviousPacket();
    for (;;) {
        if (Matches(Reader, Kind, pid))
            return true;
        if (Reader.PacketIndex() <= 0) {
            // Packet 0 is tested again without the PID, so a payload start of another PID also
            // gives true here.
            if (Kind == skPayloadStart)
                return Matches(Reader, skPayloadStart);
            break;
        }
        if (!Ask(Reader, Continue))
            break;
        Reader.PreviousPacket();
    }
    Reader.SetPacketIndex(start);
    return false;
}

int TPacketSearch::Sync(TTSPacketReader& Reader, int From, const TContinue& Continue)
{
    const int64_t start = Reader.PacketIndex();
    const int64_t last = Reader.PacketCount() - 1;
    while (Reader.PacketIndex() < last && !Reader.Eof()) {
        const int length = std::min<int>(Reader.CurrentPacket.Length, TSPacketSize);
        for (int i = std::max(From, 0); i < length; ++i)
            if (Reader.CurrentPacket.Data[i] == TSSyncByte)
                return i;
        if (!Ask(Reader, Continue))
            break;
        Reader.NextPacket();
        // From applies to the first packet only; later packets are searched from byte 0.
        From = 0;
    }
    if (Reader.TSPacketHeader().Valid() || Reader.PacketIndex() < last)
        Reader.SetPacketIndex(start);
    return -1;
}
