#pragma once

#include "shell/SettingLookup.h"

// The settings of the running program: integer and string values under the Settings key of the user's
// store, read afresh on every call. A value of another type reads as a missing integer, as an empty string.
TSettingLookup RegistrySettingLookup();
