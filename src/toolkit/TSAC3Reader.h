#pragma once

#include "toolkit/PesConsumer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

enum TSamplingRate : uint8_t { sr48k, sr44_1k, sr32k, sr24k, sr22_05k, sr16k, sr_reserved };

// Largest syncframe: E-AC-3 counts up to 2,048 sixteen-bit words (AC-3 up to 1,920).
inline constexpr int AC3MaxFrameSize = 4096;
inline constexpr int AC3CollectBufferSize = 2'000'000;

// The header values and the bytes of the last whole frame parsed.
class TTSAC3Frame {
public:
    bool CRC_OK() const { return crcOk_; }
    uint16_t CRC1() const { return crc1_; }
    uint16_t CRC2() const { return crc2_; }
    TSamplingRate SamplingRate() const { return samplingRate_; }
    int FrameSize() const { return frameSize_; }
    // The frame's duration in 90 kHz ticks, from its samples and its sampling rate (rounded).
    int FrameDurationPTS() const { return frameDurationPts_; }
    int BitStreamID() const { return bitStreamId_; }
    // kbit/s.
    int BitRate() const { return bitRate_; }
    int frmsizcod() const { return frmsizcod_; }
    // -1 when unset.
    int64_t PTS() const { return pts_; }
    int64_t PreviousPTS() const { return previousPts_; }
    // acmod of the last AC-3 frame (E-AC-3 frames leave it unchanged).
    int AudioCodingMode() const { return audioCodingMode_; }
    bool LFEPresent() const { return lfePresent_; }
    bool EAC3() const { return eac3_; }
    // Full-range channels, a point and the LFE channels: "2.0", "5.1".
    const std::string& AC3AudioMode() const { return audioMode_; }
    int AC3ChannelCount() const { return channelCount_; }
    // The frame's bytes (FrameSize of them after a frame was parsed, none after a reset).
    const uint8_t* Data() const { return copy_.get(); }
    int DataLength() const { return copyLength_; }

private:
    friend class TTSAC3Reader;

    bool crcOk_ = false;
    uint16_t crc1_ = 0;
    uint16_t crc2_ = 0;
    TSamplingRate samplingRate_ = sr48k;
    int frameSize_ = 0;
    int frameDurationPts_ = 0;
    int bitStreamId_ = 0;
    int bitRate_ = 0;
    int frmsizcod_ = 0;
    int64_t pts_ = -1;
    int64_t previousPts_ = 0;
    int audioCodingMode_ = 0;
    bool lfePresent_ = false;
    bool eac3_ = false;
    std::string audioMode_;
    int channelCount_ = 0;
    int fscod_ = 0;
    std::unique_ptr<uint8_t[]> copy_;
    int copyLength_ = 0;
};

// Finds the AC-3 and E-AC-3 syncframes (ATSC A/52 and its Annex E) in the PES payloads of one audio stream,
// checks their CRCs, stamps each frame with the PTS of the PES in which it starts (plus the durations of the
// frames before it in that PES) and reports frames, CRC errors and changes of the audio properties.
class TTSAC3Reader : public TTSPesConsumer {
public:
    TTSAC3Reader() = default;
    ~TTSAC3Reader() override;

    bool Active() const override { return active_; }
    void SetActive(bool Value);
    // The attached PES reader's PID, 0 without one.
    int PID() const;
    int64_t PacketIndex() const { return packetIndex_; }
    void SetPacketIndex(int64_t Value) { packetIndex_ = Value; }
    bool Synched() const { return synched_; }
    int64_t BytesBeforeFrameStart() const { return bytesBeforeFrameStart_; }
    const TTSAC3Frame& AC3Frame() const { return frame_; }
    int AC3FrameCount() const { return frameCount_; }
    void SetAC3FrameCount(int Value) { frameCount_ = Value; }

