#include "toolkit/H264SPSParameters.h"

#include "toolkit/BitReader.h"

#include <algorithm>
#include <vector>

namespace {

// Limits of ITU-T H.264 that keep a damaged set out of the arithmetic: the largest frame of any level
// (A.3.1: MaxFS 139,264 macroblocks of level 6.2, so at most Sqrt(8 x MaxFS) = 1,055 on a side), the
// largest decoded picture buffer, the deepest samples of the High 4:4:4 profiles.
constexpr uint32_t MaxFrameSizeInMbs = 139'264;
constexpr uint32_t MaxPicSideInMbs = 1'055;
constexpr uint32_t MaxDpbFrames = 16;
constexpr uint32_t MaxBitDepthMinus8 = 6;

constexpr int Zigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
constexpr int Zigzag8x8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                               12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                               35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                               58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

bool IsHighProfile(int profile)
{
    switch (profile) {
    case 44: case 83: case 86: case 100: case 110: case 118: case 122: case 128: case 144: case 244:
        return true;
    default:
        return false;
    }
}

// Reads the elements and, when asked, writes the text line of each one as it is read, so that the text
// holds exactly what the parse read.
class SpsParse {
public:
    SpsParse(TBitReader& r, std::string* text) : r_(r), text_(text) {}

    uint32_t U(int n, const char* label) { return Line(label, r_.U(n)); }
    bool Flag(const char* label) { return Line(label, r_.U(1)) != 0; }
    uint32_t UE(const char* label) { return Line(label, r_.UE()); }
    // A value beyond Max (the range ITU-T H.264 7.4.2.1.1 allows) fails the parse and gives 0: damaged
    // input never reaches the arithmetic on the set.
    uint32_t UE(const char* label, uint32_t Max) { return Line(label, Bounded(r_.UE(), Max)); }
    int32_t SE(const char* label)
    {
        const int32_t v = r_.SE();
        if (text_ && !r_.Failed())
            Write(label, std::to_string(v), nullptr);
        return v;
    }
    uint32_t Bounded(uint32_t Value, uint32_t Max)
    {
        if (Value <= Max)
            return Value;
        r_.Fail();
        return 0;
    }
    uint32_t UEIndexed(const char* prefix, int index, const char* suffix)
    {
        const uint32_t v = r_.UE();
        if (text_ && !r_.Failed())
            Write(prefix, std::to_string(v), suffix, index);
        return v;
    }
    int32_t SEIndexed(const char* prefix, int index, const char* suffix)
    {
        const int32_t v = r_.SE();
        if (text_ && !r_.Failed())
            Write(prefix, std::to_string(v), suffix, index);
        return v;
    }
    bool FlagIndexed(const char* prefix, int index, const char* suffix)
    {
        const uint32_t v = r_.U(1);
        if (text_ && !r_.Failed())
            Write(prefix, std::to_string(v), suffix, index);
        return v != 0;
    }
    TBitReader& Reader() { return r_; }

private:
    uint32_t Line(const char* label, uint32_t v)
    {
        if (text_ && label && !r_.Failed())
            Write(label, std::to_string(v), nullptr);
        return v;
    }
    // A plain label is padded so that the colon stands in column 40; an indexed one has its fixed suffix.
    void Write(const char* label, const std::string& value, const char* suffix, int index = 0)
    {
        std::string& t = *text_;
        const size_t lineStart = t.size();
        t += label;
        if (suffix) {
            t += std::to_string(index);
            t += suffix;
        } else {
            if (t.size() - lineStart < 39)
                t.append(39 - (t.size() - lineStart), ' ');
            t += ": ";
        }
        t += value;
        t += "\r\n";
    }

