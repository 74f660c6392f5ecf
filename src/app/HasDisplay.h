#pragma once

#include <cstdlib>
#include <initializer_list>

// A window can open: an X or Wayland display, or a Qt platform chosen explicitly (offscreen, ...).
inline bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}
