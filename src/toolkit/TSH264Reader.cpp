/*
 * Cuts the H.264 elementary bytes of each PES into NAL units, keeps track of parameter sets and
 * reports what it finds through callbacks. Control runs from ProcessPES, which waits for the first
 * four-byte start code, to SplitPES, which loops over the units; ExtractUnit copies each one into
 * slice_ without its emulation-prevention bytes. The unit is then typed, handled by kind and
 * reported before the next one overwrites slice_, so callbacks must take what they need at once. A
 * sequence parameter set fills sps_, which the slice headers after it are parsed with. Nothing is
 * processed until SetActive(true) has allocated the buffers.
 */
#include "toolkit/TSH264Reader.h"

#include "toolkit/BitReader.h"
#include "toolkit/H264SliceHeader.h"
#include "toolkit/HexText.h"
#include "toolkit/StartCodes.h"

#include <algorithm>
#include <cstring>

namespace {

TH264NALUnitType SliceClass(uint32_t sliceType)
{
    switch (sliceType) {
    case 0: case 5: return frt_P_Slice;
    case 1: case 6: return frt_B_Slice;
    case 2: case 7: return frt_I_Slice;
    case 3: case 8: return frt_SP_Slice;
    case 4: case 9: return frt_SI_Slice;
    default: return frt_Slice;
    }
}

// Type 1 gives only the general slice class here; SplitPES refines it from the slice header. Type
// 0 and types 24 to 31 end up as frt_Unknown.
TH264NALUnitType ClassOfNalType(int t)
{
    switch (t) {
    case 1: return frt_Slice;
    case 2: return frt_data_partition_A;
    case 3: return frt_data_partition_B;
    case 4: return frt_data_partition_C;
    case 5: return frt_IDR_picture;
    case 6: return frt_SEI;
    case 7: return frt_SeqParameterSet;
    case 8: return frt_PicParameterSet;
    case 9: return frt_AUD;
    case 10: return frt_EndOfSequence;
    case 11: return frt_EndOfStream;
    case 12: return frt_Filler;
    case 13: return frt_SeqParameterSetExt;
    case 14: return frt_PrefixNalUnit;
    case 15: return frt_SubsetSeqParameterSet;
    case 16: case 17: case 18: case 21: case 22: case 23: return frt_Reserved;
    case 19: return frt_SliceLayerWithoutPartitioning;
    case 20: return frt_CodedSliceExtension;
    default: return frt_Unknown;
    }
}

// Returns null for frt_Unknown, upon which SplitPES writes the NAL type number instead.
const char* Tag(TH264NALUnitType t)
{
    switch (t) {
    case frt_Slice: return "SLICE|";
    case frt_I_Slice: return "I-SLICE|";
    case frt_P_Slice: return "P-SLICE|";
    case frt_B_Slice: return "B-SLICE|";
    case frt_SP_Slice: return "SP-SLICE|";
    case frt_SI_Slice: return "SI-SLICE|";
    case frt_data_partition_A: return "DPA|";
    case frt_data_partition_B: return "DPB|";
    case frt_data_partition_C: return "DPC|";
    case frt_IDR_picture: return "IDR|";
    case frt_SEI: return "SEI|";
    case frt_SeqParameterSet: return "SPS|";
    case frt_PicParameterSet: return "PPS|";
    case frt_AUD: return "AUD|";
    case frt_EndOfSequence: return "EOSEQ|";
    case frt_EndOfStream: return "EOSTREAM|";
    case frt_Filler: return "FILL|";
    case frt_SeqParameterSetExt: return "SPSE|";
    case frt_PrefixNalUnit: return "PNU|";
    case frt_SubsetSeqParameterSet: return "SSPS|";
    case frt_Reserved: return "RES|";
    case frt_SliceLayerWithoutPartitioning: return "SLWP|";
    case frt_CodedSliceExtension: return "CSE|";
    case frt_Error: return "ERROR|";
    case frt_Unknown: break;
    }
    return nullptr;
}

} // namespace

TTSH264Reader::TTSH264Reader() = default;

TTSH264Reader::~TTSH264Reader()
{
    SetActive(false);
}

