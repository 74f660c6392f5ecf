#include "platform/Settings.h"

#include "platform/PlatformLog.h"
#include "platform/RegistryHelpers.h"
#include "platform/RegistryStore.h"

namespace {

std::optional<uint32_t> SettingDword(const QString& name)
{
    const std::optional<TRegValue> value = TRegistryStore::CurrentUser().Value(SettingsKey, name);
    if (!value)
        return std::nullopt;
    const std::optional<uint32_t> dword = value->AsDword();
    if (!dword)
        qCWarning(lcRegistry) << "setting" << name << "has type" << value->Type << ", not REG_DWORD; its default is used";
    return dword;
}

} // namespace

bool ReadSettingBool(const QString& name)
{
    const std::optional<uint32_t> dword = SettingDword(name);
    return dword ? *dword != 0 : SettingWhenMissing(name) != 0;
}

int ReadSettingInteger(const QString& name)
{
    const std::optional<uint32_t> dword = SettingDword(name);
    return dword ? static_cast<int32_t>(*dword) : SettingWhenMissing(name);
}

QString ReadSettingString(const QString& name)
{
    return ReadRegString(SettingsKey, name);
}

int SettingWhenMissing(const QString& name)
{
    for (const TSettingEntry& entry : SettingsCatalogue) {
        if (QString::compare(name, QLatin1String(entry.Name), Qt::CaseInsensitive) == 0)
            return entry.WhenMissing;
    }
    return 0;
}

int WriteDefaultSettings()
{
    TRegistryStore store = TRegistryStore::CurrentUser();
    int written = 0;
    const bool ok = store.Change([&](TRegFile& file) {
        if (!file.KeyExists(store.FullPath(ProductKey)))
            return false;
        const QString settings = store.FullPath(SettingsKey);
        for (const TFirstStartDefault& entry : FirstStartDefaults) {
            const QString name = QLatin1String(entry.Name);
            if (file.FindValue(settings, name))
                continue;
            file.SetValue(settings, name, TRegValue::Dword(static_cast<uint32_t>(entry.Value)));
            ++written;
        }
        return written > 0;
    });
    return ok ? written : 0;
}

TDialogDecision DialogDecisionFromValue(const QString& name, int value)
{
    if (value == 0)
        return TDialogDecision::ShowDialog;
    if (value == 1 && QString::compare(name, QLatin1String(Setting::DialogWrongStartPCRDetectedOptions),
                                       Qt::CaseInsensitive) != 0)
        return TDialogDecision::Yes;
    return TDialogDecision::No;
}

TDialogDecision ReadDialogDecision(const QString& name)
{
    return DialogDecisionFromValue(name, ReadRegInteger(SettingsKey, name));
}

bool WriteDialogDecision(const QString& name, TDialogDecision decision)
{
    const int value = decision == TDialogDecision::ShowDialog ? 0 : decision == TDialogDecision::Yes ? 1 : 2;
    return WriteRegInteger(SettingsKey, name, value);
}
