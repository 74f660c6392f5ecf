#pragma once

#include "toolkit/TSFrameTypeReader.h"

#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Called for every picture the detector passes: its start and stop time (100 ns, on the stream's time
// line, as the player seeks it; the stop time is the start time when the picture has no duration) and its
// type. Runs on the streaming thread. GST_FLOW_OK passes the picture on, GST_BASE_TRANSFORM_FLOW_DROPPED
// drops it, any other result stops the stream. It runs under the detector's lock: it must not call the
// detector itself.
using TFrameTypeCallback = std::function<GstFlowReturn(int64_t& StartTime, int64_t& StopTime, TTSVideoFrameType FrameType)>;

// What the frame-type detector (the element tevaroframetypedetect) knows: the kind of video it sees and
// its host's callback, and the scans that tell I, P and B pictures apart in one access unit.
class TVROFrameTypeDetectClass {
public:
    enum TStreamKind : uint8_t { skUnknown = 0, skH264 = 1, skMpeg2 = 2 };

    uint8_t StreamKind() const;
    // IFrameTypeDetect.SetStreamKind.
    void SetStreamKind(uint8_t Value);
    // Assigning and clearing wait for a report that is being delivered, so no report follows a clear.
    void SetFrameTypeCallback(TFrameTypeCallback Callback);
    bool HasFrameTypeCallback() const;

    // The kind of an access unit of these caps: H.264 in length-prefixed form (avc, avc3), MPEG-2 video,
    // else unknown.
    static uint8_t StreamKindOfCaps(const GstCaps* Caps);
    // One access unit: detects the kind from Caps while it is unknown, classifies the picture and reports it.
    // Without a callback, or for video of another kind, nothing is reported and the result is GST_FLOW_OK.
    GstFlowReturn Transform(const GstCaps* Caps, const uint8_t* Data, int Length, int64_t StartTime, int64_t StopTime);

    // The letters "I", "P", "B" of the slices of a sample of NAL units with 4-byte big-endian lengths.
    static std::string ScanH264SliceTypes(const uint8_t* Data, int Length);
    // The letters of the picture headers (00 00 01 00) of an MPEG-2 video sample.
    static std::string ScanMpeg2PictureTypes(const uint8_t* Data, int Length);
    static TTSVideoFrameType FrameTypeOfLetters(const std::string& Letters);

private:
    mutable std::mutex lock_;
    uint8_t streamKind_ = skUnknown;
    TFrameTypeCallback callback_;
};
