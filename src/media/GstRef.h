#pragma once

#include <gst/gst.h>

#include <memory>

// The release of each kind of GStreamer and GLib reference the media layer holds: objects (elements, pads,
// buses, factories, streams) drop a reference, mini objects theirs, strings are freed. Only the kinds listed
// here can be held, so that no reference is ever released the wrong way.
struct TGstRelease {
    void operator()(GstObject* Object) const { gst_object_unref(Object); }
    void operator()(GstElement* Element) const { gst_object_unref(Element); }
    void operator()(GstPad* Pad) const { gst_object_unref(Pad); }
    void operator()(GstBus* Bus) const { gst_object_unref(Bus); }
    void operator()(GstElementFactory* Factory) const { gst_object_unref(Factory); }
    void operator()(GstStream* Stream) const { gst_object_unref(Stream); }
    void operator()(GstCaps* Caps) const { gst_caps_unref(Caps); }
    void operator()(GstEvent* Event) const { gst_event_unref(Event); }
    void operator()(GstMessage* Message) const { gst_message_unref(Message); }
    void operator()(GstSample* Sample) const { gst_sample_unref(Sample); }
    void operator()(GstTagList* Tags) const { gst_tag_list_unref(Tags); }
    void operator()(gchar* Text) const { g_free(Text); }
};

// One reference owned, released when the owner goes (none for null): a procedure that takes references
// returns on any path without freeing each by hand.
template <class T>
using TGstRef = std::unique_ptr<T, TGstRelease>;
