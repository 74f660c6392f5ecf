#pragma once

#include <gst/gst.h>

// Puts a TDecodablePictures around an H.264 decoder, so that the preview shows only pictures that could be
// decoded at a recording's start and after a seek to it: none before its first key picture, none that leads
// it. Caps are the coded video's; MPEG-2 is left as it is: its parser hands on nothing before a sequence
// header, and its decoders show the pictures after it as ffmpeg does.
void ShowOnlyDecodablePictures(GstElement* Decoder, const GstCaps* Caps);