void TTSH264Reader::SetActive(bool Value)
{
    // Setting the same value again must change nothing: going on would drop the synchronisation
    // and allocate the buffers anew.
    if (Value == active_)
        return;
    active_ = Value;
    Reset();
    if (Value) {
        // kept_ is the number of bytes really allocated, while capacity_ stays at the full unit
        // size in both modes. ExtractUnit limits copying by kept_ and the reported length by
        // capacity_, so a 50,000-byte unit in heads-only mode stores 1,024 bytes but has length
        // 50,000. Code reading the unit must therefore not take length_ as the count of stored
        // bytes.
        slice_.kept_ = headsOnly_ ? UnitHeadSize : UnitBufferSize;
        slice_.buffer_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(slice_.kept_));
        slice_.capacity_ = UnitBufferSize;
        slice_.emulation_ = std::make_unique_for_overwrite<int[]>(EmulationTableSize);
        slice_.emulationCapacity_ = EmulationTableSize;
        sps_.Clear();
        for (auto& p : pps_)
            p.Length = 0;
        videoInfo_.Clear();
    } else {
        slice_.buffer_.reset();
        slice_.capacity_ = 0;
        slice_.emulation_.reset();
        slice_.emulationCapacity_ = 0;
    }
}

// Clearing previousVideoInfo_ along with the rest keeps the first parameter set after a switch
// from being reported as a change against the earlier stream.
void TTSH264Reader::Reset()
{
    synched_ = false;
    slice_.length_ = 0;
    slice_.emulationCount_ = 0;
    slice_.pts_ = -1;
    videoInfo_.Clear();
    previousVideoInfo_.Clear();
}

// SpsBit is 0 when the last set carried no such flag or failed to parse, which gives -1. The bit
// counts only within the PES that held the set, so use it before that buffer is refilled.
int64_t TTSH264Reader::VideoFullRangeFlagPesBit() const
{
    const TH264FlagPosition& f = slice_.flagPositions_[0];
    return f.SpsBit > 0 ? f.PesBit : -1;
}

void TTSH264Reader::ProcessPES(const uint8_t* Data, int Length, int ESStart, int ESLength, int64_t PTS)
{
    if (!active_)
        return;
    // The sum is formed in 64 bits so that two large int values cannot wrap and pass the test;
    // once it has passed, the int sum below fits too.
    if (!Data || ESStart < 0 || ESLength < 0 || static_cast<int64_t>(ESStart) + ESLength > Length)
        return;
    const int end = ESStart + ESLength;
    if (!synched_) {
        // Every place a start code could begin (up to end - 4) that holds none counts as a byte before it.
        const int last = std::max(ESStart, end - 3);
        const int pos = FindFourByteStartCode(Data, ESStart, last);
        // Adds up over successive PES until a start code turns up. With 10 elementary bytes and
        // none found, the places 0 to 6 are searched and 7 is added.
        bytesBeforeSliceStart_ += pos - ESStart;
        if (pos < last) {
            synched_ = true;
            slice_.pts_ = PTS;
        }
    }
    // Only the four-byte form counts as a proper beginning, so a PES starting with 00 00 01 is
    // reported as well. The check is also made before synchronisation.
    if (StartCodeKind(Data, ESStart, end) != 1 && OnPESNotStartingWithSynchBytes)
        OnPESNotStartingWithSynchBytes(*this, PTS);
    if (synched_)
        SplitPES(Data, end, ESStart, PTS);
}

