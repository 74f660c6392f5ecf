#pragma once

// The factory names of the program's own elements; they are found like any installed element, but with
// rank none, so that no automatic pipeline building ever picks them.
inline constexpr const char* TevaroFileSrcFactory = "tevarofilesrc";
inline constexpr const char* FrameTypeDetectFactory = "tevaroframetypedetect";
// Push sources of demultiplexed elementary files, for the muxer.
inline constexpr const char* H264PushSourceFactory = "tevaroh264src";
inline constexpr const char* AC3PushSourceFactory = "tevaroac3src";
// The plugin that holds them (registered in the process, it has no file).
inline constexpr const char* OwnPluginName = "tevaro";

// Initialises GStreamer once for the process and registers the program's own elements. False when
// GStreamer cannot be used (the preview is then not available); every later call gives the same answer.
bool InitMediaFramework();
