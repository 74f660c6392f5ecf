#pragma once

#include <QByteArray>

#include <cstdint>

// One decoded frame as the grabber delivers it to OnNewFrameEvent. It lives in the play thread and is
// rewritten for every frame.
struct TFrameSample {
    // Start time in seconds on the stream's time line, plus the decoder's time offset.
    double SampleTime = 0;
    // round(SampleTime x frames per second), a half up; 0 while the frame rate is not known.
    int FrameNumber = 0;
    int Width = 0;
    int Height = 0;
    // The packed YUY2 data (Y0 U Y1 V), rows top to bottom; valid only during the event.
    const uint8_t* Buffer = nullptr;
    int BufferSize = 0;
    // A copy of the data that stays until the next frame.
    QByteArray Stream;
};
using PFrameSample = TFrameSample*;
