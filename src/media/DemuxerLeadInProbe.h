#pragma once

#include <gst/gst.h>

// Puts a TDemuxerLeadIn on the input of a tsdemux, so that what would make it give the recording's clock up
// (streams far ahead of the first PCR, as in ffmpeg's remuxes) never reaches it. Without it the demuxer
// gives no times at all: the preview has no duration or seeks, and a muxer writes no picture.
void HideDemuxerLeadIn(GstElement* Demuxer);
