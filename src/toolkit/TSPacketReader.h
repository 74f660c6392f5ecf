#pragma once

#include "toolkit/BufFileStream.h"
#include "toolkit/PacketConsumer.h"
#include "toolkit/RawPacketBuffer.h"
#include "toolkit/TSPacketHeader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One entry of the multi-file table; a cleared entry has an empty name and both bytes -1.
struct TFilenameParameter {
    std::string FileName;
    int64_t StartByte = -1;
    int64_t EndByte = -1;
};

inline constexpr int MaxListFiles = 256;
inline constexpr const char* MultiFileListHeader = "QVTR_MFLST_V1.0.0";

// Reads a transport-stream file, or the byte ranges of several files, as one virtual file of packets:
// detects 188-byte packets and 192-byte units, finds where the packets begin, checks every packet, resyncs
// after a lost sync byte, tracks continuity per PID and hands each valid packet to the registered readers.
// Driven by one thread; events are raised synchronously inside the call that caused them.
class TTSPacketReader {
public:
    TTSPacketReader();
    ~TTSPacketReader();
    TTSPacketReader(const TTSPacketReader&) = delete;
    TTSPacketReader& operator=(const TTSPacketReader&) = delete;

    bool Active() const { return stream_ != nullptr; }
    void SetActive(bool Value);
    TBroadcastStandard BroadcastStandard() const { return broadcastStandard_; }
    void SetBroadcastStandard(TBroadcastStandard Value) { broadcastStandard_ = Value; }
    int64_t PCRWrapOffset() const { return pcrWrapOffset_; }
    void SetPCRWrapOffset(int64_t Value) { pcrWrapOffset_ = Value; }
    bool UseIgnorePIDList() const { return useIgnorePIDList_; }
    void SetUseIgnorePIDList(bool Value) { useIgnorePIDList_ = Value; }
    bool M2TSMode() const { return m2tsMode_; }
    void SetM2TSMode(bool Value);
    bool IgnorePacketErrors() const { return ignorePacketErrors_; }
    void SetIgnorePacketErrors(bool Value) { ignorePacketErrors_ = Value; }
    bool NotPassReservedPIDForward() const { return notPassReservedPIDForward_; }
    void SetNotPassReservedPIDForward(bool Value) { notPassReservedPIDForward_ = Value; }
    bool NoStartByteCheck() const { return noStartByteCheck_; }
    void SetNoStartByteCheck(bool Value) { noStartByteCheck_ = Value; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);
    bool AutoResync() const { return autoResync_; }
    void SetAutoResync(bool Value) { autoResync_ = Value; }
    bool Eof() const { return stream_ ? eof_ : false; }
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& Value);
    int FileNamesCount() const { return fileNamesCount_; }
    const TFilenameParameter& FileNames(int Index) const { return fileNames_[Index]; }
    int64_t FileSize() const { return fileSize_; }
    int GarbageOffset() const { return garbageOffset_; }
    void SetGarbageOffset(int Value);
    int GarbageEnd() const { return garbageEnd_; }
    void SetGarbageEnd(int Value);
    int PacketBufferSize() const { return packetBufferSize_; }
    void SetPacketBufferSize(int Value);
    int PacketSize() const { return packetSize_; }
    int64_t PacketCount() const { return packetCount_; }
    int64_t PacketIndex() const { return packetIndex_; }
    void SetPacketIndex(int64_t Value) { ReadPacket(Value); }
    int64_t FirstValidPacket() const { return firstValidPacket_; }
    void SetFirstValidPacket(int64_t Value) { firstValidPacket_ = Value; }
    int64_t LastValidPacket() const { return lastValidPacket_; }
    void SetLastValidPacket(int64_t Value) { lastValidPacket_ = Value; }
    int64_t PacketPosition() const { return packetPosition_; }
    const TTSPacketHeader& TSPacketHeader() const { return header_; }
    TTSPacketHeader& TSPacketHeader() { return header_; }

    // The current packet (188 bytes of the packet proper); callers may edit it in place.
    TRawPacketBuffer CurrentPacket;
    // The 4-byte prefix of the current 192-byte unit; zeros in 188-byte mode.
    const std::array<uint8_t, 4>& UnitPrefix() const { return prefix_; }
    int FilePacketSize() const { return filePacketSize_; }
    // Bytes by which the units read since the last jump lie off their places: the positions of the packets
    // after the resynchronisations, the unit found each time being the next one read.
    int ResyncShift() const { return resyncShift_; }
    // The same as OnPacketResynchEvent reports it: the sum of the distances from each damaged unit to the
    // packet found (20 for 20 bytes slipped in, -20 for 20 bytes lost), one unit more per resync than the shift.
    int ResyncOffset() const { return resyncOffset_; }
    // Why the last open (or LoadFileList) failed; empty after one that succeeded.
    const TFailure& Failure() const { return failure_; }
    // Why a read inside the file's size got fewer bytes than are there (the file shrank while it was read,
    // or a read error); empty while none did. Kept until the next open. A packet that could not be read
    // there puts the reader at its end.
    const TFailure& ReadFailure() const { return stream_ ? stream_->ReadFailure() : readFailure_; }
    // Bytes read from the files over every open of this reader: the disk cost of the passes made with it.
    int64_t FileBytesRead() const { return bytesReadBefore_ + (stream_ ? stream_->BytesRead() : 0); }

    std::function<void(TTSPacketReader& Sender, int64_t PacketNo, int PID)> OnPayloadStartEvent;
    std::function<void(TTSPacketReader& Sender)> OnNewPacket;
    std::function<void(TTSPacketReader& Sender, int64_t PacketNo, int PID, int CurrentDiscontID, int LastDiscontID)>
        OnDisconinuity;
    std::function<void(TTSPacketReader& Sender, int Offset, bool& Continue)> OnNoValidStartByte;
    std::function<void(TTSPacketReader& Sender, int64_t PacketNo, const std::string& Errors)> OnInvalidPacketEvent;
    std::function<void(TTSPacketReader& Sender, int64_t PacketNo, int Offset)> OnPacketResynchEvent;
    std::function<void(TTSPacketReader& Sender, bool& Continue)> OnM2TSPacketsDetectEvent;
    std::function<void(TTSPacketReader& Sender, int64_t PacketNo, int PID, int& transport_scrambling_control,
                       bool& Ignore)>
        OnScrambledPacketEvent;
    std::function<void(TTSPacketReader& Sender, bool& Continue)> OnNoTSStructureDetectedEvent;
    std::function<void(TTSPacketReader& Sender, const std::string& Filename, int64_t& StartByte, int64_t& EndByte)>
        OnAddFileFromListEvent;

    // Readers registered twice receive each packet twice; unregistering removes one registration.
    void RegisterReader(TTSPacketConsumer* Reader);
    bool UnregisterReader(TTSPacketConsumer* Reader);
    // Whether anyone besides the caller learns of a good packet read now: an active registered reader, or a
    // handler of the events a good packet raises (new packet, payload start, discontinuity, scrambling).
    bool HasPacketListeners() const;

    void NextPacket();
    void PreviousPacket();
    void GotoFirstPacket();
    void GotoFirstValidPacket();
    void GotoLastPacket();
    // Reads the current index again, as any read by index (events, readers): the resync shift is dropped.
    void Reread();

    void ClearFileList();
    bool AddListFile(const std::string& FileName, int64_t StartByte, int64_t EndByte);
    // Fills the multi-file table from a list file; false with the reason in Failure.
    bool LoadFileList(const std::string& ListFileName);

    bool DetectPacketStart();
    bool FindLastValidPacket();
    bool CheckPacket(std::string& Errors, TTSPacketHeader& Header);
    // How often Value recurs Distance bytes on within MaxBytes from the stream's position: a recurrence
    // counts once and the count goes on from the byte it reached.
    int CountSpacedBytes(uint8_t Value, uint8_t Distance, int MaxBytes);
    // CountSpacedBytes of every byte value, in one pass.
    std::array<int, 256> CountSpacedByteValues(uint8_t Distance, int MaxBytes);
    int FindSyncByte() const;
    bool IsByteRun(int FromPos, int ToPos) const;
    uint32_t PacketCrc32() const;

    // The ignore list (up to 256 PIDs) used with UseIgnorePIDList.
    bool AddIgnorePID(int PID);
    void ClearIgnorePIDList() { ignoreCount_ = 0; }

    // In-place edits of the current packet; false when the packet does not have the field.
    void MakeNullPacket();
    bool PatchByte(uint8_t Value, int Pos);
    bool PatchPESLength(int Length);
    bool PatchPCRFlag(bool On);
    bool PatchOPCRFlag(bool On);
    bool PatchDiscontinuityIndicator(bool On);
    bool PatchPCR(int64_t Pcr);
    bool PatchStreamID(uint8_t StreamID);
    bool PatchPTS(int64_t Pts);
    bool PatchDTS(int64_t Dts);
    bool PatchESCR(int64_t Escr);
    static bool ReadPESTimestamps(const TRawPacketBuffer& Packet, const TTSPacketHeader& Header, bool& Scrambled,
                                  bool& EscrValid, bool& DtsValid, bool& PtsValid, int64_t& Escr, int64_t& Dts,
                                  int64_t& Pts);
    // Writes the current packet back to its place in the file and reads it again.
    bool WriteBackPacket();

    // Error text of a set of packet errors ("sync_byte_error", "transport_error_indicator, ...").
    static std::string PaketErrorsText(TTSPaketErrors Errors, int AdaptationFieldLength);

