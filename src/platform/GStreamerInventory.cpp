#include "platform/GStreamerInventory.h"

#include "platform/PlatformLog.h"

#include <gst/gst.h>

bool InitGStreamer()
{
    static const bool ok = [] {
        GError* error = nullptr;
        const bool done = gst_init_check(nullptr, nullptr, &error);
        if (!done) {
            qCWarning(lcSystem) << "GStreamer not available:" << (error ? error->message : "");
            g_clear_error(&error);
        }
        return done;
    }();
    return ok;
}

TElementInfo TGStreamerInventory::FindElement(const QString& Element)
{
    TElementInfo info;
    info.Element = Element;
    if (Element.isEmpty() || !InitGStreamer())
        return info;
    GstElementFactory* factory = gst_element_factory_find(Element.toUtf8().constData());
    if (!factory)
        return info;
    info.Found = true;
    info.LongName = QString::fromUtf8(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME));
    if (GstPlugin* plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory))) {
        info.Plugin = QString::fromUtf8(gst_plugin_get_name(plugin));
        info.Version = QString::fromUtf8(gst_plugin_get_version(plugin));
        gst_object_unref(plugin);
    }
    gst_object_unref(factory);
    return info;
}

QStringList TGStreamerInventory::KnownElements(TElementRole Role)
{
    switch (Role) {
    case TElementRole::Splitter:
        return {QStringLiteral("tsdemux")};
    case TElementRole::AudioDecoder:
        return {QStringLiteral("avdec_ac3"), QStringLiteral("avdec_eac3"), QStringLiteral("a52dec"),
                QStringLiteral("avdec_mp2float"), QStringLiteral("mpg123audiodec"), QStringLiteral("avdec_aac"),
                QStringLiteral("faad")};
    case TElementRole::Mpeg2Decoder:
        return {QStringLiteral("avdec_mpeg2video"), QStringLiteral("mpeg2dec")};
    case TElementRole::H264Decoder:
        return {QStringLiteral("avdec_h264"), QStringLiteral("openh264dec"), QStringLiteral("vah264dec"),
                QStringLiteral("nvh264dec")};
    case TElementRole::VideoRenderer:
        return {QStringLiteral("glimagesink"), QStringLiteral("xvimagesink"), QStringLiteral("ximagesink"),
                QStringLiteral("waylandsink"), QStringLiteral("autovideosink")};
    case TElementRole::Muxer:
        return {QStringLiteral("matroskamux"), QStringLiteral("mp4mux")};
    }
    return {};
}

QStringList TGStreamerInventory::InstalledElements(TElementRole Role)
{
    QStringList installed;
    for (const QString& element : KnownElements(Role))
        if (FindElement(element).Found)
            installed << element;
    return installed;
}

QString TGStreamerInventory::DescribeElement(const TElementInfo& Info)
{
    if (!Info.Found)
        return Info.Element + QStringLiteral(": not installed");
    return Info.Element + QStringLiteral(": ") + Info.Plugin + QLatin1Char(' ') + Info.Version;
}
