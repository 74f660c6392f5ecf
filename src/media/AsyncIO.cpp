#include "media/AsyncIO.h"

#include "toolkit/TSPacketReader.h"

#include <algorithm>
#include <cstring>

bool TIgnorePidList::Add(int Pid)
{
    if (Count >= Capacity)
        return false;
    Pids[static_cast<size_t>(Count++)] = Pid;
    return true;
}

bool TIgnorePidList::Contains(int Pid) const
{
    return std::find(Pids.begin(), Pids.begin() + Count, Pid) != Pids.begin() + Count;
}

TAsyncIO::TAsyncIO(TTSPacketReader& Reader, const TIgnorePidList& IgnoreList, int64_t StreamLength)
    : reader_(Reader), ignoreList_(IgnoreList), streamLength_(StreamLength)
{
}

TAsyncIO::TRequestResult TAsyncIO::ProcessRequest(int64_t Position, int Length, uint8_t* Buffer)
{
    std::lock_guard lock(readerLock_);
    TRequestResult result;
    // The last byte of the stream is served like every other.
    if (!Buffer || Position < 0 || Position >= streamLength_ || Length < 1 || !reader_.Active())
        return result;

    const int packetSize = reader_.PacketSize();
    const int64_t index = Position / packetSize;
    int offset = static_cast<int>(Position - index * packetSize);
    if (reader_.PacketIndex() != index) {
        reader_.SetPacketIndex(index);
        if (reader_.PacketIndex() != index)
            return result;
    }

    int copied = 0;
    while (copied < Length && Position + copied < streamLength_) {
        const TTSPacketHeader& header = reader_.TSPacketHeader();
        TTSPaketErrors onlyScrambled;
        onlyScrambled.Include(peScrambled);
        const bool valid = header.Valid();
        const bool passes = !IsIgnoredPid(header.PID()) && (valid || header.PaketErrors() == onlyScrambled);
        if (!passes)
            reader_.MakeNullPacket();
        // The stream may end inside a packet (a file that ends in a part of one).
        const int64_t left = streamLength_ - (Position + copied);
        const int take = static_cast<int>(std::min<int64_t>({packetSize - offset, Length - copied, left}));
        std::memcpy(Buffer + copied, reader_.CurrentPacket.Data + offset, static_cast<size_t>(take));
        copied += take;
        offset = 0;
        ++packetsServed_;
        if (!valid)
            ++invalidPackets_;
        if (!passes)
            ++replacedPackets_;
        const int64_t before = reader_.PacketIndex();
        reader_.NextPacket();
        if (reader_.PacketIndex() == before)
            break;
    }
    // The bytes that were read are delivered even when the stream ended before the request did.
    result.Complete = copied == Length;
    result.Delivered = copied;
    nextPosition_ = Position + copied;
    return result;
}

int64_t TAsyncIO::Length()
{
    std::lock_guard lock(readerLock_);
    if (streamLength_ == 0)
        streamLength_ = reader_.PacketCount() * reader_.PacketSize();
    return streamLength_;
}

void TAsyncIO::GetPacketStatistics(int64_t& Packets, int64_t& InvalidPackets, int64_t& ReplacedPackets)
{
    std::lock_guard lock(readerLock_);
    Packets = packetsServed_;
    InvalidPackets = invalidPackets_;
    ReplacedPackets = replacedPackets_;
}

int64_t TAsyncIO::NextPosition()
{
    std::lock_guard lock(readerLock_);
    return nextPosition_;
}

int64_t TAsyncIO::ReaderPosition()
{
    std::lock_guard lock(readerLock_);
    return reader_.PacketPosition();
}

bool TAsyncIO::IsIgnoredPid(int Pid) const
{
    // A scrambled packet of a hidden PID is hidden too: only looking at valid packets let it through to the
    // demultiplexer. Every other invalid packet is replaced anyway.
    return ignoreList_.Contains(Pid);
}
