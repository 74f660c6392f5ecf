#pragma once

#include <gst/gst.h>

class TQvAsync;

// tevarofilesrc: the program's own transport-stream source, a seekable pull-mode GstBaseSrc over TQvAsync.
// Caps video/mpegts, systemstream=true, packetsize=188. Properties:
//   location (string)              the recording or ".lst" list; the file is loaded when the element starts
//   garbage-offset, garbage-end    bytes left out at the start and the end of the data (64-bit)
//   ignore-pids (string)           PIDs served as null packets: decimal or 0x-hexadecimal, separated by
//                                  commas or blanks; reading gives them as 0x-hexadecimal, comma-separated
//   parameter (int)                a value kept for the host, -1 by default
//   packets-served, invalid-packets, replaced-packets, reader-position, next-position (int64, read only;
//                                  -1 before the element started), m2ts-mode, version, load-result,
//                                  stream-length (read only)
// Action signal "add-ignore-pid" (gint PID) -> gboolean: false with 256 PIDs taken.
GType TevaroFileSrcGetType();

// The control object of a tevarofilesrc (for the player: statistics, positions, the load result); null for
// any other element. It lives as long as the element.
TQvAsync* TevaroFileSrcControl(GstElement* Element);
