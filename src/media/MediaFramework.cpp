/*
 * Starts GStreamer and registers the program's own elements under one static plugin: the first
 * call of InitMediaFramework does both in order and keeps the outcome for the later ones.
 */
#include "media/MediaFramework.h"

#include "media/AC3PushSource.h"
#include "media/H264PushSource.h"
#include "media/TevaroFileSrc.h"
#include "media/TevaroFrameTypeDetect.h"

#include <QLoggingCategory>

#include <gst/gst.h>

namespace {

Q_LOGGING_CATEGORY(lcMedia, "tevaro.media")

gboolean RegisterOwnElements(GstPlugin* Plugin)
{
    // The chain ends at the first element that cannot be registered; the false then makes the
    // whole plugin registration fail.
    return gst_element_register(Plugin, TevaroFileSrcFactory, GST_RANK_NONE, TevaroFileSrcGetType()) &&
           gst_element_register(Plugin, FrameTypeDetectFactory, GST_RANK_NONE, TevaroFrameTypeDetectGetType()) &&
           gst_element_register(Plugin, H264PushSourceFactory, GST_RANK_NONE, H264PushSourceGetType()) &&
           gst_element_register(Plugin, AC3PushSourceFactory, GST_RANK_NONE, AC3PushSourceGetType());
}

} // namespace

bool InitMediaFramework()
{
    // The static is initialised once, even when threads call at the same moment, so a failed start
    // is kept as well and not tried again.
    static const bool ready = [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            qCWarning(lcMedia) << "GStreamer not available:" << (error ? error->message : "");
            g_clear_error(&error);
            return false;
        }
        if (!gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, OwnPluginName,
                                        "The program's own elements", RegisterOwnElements, "1.0", "Proprietary",
                                        "tevaro", "Tevaro", "https://www.quorvin.de/tevaro/")) {
            qCWarning(lcMedia) << "The own elements could not be registered";
            return false;
        }
        return true;
    }();
    return ready;
}
