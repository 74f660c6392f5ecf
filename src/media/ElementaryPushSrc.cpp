/*
 * Wraps an elementary stream reader as a GStreamer push source, so that one set of callbacks
 * serves several element types that differ only in name, texts, template caps and reader factory.
 * Registration hands these to the class initialiser, which keeps the factory in the class.
 * Starting an element makes a reader from that factory, opens the location and sets the caps; from
 * then on each create call turns one chunk of the reader into a buffer, until the reader ends or
 * fails. The instance owns both its reader and its location string.
 */
#include "media/ElementaryPushSrc.h"

#include "platform/FailureText.h"

#include <gst/base/gstpushsrc.h>

#include <memory>

namespace {

struct GstElementarySrc {
    // Must stay the first member: GObject and the casts here treat a pointer to the instance as
    // one to its parent.
    GstPushSrc Parent;
    gchar* Location;
    TElementaryReader* Reader;
};

struct GstElementarySrcClass {
    GstPushSrcClass ParentClass;
    // Held per class, so each registered type opens its own kind of reader with the same
    // callbacks.
    TElementaryReaderFactory Factory;
    GstPadTemplate* Template;
};

struct TTypeData {
    const char* LongName;
    const char* Description;
    const char* TemplateCaps;
    TElementaryReaderFactory Factory;
};

GstElementarySrc* AsEsSrc(gpointer Object)
{
    return reinterpret_cast<GstElementarySrc*>(Object);
}

GstElementarySrcClass* EsSrcClass(gpointer Object)
{
    return reinterpret_cast<GstElementarySrcClass*>(G_OBJECT_GET_CLASS(Object));
}

// Shared by all types registered here, which works because each derives directly from GstPushSrc.
GObjectClass* esSrcParentClass = nullptr;

// A new location takes effect at the next start, the only place that opens it.
void EsSrcSetProperty(GObject* Object, guint Id, const GValue* Value, GParamSpec* Spec)
{
    GstElementarySrc* src = AsEsSrc(Object);
    if (Id != 1) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(Object, Id, Spec);
        return;
    }
    GST_OBJECT_LOCK(src);
    g_free(src->Location);
    src->Location = g_value_dup_string(Value);
    GST_OBJECT_UNLOCK(src);
}

void EsSrcGetProperty(GObject* Object, guint Id, GValue* Value, GParamSpec* Spec)
{
    GstElementarySrc* src = AsEsSrc(Object);
    if (Id != 1) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(Object, Id, Spec);
        return;
    }
    GST_OBJECT_LOCK(src);
    g_value_set_string(Value, src->Location);
    GST_OBJECT_UNLOCK(src);
}

gboolean EsSrcStart(GstBaseSrc* Base)
{
    GstElementarySrc* src = AsEsSrc(Base);
    // A start that failed after making its reader leaves it in place, so it is deleted here or in
    // finalize.
    delete src->Reader;
    src->Reader = EsSrcClass(Base)->Factory();
    GST_OBJECT_LOCK(src);
    // Copied under the lock, so that Open runs without holding up the property calls.
    const QString location = QString::fromUtf8(src->Location ? src->Location : "");
    GST_OBJECT_UNLOCK(src);
    if (!src->Reader->Open(location)) {
        GST_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("%s", FailureText(src->Reader->Failure()).toUtf8().constData()),
                          ("\"%s\"", location.toUtf8().constData()));
        return FALSE;
    }
    // The caps are asked for only after Open has succeeded. A string that does not parse gives
    // null and ends in the same error as refused caps.
    GstCaps* caps = gst_caps_from_string(src->Reader->Caps().toUtf8().constData());
    const gboolean set = caps && gst_base_src_set_caps(Base, caps);
    if (caps)
        gst_caps_unref(caps);
    if (!set) {
        GST_ELEMENT_ERROR(src, CORE, NEGOTIATION, ("The stream's format was refused"), (nullptr));
        return FALSE;
    }
    return TRUE;
}

gboolean EsSrcStop(GstBaseSrc* Base)
{
    GstElementarySrc* src = AsEsSrc(Base);
    delete src->Reader;
    src->Reader = nullptr;
    return TRUE;
}

