#include "toolkit/H264SliceHeader.h"

#include "toolkit/BitReader.h"

#include <algorithm>

TH264SliceHeader ParseH264SliceHeader(const uint8_t* Data, int Length, const TH264SPSParameters* Sps)
{
    TH264SliceHeader h;
    if (!Data || Length < 2)
        return h;
    const int nalType = Data[0] & 0x1F;
    // The fields used lie in the first bytes; emulation prevention is taken out of those only.
    uint8_t rbsp[64];
    int n = 0;
    int zeros = 0;
    for (int i = 1; i < Length && n < static_cast<int>(sizeof rbsp); ++i) {
        const uint8_t b = Data[i];
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        rbsp[n++] = b;
    }
    TBitReader r(rbsp, n);
    h.first_mb_in_slice = r.UE();
    h.slice_type = r.UE();
    h.pic_parameter_set_id = r.UE();
    if (r.Failed())
        return h;
    h.Stage = 1;
    if (!Sps)
        return h;
    if (Sps->separate_colour_plane_flag)
        h.colour_plane_id = r.U(2);
    h.frame_num = r.U(std::min(Sps->log2_max_frame_num_minus4 + 4, 32));
    if (!Sps->frame_mbs_only_flag) {
        h.field_pic_flag = r.Flag();
        if (h.field_pic_flag)
            h.bottom_field_flag = r.Flag();
    }
    if (nalType == 5)
        h.idr_pic_id = r.UE();
    if (Sps->pic_order_cnt_type == 0)
        h.pic_order_cnt_lsb = r.U(std::min(Sps->log2_max_pic_order_cnt_lsb_minus4 + 4, 32));
    if (!r.Failed())
        h.Stage = 2;
    return h;
}