private:
    struct ContinuityEntry {
        int PID;
        int LastCounter;
    };
    struct ConsumerSlot {
        TPacketConsumerKind Kind;
        TTSPacketConsumer* Reader;
    };

    void Open();
    void Close();
    bool OpenSegments();
    void ReadPacket(int64_t Index);
    TTSPaketErrors CheckHeader(TTSPacketHeader& Header, bool OwnHeader);
    bool PassesChecksPlainly(const TTSPacketHeader& Header) const;
    bool CheckPacketAt(int UnitSize, int64_t Position);
    bool DetectM2TS();
    int64_t FindFirstValidStart();
    bool Resync(int64_t Position);
    int ReadAt(int64_t Position, void* Buffer, int Count);
    void ResetContinuity();
    void ForgetLastCounters();
    void UpdateContinuity();
    bool PassesReservedRule(int PID) const;
    void DispatchPacket();
    void HandPacketTo(size_t Slot, int Pid, bool Start, int Offset, int Counter, bool HasPayload, bool Passes);
    void RebuildDispatchTable();
    void ApplyClockShift();
    bool IsIgnoredPID(int PID) const;
    int PesHeaderOffset() const;

    std::unique_ptr<TBufFileStream> stream_;
    TTSPacketHeader header_;
    std::array<uint8_t, 4> prefix_{};
    std::string fileName_;
    TFailure failure_;
    TFailure readFailure_;
    std::array<TFilenameParameter, MaxListFiles> fileNames_;
    int fileNamesCount_ = 0;

    TBroadcastStandard broadcastStandard_ = bcs_DVB;
    int64_t pcrWrapOffset_ = 0;
    bool useIgnorePIDList_ = false;
    bool m2tsMode_ = false;
    bool ignorePacketErrors_ = false;
    bool notPassReservedPIDForward_ = true;
    bool noStartByteCheck_ = false;
    bool readOnly_ = true;
    bool autoResync_ = true;
    bool eof_ = false;
    int64_t fileSize_ = 0;
    int garbageOffset_ = 0;
    int garbageEnd_ = 0;
    int packetBufferSize_ = 1'880'000;
    int packetSize_ = TSPacketSize;
    int filePacketSize_ = TSPacketSize;
    int resyncShift_ = 0;
    int resyncOffset_ = 0;
    int64_t packetCount_ = 0;
    int64_t packetIndex_ = 0;
    int64_t firstValidPacket_ = 0;
    int64_t lastValidPacket_ = 0;
    int64_t packetPosition_ = 0;
    int64_t bytesReadBefore_ = 0;

    std::array<int16_t, PidCount> continuitySlot_;
    std::array<ContinuityEntry, 256> continuity_{};
    int continuityCount_ = 0;
    std::array<int, 256> ignoreList_{};
    int ignoreCount_ = 0;
    std::vector<ConsumerSlot> consumers_;
    // Bit i of pidSlots_[PID]: slot i may take packets of that PID (it is active and has that PID, or it takes
    // every PID). Built for DispatchPacketTableLimit slots at most; valid while the dispatch generation stands.
    std::vector<uint64_t> pidSlots_;
    uint64_t tableGeneration_ = UINT64_MAX;
    bool tableValid_ = false;
    bool dispatching_ = false;
    bool slotsEmptied_ = false;
};