GstFlowReturn EsSrcCreate(GstPushSrc* Push, GstBuffer** Buffer)
{
    GstElementarySrc* src = AsEsSrc(Push);
    TElementaryReader::TChunk chunk;
    if (!src->Reader || !src->Reader->Next(chunk)) {
        // Next returns false both at the end and on a failure; only a non-empty failure text tells
        // them apart.
        if (src->Reader && !FailureText(src->Reader->Failure()).isEmpty()) {
            GST_ELEMENT_ERROR(src, STREAM, DECODE, ("%s", FailureText(src->Reader->Failure()).toUtf8().constData()), (nullptr));
            return GST_FLOW_ERROR;
        }
        return GST_FLOW_EOS;
    }
    GstBuffer* buffer = gst_buffer_new_memdup(chunk.Data.constData(), static_cast<gsize>(chunk.Data.size()));
    // A negative time means none and leaves the buffer's field unset; 0 is a real time.
    if (chunk.PtsNs >= 0)
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(chunk.PtsNs);
    if (chunk.DurationNs >= 0)
        GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(chunk.DurationNs);
    // Marks a chunk that decoding cannot start from.
    if (!chunk.SyncPoint)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    *Buffer = buffer;
    return GST_FLOW_OK;
}

void EsSrcFinalize(GObject* Object)
{
    GstElementarySrc* src = AsEsSrc(Object);
    delete src->Reader;
    src->Reader = nullptr;
    g_free(src->Location);
    esSrcParentClass->finalize(Object);
}

void EsSrcClassInit(gpointer Class, gpointer Data)
{
    const TTypeData* data = static_cast<const TTypeData*>(Data);
    GObjectClass* objectClass = G_OBJECT_CLASS(Class);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(Class);
    GstBaseSrcClass* baseClass = GST_BASE_SRC_CLASS(Class);
    GstPushSrcClass* pushClass = GST_PUSH_SRC_CLASS(Class);
    esSrcParentClass = G_OBJECT_CLASS(g_type_class_peek_parent(Class));
    objectClass->set_property = EsSrcSetProperty;
    objectClass->get_property = EsSrcGetProperty;
    objectClass->finalize = EsSrcFinalize;
    g_object_class_install_property(objectClass, 1,
        g_param_spec_string("location", "Location", "The elementary file to read", nullptr,
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    gst_element_class_set_static_metadata(elementClass, data->LongName, "Source/File", data->Description, "Quorvin");
    gst_element_class_add_pad_template(elementClass,
        gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, gst_caps_from_string(data->TemplateCaps)));
    baseClass->start = EsSrcStart;
    baseClass->stop = EsSrcStop;
    pushClass->create = EsSrcCreate;
    reinterpret_cast<GstElementarySrcClass*>(Class)->Factory = data->Factory;
}

void EsSrcInit(GTypeInstance* Instance, gpointer)
{
    GstElementarySrc* src = AsEsSrc(Instance);
    src->Location = nullptr;
    src->Reader = nullptr;
    // Base sources work in bytes by default; the buffers here carry times.
    gst_base_src_set_format(GST_BASE_SRC(src), GST_FORMAT_TIME);
}

} // namespace

// The texts are kept as pointers and read when the class is first initialised, so they must last
// as long as the process. A name already registered returns its existing type, and the other
// arguments are then ignored.
GType RegisterElementaryPushSrc(const char* TypeName, const char* LongName, const char* Description,
                                const char* TemplateCaps, TElementaryReaderFactory Factory)
{
    GType existing = g_type_from_name(TypeName);
    if (existing)
        return existing;
    // Kept for the life of the process, as the type is.
    auto* data = new TTypeData{LongName, Description, TemplateCaps, Factory};
    GTypeInfo info{};
    info.class_size = sizeof(GstElementarySrcClass);
    info.class_init = EsSrcClassInit;
    info.class_data = data;
    info.instance_size = sizeof(GstElementarySrc);
    info.instance_init = EsSrcInit;
    return g_type_register_static(GST_TYPE_PUSH_SRC, TypeName, &info, GTypeFlags(0));
}
