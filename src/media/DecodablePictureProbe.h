#pragma once

#include <gst/gst.h>

// Puts a TDecodablePictures around an H.264 decoder, so that the preview shows only pictures that could be
// decoded: none before the first key picture of the start or of a seek, none that leads it. Until the next
// decodable one the last one shown stays on screen. Caps are the coded video's; MPEG-2 is left as it is:
// its parser hands on nothing before a sequence header, and its decoders show the pictures after it as
// ffmpeg does.
void ShowOnlyDecodablePictures(GstElement* Decoder, const GstCaps* Caps);
