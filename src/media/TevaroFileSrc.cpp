/*
 * Registers a GStreamer source element that takes its bytes from a TQvAsync object owned by each
 * instance. Most properties are passed straight to that object; the location is kept in the
 * element and used when it starts. GstBaseSrc drives the rest: start loads the file, get_size and
 * fill serve byte ranges of it, and stop closes it. The control object is made with the instance
 * and deleted in finalize, so it outlasts any number of starts and stops.
 */
#include "media/TevaroFileSrc.h"

#include "media/QvAsync.h"
#include "toolkit/HexText.h"

#include <gst/base/gstbasesrc.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

GST_DEBUG_CATEGORY_STATIC(tevaro_file_src_debug);
#undef GST_CAT_DEFAULT  // units of this folder may share a translation unit
// The GST_DEBUG_OBJECT calls below log to this category.
#define GST_CAT_DEFAULT tevaro_file_src_debug

namespace {

struct GstTevaroFileSrc {
    // Must stay the first member: GObject casts between the instance and its parent by address
    // alone.
    GstBaseSrc Parent;
    // Owned; a raw pointer because GObject allocates the instance without running C++ constructors
    // or destructors.
    TQvAsync* Control;
    // Owned GLib string or null, read and replaced only under the object lock, except where the
    // instance is being made or finalized.
    gchar* Location;
    // Result of the last Load, kept after a failed start so that the host can still ask for the
    // reason.
    guint32 LoadResult;
};

struct GstTevaroFileSrcClass {
    GstBaseSrcClass ParentClass;
};

// Numbering starts at 1 because GObject reserves property id 0.
enum {
    PropLocation = 1,
    PropGarbageOffset,
    PropGarbageEnd,
    PropIgnorePids,
    PropParameter,
    PropPacketsServed,
    PropInvalidPackets,
    PropReplacedPackets,
    PropReaderPosition,
    PropNextPosition,
    PropM2tsMode,
    PropVersion,
    PropLoadResult,
    PropStreamLength,
};

// Reads arrive in whole packets where the consumer leaves the size to the source.
constexpr guint SourceBlockSize = 188 * 348;

GstStaticPadTemplate SourceTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/mpegts, systemstream=(boolean)true, packetsize=(int)188"));

guint addIgnorePidSignal = 0;
// Set in FileSrcClassInit and needed by FileSrcFinalize to chain up.
GObjectClass* fileSrcParentClass = nullptr;

GType FileSrcType();
GstTevaroFileSrc* AsFileSrc(gpointer Object)
{
    return reinterpret_cast<GstTevaroFileSrc*>(Object);
}

// "0x3FD, 1021 0x100": every entry must be a PID (0..8191); false leaves Pids untouched.
bool ParseIgnorePidText(const gchar* Text, TIgnorePidList& Pids)
{
    TIgnorePidList parsed;
    // A run of commas and blanks counts as one separator, so "0x3FD, 1021 0x100" gives three
    // items. Null or blank text gives none, which is a valid, empty list.
    const QStringList items =
        QString::fromUtf8(Text ? Text : "").split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (const QString& item : items) {
        bool ok = false;
        // Without the prefix a number is decimal: "0x100" is PID 256, "100" is PID 100, and a bare
        // "3FD" fails. The explicit base 10 also keeps a leading zero from meaning octal.
        const int pid = item.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? item.mid(2).toInt(&ok, 16)
                                                                                    : item.toInt(&ok, 10);
        // A refused Add rejects the whole text, so a list that does not fit is not taken in part.
        if (!ok || pid < 0 || pid > 8191 || !parsed.Add(pid))
            return false;
    }
    Pids = parsed;
    return true;
}

QString IgnorePidText(const TIgnorePidList& Pids)
{
    QStringList items;
    // The prefix matters: ParseIgnorePidText would otherwise read the digits as decimal when this
    // text is set again.
    for (int i = 0; i < Pids.Count; ++i)
        items << QString::fromStdString(HexText(Pids.Pids[static_cast<size_t>(i)], {.Width = 4, .Prefix = "0x", .Negative = THexNegative::MinusSign}));
    return items.join(QLatin1Char(','));
}

void FileSrcSetProperty(GObject* Object, guint Id, const GValue* Value, GParamSpec* Spec)
{
    GstTevaroFileSrc* src = AsFileSrc(Object);
    switch (Id) {
    case PropLocation: {
        // The old string is freed and replaced under the lock, because FileSrcStart may be copying
        // it in another thread. A running element keeps its loaded file; the new location counts
        // from the next start.
        GST_OBJECT_LOCK(src);
        g_free(src->Location);
        src->Location = g_value_dup_string(Value);
        GST_OBJECT_UNLOCK(src);
        break;
    }
    case PropGarbageOffset:
        src->Control->SetGarbageOffset(g_value_get_int64(Value));
        break;
    case PropGarbageEnd:
        src->Control->SetGarbageEnd(g_value_get_int64(Value));
        break;
    case PropIgnorePids: {
        // Parsed into a local list first, so that a bad text leaves the PIDs in force as they
        // were. It posts a warning on the bus, not an error, and the element goes on.
        TIgnorePidList pids;
        if (!ParseIgnorePidText(g_value_get_string(Value), pids)) {
            GST_ELEMENT_WARNING(src, RESOURCE, SETTINGS, ("Invalid PID list \"%s\"", g_value_get_string(Value)),
                                ("every entry must be a PID of 0 to 8191, at most 256 of them"));
            break;
        }
        // The property replaces the whole set, including PIDs added by the signal; an empty text
        // therefore clears it.
        src->Control->ClearIgnorePIDs();
        for (int i = 0; i < pids.Count; ++i)
            src->Control->AddIgnorePID(pids.Pids[static_cast<size_t>(i)]);
        break;
    }
    case PropParameter:
        src->Control->SetParameter(g_value_get_int(Value));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(Object, Id, Spec);
    }
}

void FileSrcGetProperty(GObject* Object, guint Id, GValue* Value, GParamSpec* Spec)
{
    GstTevaroFileSrc* src = AsFileSrc(Object);
    int64_t packets, invalid, replaced, readerPosition, nextPosition;
    switch (Id) {
    case PropLocation:
        GST_OBJECT_LOCK(src);
        g_value_set_string(Value, src->Location);
        GST_OBJECT_UNLOCK(src);
        break;
    case PropGarbageOffset:
        g_value_set_int64(Value, src->Control->GetGarbageOffset());
        break;
    case PropGarbageEnd:
        g_value_set_int64(Value, src->Control->GetGarbageEnd());
        break;
    case PropIgnorePids:
        // The temporary byte array lives to the end of this statement, and g_value_set_string
        // takes its own copy.
        g_value_set_string(Value, IgnorePidText(src->Control->IgnoredPids()).toUtf8().constData());
        break;
    case PropParameter:
        g_value_set_int(Value, src->Control->GetParameter());
        break;
    case PropPacketsServed:
    case PropInvalidPackets:
    case PropReplacedPackets:
        // One call fetches all three counters, and the property id then chooses which of them is
        // returned.
        src->Control->GetPacketStatistics(packets, invalid, replaced);
        g_value_set_int64(Value, Id == PropPacketsServed ? packets : Id == PropInvalidPackets ? invalid : replaced);
        break;
    case PropReaderPosition:
    case PropNextPosition:
        src->Control->GetReadPositions(readerPosition, nextPosition);
        g_value_set_int64(Value, Id == PropReaderPosition ? readerPosition : nextPosition);
        break;
    case PropM2tsMode:
        g_value_set_boolean(Value, src->Control->GetM2TSMode());
        break;
    case PropVersion:
        g_value_set_uint(Value, src->Control->GetVersionValue());
        break;
    case PropLoadResult:
        g_value_set_uint(Value, src->LoadResult);
        break;
    case PropStreamLength:
        g_value_set_int64(Value, src->Control->StreamLength());
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(Object, Id, Spec);
    }
}

gboolean FileSrcStart(GstBaseSrc* Base)
{
    GstTevaroFileSrc* src = AsFileSrc(Base);
    GST_OBJECT_LOCK(src);
    // Copied so that the lock is not held during Load, which may take a while. A location never
    // set is loaded as an empty name.
    const std::string location = src->Location ? src->Location : "";
    GST_OBJECT_UNLOCK(src);
    src->LoadResult = src->Control->Load(location);
    // GstBaseSrc expects a start that returns FALSE to have posted its own error message;
    // otherwise the application would learn no cause.
    if (src->LoadResult != TQvAsync::S_OK) {
        GST_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("Loading file failed (%s)", HexText(src->LoadResult, 8).c_str()),
                          ("\"%s\"", location.c_str()));
        return FALSE;
    }
    GST_DEBUG_OBJECT(src, "ObjCount (1): %s, %" G_GINT64_FORMAT " bytes", location.c_str(), src->Control->StreamLength());
    return TRUE;
}

