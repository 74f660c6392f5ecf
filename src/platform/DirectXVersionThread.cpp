#include "platform/DirectXVersionThread.h"

#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"

#include <gst/gst.h>

QString GetDirectXVersion()
{
    gchar* text = gst_version_string();  // needs no gst_init
    const QString version = QString::fromUtf8(text);
    g_free(text);
    return version;
}

TDirectXVersionThread::~TDirectXVersionThread()
{
    Wait();
}

bool TDirectXVersionThread::Start()
{
    if (thread_.joinable())
        return false;
    thread_ = std::thread(&TDirectXVersionThread::Execute);
    return true;
}

void TDirectXVersionThread::Wait()
{
    if (thread_.joinable())
        thread_.join();
}

void TDirectXVersionThread::Execute()
{
    const QString version = GetDirectXVersion();
    if (!version.isEmpty())
        StoreVersion(version);
}

bool TDirectXVersionThread::StoreVersion(const QString& version)
{
    return WriteRegString(SettingsKey, QLatin1String(Setting::DirectXVersion), version);
}

QString DirectXVersionAtStart(TDirectXVersionThread& thread)
{
    const QString name = QLatin1String(Setting::DirectXVersion);
    if (RegValueExists(SettingsKey, name)) {
        const QString stored = ReadRegString(SettingsKey, name);
        thread.Start();
        return stored;
    }
    const QString version = GetDirectXVersion();
    TDirectXVersionThread::StoreVersion(version);
    return version;
}
