#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Where the pictures of a recording lie against its clock, read from the file: how far the first picture's
// presentation time lies after the first PCR (the origin of the demuxer's time line), and how far the last
// picture's lies after the last PCR. The demuxer takes neither into account: it starts its time line at the
// clock, drops the pictures that came before the first PCR, and gives the clock's span as the duration.
class TPictureTimes {
public:
    // Seconds; nothing when the first PCR or the first time-stamped pictures of VideoPid are not found,
    // or the lead is no plausible one (outside 0 to 10 s). The earliest of the first pictures counts (they
    // come in decoding order). FileName is a recording or a ".lst" list of its parts; StartByte is where the
    // data the demuxer sees begin.
    static std::optional<double> StartLead(const std::string& FileName, int VideoPid, int64_t StartByte);
    // The same for the last pictures against the clock at the end of the file (the last PCR, run on at its
    // rate to the last packet), from the file's tail.
    static std::optional<double> EndLead(const std::string& FileName, int VideoPid);
};