gboolean FileSrcStop(GstBaseSrc* Base)
{
    // Only the file is closed. The control object stays, so a pointer from TevaroFileSrcControl
    // remains valid and a later start can load again.
    AsFileSrc(Base)->Control->Close();
    return TRUE;
}

gboolean FileSrcGetSize(GstBaseSrc* Base, guint64* Size)
{
    GstTevaroFileSrc* src = AsFileSrc(Base);
    // FALSE tells the base class that the size is not known, which differs from a size of 0.
    if (!src->Control->Loaded())
        return FALSE;
    *Size = static_cast<guint64>(src->Control->StreamLength());
    return TRUE;
}

gboolean FileSrcIsSeekable(GstBaseSrc*)
{
    return TRUE;
}

GstFlowReturn FileSrcFill(GstBaseSrc* Base, guint64 Offset, guint Length, GstBuffer* Buffer)
{
    GstTevaroFileSrc* src = AsFileSrc(Base);
    // Past this test Offset is below a signed 64-bit length, so the cast to int64_t further down
    // cannot overflow.
    if (Offset >= static_cast<guint64>(src->Control->StreamLength()))
        return GST_FLOW_EOS;
    GstMapInfo map;
    if (!gst_buffer_map(Buffer, &map, GST_MAP_WRITE))
        return GST_FLOW_ERROR;
    // Bounded by the mapped size as well, so the request never asks for more than the buffer can
    // hold.
    const int asked = static_cast<int>(std::min<guint64>(Length, map.size));
    const TAsyncIO::TRequestResult result = src->Control->ProcessRequest(static_cast<int64_t>(Offset), asked, map.data);
    gst_buffer_unmap(Buffer, &map);
    // A request that delivers nothing ends the stream in the same way as an offset at its end.
    if (result.Delivered <= 0)
        return GST_FLOW_EOS;
    // A short delivery must shrink the buffer, or unwritten bytes would go downstream as data. If
    // a request for 65424 bytes at offset 65424 delivers 34576, the buffer is cut to that size and
    // its end offset becomes 100000.
    gst_buffer_resize(Buffer, 0, result.Delivered);
    GST_BUFFER_OFFSET(Buffer) = Offset;
    GST_BUFFER_OFFSET_END(Buffer) = Offset + static_cast<guint64>(result.Delivered);
    // Data from offset 0 begins the stream anew, so consumers must not join it to what they had
    // before.
    if (Offset == 0)
        GST_BUFFER_FLAG_SET(Buffer, GST_BUFFER_FLAG_DISCONT);
    return GST_FLOW_OK;
}