    TBitReader& r_;
    std::string* text_;
};

void ParseScalingList(SpsParse& p, int32_t* list, int size, const int* zigzag, bool& useDefault)
{
    TBitReader& r = p.Reader();
    int lastScale = 8;
    int nextScale = 8;
    for (int j = 0; j < size && !r.Failed(); ++j) {
        if (nextScale != 0) {
            const int32_t delta = r.SE();
            // delta_scale lies in -128..127.
            if (delta < -128 || delta > 127) {
                r.Fail();
                return;
            }
            nextScale = ((lastScale + delta) % 256 + 256) % 256;
            if (j == 0 && nextScale == 0)
                useDefault = true;
        }
        list[zigzag[j]] = nextScale == 0 ? lastScale : nextScale;
        lastScale = list[zigzag[j]];
    }
}

void ParseHrd(SpsParse& p, TH264HRDParameters& h)
{
    TBitReader& r = p.Reader();
    h.cpb_cnt_minus1 = static_cast<int32_t>(p.UE("cpb_cnt_minus1", 31));
    h.bit_rate_scale = static_cast<int32_t>(p.U(4, "bit_rate_scale"));
    h.cpb_size_scale = static_cast<int32_t>(p.U(4, "cpb_size_scale"));
    // A damaged count ends with the data: the loop stops at the first failed read.
    const uint32_t count = static_cast<uint32_t>(h.cpb_cnt_minus1) + 1;
    for (uint32_t i = 0; i < count && !r.Failed(); ++i) {
        if (i < 32) {
            const int k = static_cast<int>(i);
            h.bit_rate_value_minus1[i] =
                static_cast<int32_t>(p.UEIndexed("bit_rate_value_minus1_", k, "                : "));
            h.cpb_size_value_minus1[i] =
                static_cast<int32_t>(p.UEIndexed("cpb_size_value_minus1_", k, "                : "));
            h.cbr_flag[i] = p.FlagIndexed("cbr_flag_", k, "                             : ");
        } else {
            r.UE();
            r.UE();
            r.U(1);
        }
    }
    h.initial_cpb_removal_delay_length_minus1 = static_cast<int32_t>(p.U(5, "initial_cpb_removal_delay_length_minus1"));
    h.cpb_removal_delay_length_minus1 = static_cast<int32_t>(p.U(5, "cpb_removal_delay_length_minus1"));
    h.dpb_output_delay_length_minus1 = static_cast<int32_t>(p.U(5, "dpb_output_delay_length_minus1"));
    h.time_offset_length = static_cast<int32_t>(p.U(5, "time_offset_length"));
}

} // namespace

int H264StartCodeLength(const uint8_t* Data, int Length)
{
    if (Length >= 4 && Data[0] == 0 && Data[1] == 0 && Data[2] == 0 && Data[3] == 1)
        return 4;
    if (Length >= 3 && Data[0] == 0 && Data[1] == 0 && Data[2] == 1)
        return 3;
    return 0;
}

