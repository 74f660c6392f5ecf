#pragma once

#include <gst/gst.h>

class TVROFrameTypeDetectClass;

// tevaroframetypedetect: the frame-type detector, an in-place pass-through GstBaseTransform for the coded
// video between parser and decoder (after h264parse, whose output it asks for as avc in access units, or
// on MPEG-2 video); any other video passes unreported. Property stream-kind (0 not known yet, 1 H.264,
// 2 MPEG-2). Its host sets the report callback on the element's detector object.
GType TevaroFrameTypeDetectGetType();

// The detector object of a tevaroframetypedetect; null for any other element. It lives as long as the element.
TVROFrameTypeDetectClass* TevaroFrameTypeDetector(GstElement* Element);
