#include "media/DecodablePictureProbe.h"

#include "media/DecodablePictures.h"

#include <memory>

namespace {

std::optional<int64_t> PtsOf(GstBuffer* Buffer)
{
    if (!GST_BUFFER_PTS_IS_VALID(Buffer))
        return std::nullopt;
    return static_cast<int64_t>(GST_BUFFER_PTS(Buffer));
}

GstPadProbeReturn OnDecoderInput(GstPad*, GstPadProbeInfo* Info, gpointer Data)
{
    auto& pictures = **static_cast<std::shared_ptr<TDecodablePictures>*>(Data);
    if (GST_PAD_PROBE_INFO_TYPE(Info) & GST_PAD_PROBE_TYPE_EVENT_FLUSH) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(Info)) == GST_EVENT_FLUSH_STOP)
            pictures.Restart();
        return GST_PAD_PROBE_OK;
    }
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info))
        pictures.Coded(!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT), PtsOf(buffer));
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnDecoderOutput(GstPad*, GstPadProbeInfo* Info, gpointer Data)
{
    auto& pictures = **static_cast<std::shared_ptr<TDecodablePictures>*>(Data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    return !buffer || pictures.Shows(PtsOf(buffer)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void Probe(GstElement* Decoder, const char* PadName, GstPadProbeType Types, GstPadProbeCallback Callback,
           const std::shared_ptr<TDecodablePictures>& Pictures)
{
    GstPad* pad = gst_element_get_static_pad(Decoder, PadName);
    if (!pad)
        return;
    gst_pad_add_probe(pad, Types, Callback, new std::shared_ptr<TDecodablePictures>(Pictures),
                      [](gpointer Data) { delete static_cast<std::shared_ptr<TDecodablePictures>*>(Data); });
    gst_object_unref(pad);
}

} // namespace

void ShowOnlyDecodablePictures(GstElement* Decoder)
{
    const auto pictures = std::make_shared<TDecodablePictures>();
    Probe(Decoder, "sink", static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH), OnDecoderInput, pictures);
    Probe(Decoder, "src", GST_PAD_PROBE_TYPE_BUFFER, OnDecoderOutput, pictures);
}
