#pragma once

#include "toolkit/ClockJumps.h"

#include <gst/gst.h>

#include <functional>

// Puts a TClockJumps on the input of a tsdemux: on the first piece the demuxer reads, the stream (read
// through Read; Length tells its bytes then) is searched for jumps of its clock, and from then on every piece is served
// with the clock moved past them. Without a jump nothing is touched.
void JoinClockJumps(GstElement* Demuxer, TClockJumps::TReadAt Read, std::function<int64_t()> Length);
