#pragma once

#include <gst/gst.h>

// Puts a TDecodablePictures around a video decoder, so that the preview shows only pictures that could be
// decoded: none before the first key picture of the start or of a seek, none that leads it. Until the next
// decodable one the last one shown stays on screen.
void ShowOnlyDecodablePictures(GstElement* Decoder);
