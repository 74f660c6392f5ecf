#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

class TTSPacketReader;

// The PIDs a transport-stream source hides (served as null packets): at most 256.
struct TIgnorePidList {
    static constexpr int Capacity = 256;
    std::array<int, Capacity> Pids{};
    int Count = 0;

    bool Add(int Pid);
    bool Contains(int Pid) const;
};

// Serves byte ranges of the stream that a transport-stream source offers: every byte comes out of the
// packet reader, 188 bytes a packet (never the 4-byte prefix of 192-byte units), and every packet of a
// hidden PID or found invalid for a reason other than scrambling becomes a null packet. Safe to call from
// any thread: the reader, the counters and the next position are guarded by one lock.
class TAsyncIO {
public:
    // IgnoreList: the PIDs hidden from this stream on (the host names them before the source is loaded).
    TAsyncIO(TTSPacketReader& Reader, const TIgnorePidList& IgnoreList, int64_t StreamLength);

    struct TRequestResult {
        bool Complete = false;  // every byte asked for was delivered (S_OK); else S_FALSE
        int Delivered = 0;      // bytes written to the buffer
    };
    // Copies Length bytes of the stream from Position into Buffer, or the bytes that lie before the end
    // of the stream. Nothing is read for a position at or past the end or a length below 1.
    TRequestResult ProcessRequest(int64_t Position, int Length, uint8_t* Buffer);

    int64_t StreamLength() const { return streamLength_; }
    // Length(): the stream length, or the reader's packets x 188 when it was given as 0.
    int64_t Length();
    // PacketsServed, InvalidPackets, ReplacedPackets.
    void GetPacketStatistics(int64_t& Packets, int64_t& InvalidPackets, int64_t& ReplacedPackets);
    int64_t NextPosition();
    // The reader's byte position of its current unit.
    int64_t ReaderPosition();

private:
    bool IsIgnoredPid(int Pid) const;

    TTSPacketReader& reader_;
    const TIgnorePidList ignoreList_;
    std::mutex readerLock_;
    int64_t streamLength_;
    int64_t nextPosition_ = 0;
    int64_t packetsServed_ = 0;
    int64_t invalidPackets_ = 0;
    int64_t replacedPackets_ = 0;
};
