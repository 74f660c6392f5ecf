#pragma once

#include "toolkit/BlockBuffer.h"
#include "toolkit/Failure.h"
#include "toolkit/RawPacketBuffer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "toolkit/WriteThread.h"


// What TTSPacketWriter keeps beside the bytes of a packet in its ring. A plain record: the ring is not
// cleared when it is made (its pages are touched only as packets fill them); a slot holds something only
// while it is among the buffered ones.
struct TBufferPacket {
    int64_t SourceIndex;
    // Where the packet's bytes stood in the source file; -1: unknown.
    int64_t SourcePosition;
    bool Deleted;
};
static_assert(std::is_trivially_default_constructible_v<TBufferPacket>);

inline constexpr int MaxWriterPacketBufferSize = 1'000'000;
inline constexpr int WriterContinuityPids = 256;

// Writes 188-byte packets into a file, directly (PacketBufferSize 0) or through a ring whose oldest third is
// handed as one block to a background write thread, so that writing overlaps reading and repairing. Packets
// in the ring can still be found, changed and marked deleted; on hand-over deleted ones are dropped,
// continuity counters are corrected per PID (AutoContinuityCounter) and each packet is shown to OnProcessing.
// A block is written from where its packets stand in the ring: the ring has room for one block more than
// PacketBufferSize, so that new packets never land where the write thread still reads.
//
// All operations and all events belong to the owning thread. The write thread only writes; what it did
// reaches the owner as OnAfterBufferWritten and OnBufferWriteError, raised inside the owner's calls into the
// writer (ProcessReports, WritePacket when it hands a block over, Flush, FlushPart, PacketIndex writes,
// closing). The toolkit has no event loop: an owner that wants reports between its calls, such as the
// engine's host during a long run, pumps ProcessReports.
//
// A write that delivers fewer bytes than asked is sticky: it is reported once, nothing more is written, every
// later WritePacket is refused, and Flush and closing return false until the writer is opened again.
class TTSPacketWriter {
public:
    TTSPacketWriter();
    ~TTSPacketWriter();
    TTSPacketWriter(const TTSPacketWriter&) = delete;
    TTSPacketWriter& operator=(const TTSPacketWriter&) = delete;

    bool Active() const { return active_; }
    // True opens: an existing file is replaced (cut to LeadInSize bytes, the lead-in kept), a missing one
    // created; the writer stays inactive when it cannot be opened. False flushes and closes (see Close).
    void SetActive(bool Value);
    bool AutoContinuityCounter() const { return autoContinuityCounter_; }
    void SetAutoContinuityCounter(bool Value) { autoContinuityCounter_ = Value; }
    int PacketBufferSize() const { return packetBufferSize_; }
    // Taken only while inactive and within 0..1,000,000; 0 writes directly.
    void SetPacketBufferSize(int Value);
    const std::string& FileName() const { return fileName_; }
    // Closes the writer first.
    void SetFileName(const std::string& Value);
    int64_t FileSize() const { return fileSize_; }
    int64_t LeadInSize() const { return leadInSize_; }
    // Taken only while inactive.
    void SetLeadInSize(int64_t Value);
    int PacketSize() const { return packetSize_; }
    int64_t PacketCount() const { return packetCount_; }
    int64_t PacketIndex() const { return packetIndex_; }
    // Moves the write position to packet Value (everything buffered is written first); ignored at or beyond
    // the end of the file.
    void SetPacketIndex(int64_t Value);
    const std::string& SourceFileName() const { return sourceFileName_; }
    // Taken only while inactive: the file whose bytes the packets given with a source position stood at. In
    // ring mode, where source and output lie on a network file system (whose server copies without the bytes
    // crossing the network; Copy Always: on any), long runs of packets that are still those bytes are copied
    // inside the kernel from file to file instead of being written from memory; what reaches the file is the
    // same.
    void SetSourceFileName(const std::string& Value, TSourceCopy Copy = TSourceCopy::OnNetworkFileSystems);
    int Tag() const { return tag_; }
    void SetTag(int Value) { tag_ = Value; }
    // True once a write failed (sticky until the next open).
    bool WriteFailed() const { return failed_; }
    // The system's error number of the failed write (ENOSPC: the disk is full); 0 while none failed or when
    // the failure gave none (the file did not close cleanly).
    int WriteErrorCode() const { return writeErrorCode_; }
    // Why the last open failed (the system's reason); empty after an open that succeeded.
    const TFailure& Failure() const { return failure_; }
    // Packets buffered in the ring and not yet handed to the write thread.
    int BufferedCount() const { return count_; }

    // Declared for the owner; the writer never raises it.
    std::function<void(TTSPacketWriter& Sender)> OnNewPacket;
    std::function<void(TTSPacketWriter& Sender, int PID, int64_t PacketNo, int CorrectedContCount, int OldContCount)>
        OnContinuityCounterCorrected;
    std::function<void(TTSPacketWriter& Sender, int PacketsWritten, int PacketsDeleted)> OnAfterBufferWritten;
    std::function<void(TTSPacketWriter& Sender, const std::string& Filename, int64_t Position, int64_t BytesWritten,
                       int64_t BytesShould)>
        OnBufferWriteError;
    // Each packet just before it is handed over; the handler may change its bytes.
    std::function<void(TTSPacketWriter& Sender, PRawPacketBuffer PacketBuffer)> OnProcessing;
    // Raised about every 200 ms while the owner waits for the write thread (a pipe whose reader has stalled);
    // Abandon set to true gives the writing up: the write fails (ECANCELED) and nothing more is written.
    std::function<void(TTSPacketWriter& Sender, bool& Abandon)> OnWaitingForWrite;

