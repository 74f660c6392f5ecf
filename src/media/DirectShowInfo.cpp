/*
 * Lists the GStreamer element factories in the registry with the facts of the plugin behind each,
 * and describes the attached screens as text. The list is built on first use: FindFilter goes
 * through Filters, which runs EnumerateFilters while the cached list is empty. Strings are copied
 * out of GStreamer before the references to their owners are dropped, so the cached records stand
 * on their own.
 */
#include "media/DirectShowInfo.h"

#include "media/MediaFramework.h"
#include "platform/DirectXVersionThread.h"
#include "platform/SystemHelpers.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>

#include <gst/gst.h>

namespace {

QString FromUtf8(const gchar* Text)
{
    return Text ? QString::fromUtf8(Text) : QString();
}

// The folder of the core elements is where the system keeps its plugins.
QString FindSystemPluginFolder()
{
    GstPlugin* core = gst_registry_find_plugin(gst_registry_get(), "coreelements");
    if (!core)
        return {};
    const QString file = FromUtf8(gst_plugin_get_filename(core));
    gst_object_unref(core);
    return file.isEmpty() ? QString() : AddTrailingBackslash(QFileInfo(file).absolutePath());
}

// What the elements of one plugin share: the plugin's name, its file and how that file stands.
TDxFilterInfo PluginFacts(GstPluginFeature* Feature, GstPlugin* Plugin, const QString& SystemFolder)
{
    // Flags adds up bits: 1 a file name is known, 2 it lies in the system plugin folder, 4 it
    // exists as a regular file. A present system plugin gets 1 + 2 + 4 = 7, a present one
    // elsewhere 5.
    TDxFilterInfo info;
    info.CLSID = FromUtf8(gst_plugin_feature_get_plugin_name(Feature));
    if (Plugin) {
        info.FileName = FromUtf8(gst_plugin_get_filename(Plugin));
        info.FileVersion = FromUtf8(gst_plugin_get_version(Plugin));
        info.Package = FromUtf8(gst_plugin_get_package(Plugin));
    }
    if (info.FileName.isEmpty() && info.CLSID == QLatin1String(OwnPluginName))
        info.FileName = ProgramFile();  // the own elements live in the program
    if (!info.FileName.isEmpty()) {
        info.Flags |= 1;
        if (!SystemFolder.isEmpty() && AddTrailingBackslash(QFileInfo(info.FileName).absolutePath()) == SystemFolder)
            info.Flags |= 2;
        info.FileExists = QFileInfo(info.FileName).isFile();
        if (info.FileExists)
            info.Flags |= 4;
    }
    return info;
}

} // namespace

// When the framework cannot start, the list stays empty, so the next Filters call tries again.
void TDirectShowInfo::EnumerateFilters()
{
    filters_.clear();
    if (!InitMediaFramework())
        return;
    systemFolder_ = FindSystemPluginFolder();
    // A plugin holds many elements: what they share is read, and its file looked at, once per plugin.
    QHash<const GstPlugin*, TDxFilterInfo> plugins;
    GList* features = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
    for (GList* item = features; item; item = item->next) {
        auto* feature = GST_PLUGIN_FEATURE(item->data);
        TDxFilterInfo info;
        // The lookup hands over a reference, which is given back below on every pass, also when
        // the facts were already known.
        if (GstPlugin* plugin = gst_plugin_feature_get_plugin(feature)) {
            auto known = plugins.constFind(plugin);
            if (known == plugins.constEnd())
                known = plugins.insert(plugin, PluginFacts(feature, plugin, systemFolder_));
            info = *known;
            gst_object_unref(plugin);
        } else {
            info = PluginFacts(feature, nullptr, systemFolder_);
        }
        info.FriendlyName = FromUtf8(gst_plugin_feature_get_name(feature));
        info.Merit = gst_plugin_feature_get_rank(feature);
        filters_.push_back(std::move(info));
    }
    // Frees the list and its references to the features, so names and ranks must be read before
    // this.
    gst_plugin_feature_list_free(features);
}

// Ignores case and outer blanks; the first match wins, and no match gives a default record.
TDxFilterInfo TDirectShowInfo::FindFilter(const QString& FriendlyName)
{
    const QString name = FriendlyName.trimmed();
    for (const TDxFilterInfo& info : Filters())
        if (QString::compare(info.FriendlyName, name, Qt::CaseInsensitive) == 0)
            return info;
    return {};
}

// The reference is to the cache itself, which a later EnumerateFilters refills.
const std::vector<TDxFilterInfo>& TDirectShowInfo::Filters()
{
    if (filters_.empty())
        EnumerateFilters();
    return filters_;
}

QString TDirectShowInfo::GetDirectXVersion()
{
    // Without the leading :: the method would call itself.
    return ::GetDirectXVersion();
}

QString TDirectShowInfo::GetDisplayAdapters()
{
    // Screens need a QGuiApplication; a console run gets an empty text.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    QStringList adapters;
    for (const QScreen* screen : QGuiApplication::screens()) {
        QString name = screen->name();
        // "\\.\DISPLAY1" becomes "DISPLAY1"; with no manufacturer or model the entry reads
        // "DISPLAY1 (DISPLAY1)".
        name.remove(QLatin1Char('\\')).remove(QLatin1Char('.'));
        const QString description = QStringLiteral("%1 %2").arg(screen->manufacturer(), screen->model()).trimmed();
        adapters << (description.isEmpty() ? name : description) + QStringLiteral(" (") + name + QLatin1Char(')');
    }
    return adapters.join(QStringLiteral("\r\n"));
}
