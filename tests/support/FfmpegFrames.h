#pragma once

#include "support/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// The first PCR of a capture in seconds: where its clock begins, ahead of its pictures.
inline double FirstPcrSeconds(const std::string& File)
{
    const Bytes d = ReadFileBytes(File);
    for (size_t i = 0; i + 12 <= d.size(); i += 188) {
        const uint8_t* p = &d[i];
        if ((p[3] & 0x20) && p[4] > 0 && (p[5] & 0x10)) {
            const uint64_t base = (uint64_t(p[6]) << 25) | (uint64_t(p[7]) << 17) | (uint64_t(p[8]) << 9) | (uint64_t(p[9]) << 1) | (p[10] >> 7);
            return double(base * 300 + (((p[10] & 1) << 8) | p[11])) / 27e6;
        }
    }
    return -1;
}

// The presentation time of a capture's first video picture in seconds, by ffprobe: the lowest of its first
// packets (they come in decoding order). The origin of the player's time line, as of the cut editor's and
// the error areas'.
inline double VideoStartSeconds(const std::string& File)
{
    TempDir dir;
    const std::filesystem::path out = dir / "packets.txt";
    if (!RunProgramToFile({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-read_intervals",
                           "%+#16", "-of", "csv=p=0", File},
                          out))
        return -1;
    std::ifstream in(out);
    double lowest = -1;
    for (std::string line; std::getline(in, line);) {
        char* end = nullptr;
        const double t = std::strtod(line.c_str(), &end);
        if (end != line.c_str() && (lowest < 0 || t < lowest))
            lowest = t;
    }
    return lowest;
}

// The ffmpeg video filter that keeps the frame on screen at Seconds of the player's time line (the last one
// presented by then), for a run with -copyts over File. A frame that starts right at that time is ffmpeg's
// time a hair above it (508.256 reads as 508.2560000001): the window reaches a tenth of a millisecond on,
// and of two frames in it the first is taken.
inline std::string ShownAtFilter(const std::string& File, double Seconds, double FrameSeconds)
{
    const double t = VideoStartSeconds(File) + Seconds;
    return "select='between(t," + std::to_string(t - FrameSeconds + 1e-4) + "," + std::to_string(t + 1e-4) + ")'";
}

// A video frame as ffprobe sees it: its time in seconds and its picture type ('I', 'P', 'B').
struct TProbedFrame {
    double Time = 0;
    char Type = '?';
};

// ffprobe's video frames of a capture, in the order they are shown; empty without ffprobe.
inline std::vector<TProbedFrame> FfprobeFrames(const std::string& File)
{
    TempDir dir;
    const std::filesystem::path out = dir / "frames.txt";
    std::vector<TProbedFrame> frames;
    if (!RunProgramToFile({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries", "frame=pts_time,pict_type", "-of",
                           "csv=p=0", File},
                          out))
        return frames;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        char* end = nullptr;
        const double t = std::strtod(line.c_str(), &end);
        if (end != line.c_str() && *end == ',' && end[1] != '\0')
            frames.push_back({t, end[1]});
    }
    return frames;
}

} // namespace testsupport
