#pragma once

#include "toolkit/RawPacketBuffer.h"

#include <atomic>
#include <cstdint>

class TTSPacketReader;

// The readers a packet reader hands its packets to. Each kind has its own entry and its own rule
// for which packets reach it (see TTSPacketReader's dispatch).

enum TPacketConsumerKind : uint8_t { pck_PesReader, pck_PatReader, pck_PmtReader, pck_FrameTypeReader, pck_EitReader };

class TTSPacketConsumer {
public:
    TTSPacketConsumer() = default;
    TTSPacketConsumer(const TTSPacketConsumer&) = delete;
    TTSPacketConsumer& operator=(const TTSPacketConsumer&) = delete;
    // Unregisters from the packet reader it was given.
    virtual ~TTSPacketConsumer();
    virtual TPacketConsumerKind ConsumerKind() const = 0;
    // Held here, not asked of each kind: the packet reader looks them up for every packet.
    bool Active() const { return active_; }
    int PID() const { return pid_; }

    // Moves on every change of who takes which packets, in any packet reader: a consumer's PID or activity,
    // a registration. A packet reader's table of the consumers of each PID holds while it stands still.
    static uint64_t DispatchGeneration() { return dispatchGeneration_.load(std::memory_order_relaxed); }
    static void DispatchChanged() { dispatchGeneration_.fetch_add(1, std::memory_order_relaxed); }

    TTSPacketReader* TSPacketReader() const { return packetReader_; }
    // Unregisters from the previous packet reader and registers with the new one (nullptr: detach only).
    void SetTSPacketReader(TTSPacketReader* Reader);
    // A packet reader that goes while the consumer is still registered with it says so, so that the consumer
    // forgets it instead of unregistering from a destroyed object later.
    virtual void DetachPacketReader(TTSPacketReader* Reader)
    {
        if (packetReader_ == Reader)
            packetReader_ = nullptr;
    }

protected:
    void SetConsumerActive(bool Value)
    {
        if (Value != active_) {
            active_ = Value;
            DispatchChanged();
        }
    }
    void SetConsumerPID(int Value)
    {
        if (Value != pid_) {
            pid_ = Value;
            DispatchChanged();
        }
    }

private:
    TTSPacketReader* packetReader_ = nullptr;
    bool active_ = false;
    int pid_ = 0;
    inline static std::atomic<uint64_t> dispatchGeneration_{0};
};

// PES reader: packets of its PID that carry payload and pass the reserved-PID rule.
class TTSPesPacketConsumer : public TTSPacketConsumer {
public:
    TPacketConsumerKind ConsumerKind() const final { return pck_PesReader; }
    virtual void ProcessPacket(TRawPacketBuffer& Packet, bool PayloadUnitStart, int PayloadOffset, int64_t PacketIndex,
                               int ContinuityCounter) = 0;
};

// PAT reader: packets of its PID, reserved PIDs included.
class TTSPatPacketConsumer : public TTSPacketConsumer {
public:
    TPacketConsumerKind ConsumerKind() const final { return pck_PatReader; }
    virtual void ProcessPacket(TRawPacketBuffer& Packet, int64_t PacketIndex) = 0;
};

// PMT reader: packets of its PID that pass the reserved-PID rule.
class TTSPmtPacketConsumer : public TTSPacketConsumer {
public:
    TPacketConsumerKind ConsumerKind() const final { return pck_PmtReader; }
    virtual void ProcessPacket(TRawPacketBuffer& Packet, int64_t PacketIndex) = 0;
};

// EIT reader: packets of its PID, reserved PIDs included.
class TTSEitPacketConsumer : public TTSPacketConsumer {
public:
    TPacketConsumerKind ConsumerKind() const final { return pck_EitReader; }
    virtual void ProcessPacket(TRawPacketBuffer& Packet, bool PayloadUnitStart, int64_t PacketIndex) = 0;
};

// Frame-type reader: every packet that passes the reserved-PID rule, adaptation-only packets included (it takes
// the PCR of every packet); it filters its PID and the payload itself.
class TTSFrameTypePacketConsumer : public TTSPacketConsumer {
public:
    TPacketConsumerKind ConsumerKind() const final { return pck_FrameTypeReader; }
    virtual void ProcessPacket(TRawPacketBuffer& Packet, int PID, int PayloadOffset, int64_t PacketIndex,
                               int ContinuityCounter, bool PayloadUnitStart) = 0;
};