    std::function<void(TTSAC3Reader& Sender, int64_t FramePTS, int64_t PreviousFramePTS)> OnFrameReceived;
    std::function<void(TTSAC3Reader& Sender, int64_t FramePTS, int64_t ByteBeforeFrameStart)> OnFirstFrameSynch;
    std::function<void(TTSAC3Reader& Sender, int PID, int64_t PacketIndex, int64_t FramePTS)> OnCRCError;
    std::function<void(TTSAC3Reader& Sender, int PID, int64_t FramePTS, const std::string& OldAudioProperties,
                       const std::string& NewAudioProperties)>
        OnAC3PropertyChange;
    std::function<void(TTSAC3Reader& Sender, int PID, int64_t FramePTS, int64_t PacketIndex)> OnAC3BufferOverflow;

    void ProcessPES(const TRawPesBuffer& Buffer, int ESStart, int ESLength, int64_t PTS, int64_t PacketIndex) override;

    // Writes the current frame, or with AsSilence an AC-3 frame of the same size and sampling rate that
    // decodes to silence (2/0 and 3/2 frames). A frame without a silent form (E-AC-3) is written as it is,
    // one of another channel mode (or too short for the silent frame) with its CRCs computed afresh: a gap
    // filled with them keeps its length. False when nothing was written: no frame yet, or a stream error.
    bool WriteFrame(std::ostream& Stream, bool AsSilence);

    // The syncframe whose header starts at p (sync word included, at least 8 bytes): its size in bytes, its
    // samples per channel and sampling rate in Hz, and whether it is E-AC-3. False for a header no frame can
    // have (a false sync word) or a reserved sampling rate.
    static bool SyncFrameInfo(const uint8_t* p, int& FrameSize, int& Samples, int& SampleRate, bool& EAC3);
    // The fields of a syncframe header (ATSC A/52 5.4.1, E.1.2).
    struct FrameHeader {
        int BitStreamID;
        bool EAC3;
        int StreamType;            // E-AC-3 strmtyp: 0 independent, 1 dependent, 2 AC-3 converted
        int FrameSize;
        int frmsizcod;
        int fscod;
        TSamplingRate Rate;
        int Samples;
        int BitStreamMode;         // AC-3 bsmod
        int AudioCodingMode;
        bool LFE;
        uint16_t CRC1;
    };
    // The header of the syncframe at p (sync word included, at least 8 bytes); false for none, a false sync
    // word or a reserved sampling rate.
    static bool ReadFrameHeader(const uint8_t* p, FrameHeader& h);
    // Hz of a sampling rate; 0 for the reserved one.
    static int SampleRateHz(TSamplingRate Rate);
    static std::string SamplingRateText(TSamplingRate Rate);
    // "5.1" gives 6; 0 for a text that is not digit, any character, digit.
    static int ChannelCountFromMode(const std::string& Mode);
    // CRC-16 of A/52 (polynomial 0x8005, MSB first, start value 0, no final inversion).
    static uint16_t Crc16(const uint8_t* Data, int Length, uint16_t Start = 0);
    // Sets crc1 and crc2 of a whole AC-3 frame so that both checks pass.
    static void SetAC3Crcs(uint8_t* Frame, int FrameSize);

private:
    // Where a PES's bytes begin in the collect buffer and the time line of the frames that start in them.
    struct Anchor {
        int Pos;
        int64_t PTS;
        int64_t Ticks;   // 90 kHz ticks of the frames already stamped from this PES, in units of 1/TickUnits
    };
    void Reset();
    void Append(const uint8_t* Data, int Length, int64_t PTS, bool HasPTS);
    void ParseFrames();
    // False for a header no frame can have (a false sync word).
    static bool ParseHeader(const uint8_t* p, FrameHeader& h);
    int64_t StampFrame(int Pos, int Samples, int SampleRate);
    void TakeFrame(const uint8_t* p, const FrameHeader& h, int64_t PTS);

    bool active_ = false;
    int64_t packetIndex_ = 0;
    bool synched_ = false;
    int64_t bytesBeforeFrameStart_ = 0;
    int frameCount_ = 0;
    TTSAC3Frame frame_;
    std::unique_ptr<uint8_t[]> collect_;
    // Unparsed bytes are collect_[head_ .. fill_); frames are taken by moving head_.
    int head_ = 0;
    int fill_ = 0;
    std::array<Anchor, 64> anchors_{};
    int anchorCount_ = 0;
};
