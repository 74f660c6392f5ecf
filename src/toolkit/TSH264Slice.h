#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

enum TH264NALUnitType : uint8_t {
    frt_Unknown,
    frt_Slice,
    frt_I_Slice,
    frt_P_Slice,
    frt_B_Slice,
    frt_SP_Slice,
    frt_SI_Slice,
    frt_data_partition_A,
    frt_data_partition_B,
    frt_data_partition_C,
    frt_IDR_picture,
    frt_SEI,
    frt_SeqParameterSet,
    frt_PicParameterSet,
    frt_AUD,
    frt_EndOfSequence,
    frt_EndOfStream,
    frt_Filler,
    frt_SeqParameterSetExt,
    frt_PrefixNalUnit,
    frt_SubsetSeqParameterSet,
    frt_Reserved,
    frt_SliceLayerWithoutPartitioning,
    frt_CodedSliceExtension,
    frt_Error,
};

// A bit of the sequence parameter set and where the same bit lies in the gathered PES (both 0 when not found).
struct TH264FlagPosition {
    int64_t SpsBit = 0;
    int64_t PesBit = 0;
};

// The NAL unit that the H.264 reader handles at the moment: its bytes from the start code on with the
// emulation-prevention bytes taken out, and where it lay in the gathered PES.
class TTSH264Slice {
public:
    // The PES PTS for the first unit of a PES, -1 for the others.
    int64_t PTS() const { return pts_; }
    int64_t PreviousPTS() const { return previousPts_; }
    TH264NALUnitType SliceType() const { return sliceType_; }
    int SliceSize() const { return 0; }

    // The unit's bytes; only its first UnitHeadSize when the reader keeps heads only.
    const uint8_t* Data() const { return buffer_.get(); }
    int Length() const { return length_; }
    // Position of the start code and of the last byte of the unit in the gathered PES.
    int UnitStart() const { return unitStart_; }
    int UnitEnd() const { return unitEnd_; }
    // Positions (in the gathered PES) of the 0x03 bytes taken out of the unit.
    int EmulationCount() const { return emulationCount_; }
    int EmulationPosition(int Index) const { return emulation_[static_cast<size_t>(Index)]; }
    // Entry 0: video_full_range_flag of the last sequence parameter set.
    const std::array<TH264FlagPosition, 11>& FlagPositions() const { return flagPositions_; }

    // The header fields of the last coded slice (types 1 and 5).
    uint32_t FrameNum() const { return frameNum_; }
    uint32_t PicOrderCntLsb() const { return picOrderCntLsb_; }

private:
    friend class TTSH264Reader;

    int64_t pts_ = -1;
    int64_t previousPts_ = 0;
    TH264NALUnitType sliceType_ = frt_Unknown;
    // Allocated while the reader is active; only the bytes of the current unit are ever written or read.
    std::unique_ptr<uint8_t[]> buffer_;
    int capacity_ = 0;
    // Bytes of a unit that are stored; those behind them are only counted.
    int kept_ = 0;
    int length_ = 0;
    int unitStart_ = 0;
    int unitEnd_ = 0;
    std::unique_ptr<int[]> emulation_;
    int emulationCapacity_ = 0;
    int emulationCount_ = 0;
    std::array<TH264FlagPosition, 11> flagPositions_{};
    uint32_t frameNum_ = 0;
    uint32_t picOrderCntLsb_ = 0;
};
