#pragma once

#include "media/MediaFramework.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>

namespace mediatest {

// Initialises GStreamer and the own elements once for the test program.
inline void InitOnce()
{
    ASSERT_TRUE(InitMediaFramework());
}

// Runs a pipeline to its end; the error text of the first error message, or empty when it reached EOS.
inline std::string RunToEnd(GstElement* Pipeline)
{
    std::string error;
    if (gst_element_set_state(Pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        error = "could not start";
    GstBus* bus = gst_element_get_bus(Pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!message) {
        error = "no end within 60 s";
    } else {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(message, &e, nullptr);
            error = e ? e->message : "error";
            g_clear_error(&e);
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    gst_element_set_state(Pipeline, GST_STATE_NULL);
    return error;
}

// gst_parse_launch with a test failure for a description that does not build.
inline GstElement* Launch(const std::string& Description)
{
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(Description.c_str(), &error);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "") << " in " << Description;
    g_clear_error(&error);
    return pipeline;
}

} // namespace mediatest
