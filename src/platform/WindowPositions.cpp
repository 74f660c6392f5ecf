#include "platform/WindowPositions.h"

#include "platform/RegistryStore.h"
#include "platform/SettingsCatalogue.h"

#include <array>
#include <utility>

void RestoreWindowPosition(const QString& windowKeyWord, TWindowGeometry& geometry)
{
    const TRegistryStore store = TRegistryStore::CurrentUser();
    const TRegFile file = store.Load();
    const QString key = store.FullPath(PositionsKey);
    const std::array<std::pair<const char*, int*>, 4> fields{{
        {"_Top", &geometry.Top}, {"_Left", &geometry.Left}, {"_Height", &geometry.Height}, {"_Width", &geometry.Width}}};
    for (const auto& [suffix, field] : fields) {
        const TRegValue* value = file.FindValue(key, windowKeyWord + QLatin1String(suffix));
        if (value && value->AsDword())
            *field = static_cast<int32_t>(*value->AsDword());
    }
}

bool SaveWindowPosition(const QString& windowKeyWord, const TWindowGeometry& geometry, bool minimised)
{
    if (minimised)
        return false;
    TRegistryStore store = TRegistryStore::CurrentUser();
    const QString key = store.FullPath(PositionsKey);
    return store.Change([&](TRegFile& file) {
        const std::array<std::pair<const char*, int>, 4> fields{{
            {"_Top", geometry.Top}, {"_Left", geometry.Left}, {"_Height", geometry.Height}, {"_Width", geometry.Width}}};
        for (const auto& [suffix, v] : fields)
            file.SetValue(key, windowKeyWord + QLatin1String(suffix), TRegValue::Dword(static_cast<uint32_t>(v)));
        return true;
    });
}