void TTSH264Reader::SplitPES(const uint8_t* Data, int End, int ESStart, int64_t PTS)
{
    // The first unit begins at the first 00 00 00 01 that has a byte behind it.
    const int last = std::max(ESStart, End - 4);
    // Getting the limit back means nothing was found; p is then set to End, so the loop is skipped
    // and OnSlicesSequence still reports zero units.
    int p = FindFourByteStartCode(Data, ESStart, last);
    if (p == last)
        p = End;
    slice_.pts_ = PTS;
    const bool wantText = static_cast<bool>(OnSlicesSequence);
    sequenceText_.clear();
    int count = 0;

    while (p < End) {
        const int kind = StartCodeKind(Data, p, End);
        // ExtractUnit normally stops on a start code or at End. It can stop elsewhere when its
        // emulation table is full, and the split then ends here unless a start code happens to
        // follow.
        if (kind == 0)
            break;
        const int nalPos = p + (kind == 1 ? 4 : 3);
        if (nalPos >= End)
            break;
        // The low five bits of the first byte after the start code are nal_unit_type. They are
        // read from the PES because p moves on to the next unit in the following step.
        const int nalType = Data[nalPos] & 0x1F;
        p = ExtractUnit(Data, End, p);
        ++count;

        const int headerLength = kind == 1 ? 4 : 3;
        TH264NALUnitType type = ClassOfNalType(nalType);
        if (nalType == 1 || nalType == 5) {
            // The header is parsed from the stored copy, where the emulation bytes are already
            // gone. A parameter set earlier in the same PES has been handled by now, so sps_ fits
            // this slice.
            const TH264SliceHeader h =
                ParseH264SliceHeader(slice_.Data() + headerLength, slice_.length_ - headerLength, &sps_);
            // Only type 1 is refined by its slice type; type 5 stays frt_IDR_picture whatever its
            // header says. Without a readable slice type the unit becomes frt_Error.
            if (nalType == 1)
                type = h.Stage > 0 ? SliceClass(h.slice_type) : frt_Error;
            // Before stage 2 these two values are not taken over, so slice_ keeps those of an
            // earlier slice.
            if (h.Stage == 2) {
                slice_.frameNum_ = h.frame_num;
                slice_.picOrderCntLsb_ = h.pic_order_cnt_lsb;
            }
        }
        slice_.sliceType_ = type;
        if (wantText) {
            if (const char* tag = Tag(type)) {
                sequenceText_ += tag;
            } else {
                // A NAL type of 24, for example, is written as Unknown[$18]|.
                sequenceText_ += "Unknown[$";
                sequenceText_ += HexText(nalType & 0xFF, 2);
                sequenceText_ += "]|";
            }
        }

        switch (type) {
        case frt_Error:
            RaiseError(her_H264NALUnitError, slice_.length_, p - slice_.length_, 0);
            break;
        case frt_AUD:
            // The first delimiter counts as a change, unlike the first sequence parameter set. The
            // cut to ParameterSetSize keeps the copy within its array.
            if (StoreIfChanged(audCopy_, slice_.Data(), std::min(slice_.length_, ParameterSetSize), true) &&
                OnChangedAUD)
                OnChangedAUD(*this, slice_.pts_);
            break;
        case frt_SeqParameterSet:
        case frt_SubsetSeqParameterSet:
            HandleSequenceParameterSet();
            break;
        case frt_PicParameterSet:
            HandlePictureParameterSet();
            break;
        default:
            break;
        }

        // sliceCount_ counts units of every kind, so this fires for the very first unit even when
        // that is a delimiter or parameter set.
        if (sliceCount_ == 0 && OnFirstSliceSynch)
            OnFirstSliceSynch(*this, slice_.pts_, bytesBeforeSliceStart_, type);
        // Comes after the handling by kind, so a callback receiving a parameter set already sees
        // its parsed values.
        if (OnSliceReceived)
            OnSliceReceived(*this, slice_.pts_, slice_.previousPts_, slice_.length_, type);
        // Only the first unit of a PES carries its PTS. With PTS 9000 and three units, the pairs
        // of current and previous PTS are 9000 and that of the unit before, then -1 and 9000, then
        // -1 and -1.
        slice_.previousPts_ = slice_.pts_;
        ++sliceCount_;
        slice_.pts_ = -1;
        if (p >= End)
            break;
    }
    if (OnSlicesSequence)
        OnSlicesSequence(*this, PTS, count, sequenceText_);
}

