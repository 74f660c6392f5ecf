#pragma once

#include "shell/SettingLookup.h"

// The settings of the running program: integer values under the Settings key of the user's store, read
// afresh on every call. A value of another type reads as missing.
TSettingLookup RegistrySettingLookup();
