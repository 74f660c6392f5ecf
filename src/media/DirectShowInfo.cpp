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

} // namespace

void TDirectShowInfo::EnumerateFilters()
{
    filters_.clear();
    if (!InitMediaFramework())
        return;
    systemFolder_ = FindSystemPluginFolder();
    // A plugin file holds many elements: its flags are found once, not with a look at the disk per element.
    QHash<QString, uint8_t> fileFlags;
    GList* features = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
    for (GList* item = features; item; item = item->next) {
        auto* feature = GST_PLUGIN_FEATURE(item->data);
        TDxFilterInfo info;
        info.FriendlyName = FromUtf8(gst_plugin_feature_get_name(feature));
        info.CLSID = FromUtf8(gst_plugin_feature_get_plugin_name(feature));
        info.Merit = gst_plugin_feature_get_rank(feature);
        if (GstPlugin* plugin = gst_plugin_feature_get_plugin(feature)) {
            info.FileName = FromUtf8(gst_plugin_get_filename(plugin));
            info.FileVersion = FromUtf8(gst_plugin_get_version(plugin));
            info.Package = FromUtf8(gst_plugin_get_package(plugin));
            gst_object_unref(plugin);
        }
        if (info.FileName.isEmpty() && info.CLSID == QLatin1String(OwnPluginName))
            info.FileName = ProgramFile();  // the own elements live in the program
        if (!info.FileName.isEmpty()) {
            auto known = fileFlags.constFind(info.FileName);
            if (known == fileFlags.constEnd()) {
                uint8_t flags = 1;
                if (!systemFolder_.isEmpty() && AddTrailingBackslash(QFileInfo(info.FileName).absolutePath()) == systemFolder_)
                    flags |= 2;
                if (QFileInfo(info.FileName).isFile())
                    flags |= 4;
                known = fileFlags.insert(info.FileName, flags);
            }
            info.Flags |= *known;
            info.FileExists = (*known & 4) != 0;
        }
        filters_.push_back(std::move(info));
    }
    gst_plugin_feature_list_free(features);
}

TDxFilterInfo TDirectShowInfo::FindFilter(const QString& FriendlyName)
{
    const QString name = FriendlyName.trimmed();
    for (const TDxFilterInfo& info : Filters())
        if (QString::compare(info.FriendlyName, name, Qt::CaseInsensitive) == 0)
            return info;
    return {};
}

const std::vector<TDxFilterInfo>& TDirectShowInfo::Filters()
{
    if (filters_.empty())
        EnumerateFilters();
    return filters_;
}

QString TDirectShowInfo::GetDirectXVersion()
{
    return ::GetDirectXVersion();
}

QString TDirectShowInfo::GetDisplayAdapters()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    QStringList adapters;
    for (const QScreen* screen : QGuiApplication::screens()) {
        QString name = screen->name();
        name.remove(QLatin1Char('\\')).remove(QLatin1Char('.'));
        const QString description = QStringLiteral("%1 %2").arg(screen->manufacturer(), screen->model()).trimmed();
        adapters << (description.isEmpty() ? name : description) + QStringLiteral(" (") + name + QLatin1Char(')');
    }
    return adapters.join(QStringLiteral("\r\n"));
}
