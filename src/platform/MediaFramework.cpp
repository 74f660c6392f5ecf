#include "platform/MediaFramework.h"

#include "platform/PlatformLog.h"

#include <gst/gst.h>

bool InitMediaFramework()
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

const std::array<QStringList, PreviewElementRoleCount>& PreviewElementCandidates()
{
    static const std::array<QStringList, PreviewElementRoleCount> candidates = {{
        {QStringLiteral("tsdemux")},
        {QStringLiteral("avdec_ac3"), QStringLiteral("avdec_eac3"), QStringLiteral("mpg123audiodec"), QStringLiteral("avdec_aac")},
        {QStringLiteral("avdec_mpeg2video"), QStringLiteral("mpeg2dec")},
        {QStringLiteral("avdec_h264"), QStringLiteral("openh264dec"), QStringLiteral("vah264dec")},
        {QStringLiteral("xvimagesink"), QStringLiteral("ximagesink"), QStringLiteral("glimagesink"), QStringLiteral("waylandsink")},
    }};
    return candidates;
}

QStringList InstalledMediaElements(const QStringList& Candidates)
{
    QStringList installed;
    if (!InitMediaFramework())
        return installed;
    for (const QString& name : Candidates) {
        GstElementFactory* factory = gst_element_factory_find(name.toUtf8().constData());
        if (!factory)
            continue;
        installed << name;
        gst_object_unref(factory);
    }
    return installed;
}

std::array<QString, PreviewElementRoleCount> PreviewElementTexts()
{
    std::array<QString, PreviewElementRoleCount> texts;
    for (int i = 0; i < PreviewElementRoleCount; ++i)
        texts[static_cast<size_t>(i)] = InstalledMediaElements(PreviewElementCandidates()[static_cast<size_t>(i)])
                                            .join(QStringLiteral(", "));
    return texts;
}
