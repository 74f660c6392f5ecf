#pragma once

#include <QString>

#include <functional>
#include <optional>

// Reads one integer (or Boolean) setting by its value name; empty when the value does not exist. The
// engine gets its settings only through such a function, so that tests and headless runs can hand in
// their own values and the settings store is wired in one place.
using TSettingLookup = std::function<std::optional<int>(const QString& ValueName)>;
