#pragma once

#include "toolkit/PesConsumer.h"

#include "toolkit/H264SPSParameters.h"
#include "toolkit/TSH264Slice.h"
#include "toolkit/TSH264VideoInfo.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

enum TH264ErrorType : uint8_t {
    her_Unknown,
    her_EmuPrevBufferOverflow,
    her_SeqParameterSetBufferOverflow,
    her_PicParameterSetBufferOverflow,
    her_H264NALUnitError,
};

// Splits the H.264 elementary data of each completed PES into NAL units (ITU-T H.264 Annex B), takes the
// emulation-prevention bytes out of each unit, keeps the last AUD, SPS and PPS to see changes, parses each
// SPS into the video properties and reports units, changes and errors. Each PES is handled by itself:
// a unit ends at the next start code or at the end of the PES. Driven by one thread, no locks.
class TTSH264Reader : public TTSPesConsumer {
public:
    static constexpr int UnitBufferSize = 10'000'000;
    static constexpr int EmulationTableSize = 65'536;
    static constexpr int ParameterSetSize = 256;
    static constexpr int PPSSlotCount = 12;

    TTSH264Reader();
    ~TTSH264Reader();
    TTSH264Reader(const TTSH264Reader&) = delete;
    TTSH264Reader& operator=(const TTSH264Reader&) = delete;

    bool Active() const override { return active_; }
    void SetActive(bool Value);
    // Stores only the first UnitHeadSize bytes of each unit (set while inactive): what the reader parses
    // itself (parameter sets, slice headers, AUD). The unit's Length still counts all of it. For passes that
    // want the units' kinds and sizes, not their bytes: copying every picture costs as much as reading it.
    static constexpr int UnitHeadSize = 1024;
    bool KeepUnitHeadsOnly() const { return headsOnly_; }
    void SetKeepUnitHeadsOnly(bool Value)
    {
        if (!active_)
            headsOnly_ = Value;
    }
    // The first 4-byte start code has been seen.
    bool Synched() const { return synched_; }
    int64_t BytesBeforeSliceStart() const { return bytesBeforeSliceStart_; }
    int H264SliceCount() const { return sliceCount_; }
    const TTSH264Slice& H264Slice() const { return slice_; }
    const TTSH264VideoInfo& H264VideoInfo() const { return videoInfo_; }
    // The parsed sequence parameter set, for TTSFrameTypeReader::LoadSPSParameters.
    const TH264SPSParameters& SPSParameters() const { return sps_; }

    // The last sequence parameter set as stored (from its start code on, emulation prevention removed).
    const uint8_t* SPSData() const { return spsCopy_.Data.data(); }
    int SPSLength() const { return spsCopy_.Length; }
    // Picture parameter set slot 0..11; length 0 for an empty slot.
    const uint8_t* PPSData(int Id) const { return pps_[static_cast<size_t>(Id)].Data.data(); }
    int PPSLength(int Id) const { return Id >= 0 && Id < PPSSlotCount ? pps_[static_cast<size_t>(Id)].Length : 0; }
    // video_full_range_flag of the last sequence parameter set and its bit in the gathered PES that carried
    // it (bit 0 = most significant bit of the PES's first byte); -1 when the set has none.
    bool VideoFullRangeFlag() const { return sps_.video_full_range_flag; }
    int64_t VideoFullRangeFlagPesBit() const;

    // One completed PES: Data holds the Length bytes gathered from its first byte on, the elementary data
    // lies at ESStart .. ESStart + ESLength - 1. A range outside the gathered bytes is not read.
    void ProcessPES(const uint8_t* Data, int Length, int ESStart, int ESLength, int64_t PTS);
    // The same for a PES handed over by the attached PES reader.
    void ProcessPES(const TRawPesBuffer& Buffer, int ESStart, int ESLength, int64_t PTS, int64_t PacketIndex) override
    {
        ProcessPES(Buffer.Data, Buffer.Length, ESStart, ESLength, PTS);
        (void)PacketIndex;
    }

    static const char* NALUnitTypeName(TH264NALUnitType Type);
    // The lines of the last sequence parameter set, one element a line, CR LF.
    std::string GetSPSText() const;

    std::function<void(TTSH264Reader& Sender, int64_t SlicePTS, int64_t PreviousSlicePTS, int SliceSize,
                       TH264NALUnitType SliceType)>
        OnSliceReceived;
    std::function<void(TTSH264Reader& Sender, int64_t SlicePTS, int64_t ByteBeforeSliceStart,
                       TH264NALUnitType SliceType)>
        OnFirstSliceSynch;
    std::function<void(TTSH264Reader& Sender, int64_t PTS)> OnChangedAUD;
    std::function<void(TTSH264Reader& Sender, int64_t PTS)> OnChangedSeqParameter;
    std::function<void(TTSH264Reader& Sender, int64_t PTS)> OnChangedPicParameter;
    std::function<void(TTSH264Reader& Sender, int64_t PTS, int SlicesFound, const std::string& SlicesSequence)>
        OnSlicesSequence;
    std::function<void(TTSH264Reader& Sender, int64_t PTS)> OnSequenceParameterSet;
    std::function<void(TTSH264Reader& Sender, int64_t PTS)> OnPESNotStartingWithSynchBytes;
    std::function<void(TTSH264Reader& Sender, int64_t PTS, TH264ErrorType ErrorType, int64_t Param1, int64_t Param2,
                       int64_t Param3)>
        OnH264Error;
    std::function<void(TTSH264Reader& Sender, int64_t PTS, const TTSH264VideoInfo& oldVideoInfo,
                       const TTSH264VideoInfo& newVideoInfo)>
        OnVideoInfoChange;

private:
    struct ParameterSetCopy {
        std::array<uint8_t, ParameterSetSize> Data{};
        int Length = 0;
    };

    void Reset();
    void SplitPES(const uint8_t* Data, int End, int ESStart, int64_t PTS);
    int ExtractUnit(const uint8_t* Data, int End, int Start);
    TH264NALUnitType Classify(const uint8_t* Data, int End, int NalPos);
    void HandleSequenceParameterSet();
    void HandlePictureParameterSet();
    void MapFlagPositions();
    static bool StoreIfChanged(ParameterSetCopy& Copy, const uint8_t* Data, int Length, bool FirstCounts);
    void RaiseError(TH264ErrorType Type, int64_t P1, int64_t P2, int64_t P3);

    bool active_ = false;
    bool headsOnly_ = false;
    bool synched_ = false;
    int64_t bytesBeforeSliceStart_ = 0;
    int sliceCount_ = 0;
    TTSH264Slice slice_;
    TTSH264VideoInfo videoInfo_;
    TTSH264VideoInfo previousVideoInfo_;
    TH264SPSParameters sps_{};
    int64_t spsFullRangeBit_ = 0;
    int64_t spsFullRangePesBit_ = -1;
    ParameterSetCopy audCopy_;
    ParameterSetCopy spsCopy_;
    std::array<ParameterSetCopy, PPSSlotCount> pps_;
    std::string sequenceText_;
};
