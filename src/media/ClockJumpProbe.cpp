/*
 * Scans a demuxer's source for clock jumps when the first buffer reaches its sink pad, then edits
 * the buffers that follow by their stream position. JoinClockJumps hands the state to a pad probe;
 * OnJoinedClockInput does both steps on the streaming thread.
 */
#include "media/ClockJumpProbe.h"

#include <memory>

namespace {

struct TJoiner {
    TClockJumps::TReadAt Read;
    std::function<int64_t()> Length;
    bool Scanned = false;
    TClockJumps Jumps;
};

GstPadProbeReturn OnJoinedClockInput(GstPad*, GstPadProbeInfo* Info, gpointer Data)
{
    auto* joiner = static_cast<TJoiner*>(Data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    // The demuxer's streaming thread is the only reader of the source; the scan reads on it too.
    if (!joiner->Scanned) {
        joiner->Scanned = true;
        joiner->Jumps.Scan(joiner->Read, joiner->Length());
    }
    if (!joiner->Jumps.HasJumps())
        return GST_PAD_PROBE_OK;
    const bool pulled = (GST_PAD_PROBE_INFO_TYPE(Info) & GST_PAD_PROBE_TYPE_PULL) != 0;
    // A pulled buffer is placed by the offset of its request, a pushed one by its own.
    const guint64 offset = pulled ? GST_PAD_PROBE_INFO_OFFSET(Info) : GST_BUFFER_OFFSET(buffer);
    if (offset == GST_BUFFER_OFFSET_NONE)
        return GST_PAD_PROBE_OK;
    // Takes over the reference and may return a copy, so the result must go back into Info below
    // even if mapping fails.
    buffer = gst_buffer_make_writable(buffer);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        joiner->Jumps.Edit(static_cast<int64_t>(offset), map.data, map.size);
        gst_buffer_unmap(buffer, &map);
    }
    GST_PAD_PROBE_INFO_DATA(Info) = buffer;
    return GST_PAD_PROBE_OK;
}

} // namespace

void JoinClockJumps(GstElement* Demuxer, TClockJumps::TReadAt Read, std::function<int64_t()> Length)
{
    GstPad* pad = gst_element_get_static_pad(Demuxer, "sink");
    if (!pad)
        return;
    auto joiner = std::make_unique<TJoiner>();
    joiner->Read = std::move(Read);
    joiner->Length = std::move(Length);
    // From here the probe owns the state and deletes it when it goes.
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_PUSH | GST_PAD_PROBE_TYPE_PULL),
                      OnJoinedClockInput, joiner.release(), [](gpointer Data) { delete static_cast<TJoiner*>(Data); });
    gst_object_unref(pad);
}
