#pragma once

// The factory names of the program's own elements; they are found like any installed element, but with
// rank none, so that no automatic pipeline building ever picks them.
inline constexpr const char* TevaroFileSrcFactory = "tevarofilesrc";
inline constexpr const char* FrameTypeDetectFactory = "tevaroframetypedetect";
// The plugin that holds them (registered in the process, it has no file).
inline constexpr const char* OwnPluginName = "tevaro";

// Initialises GStreamer once for the process and registers the program's own elements. False when
// GStreamer cannot be used (the preview is then not available); every later call gives the same answer.
bool InitMediaFramework();