    // Appends one packet (Length must be 188); SourceIndex is the source packet's index, -1 for none;
    // SourcePosition where its 188 bytes stand in the source file, -1 when unknown or not in the file.
    // Direct: true when all bytes were written. Ring: true while the ring has room; false when the packet
    // filled the ring and the oldest third was handed over (the packet is kept either way). False, and
    // nothing taken, while inactive, for a wrong length, or after a write failure.
    bool WritePacket(const TRawPacketBuffer& Packet, int64_t SourceIndex, int64_t SourcePosition = -1);
    // Writes everything buffered and waits for it; true when everything accepted so far is in the file.
    bool Flush();
    // Hands the N oldest buffered packets over, in blocks of at most a third of the ring; always false (see
    // WritePacket).
    bool FlushPart(int N);
    // Flushes, stops the write thread and closes the file; false when anything accepted could not be
    // written or the file did not close cleanly. True when already inactive and nothing failed.
    bool Close();
    // Raises the reports the write thread queued since the last call.
    void ProcessReports();

    // Ring slot of a buffered packet, -1 when it is no longer (or never was) in the ring.
    int FindBufferedPacket(int64_t SourceIndex) const;
    // The next hand-over drops the packet; false when it is not in the ring.
    bool MarkPacketDeleted(int64_t SourceIndex);
    // Byte Pos of a slot's packet; 0 outside the ring or the packet.
    uint8_t GetBufferedByte(int Slot, int Pos) const;
    // Bit BitIndex of a slot's packet, bit 0 being the most significant bit of byte 0; false outside.
    bool SetBufferedBit(int Slot, int BitIndex, bool On);

    static bool PatchContinuityCounter(TRawPacketBuffer& Packet, int Counter);
    static bool PatchPID(TRawPacketBuffer& Packet, int PID);

private:
    // The ring slot N places after the oldest buffered packet (0 <= N < 2 * ringSlots_).
    int RingSlot(int N) const
    {
        const int slot = head_ + N;
        return slot >= ringSlots_ ? slot - ringSlots_ : slot;
    }
    uint8_t* RingPacket(int Slot) const
    {
        return ringBytes_.get() + static_cast<size_t>(Slot) * static_cast<size_t>(packetSize_);
    }
    int BlockPackets() const { return std::max(1, packetBufferSize_ / 3); }
    struct ContinuityEntry {
        int PID = -1;
        int LastCounter = -1;
        bool Corrected = false;
    };

    void Open();
    void ResetContinuity();
    void CorrectContinuity(uint8_t* Packet, int64_t SourceIndex);
    // Hands the N oldest buffered packets (at most BlockPackets) over as one block.
    void HandOverBlock(int N);
    // WritePacket without a ring, and WritePacket's hand-over of a full ring. Out of line: inlined, their
    // registers would be saved and restored for every packet put into the ring.
    [[gnu::noinline]] bool WriteDirectly(const TRawPacketBuffer& Packet);
    [[gnu::noinline]] bool HandOverFullRing();
    void WaitWhileBusy();
    void WriteFailure(int64_t Position, int64_t BytesWritten, int64_t BytesShould, int ErrorCode);

    bool active_ = false;
    bool autoContinuityCounter_ = false;
    int packetBufferSize_ = 0;
    std::string fileName_;
    int64_t fileSize_ = 0;
    int64_t leadInSize_ = 0;
    // Fixed: the copies of a packet are then a few vector moves, not calls.
    static constexpr int packetSize_ = TSPacketSize;
    int64_t packetCount_ = 0;
    int64_t packetIndex_ = 0;
    int tag_ = 0;
    bool failed_ = false;
    int writeErrorCode_ = 0;
    TFailure failure_;
    std::string sourceFileName_;
    TSourceCopy sourceCopy_ = TSourceCopy::OnNetworkFileSystems;
    // Taken before the write thread starts: the runs of source packets are noted only for a thread that may
    // copy them.
    bool copiesFromSource_ = false;

    // Direct mode.
    std::FILE* file_ = nullptr;
    int64_t position_ = 0;

    // Ring mode, ringSlots_ slots while active: the packets' bytes, one after the other, so that a packet
    // fills as few cache lines as it can, and what is kept beside each. At most PacketBufferSize of them are
    // buffered; the slots just before the oldest one may still be written by the thread (the last block
    // handed over), and the buffered ones never reach them.
    TBlockBuffer ringBytes_;
    std::unique_ptr<TBufferPacket[]> ring_;
    int ringSlots_ = 0;
    int count_ = 0;
    int head_ = 0;
    // A block whose packets wrap round the ring's end is gathered into one of these, allocated when first
    // needed, each a third of the ring: the owner fills one while the thread writes the other.
    std::array<TBlockBuffer, 2> flushBlocks_;
    // Per block: its runs of packets that follow each other in the source file.
    std::array<std::vector<TWriteThread::TSourceStretch>, 2> flushStretches_;
    int nextBlock_ = 0;
    std::unique_ptr<TWriteThread> thread_;

    std::array<int16_t, PidCount> continuitySlot_;
    std::array<ContinuityEntry, WriterContinuityPids> continuity_;
    int continuityCount_ = 0;
};