gboolean FileSrcAddIgnorePid(GstTevaroFileSrc* Src, gint Pid)
{
    return Src->Control->AddIgnorePID(Pid) ? TRUE : FALSE;
}

void FileSrcFinalize(GObject* Object)
{
    GstTevaroFileSrc* src = AsFileSrc(Object);
    // Logged first, while the object is still whole; the parent's finalize comes last because it
    // tears down the rest of the instance.
    GST_DEBUG_OBJECT(src, "TQvAsync.Destroy");
    delete src->Control;
    src->Control = nullptr;
    g_free(src->Location);
    fileSrcParentClass->finalize(Object);
}

void FileSrcClassInit(gpointer Class, gpointer)
{
    GObjectClass* objectClass = G_OBJECT_CLASS(Class);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(Class);
    GstBaseSrcClass* baseClass = GST_BASE_SRC_CLASS(Class);
    fileSrcParentClass = G_OBJECT_CLASS(g_type_class_peek_parent(Class));
    objectClass->set_property = FileSrcSetProperty;
    objectClass->get_property = FileSrcGetProperty;
    objectClass->finalize = FileSrcFinalize;

    // G_PARAM_STATIC_STRINGS makes GObject keep the pointers instead of copying the texts, so
    // every name and blurb passed with these flags has to be a literal or live as long.
    const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    const auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(objectClass, PropLocation,
        g_param_spec_string("location", "Location", "The recording or multi-file list to serve", nullptr, rw));
    g_object_class_install_property(objectClass, PropGarbageOffset,
        g_param_spec_int64("garbage-offset", "Garbage offset", "Bytes left out at the start", 0, G_MAXINT64, 0, rw));
    g_object_class_install_property(objectClass, PropGarbageEnd,
        g_param_spec_int64("garbage-end", "Garbage end", "Bytes left out at the end", 0, G_MAXINT64, 0, rw));
    g_object_class_install_property(objectClass, PropIgnorePids,
        g_param_spec_string("ignore-pids", "Ignored PIDs", "PIDs served as null packets", nullptr, rw));
    g_object_class_install_property(objectClass, PropParameter,
        g_param_spec_int("parameter", "Parameter", "A value kept for the host", G_MININT, G_MAXINT, -1, rw));
    const struct {
        guint Id;
        const char* Name;
        const char* Blurb;
    } counters[] = {
        {PropPacketsServed, "packets-served", "Packets served"},
        {PropInvalidPackets, "invalid-packets", "Invalid packets served"},
        {PropReplacedPackets, "replaced-packets", "Packets served as null packets"},
        {PropReaderPosition, "reader-position", "Byte position of the reader's current unit"},
        {PropNextPosition, "next-position", "Stream position after the last request"},
    };
    // The table array is local, but the strings it points to are literals, which satisfies the
    // static-strings flag. The range begins at -1 to leave room for "no value yet".
    for (const auto& c : counters)
        g_object_class_install_property(objectClass, c.Id, g_param_spec_int64(c.Name, c.Blurb, c.Blurb, -1, G_MAXINT64, -1, ro));
    g_object_class_install_property(objectClass, PropM2tsMode,
        g_param_spec_boolean("m2ts-mode", "M2TS mode", "The file has 192-byte units", FALSE, ro));
    g_object_class_install_property(objectClass, PropVersion,
        g_param_spec_uint("version", "Version", "Version of the source", 0, G_MAXUINT, TQvAsync::VersionValue, ro));
    g_object_class_install_property(objectClass, PropLoadResult,
        g_param_spec_uint("load-result", "Load result", "0, or the failure code of the last load", 0, G_MAXUINT, 0, ro));
    g_object_class_install_property(objectClass, PropStreamLength,
        g_param_spec_int64("stream-length", "Stream length", "Bytes of the served stream", 0, G_MAXINT64, 0, ro));

    // G_SIGNAL_ACTION lets a host emit the signal by name as if calling a method. The class
    // handler receives the emitting element first, then the PID, and its gboolean is the result of
    // the emission.
    addIgnorePidSignal = g_signal_new_class_handler("add-ignore-pid", G_TYPE_FROM_CLASS(Class),
        static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), G_CALLBACK(FileSrcAddIgnorePid), nullptr,
        nullptr, nullptr, G_TYPE_BOOLEAN, 1, G_TYPE_INT);

    gst_element_class_set_static_metadata(elementClass, "Tevaro Filesource", "Source/File",
        "Serves a transport-stream recording packet by packet, without its garbage and hidden PIDs", "Quorvin");
    gst_element_class_add_static_pad_template(elementClass, &SourceTemplate);
    baseClass->start = FileSrcStart;
    baseClass->stop = FileSrcStop;
    baseClass->get_size = FileSrcGetSize;
    baseClass->is_seekable = FileSrcIsSeekable;
    baseClass->fill = FileSrcFill;
    // Class initialisation runs before any instance is made, so the category is ready for the
    // first log line in FileSrcInit.
    GST_DEBUG_CATEGORY_INIT(tevaro_file_src_debug, "tevarofilesrc", 0, "Tevaro Filesource");
}

