/*
 * Hangs a buffer probe on the sink pad of a demuxer and passes what flows in, pushed or pulled,
 * through one TDemuxerLeadIn. Each buffer is first learned from while no decision stands, then
 * checked, so the buffer that brings the decision can itself be changed. The probe owns the
 * TDemuxerLeadIn and deletes it when it is removed.
 */
#include "media/DemuxerLeadInProbe.h"

#include "media/DemuxerLeadIn.h"

namespace {

GstPadProbeReturn OnDemuxerInput(GstPad*, GstPadProbeInfo* Info, gpointer Data)
{
    auto* leadIn = static_cast<TDemuxerLeadIn*>(Data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    const bool pulled = (GST_PAD_PROBE_INFO_TYPE(Info) & GST_PAD_PROBE_TYPE_PULL) != 0;
    const guint64 offset = pulled ? GST_PAD_PROBE_INFO_OFFSET(Info) : GST_BUFFER_OFFSET(buffer);
    if (offset == GST_BUFFER_OFFSET_NONE)
        return GST_PAD_PROBE_OK;
    const auto at = static_cast<int64_t>(offset);
    const gsize size = gst_buffer_get_size(buffer);
    if (!leadIn->Decided()) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            leadIn->Learn(at, map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
    }
    if (!leadIn->Touches(at, size))
        return GST_PAD_PROBE_OK;
    // Making it writable may give a new buffer in place of the old one, so the probe info must be
    // pointed at the result below.
    buffer = gst_buffer_make_writable(buffer);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        leadIn->Hide(at, map.data, map.size);
        gst_buffer_unmap(buffer, &map);
    }
    GST_PAD_PROBE_INFO_DATA(Info) = buffer;
    return GST_PAD_PROBE_OK;
}

} // namespace

void HideDemuxerLeadIn(GstElement* Demuxer)
{
    GstPad* pad = gst_element_get_static_pad(Demuxer, "sink");
    if (!pad)
        return;
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_PUSH | GST_PAD_PROBE_TYPE_PULL),
                      OnDemuxerInput, new TDemuxerLeadIn, [](gpointer Data) { delete static_cast<TDemuxerLeadIn*>(Data); });
    gst_object_unref(pad);
}
