#pragma once

#include "toolkit/H264SPSParameters.h"

#include <cstdint>

// The leading fields of a slice header (ITU-T H.264 7.3.3) up to pic_order_cnt_lsb.
struct TH264SliceHeader {
    // How far the parse came: 0 nothing usable, 1 first_mb_in_slice to pic_parameter_set_id, 2 every field.
    int Stage = 0;
    uint32_t first_mb_in_slice = 0;
    uint32_t slice_type = 0;
    uint32_t pic_parameter_set_id = 0;
    uint32_t colour_plane_id = 0;
    uint32_t frame_num = 0;
    bool field_pic_flag = false;
    bool bottom_field_flag = false;
    uint32_t idr_pic_id = 0;
    uint32_t pic_order_cnt_lsb = 0;
};

// Parses the slice header that follows the NAL header byte at Data[0] (the bytes as they stand in the
// stream, emulation prevention still in; Length bytes may be read). The fields from frame_num on need the
// sequence parameter set in force; without one (Sps null) the parse ends after pic_parameter_set_id.
TH264SliceHeader ParseH264SliceHeader(const uint8_t* Data, int Length, const TH264SPSParameters* Sps);
