#pragma once

#include "toolkit/PesConsumer.h"

#include "toolkit/TSMPEG2VideoInfo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Collects the MPEG-2 video elementary stream of one PID from its PES packets, splits it at start codes
// (00 00 01 xx), reports every start-code unit and keeps the properties of the last sequence header and
// sequence extension. A unit is reported once the next start code has arrived. Driven by one thread.
class TTSMPEG2Reader : public TTSPesConsumer {
public:
    static constexpr int CollectBufferSize = 3'000'000;

    TTSMPEG2Reader();
    ~TTSMPEG2Reader();
    TTSMPEG2Reader(const TTSMPEG2Reader&) = delete;
    TTSMPEG2Reader& operator=(const TTSMPEG2Reader&) = delete;

    bool Active() const override { return active_; }
    void SetActive(bool Value);
    int PID() const { return pid_; }
    void SetPID(int Value) { pid_ = Value; }
    bool Synched() const { return synched_; }
    void SetSynched(bool Value) { synched_ = Value; }
    // Bytes passed over before the first picture start code.
    int64_t BytesBeforeSyncMark() const { return bytesBeforeSyncMark_; }
    void SetBytesBeforeSyncMark(int64_t Value) { bytesBeforeSyncMark_ = Value; }
    const TTSMPEG2VideoInfo& MPEG2VideoInfo() const { return info_; }

    // One completed PES: Data holds the Length bytes gathered from its first byte on, the elementary data
    // lies at ESStart .. ESStart + ESLength - 1. PTS is not used.
    void ProcessPES(const uint8_t* Data, int Length, int ESStart, int ESLength, int64_t PTS, int64_t PacketIndex);
    // The same for a PES handed over by the attached PES reader.
    void ProcessPES(const TRawPesBuffer& Buffer, int ESStart, int ESLength, int64_t PTS, int64_t PacketIndex) override
    {
        ProcessPES(Buffer.Data, Buffer.Length, ESStart, ESLength, PTS, PacketIndex);
    }

    // "Main@Main" and the like; empty while profile or level is unknown.
    std::string ProfileLevelText() const;
    static std::string StartCodeName(int Value);

protected:
    // The PID follows the attached PES reader.
    void TSPesReaderChanged() override { SetPID(TSPesReader() ? TSPesReader()->PID() : 0); }

public:

    std::function<void(TTSMPEG2Reader& Sender, int SequenceNo, int Size, const std::string& SequenceName)>
        OnNewSequence;
    std::function<void(TTSMPEG2Reader& Sender, int64_t PacketIndex, int Size, int MaxSize)>
        OnMpeg2BufferOverflowError;
    std::function<void(TTSMPEG2Reader& Sender, int64_t PacketIndex, int CurrentBufferSize, int CurrentPosition)>
        OnMpeg2BufferError;

private:
    void Reset();
    bool Synchronise(const uint8_t* Data, int Start, int End);
    void Split();
    void HandleUnit(const uint8_t* Unit, int Length);
    int Fill() const { return fill_ - head_; }

    bool active_ = false;
    int pid_ = 0;
    bool synched_ = false;
    int64_t bytesBeforeSyncMark_ = 0;
    TTSMPEG2VideoInfo info_;
    std::vector<uint8_t> buffer_;
    // The collected bytes are buffer_[head_ .. fill_); units are taken from the head and the rest is
    // moved down once per PES instead of once per unit.
    int head_ = 0;
    int fill_ = 0;
    // Relative to head_.
    int scan_ = 0;
};
