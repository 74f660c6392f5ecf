#include "shell/RegistrySettingLookup.h"

#include "platform/RegistryStore.h"
#include "platform/SettingsCatalogue.h"

TSettingLookup RegistrySettingLookup()
{
    const auto integers = [](const QString& ValueName) -> std::optional<int> {
        const std::optional<TRegValue> value = TRegistryStore::CurrentUser().Value(SettingsKey, ValueName);
        if (!value)
            return std::nullopt;
        const std::optional<uint32_t> dword = value->AsDword();
        if (!dword)
            return std::nullopt;
        return static_cast<int>(*dword);
    };
    const auto strings = [](const QString& ValueName) -> std::optional<QString> {
        const std::optional<TRegValue> value = TRegistryStore::CurrentUser().Value(SettingsKey, ValueName);
        if (!value)
            return std::nullopt;
        return value->AsString().value_or(QString());
    };
    return TSettingLookup(integers, strings);
}