// Copies one unit, start code included, from Start into slice_ and returns the index where the
// next unit begins, or End. Start codes and emulation bytes are looked for in the PES bytes, not
// in the output, so zeros joined by taking out a 03 cannot pass for a start code.
int TTSH264Reader::ExtractUnit(const uint8_t* d, int End, int Start)
{
    TTSH264Slice& u = slice_;
    u.unitStart_ = Start;
    u.emulationCount_ = 0;
    uint8_t* out = u.buffer_.get();
    const int capacity = u.capacity_;
    const int kept = std::min(u.kept_, capacity);
    int n = 0;
    // A unit longer than the buffer keeps its first bytes; its end is still found.
    auto copy = [&](int From, int To) {
        if (n < kept)
            std::memcpy(out + n, d + From, static_cast<size_t>(std::min(To - From, kept - n)));
        // Counts the bytes that were not stored too, which gives the true size of a unit longer
        // than the buffer.
        n += To - From;
    };
    // The unit ends where the next one begins: at a 00 00 00 01, or at a 00 00 01 that is not the tail of
    // its own start code; the last four bytes of the PES always belong to the unit.
    auto nextUnitAt = [&](int i) {
        if (i >= End - 4)
            return false;
        const int kind = StartCodeKind(d, i, End);
        return kind == 1 || (kind == 2 && i > Start + 2);
    };
    int i = Start;
    while (i < End) {
        // Only a 00 00 pair can start an emulation-prevention sequence or a start code: the bytes before
        // the next pair are the unit's as they are.
        const int pair = FindZeroPair(d, i, End - 1);
        if (pair >= End - 1) {
            copy(i, End);
            i = End;
            break;
        }
        if (pair > i) {
            copy(i, pair);
            i = pair;
            if (nextUnitAt(i))
                break;
        }
        // In 00 00 03 the two zeros are kept and the 03 is dropped. With the pair at index 100, i
        // becomes 103 and 102 is noted, the place of the 03 in the PES, which MapFlagPositions
        // needs later.
        if (i + 2 < End && d[i + 2] == 3) {
            copy(i, i + 2);
            i += 3;
            if (u.emulationCount_ >= u.emulationCapacity_) {
                RaiseError(her_EmuPrevBufferOverflow, 0, 0, 0);
                break;
            }
            u.emulation_[static_cast<size_t>(u.emulationCount_++)] = i - 1;
        } else {
            // Moves on by one byte only, as the second zero may begin the pair that matters: in 00
            // 00 00 03 the sequence starts at the second byte.
            copy(i, i + 1);
            ++i;
        }
        if (nextUnitAt(i))
            break;
    }
    u.length_ = std::min(n, capacity);
    // Index of the unit's last byte in the PES, inclusive.
    u.unitEnd_ = i - 1;
    return i;
}

void TTSH264Reader::HandleSequenceParameterSet()
{
    const int length = slice_.length_;
    // An oversized set is refused before anything is stored, so the previous copy and its parsed
    // values stay in force.
    if (length > ParameterSetSize) {
        RaiseError(her_SeqParameterSetBufferOverflow, length, 0, 0);
        return;
    }
    const bool hadCopy = spsCopy_.Length > 0;
    const bool changed = StoreIfChanged(spsCopy_, slice_.Data(), length, false) && hadCopy;

    // Cleared before parsing, so that a set which fails to parse does not leave the flag position
    // of an older one behind.
    slice_.flagPositions_[0] = TH264FlagPosition();
    int64_t fullRangeBit = 0;
    if (!ParseH264SPS(spsCopy_.Data.data(), spsCopy_.Length, sps_, fullRangeBit))
        return;
    slice_.flagPositions_[0].SpsBit = fullRangeBit;
    // Needs unitStart_ and the emulation table of this very unit, so it must run before the next
    // ExtractUnit.
    MapFlagPositions();

    videoInfo_.Derive(sps_, slice_.pts_);
    // Without an earlier resolution above zero there is nothing to compare with, so the first set
    // raises no change event. The previous values are replaced only after the callback, which
    // receives both.
    if (videoInfo_.DiffersFrom(previousVideoInfo_) && previousVideoInfo_.Resolution_H() > 0 &&
        previousVideoInfo_.Resolution_V() > 0 && OnVideoInfoChange)
        OnVideoInfoChange(*this, slice_.pts_, previousVideoInfo_, videoInfo_);
    previousVideoInfo_.CopyFrom(videoInfo_);
    if (OnSequenceParameterSet)
        OnSequenceParameterSet(*this, slice_.pts_);
    if (changed && OnChangedSeqParameter)
        OnChangedSeqParameter(*this, slice_.pts_);
}

void TTSH264Reader::HandlePictureParameterSet()
{
    const int length = slice_.length_;
    const int header = H264StartCodeLength(slice_.Data(), length);
    // Skips the start code and the one-byte NAL header; after a four-byte start code reading
    // begins at bit 40. The first element there is the set's id, which picks the slot.
    TBitReader r(slice_.Data(), length, static_cast<int64_t>(header + 1) * 8);
    const uint32_t id = r.UE();
    // The id must be checked before it indexes pps_. A missing start code, an unreadable id, an
    // oversized set and an id of 12 or more all raise the same error, and nothing is stored.
    if (header == 0 || r.Failed() || length > ParameterSetSize || id >= PPSSlotCount) {
        RaiseError(her_PicParameterSetBufferOverflow, length, 0, 0);
        return;
    }
    if (StoreIfChanged(pps_[id], slice_.Data(), length, true) && OnChangedPicParameter)
        OnChangedPicParameter(*this, slice_.pts_);
}

