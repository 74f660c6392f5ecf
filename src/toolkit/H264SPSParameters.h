#pragma once

#include <cstdint>
#include <string>

// HRD parameters of the VUI (ITU-T H.264 E.1.2); only the first 32 schedule entries are kept.
struct TH264HRDParameters {
    int32_t cpb_cnt_minus1;
    int32_t bit_rate_scale;
    int32_t cpb_size_scale;
    int32_t bit_rate_value_minus1[32];
    int32_t cpb_size_value_minus1[32];
    bool cbr_flag[32];
    int32_t initial_cpb_removal_delay_length_minus1;
    int32_t cpb_removal_delay_length_minus1;
    int32_t dpb_output_delay_length_minus1;
    int32_t time_offset_length;
};

// A parsed sequence parameter set (ITU-T H.264 7.3.2.1.1 and the VUI of Annex E up to the HRD parameters).
// A parse overwrites only the fields it reads; the others keep the values of an earlier set.
struct TH264SPSParameters {
    uint8_t profile_idc;
    bool constraint_set0_flag;
    bool constraint_set1_flag;
    bool constraint_set2_flag;
    bool constraint_set3_flag;
    uint8_t reserved_zero_4bits;
    uint8_t level_idc;
    uint8_t seq_parameter_set_id;

    int32_t chroma_format_idc;
    bool separate_colour_plane_flag;
    int32_t bit_depth_luma_minus8;
    int32_t bit_depth_chroma_minus8;
    bool qpprime_y_zero_transform_bypass_flag;
    bool seq_scaling_matrix_present_flag;

    bool seq_scaling_list_present_flag[12];
    bool UseDefaultScalingMatrix[12];
    // Entries at the place the frame zig-zag scan gives for their index.
    int32_t ScalingList4x4[6][16];
    int32_t ScalingList8x8[6][64];

    uint8_t log2_max_frame_num_minus4;
    uint8_t pic_order_cnt_type;
    uint8_t log2_max_pic_order_cnt_lsb_minus4;
    bool delta_pic_order_always_zero_flag;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    int32_t num_ref_frames_in_pic_order_cnt_cycle;
    int32_t offset_for_ref_frame[256];

    uint8_t max_num_ref_frames;
    bool gaps_in_frame_num_value_allowed_flag;
    int32_t pic_width_in_mbs_minus1;
    int32_t pic_height_in_map_units_minus1;
    bool frame_mbs_only_flag;
    bool mb_adaptive_frame_field_flag;
    bool direct_8x8_inference_flag;
    bool frame_cropping_flag;
    int32_t frame_crop_left_offset;
    int32_t frame_crop_right_offset;
    int32_t frame_crop_top_offset;
    int32_t frame_crop_bottom_offset;

    bool vui_parameters_present_flag;
    bool aspect_ratio_info_present_flag;
    uint8_t aspect_ratio_idc;
    int32_t sar_width;
    int32_t sar_height;
    bool overscan_info_present_flag;
    bool overscan_appropriate_flag;
    bool video_signal_type_present_flag;
    uint8_t video_format;
    bool video_full_range_flag;
    bool colour_description_present_flag;
    uint8_t colour_primaries;
    uint8_t transfer_characteristics;
    uint8_t matrix_coefficients;
    bool chroma_loc_info_present_flag;
    uint8_t chroma_sample_loc_type_top_field;
    uint8_t chroma_sample_loc_type_bottom_field;
    bool timing_info_present_flag;
    uint32_t num_units_in_tick;
    uint32_t time_scale;
    bool fixed_frame_rate_flag;
    bool nal_hrd_parameters_present_flag;
    TH264HRDParameters nal_hrd;
    bool vcl_hrd_parameters_present_flag;
    TH264HRDParameters vcl_hrd;
    bool low_delay_hrd_flag;
    bool pic_struct_present_flag;

    void Clear() { *this = TH264SPSParameters{}; }
};

// Parses one sequence parameter set NAL unit as the H.264 reader stores it: from its start code (00 00 01
// or 00 00 00 01) on, emulation-prevention bytes removed, Length bytes in all. Every read stays inside
// those bytes; false when the unit is cut short or damaged (the fields read so far keep their new values).
// FullRangeBit: the bit of video_full_range_flag counted from the first byte of the start code, 0 when the
// set has none. Text, when given, receives one line per element read (the reader's SPS text).
bool ParseH264SPS(const uint8_t* Data, int Length, TH264SPSParameters& Sps, int64_t& FullRangeBit,
                  std::string* Text = nullptr);

// The same for a unit as it stands in a stream: from its header byte on, emulation prevention still in.
bool ParseH264SPSUnit(const uint8_t* Data, int Length, TH264SPSParameters& Sps);
// The length of the start code at Data (4 for 00 00 00 01, 3 for 00 00 01), 0 for none.
int H264StartCodeLength(const uint8_t* Data, int Length);
