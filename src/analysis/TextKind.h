#pragma once

#include <cstdint>

// The kind of a text stream of the output as the stream slots keep it (a byte).
enum TTextKind : uint8_t { tk_None = 0, tk_Teletext = 1, tk_Subtitles = 2 };