// The 0x03 bytes taken out of the unit lie between its bytes in the PES, so each one at or before the
// byte sought moves that byte one further.
void TTSH264Reader::MapFlagPositions()
{
    // Example: unitStart_ 100 and SpsBit 163 give byte 120, bit 3. With bytes removed at 110 and
    // 121, the first moves the position to 121 and the second to 122, so PesBit is 122 * 8 + 3 =
    // 979. The table is in ascending order, so the first entry beyond the position ends the
    // search.
    for (TH264FlagPosition& f : slice_.flagPositions_) {
        if (f.SpsBit <= 0) {
            f.PesBit = 0;
            continue;
        }
        int64_t pos = slice_.unitStart_ + f.SpsBit / 8;
        for (int k = 0; k < slice_.emulationCount_; ++k) {
            if (slice_.emulation_[static_cast<size_t>(k)] <= pos)
                ++pos;
            else
                break;
        }
        f.PesBit = pos * 8 + f.SpsBit % 8;
    }
}

// Replaces the copy in any case and tells whether it was different; for an empty copy FirstCounts
// is the answer. Length must not exceed ParameterSetSize, which the callers see to.
bool TTSH264Reader::StoreIfChanged(ParameterSetCopy& Copy, const uint8_t* Data, int Length, bool FirstCounts)
{
    const bool empty = Copy.Length == 0;
    const bool differs = Copy.Length != Length || std::memcmp(Copy.Data.data(), Data, static_cast<size_t>(Length)) != 0;
    std::memcpy(Copy.Data.data(), Data, static_cast<size_t>(Length));
    Copy.Length = Length;
    return empty ? FirstCounts : differs;
}

// The PTS passed on is that of the current unit, hence -1 for units after the first of a PES. The
// meaning of P1 to P3 depends on the error type.
void TTSH264Reader::RaiseError(TH264ErrorType Type, int64_t P1, int64_t P2, int64_t P3)
{
    if (OnH264Error)
        OnH264Error(*this, slice_.pts_, Type, P1, P2, P3);
}

// frt_Error and frt_Unknown both give "Unknown", so the name alone does not tell them apart.
const char* TTSH264Reader::NALUnitTypeName(TH264NALUnitType Type)
{
    switch (Type) {
    case frt_Unknown: return "Unknown";
    case frt_Slice: return "Slice";
    case frt_I_Slice: return "I-Slice";
    case frt_P_Slice: return "P-Slice";
    case frt_B_Slice: return "B-Slice";
    case frt_SP_Slice: return "SP-Slice";
    case frt_SI_Slice: return "SI-Slice";
    case frt_data_partition_A: return "Data Partition A";
    case frt_data_partition_B: return "Data Partition B";
    case frt_data_partition_C: return "Data Partition C";
    case frt_IDR_picture: return "IDR Picture";
    case frt_SEI: return "SEI";
    case frt_SeqParameterSet: return "Sequence Parameter Set";
    case frt_PicParameterSet: return "Picture Parameter Set";
    case frt_AUD: return "AUD";
    case frt_EndOfSequence: return "End of Sequence";
    case frt_EndOfStream: return "End of Stream";
    case frt_Filler: return "Filler";
    case frt_SeqParameterSetExt: return "Sequence Parameter Set Extension";
    case frt_PrefixNalUnit: return "Prefix NAL Unit";
    case frt_SubsetSeqParameterSet: return "Subset Sequence Parameter Set";
    case frt_Reserved: return "Reserved";
    case frt_SliceLayerWithoutPartitioning: return "Slice Layer without Partitioning";
    case frt_CodedSliceExtension: return "Coded Slice Extension";
    case frt_Error: return "Unknown";
    }
    return "Unknown";
}

// Empty until a set has been stored. SetActive leaves the stored set alone, so the text can still
// be fetched after the reader is switched off.
std::string TTSH264Reader::GetSPSText() const
{
    std::string text;
    if (spsCopy_.Length == 0)
        return text;
    // Parsing the stored set again into a scratch record writes exactly the lines of the elements it read.
    TH264SPSParameters scratch = sps_;
    int64_t bit = 0;
    ParseH264SPS(spsCopy_.Data.data(), spsCopy_.Length, scratch, bit, &text);
    return text;
}
