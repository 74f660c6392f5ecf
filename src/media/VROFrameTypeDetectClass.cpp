#include "media/VROFrameTypeDetectClass.h"

#include "toolkit/H264SliceHeader.h"

#include <cstring>

uint8_t TVROFrameTypeDetectClass::StreamKind() const
{
    std::lock_guard lock(lock_);
    return streamKind_;
}

void TVROFrameTypeDetectClass::SetStreamKind(uint8_t Value)
{
    std::lock_guard lock(lock_);
    streamKind_ = Value;
}

void TVROFrameTypeDetectClass::SetFrameTypeCallback(TFrameTypeCallback Callback)
{
    std::lock_guard lock(lock_);
    callback_ = std::move(Callback);
}

bool TVROFrameTypeDetectClass::HasFrameTypeCallback() const
{
    std::lock_guard lock(lock_);
    return static_cast<bool>(callback_);
}

uint8_t TVROFrameTypeDetectClass::StreamKindOfCaps(const GstCaps* Caps)
{
    if (!Caps || gst_caps_is_empty(Caps) || gst_caps_is_any(Caps))
        return skUnknown;
    const GstStructure* s = gst_caps_get_structure(Caps, 0);
    if (gst_structure_has_name(s, "video/x-h264")) {
        // Samples in start-code form are not scanned: the slice scan reads length prefixes.
        const gchar* format = gst_structure_get_string(s, "stream-format");
        return format && (std::strcmp(format, "avc") == 0 || std::strcmp(format, "avc3") == 0) ? skH264 : skUnknown;
    }
    if (gst_structure_has_name(s, "video/mpeg")) {
        gboolean system = FALSE;
        gst_structure_get_boolean(s, "systemstream", &system);
        int version = 0;
        gst_structure_get_int(s, "mpegversion", &version);
        return !system && version == 2 ? skMpeg2 : skUnknown;
    }
    return skUnknown;
}

GstFlowReturn TVROFrameTypeDetectClass::Transform(const GstCaps* Caps, const uint8_t* Data, int Length,
                                                   int64_t StartTime, int64_t StopTime)
{
    std::lock_guard lock(lock_);
    if (!callback_)
        return GST_FLOW_OK;
    if (streamKind_ == skUnknown)
        streamKind_ = StreamKindOfCaps(Caps);
    std::string letters;
    if (streamKind_ == skH264)
        letters = ScanH264SliceTypes(Data, Length);
    else if (streamKind_ == skMpeg2)
        letters = ScanMpeg2PictureTypes(Data, Length);
    else
        return GST_FLOW_OK;
    return callback_(StartTime, StopTime, FrameTypeOfLetters(letters));
}

std::string TVROFrameTypeDetectClass::ScanH264SliceTypes(const uint8_t* Data, int Length)
{
    std::string letters;
    if (!Data)
        return letters;
    // The slice header is read with every sequence and picture parameter taken as 0: the fields after
    // pic_parameter_set_id only show that the header lies inside the sample.
    static const TH264SPSParameters zeroSps{};
    int64_t c = 0;
    while (c < static_cast<int64_t>(Length) - 4) {
        const uint32_t n = (uint32_t{Data[c]} << 24) | (uint32_t{Data[c + 1]} << 16) | (uint32_t{Data[c + 2]} << 8) | Data[c + 3];
        const int64_t next = c + 4 + static_cast<int64_t>(n);
        const int nalType = Data[c + 4] & 0x1F;
        if (nalType == 1 || nalType == 5) {
            if (c + 5 >= Length)
                break;
            const TH264SliceHeader header = ParseH264SliceHeader(Data + c + 4, static_cast<int>(Length - (c + 4)), &zeroSps);
            if (header.Stage < 2)
                break;
            if (nalType == 5) {
                letters += 'I';
            } else {
                switch (header.slice_type) {
                case 0: case 3: case 5: case 8: letters += 'P'; break;
                case 1: case 6: letters += 'B'; break;
                case 2: case 4: case 7: case 9: letters += 'I'; break;
                default: break;
                }
            }
        }
        if (next <= c + 4)
            break;
        c = next;
    }
    return letters;
}

std::string TVROFrameTypeDetectClass::ScanMpeg2PictureTypes(const uint8_t* Data, int Length)
{
    std::string letters;
    if (!Data)
        return letters;
    int i = 0;
    while (i < Length - 4) {
        if (Data[i] == 0 && Data[i + 1] == 0 && Data[i + 2] == 1 && Data[i + 3] == 0) {
            if (i + 5 < Length) {
                switch ((Data[i + 5] >> 3) & 7) {
                case 1: letters += 'I'; break;
                case 2: letters += 'P'; break;
                case 3: letters += 'B'; break;
                default: break;
                }
            }
            i += 6;
        } else {
            ++i;
        }
    }
    return letters;
}

TTSVideoFrameType TVROFrameTypeDetectClass::FrameTypeOfLetters(const std::string& Letters)
{
    if (Letters.empty())
        return vft_unknown;
    switch (Letters.front()) {
    case 'I': return vft_I;
    case 'P': return vft_P;
    case 'B': return vft_B;
    default: return vft_unknown;
    }
}
