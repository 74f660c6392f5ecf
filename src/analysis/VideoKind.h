#pragma once

#include <cstdint>

// The kind of a recording's video, as the analysis finds it and the cut editor, the player and the demultiplexer
// are handed it (a byte).
enum TVideoKind : uint8_t { vk_None = 0, vk_MPEG2 = 1, vk_H264 = 2, vk_VC1 = 3, vk_Radio = 4 };