bool ParseH264SPS(const uint8_t* Data, int Length, TH264SPSParameters& s, int64_t& FullRangeBit, std::string* Text)
{
    FullRangeBit = 0;
    const int header = H264StartCodeLength(Data, Length);
    if (header == 0)
        return false;
    // The NAL header byte follows the start code, whichever length it has.
    TBitReader r(Data, Length, static_cast<int64_t>(header + 1) * 8);
    SpsParse p(r, Text);

    s.profile_idc = static_cast<uint8_t>(p.U(8, "profile_idc"));
    s.constraint_set0_flag = p.Flag("constrained_set0_flag");
    s.constraint_set1_flag = p.Flag("constrained_set1_flag");
    s.constraint_set2_flag = p.Flag("constrained_set2_flag");
    s.constraint_set3_flag = p.Flag("constrained_set3_flag");
    s.reserved_zero_4bits = static_cast<uint8_t>(p.U(4, "reserved_zero_4bits"));
    s.level_idc = static_cast<uint8_t>(p.U(8, "level_idc"));
    s.seq_parameter_set_id = static_cast<uint8_t>(p.UE("seq_parameter_set_id", 31));

    if (IsHighProfile(s.profile_idc)) {
        s.chroma_format_idc = static_cast<int32_t>(p.UE("chroma_format_idc", 3));
        if (s.chroma_format_idc == 3)
            s.separate_colour_plane_flag = p.Flag("residual_colour_transform_flag");
        s.bit_depth_luma_minus8 = static_cast<int32_t>(p.UE("bit_depth_luma_minus8", MaxBitDepthMinus8));
        s.bit_depth_chroma_minus8 = static_cast<int32_t>(p.UE("bit_depth_chroma_minus8", MaxBitDepthMinus8));
        s.qpprime_y_zero_transform_bypass_flag = p.Flag("qpprime_y_zero_transform_bypass_flag");
        s.seq_scaling_matrix_present_flag = p.Flag("seq_scaling_matrix_present_flag");
        if (s.seq_scaling_matrix_present_flag) {
            const int lists = s.chroma_format_idc == 3 ? 12 : 8;
            for (int i = 0; i < lists && !r.Failed(); ++i) {
                s.seq_scaling_list_present_flag[i] = p.FlagIndexed("seq_scaling_list_present_flag_", i, "      : ");
                if (!s.seq_scaling_list_present_flag[i])
                    continue;
                if (i < 6)
                    ParseScalingList(p, s.ScalingList4x4[i], 16, Zigzag4x4, s.UseDefaultScalingMatrix[i]);
                else
                    ParseScalingList(p, s.ScalingList8x8[i - 6], 64, Zigzag8x8, s.UseDefaultScalingMatrix[i]);
            }
        }
    }

    s.log2_max_frame_num_minus4 = static_cast<uint8_t>(p.UE("log2_max_frame_num_minus4", 12));
    s.pic_order_cnt_type = static_cast<uint8_t>(p.UE("pic_order_cnt_type", 2));
    if (s.pic_order_cnt_type == 0) {
        s.log2_max_pic_order_cnt_lsb_minus4 = static_cast<uint8_t>(p.UE("log2_max_pic_order_cnt_lsb_minus4", 12));
    } else if (s.pic_order_cnt_type == 1) {
        s.delta_pic_order_always_zero_flag = p.Flag("delta_pic_order_always_zero_flag");
        s.offset_for_non_ref_pic = p.SE("offset_for_non_ref_pic");
        s.offset_for_top_to_bottom_field = p.SE("offset_for_top_to_bottom_field");
        const uint32_t cycle = p.UE("num_ref_frames_in_pic_order_cnt_cycle");
        s.num_ref_frames_in_pic_order_cnt_cycle = static_cast<int32_t>(cycle);
        for (uint32_t i = 0; i < cycle && !r.Failed(); ++i) {
            if (i < 256)
                s.offset_for_ref_frame[i] = p.SEIndexed("offset_for_ref_frame_", static_cast<int>(i), "                : ");
            else
                r.SE();
        }
    }

    s.max_num_ref_frames = static_cast<uint8_t>(p.UE("num_ref_frames", MaxDpbFrames));
    s.gaps_in_frame_num_value_allowed_flag = p.Flag("gaps_in_frame_num_value_allowed_flag");
    s.pic_width_in_mbs_minus1 = static_cast<int32_t>(p.UE("pic_width_in_mbs_minus1", MaxPicSideInMbs - 1));
    s.pic_height_in_map_units_minus1 = static_cast<int32_t>(p.UE("pic_height_in_map_units_minus1", MaxPicSideInMbs - 1));
    s.frame_mbs_only_flag = p.Flag("frame_mbs_only_flag");
    // A frame larger than the largest level allows (A.3.1, MaxFS of level 6.2) is damage.
    const int64_t frameMbs = int64_t{s.pic_width_in_mbs_minus1 + 1} * (s.pic_height_in_map_units_minus1 + 1) *
                             (s.frame_mbs_only_flag ? 1 : 2);
    if (frameMbs > MaxFrameSizeInMbs)
        r.Fail();
    if (!s.frame_mbs_only_flag)
        s.mb_adaptive_frame_field_flag = p.Flag("mb_adaptive_frame_field_flag");
    s.direct_8x8_inference_flag = p.Flag("direct_8x8_inference_flag");
    s.frame_cropping_flag = p.Flag("frame_cropping_flag");
    if (s.frame_cropping_flag) {
        // The crop never takes more than the picture has.
        const uint32_t width = static_cast<uint32_t>(s.pic_width_in_mbs_minus1 + 1) * 16;
        const uint32_t height = static_cast<uint32_t>(s.pic_height_in_map_units_minus1 + 1) * 16 * (s.frame_mbs_only_flag ? 1 : 2);
        s.frame_crop_left_offset = static_cast<int32_t>(p.UE("frame_crop_left_offset", width));
        s.frame_crop_right_offset = static_cast<int32_t>(p.UE("frame_crop_right_offset", width));
        s.frame_crop_top_offset = static_cast<int32_t>(p.UE("frame_crop_top_offset", height));
        s.frame_crop_bottom_offset = static_cast<int32_t>(p.UE("frame_crop_bottom_offset", height));
    }

    s.vui_parameters_present_flag = p.Flag("vui_parameters_present_flag");
    if (s.vui_parameters_present_flag) {
        s.aspect_ratio_info_present_flag = p.Flag("aspect_ratio_info_present_flag");
        if (s.aspect_ratio_info_present_flag) {
            s.aspect_ratio_idc = static_cast<uint8_t>(p.U(8, "aspect_ratio_idv"));
            if (s.aspect_ratio_idc == 255) {
                s.sar_width = static_cast<int32_t>(p.U(16, "sar_width"));
                s.sar_height = static_cast<int32_t>(p.U(16, "sar_height"));
            }
        }
        s.overscan_info_present_flag = p.Flag("overscan_info_present_flag");
        if (s.overscan_info_present_flag)
            s.overscan_appropriate_flag = p.Flag("overscan_appropriate_flag");
        s.video_signal_type_present_flag = p.Flag("video_signal_type_present_flag");
        if (s.video_signal_type_present_flag) {
            s.video_format = static_cast<uint8_t>(p.U(3, "video_format"));
            const int64_t flagBit = r.BitPosition();
            s.video_full_range_flag = p.Flag("video_full_range_flag");
            if (!r.Failed())
                FullRangeBit = flagBit;
            s.colour_description_present_flag = p.Flag("colour_description_present_flag");
            if (s.colour_description_present_flag) {
                s.colour_primaries = static_cast<uint8_t>(p.U(8, "colour_primaries"));
                s.transfer_characteristics = static_cast<uint8_t>(p.U(8, "transfer_characteristics"));
                s.matrix_coefficients = static_cast<uint8_t>(p.U(8, "matrix_coefficients"));
            }
        }
        s.chroma_loc_info_present_flag = p.Flag("chroma_loc_info_present_flag");
        if (s.chroma_loc_info_present_flag) {
            s.chroma_sample_loc_type_top_field = static_cast<uint8_t>(p.UE("chroma_sample_loc_type_top_field", 5));
            s.chroma_sample_loc_type_bottom_field = static_cast<uint8_t>(p.UE("chroma_sample_loc_type_bottom_field", 5));
        }
        s.timing_info_present_flag = p.Flag("timing_info_present_flag");
        if (s.timing_info_present_flag) {
            s.num_units_in_tick = p.U(32, "num_units_in_tick");
            s.time_scale = p.U(32, "time_scale");
            s.fixed_frame_rate_flag = p.Flag("fixed_frame_rate_flag");
        }
        s.nal_hrd_parameters_present_flag = p.Flag("nal_hrd_parameters_present_flag");
        if (s.nal_hrd_parameters_present_flag)
            ParseHrd(p, s.nal_hrd);
        s.vcl_hrd_parameters_present_flag = p.Flag("vcl_hrd_parameters_present_flag");
        if (s.vcl_hrd_parameters_present_flag)
            ParseHrd(p, s.vcl_hrd);
        s.low_delay_hrd_flag = false;
        s.pic_struct_present_flag = false;
    }
    if (r.Failed()) {
        FullRangeBit = 0;
        return false;
    }
    return true;
}

bool ParseH264SPSUnit(const uint8_t* Data, int Length, TH264SPSParameters& Sps)
{
    std::vector<uint8_t> unit{0, 0, 1};
    unit.reserve(size_t(std::max(Length, 0)) + 3);
    int zeros = 0;
    for (int i = 0; i < Length; ++i) {
        const uint8_t b = Data[i];
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        unit.push_back(b);
    }
    int64_t fullRange = 0;
    return ParseH264SPS(unit.data(), int(unit.size()), Sps, fullRange);
}