void FileSrcInit(GTypeInstance* Instance, gpointer)
{
    GstTevaroFileSrc* src = AsFileSrc(Instance);
    src->Control = new TQvAsync;
    src->Location = nullptr;
    src->LoadResult = 0;
    GST_DEBUG_OBJECT(src, "TQvAsync.Create(%s)", GST_OBJECT_NAME(src));
    // With the byte format, the offsets that reach FileSrcFill are byte positions in the served
    // stream.
    gst_base_src_set_format(GST_BASE_SRC(src), GST_FORMAT_BYTES);
    // The default read is 188 * 348 = 65424 bytes, the most whole packets that fit in 64 KiB.
    gst_base_src_set_blocksize(GST_BASE_SRC(src), SourceBlockSize);
}

GType FileSrcType()
{
    // GObject refuses a second type of the same name, so registration runs once; a function-local
    // static also makes this hold when threads arrive together.
    static const GType type = [] {
        return g_type_register_static_simple(GST_TYPE_BASE_SRC, "GstTevaroFileSrc", sizeof(GstTevaroFileSrcClass),
                                             FileSrcClassInit, sizeof(GstTevaroFileSrc), FileSrcInit, GTypeFlags(0));
    }();
    return type;
}

} // namespace

GType TevaroFileSrcGetType()
{
    return FileSrcType();
}

TQvAsync* TevaroFileSrcControl(GstElement* Element)
{
    // The type test has to precede the cast in AsFileSrc, which checks nothing. The caller gets a
    // borrowed pointer and must not delete it.
    if (!Element || !G_TYPE_CHECK_INSTANCE_TYPE(Element, FileSrcType()))
        return nullptr;
    return AsFileSrc(Element)->Control;
}
