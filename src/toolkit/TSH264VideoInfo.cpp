#include "toolkit/TSH264VideoInfo.h"

namespace {

const char* ColourName(int code)
{
    switch (code) {
    case 1: return "BT.709";
    case 5: return "BT.470-2";
    case 6: return "170M";
    case 7: return "240M";
    default: return nullptr;
    }
}

// Display aspect ratio of the common broadcast sizes by aspect_ratio_idc; 1.0 for a size and code not listed.
double TableAspectRatio(int w, int h, int idc)
{
    const bool h1080 = h == 1080 || h == 1088;
    if ((w == 1920 && h1080) || (w == 1280 && h == 720))
        return idc == 1 ? 1.78 : 1.0;
    if (w == 1440 && h1080)
        return idc == 14 ? 1.78 : 1.0;
    if ((w == 720 || w == 704) && h == 576)
        return idc == 2 ? 1.33 : idc == 4 ? 1.78 : 1.0;
    if ((w == 720 || w == 704) && h == 480)
        return idc == 3 ? 1.33 : idc == 5 ? 1.78 : 1.0;
    if (w == 640 && h == 480)
        return idc == 1 ? 1.33 : 1.0;
    if (w == 540 && h == 576)
        return idc == 4 ? 1.33 : (idc == 6 || idc == 12) ? 1.78 : 1.0;
    if (w == 540 && h == 480)
        return idc == 5 ? 1.33 : idc == 13 ? 1.78 : 1.0;
    if (w == 480 && h == 480)
        return idc == 11 ? 1.33 : idc == 7 ? 1.78 : 1.0;
    return 1.0;
}

} // namespace

void TTSH264VideoInfo::Derive(const TH264SPSParameters& s, int64_t Pts)
{
    colorimetry_.clear();
    pts_ = Pts;
    interlaced_ = !s.frame_mbs_only_flag;
    interlaceType_ = s.mb_adaptive_frame_field_flag ? hitMBAFF : hitPBAFF;
    resolutionH_ = (s.pic_width_in_mbs_minus1 + 1) * 16;
    level_ = s.level_idc / 10.0;
    switch (s.profile_idc) {
    case 66: profile_ = "Baseline"; break;
    case 77: profile_ = "Main"; break;
    case 100: profile_ = "High"; break;
    case 128: profile_ = "Stereo High"; break;
    default: profile_ = "Unknown(" + std::to_string(s.profile_idc) + ")"; break;
    }
    // A zero tick would divide by zero: such a set keeps the rate it had.
    if (s.timing_info_present_flag && s.num_units_in_tick > 0)
        framesPerSecond_ = static_cast<double>(s.time_scale) / static_cast<double>(s.num_units_in_tick) / 2.0;
    resolutionV_ = (s.pic_height_in_map_units_minus1 + 1) * (interlaced_ ? 32 : 16);

    if (s.video_signal_type_present_flag && s.colour_description_present_flag) {
        if (const char* n = ColourName(s.colour_primaries))
            colorimetry_ = std::string("ColourPrimaries=") + n;
        if (const char* n = ColourName(s.transfer_characteristics))
            colorimetry_ += std::string(", TransferCharacteristics=") + n;
        if (const char* n = ColourName(s.matrix_coefficients))
            colorimetry_ += std::string(", MatrixCoefficients=") + n;
    }
    if (colorimetry_.empty())
        colorimetry_ = resolutionH_ < 1280 ? "Assumed BT.601 but unspecified" : "Assumed BT.709 but unspecified";

    aspectRatio_ = 1.0;
    if (s.vui_parameters_present_flag && s.aspect_ratio_info_present_flag) {
        if (s.aspect_ratio_idc == 255) {
            if (s.sar_height > 0 && resolutionV_ > 0) {
                aspectRatio_ = static_cast<double>(s.sar_width) / s.sar_height * resolutionH_ / resolutionV_;
                if (aspectRatio_ > 1.7 && aspectRatio_ < 1.8)
                    aspectRatio_ = 1.78;
                else if (aspectRatio_ > 1.3 && aspectRatio_ < 1.4)
                    aspectRatio_ = 1.33;
            }
        } else {
            aspectRatio_ = TableAspectRatio(resolutionH_, resolutionV_, s.aspect_ratio_idc);
        }
    }
    if (aspectRatio_ == 1.0 && resolutionV_ > 0)
        aspectRatio_ = static_cast<double>(resolutionH_) / resolutionV_;
}

bool TTSH264VideoInfo::DiffersFrom(const TTSH264VideoInfo& o) const
{
    return interlaced_ != o.interlaced_ || resolutionV_ != o.resolutionV_ || resolutionH_ != o.resolutionH_ ||
           framesPerSecond_ != o.framesPerSecond_ || aspectRatio_ != o.aspectRatio_ || level_ != o.level_ ||
           colorimetry_ != o.colorimetry_ || profile_ != o.profile_;
}

void TTSH264VideoInfo::CopyFrom(const TTSH264VideoInfo& o)
{
    pts_ = o.pts_;
    interlaced_ = o.interlaced_;
    resolutionV_ = o.resolutionV_;
    resolutionH_ = o.resolutionH_;
    framesPerSecond_ = o.framesPerSecond_;
    aspectRatio_ = o.aspectRatio_;
    level_ = o.level_;
    colorimetry_ = o.colorimetry_;
    profile_ = o.profile_;
}
