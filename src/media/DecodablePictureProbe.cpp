/*
 * Surrounds an H.264 decoder with three pad probes that share one TDecodablePictures. The input
 * probe holds back coded pictures until a key picture comes, the segment probe may close that gate
 * again after a seek, and the output probe drops decoded pictures that lead the key picture. The
 * shared state locks itself, as input and output may run on different threads.
 */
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

// How the H.264 access units on a pad are framed: the size of their length prefix ("avc", from the codec
// data), or 0 for start codes ("byte-stream").
size_t LengthPrefixOf(GstPad* Pad)
{
    size_t prefix = 0;
    GstCaps* caps = gst_pad_get_current_caps(Pad);
    const GstStructure* s = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    const gchar* format = s ? gst_structure_get_string(s, "stream-format") : nullptr;
    if (format && std::strcmp(format, "byte-stream") != 0) {
        // Four bytes are assumed unless the codec data tell otherwise.
        prefix = 4;
        if (const GValue* value = gst_structure_get_value(s, "codec_data"); value && GST_VALUE_HOLDS_BUFFER(value)) {
            guint8 config[5];
            // The low two bits of the avcC record's fifth byte hold the prefix size less one: 0xFF
            // gives 3 + 1 = 4.
            if (gst_buffer_extract(gst_value_get_buffer(value), 0, config, 5) == 5)
                prefix = (config[4] & 3) + 1;
        }
    }
    if (caps)
        gst_caps_unref(caps);
    return prefix;
}

GstPadProbeReturn OnDecoderInput(GstPad* Pad, GstPadProbeInfo* Info, gpointer Data)
{
    TDecodablePictures& pictures = **static_cast<TPictures*>(Data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    if (!buffer || !pictures.AwaitingKey())
        return GST_PAD_PROBE_OK;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    const size_t prefix = LengthPrefixOf(Pad);
    // Decodes also counts held pictures and opens the gate, so it may be asked only once for a
    // buffer.
    const bool decodes = pictures.Decodes(TDecodablePictures::H264IsKeyPicture(map.data, map.size, prefix), PtsOf(buffer));
    // A straggler's picture cannot be decoded, but the parameter sets it may carry are the decoder's for
    // the pictures to come.
    const std::vector<uint8_t> sets = decodes ? std::vector<uint8_t>() : TDecodablePictures::H264ParameterSets(map.data, map.size, prefix);
    gst_buffer_unmap(buffer, &map);
    if (decodes)
        return GST_PAD_PROBE_OK;
    if (sets.empty())
        return GST_PAD_PROBE_DROP;
    // The replacement keeps the straggler's flags and times but holds only the parameter sets. The
    // probe swaps the references itself: it releases the old buffer and leaves the new one in
    // Info. On a drop, GStreamer releases the buffer.
    GstBuffer* kept = gst_buffer_new_memdup(sets.data(), sets.size());
    gst_buffer_copy_into(kept, buffer, static_cast<GstBufferCopyFlags>(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(Info) = kept;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnDecoderSegment(GstPad*, GstPadProbeInfo* Info, gpointer Data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(Info);
    if (event && GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        // Only a time segment starts in nanoseconds, the unit of the pictures' times it is
        // compared with. The event itself is passed on in any case.
        if (segment && segment->format == GST_FORMAT_TIME)
            (*static_cast<TPictures*>(Data))->Sought(static_cast<int64_t>(segment->start));
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnDecoderOutput(GstPad*, GstPadProbeInfo* Info, gpointer Data)
{
    TDecodablePictures& pictures = **static_cast<TPictures*>(Data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    // With a key picture at 5.0 s, one at 4.9 s is dropped here; the first at 5.0 s or later ends
    // this check until the gate closes again.
    return !buffer || pictures.Shows(PtsOf(buffer)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void Probe(GstElement* Decoder, const char* PadName, GstPadProbeType Types, GstPadProbeCallback Callback, const TPictures& Pictures)
{
    GstPad* pad = gst_element_get_static_pad(Decoder, PadName);
    if (!pad)
        return;
    // Each probe gets its own heap copy of the shared pointer, so the state lives until the last
    // probe is gone, in whatever order they are removed.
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
    Probe(Decoder, "sink", GST_PAD_PROBE_TYPE_BUFFER, OnDecoderInput, pictures);
    Probe(Decoder, "sink", GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnDecoderSegment, pictures);
    Probe(Decoder, "src", GST_PAD_PROBE_TYPE_BUFFER, OnDecoderOutput, pictures);
}
