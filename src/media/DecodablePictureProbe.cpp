#include "media/DecodablePictureProbe.h"

#include "media/DecodablePictures.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using TPictures = std::shared_ptr<TDecodablePictures>;

std::optional<int64_t> PtsOf(GstBuffer* Buffer)
{
    if (!GST_BUFFER_PTS_IS_VALID(Buffer))
        return std::nullopt;
    return static_cast<int64_t>(GST_BUFFER_PTS(Buffer));
}

// The H.264 parameter sets of an access unit, in the unit's own framing: length-prefixed ("avc", the prefix
// size from the codec data) or with start codes ("byte-stream"). Empty for other video.
std::vector<uint8_t> ParameterSets(const GstCaps* Caps, const uint8_t* Data, size_t Size)
{
    const GstStructure* s = Caps ? gst_caps_get_structure(Caps, 0) : nullptr;
    if (!s || !gst_structure_has_name(s, "video/x-h264"))
        return {};
    const gchar* format = gst_structure_get_string(s, "stream-format");
    if (!format || std::strcmp(format, "byte-stream") == 0)
        return TDecodablePictures::H264ParameterSets(Data, Size, 0);
    size_t prefix = 4;
    if (const GValue* value = gst_structure_get_value(s, "codec_data"); value && GST_VALUE_HOLDS_BUFFER(value)) {
        guint8 config[5];
        if (gst_buffer_extract(gst_value_get_buffer(value), 0, config, 5) == 5)
            prefix = (config[4] & 3) + 1;
    }
    return TDecodablePictures::H264ParameterSets(Data, Size, prefix);
}

GstPadProbeReturn OnDecoderInput(GstPad* Pad, GstPadProbeInfo* Info, gpointer Data)
{
    TDecodablePictures& pictures = **static_cast<TPictures*>(Data);
    if (GST_PAD_PROBE_INFO_TYPE(Info) & GST_PAD_PROBE_TYPE_EVENT_FLUSH) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(Info)) == GST_EVENT_FLUSH_STOP)
            pictures.Restart();
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    if (!buffer || pictures.Decodes(!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT), PtsOf(buffer)))
        return GST_PAD_PROBE_OK;
    // A straggler: its picture cannot be decoded, but the parameter sets it may carry are the decoder's
    // for the pictures to come.
    std::vector<uint8_t> sets;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        GstCaps* caps = gst_pad_get_current_caps(Pad);
        sets = ParameterSets(caps, map.data, map.size);
        if (caps)
            gst_caps_unref(caps);
        gst_buffer_unmap(buffer, &map);
    }
    if (sets.empty())
        return GST_PAD_PROBE_DROP;
    GstBuffer* kept = gst_buffer_new_memdup(sets.data(), sets.size());
    gst_buffer_copy_into(kept, buffer, static_cast<GstBufferCopyFlags>(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(Info) = kept;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnDecoderOutput(GstPad*, GstPadProbeInfo* Info, gpointer Data)
{
    TDecodablePictures& pictures = **static_cast<TPictures*>(Data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    return !buffer || pictures.Shows(PtsOf(buffer)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void Probe(GstElement* Decoder, const char* PadName, GstPadProbeType Types, GstPadProbeCallback Callback, const TPictures& Pictures)
{
    GstPad* pad = gst_element_get_static_pad(Decoder, PadName);
    if (!pad)
        return;
    gst_pad_add_probe(pad, Types, Callback, new TPictures(Pictures), [](gpointer Data) { delete static_cast<TPictures*>(Data); });
    gst_object_unref(pad);
}

} // namespace

void ShowOnlyDecodablePictures(GstElement* Decoder, const GstCaps* Caps)
{
    const GstStructure* coded = Caps && !gst_caps_is_empty(Caps) ? gst_caps_get_structure(Caps, 0) : nullptr;
    if (!coded || !gst_structure_has_name(coded, "video/x-h264"))
        return;
    const auto pictures = std::make_shared<TDecodablePictures>();
    Probe(Decoder, "sink", static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH), OnDecoderInput, pictures);
    Probe(Decoder, "src", GST_PAD_PROBE_TYPE_BUFFER, OnDecoderOutput, pictures);
}
