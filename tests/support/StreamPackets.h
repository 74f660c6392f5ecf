#pragma once

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// A capture with a gap, as a dropout leaves one: the packets from the audio PES that begins after two fifths
// of the file up to the one that begins after three fifths are cut out. The copy ends before the last audio
// PES, whose frame the capture cuts short, so that every audio frame in it is whole.
inline void WriteCaptureWithAGap(const std::filesystem::path& Capture, int AudioPid, const std::filesystem::path& Out)
{
    const Bytes in = ReadFileBytes(Capture);
    const size_t packets = in.size() / 188;
    std::vector<size_t> audioStarts;
    for (size_t i = 0; i < packets; ++i) {
        const uint8_t* p = &in[i * 188];
        if (p[0] == 0x47 && (p[1] & 0x40) && (((p[1] & 0x1F) << 8) | p[2]) == AudioPid)
            audioStarts.push_back(i);
    }
    const auto firstAfter = [&](size_t Packet) { return *std::lower_bound(audioStarts.begin(), audioStarts.end(), Packet); };
    const size_t cut = firstAfter(packets * 2 / 5), resume = firstAfter(packets * 3 / 5), end = audioStarts.back();
    Bytes out(in.begin(), in.begin() + std::ptrdiff_t(cut * 188));
    out.insert(out.end(), in.begin() + std::ptrdiff_t(resume * 188), in.begin() + std::ptrdiff_t(end * 188));
    WriteFileBytes(Out, out);
}

// What ffprobe tells of one stream of a file: its packets' times in seconds (NaN: none) and key flags.
struct ProbedStream {
    std::vector<double> pts;
    std::vector<bool> key;
    double frameSeconds = 0;   // the first packet's duration
};

inline ProbedStream ProbeStream(const std::filesystem::path& File, const char* Stream, const std::filesystem::path& Scratch)
{
    ProbedStream s;
    if (!RunProgramToFile({"ffprobe", "-v", "quiet", "-select_streams", Stream, "-show_entries", "packet=pts_time,duration_time,flags",
                           "-of", "csv=p=0", File.string()},
                          Scratch))
        return s;
    std::ifstream in(Scratch);
    for (std::string line; std::getline(in, line);) {
        std::stringstream fields(line);
        std::string pts, duration, flags;
        std::getline(fields, pts, ',');
        std::getline(fields, duration, ',');
        std::getline(fields, flags, ',');
        if (line.empty())
            continue;
        const bool timed = !pts.empty() && pts != "N/A";
        s.pts.push_back(timed ? std::stod(pts) : std::nan(""));
        s.key.push_back(flags.find('K') != std::string::npos);
        if (s.frameSeconds == 0 && !duration.empty() && duration != "N/A")
            s.frameSeconds = std::stod(duration);
    }
    return s;
}

// The frames of a stream from the video start (the first key picture in decode order) on, and where the first
// and the last of them lie after that start.
struct FramesFromStart {
    size_t count = 0;
    double first = 1e9, last = -1e9;
};

inline FramesFromStart FromVideoStart(const ProbedStream& Stream, double VideoStart, bool IsVideo)
{
    FramesFromStart f;
    size_t from = 0;
    // A picture shown before the key picture (an open group of pictures) cannot be shown: it does not count.
    if (IsVideo)
        while (from < Stream.key.size() && !(Stream.key[from] && !std::isnan(Stream.pts[from])))
            ++from;
    for (size_t i = from; i < Stream.pts.size(); ++i) {
        const double t = Stream.pts[i] - VideoStart;
        if (std::isnan(t)) {
            f.count += IsVideo;   // a second field in a PES of its own
            continue;
        }
        if (t < -1e-6)
            continue;
        ++f.count;
        f.first = std::min(f.first, t);
        f.last = std::max(f.last, t);
    }
    return f;
}

inline double VideoStartOf(const ProbedStream& Video)
{
    for (size_t i = 0; i < Video.pts.size(); ++i)
        if (Video.key[i] && !std::isnan(Video.pts[i]))
            return Video.pts[i];
    return std::nan("");
}

// The video and the first audio of a source and of a file made of it, each from its own video start.
struct PlacedTracks {
    FramesFromStart sourceVideo, video, sourceAudio, audio;
    double audioFrame = 0;   // the length of the source's first audio frame (s)
};

// None when either file has no video start or the source's audio no frame length.
inline std::optional<PlacedTracks> PlaceTracks(const std::filesystem::path& Source, const std::filesystem::path& Output,
                                               const std::filesystem::path& Scratch)
{
    const ProbedStream sourceVideo = ProbeStream(Source, "v:0", Scratch), video = ProbeStream(Output, "v:0", Scratch);
    const ProbedStream sourceAudio = ProbeStream(Source, "a:0", Scratch), audio = ProbeStream(Output, "a:0", Scratch);
    const double sourceStart = VideoStartOf(sourceVideo), start = VideoStartOf(video);
    if (std::isnan(sourceStart) || std::isnan(start) || sourceAudio.frameSeconds <= 0)
        return std::nullopt;
    return PlacedTracks{FromVideoStart(sourceVideo, sourceStart, true), FromVideoStart(video, start, true),
                        FromVideoStart(sourceAudio, sourceStart, false), FromVideoStart(audio, start, false), sourceAudio.frameSeconds};
}

// Every picture and audio frame where the source has it: the first and last time of each track and its
// frame count within a frame of the source's (the audio count as the source's unless its gaps were filled).
inline void ExpectFramesInPlace(const PlacedTracks& T, bool AudioGapsFilled)
{
    const double picture = 0.04;
    EXPECT_NEAR(double(T.video.count), double(T.sourceVideo.count), 1.0);
    EXPECT_NEAR(T.video.first, T.sourceVideo.first, picture);
    EXPECT_NEAR(T.video.last, T.sourceVideo.last, picture);
    EXPECT_NEAR(T.audio.first, T.sourceAudio.first, T.audioFrame + 0.001);
    EXPECT_NEAR(T.audio.last, T.sourceAudio.last, T.audioFrame + 0.001);
    if (AudioGapsFilled)
        EXPECT_NEAR(double(T.audio.count), std::round((T.audio.last - T.audio.first) / T.audioFrame) + 1, 1.0);
    else
        EXPECT_NEAR(double(T.audio.count), double(T.sourceAudio.count), 1.0);
}

} // namespace testsupport
