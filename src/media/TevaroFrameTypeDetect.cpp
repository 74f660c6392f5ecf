/*
 * Shows coded video buffers to a TVROFrameTypeDetectClass on their way through the pipeline and
 * passes them on unaltered. Caps negotiation first narrows H.264 to the form the detector reads;
 * then each buffer's bytes, caps and stream times go to the detector, provided a callback is set.
 * The detector belongs to the element instance, is made with it and is deleted in finalize. The
 * host reaches it through TevaroFrameTypeDetector to set that callback.
 */
#include "media/TevaroFrameTypeDetect.h"

#include "media/VROFrameTypeDetectClass.h"

#include <gst/base/gstbasetransform.h>

GST_DEBUG_CATEGORY_STATIC(tevaro_frame_type_debug);
#undef GST_CAT_DEFAULT  // units of this folder may share a translation unit
#define GST_CAT_DEFAULT tevaro_frame_type_debug

namespace {

struct GstTevaroFrameTypeDetect {
    // Must stay first, because GObject treats the instance's address as that of its parent.
    GstBaseTransform Parent;
    // Owned; made in DetectInit and deleted in DetectFinalize.
    TVROFrameTypeDetectClass* Detector;
};

struct GstTevaroFrameTypeDetectClass {
    GstBaseTransformClass ParentClass;
};

enum { PropStreamKind = 1 };

GObjectClass* detectParentClass = nullptr;

GstTevaroFrameTypeDetect* AsDetect(gpointer Object)
{
    return reinterpret_cast<GstTevaroFrameTypeDetect*>(Object);
}

// A time on the stream's time line (the segment's start added to the time within it) in the 100 ns units of
// the player; -1 when not known. A picture before the segment's start counts too: after an accurate seek
// the decoder starts from the I picture before the target, and that is the picture a step back looks for.
int64_t StreamTime100ns(const GstSegment& Segment, GstClockTime Time)
{
    if (!GST_CLOCK_TIME_IS_VALID(Time))
        return -1;
    guint64 streamTime = 0;
    // The _full variant does not clip to the segment, which is what lets a picture before its
    // start be converted. It returns 0 on failure and -1 for a negative time, whose magnitude is
    // then in streamTime; a negative time other than zero is given up as unknown.
    const int sign = gst_segment_to_stream_time_full(&Segment, GST_FORMAT_TIME, Time, &streamTime);
    if (sign == 0 || (sign < 0 && streamTime != 0))
        return -1;
    // GStreamer counts nanoseconds: 40 ms is 40000000 ns and becomes 400000 units.
    return static_cast<int64_t>(streamTime / 100);
}

GstFlowReturn DetectTransformIp(GstBaseTransform* Base, GstBuffer* Buffer)
{
    GstTevaroFrameTypeDetect* detect = AsDetect(Base);
    // Without a listener the buffer is not even mapped, so an idle detector costs next to nothing.
    if (!detect->Detector->HasFrameTypeCallback())
        return GST_FLOW_OK;
    // The presentation time is preferred; the decoding time stands in when a buffer carries no
    // other.
    GstClockTime time = GST_BUFFER_PTS(Buffer);
    if (!GST_CLOCK_TIME_IS_VALID(time))
        time = GST_BUFFER_DTS(Buffer);
    const int64_t start = StreamTime100ns(Base->segment, time);
    // Without a usable duration or end the picture is reported with stop equal to start, and both
    // are -1 when its time is unknown.
    int64_t stop = start;
    if (GST_CLOCK_TIME_IS_VALID(time) && GST_BUFFER_DURATION_IS_VALID(Buffer)) {
        const int64_t end = StreamTime100ns(Base->segment, time + GST_BUFFER_DURATION(Buffer));
        if (end >= 0)
            stop = end;
    }
    // Gives a reference of its own, or null before caps are set; hence the conditional unref
    // below.
    GstCaps* caps = gst_pad_get_current_caps(GST_BASE_TRANSFORM_SINK_PAD(Base));
    GstMapInfo map;
    GstFlowReturn result = GST_FLOW_OK;
    // A buffer that cannot be mapped goes on unreported, as the detector must not break playback
    // for it.
    if (gst_buffer_map(Buffer, &map, GST_MAP_READ)) {
        // The detector's result becomes the element's flow return, so anything but GST_FLOW_OK
        // affects the stream itself.
        result = detect->Detector->Transform(caps, map.data, static_cast<int>(map.size), start, stop);
        gst_buffer_unmap(Buffer, &map);
    }
    if (caps)
        gst_caps_unref(caps);
    return result;
}

// H.264 is asked for in length-prefixed access units, the form the slice scan reads; all else passes as it is.
GstCaps* DetectTransformCaps(GstBaseTransform*, GstPadDirection Direction, GstCaps* Caps, GstCaps* Filter)
{
    GstCaps* result;
    // For the source direction the result is what the sink pad may accept, so only here does the
    // H.264 demand reach the parser upstream. ANY caps hold no structures to narrow and are
    // returned as they are.
    if (Direction == GST_PAD_SRC && !gst_caps_is_any(Caps)) {
        GstStructure* wanted = gst_structure_from_string("video/x-h264, stream-format=(string){ avc, avc3 }, alignment=(string)au", nullptr);
        result = gst_caps_new_empty();
        for (guint i = 0; i < gst_caps_get_size(Caps); ++i) {
            const GstStructure* s = gst_caps_get_structure(Caps, i);
            GstCapsFeatures* features = gst_caps_features_copy(gst_caps_get_features(Caps, i));
            // H.264 without a stream format comes out as avc or avc3 in access units; byte-stream
            // H.264 has no common part and drops out; MPEG-2 video is copied whole.
            GstStructure* taken = gst_structure_has_name(s, "video/x-h264") ? gst_structure_intersect(s, wanted) : gst_structure_copy(s);
            // The append takes over both the structure and the features. When nothing is appended,
            // the copied features have to be freed here.
            if (taken)
                gst_caps_append_structure_full(result, taken, features);
            else
                gst_caps_features_free(features);
        }
        gst_structure_free(wanted);
    } else {
        result = gst_caps_ref(Caps);
    }
    // FIRST keeps the filter's order of preference. The narrowed caps are released, as the
    // intersection is a new object.
    if (Filter) {
        GstCaps* both = gst_caps_intersect_full(Filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = both;
    }
    return result;
}

void DetectSetProperty(GObject* Object, guint Id, const GValue* Value, GParamSpec* Spec)
{
    // GObject holds the value to the property's range of 0 to 2 before this call, so the cast to
    // uint8_t loses nothing.
    if (Id == PropStreamKind)
        AsDetect(Object)->Detector->SetStreamKind(static_cast<uint8_t>(g_value_get_uint(Value)));
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(Object, Id, Spec);
}

void DetectGetProperty(GObject* Object, guint Id, GValue* Value, GParamSpec* Spec)
{
    if (Id == PropStreamKind)
        g_value_set_uint(Value, AsDetect(Object)->Detector->StreamKind());
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(Object, Id, Spec);
}

void DetectFinalize(GObject* Object)
{
    GstTevaroFrameTypeDetect* detect = AsDetect(Object);
    delete detect->Detector;
    detect->Detector = nullptr;
    detectParentClass->finalize(Object);
}

GstStaticPadTemplate DetectSinkTemplate = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate DetectSrcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

void DetectClassInit(gpointer Class, gpointer)
{
    GObjectClass* objectClass = G_OBJECT_CLASS(Class);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(Class);
    GstBaseTransformClass* transformClass = GST_BASE_TRANSFORM_CLASS(Class);
    detectParentClass = G_OBJECT_CLASS(g_type_class_peek_parent(Class));
    objectClass->set_property = DetectSetProperty;
    objectClass->get_property = DetectGetProperty;
    objectClass->finalize = DetectFinalize;
    g_object_class_install_property(objectClass, PropStreamKind,
        g_param_spec_uint("stream-kind", "Stream kind", "0 not known yet, 1 H.264, 2 MPEG-2 video", 0, 2, 0,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    gst_element_class_set_static_metadata(elementClass, "Tevaro FrameType Detector", "Filter/Analyzer/Video",
        "Reports each coded picture as I, P or B, passing it on unchanged", "Quorvin");
    gst_element_class_add_static_pad_template(elementClass, &DetectSinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &DetectSrcTemplate);
    transformClass->transform_ip = DetectTransformIp;
    transformClass->transform_caps = DetectTransformCaps;
    transformClass->passthrough_on_same_caps = TRUE;
    // In passthrough the base class would otherwise skip transform_ip, and no picture would be
    // reported. Buffers may then be shared and not writable, so DetectTransformIp has to keep to
    // reading them.
    transformClass->transform_ip_on_passthrough = TRUE;
    GST_DEBUG_CATEGORY_INIT(tevaro_frame_type_debug, "tevaroframetypedetect", 0, "Tevaro FrameType Detector");
}

void DetectInit(GTypeInstance* Instance, gpointer)
{
    GstTevaroFrameTypeDetect* detect = AsDetect(Instance);
    detect->Detector = new TVROFrameTypeDetectClass;
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(detect), TRUE);
}

GType DetectType()
{
    // Registered once, on first use; later calls return the stored type.
    static const GType type = [] {
        return g_type_register_static_simple(GST_TYPE_BASE_TRANSFORM, "GstTevaroFrameTypeDetect",
                                             sizeof(GstTevaroFrameTypeDetectClass), DetectClassInit,
                                             sizeof(GstTevaroFrameTypeDetect), DetectInit, GTypeFlags(0));
    }();
    return type;
}

} // namespace

GType TevaroFrameTypeDetectGetType()
{
    return DetectType();
}

TVROFrameTypeDetectClass* TevaroFrameTypeDetector(GstElement* Element)
{
    // The type is tested before the unchecked cast in AsDetect. The returned detector stays the
    // element's property.
    if (!Element || !G_TYPE_CHECK_INSTANCE_TYPE(Element, DetectType()))
        return nullptr;
    return AsDetect(Element)->Detector;
}
