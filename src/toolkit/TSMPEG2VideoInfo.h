#pragma once

#include <cstdint>
#include <string>

// The video properties of the last MPEG-2 sequence header and sequence extension (ISO/IEC 13818-2 6.2.2).
class TTSMPEG2VideoInfo {
public:
    int Resolution_H() const { return resolutionH_; }
    int Resolution_V() const { return resolutionV_; }
    double FramesPerSecond() const { return framesPerSecond_; }
    // "4/3", "16/9", "1/2.21" or empty.
    const std::string& AspectRatio() const { return aspectRatio_; }
    double AspectRatioFloat() const { return aspectRatioFloat_; }
    int Profile() const { return profile_; }
    int Level() const { return level_; }
    bool Interlaced() const { return interlaced_; }
    int64_t PTS() const { return 0; }

    void Clear() { *this = TTSMPEG2VideoInfo(); }
    // From the sequence header fields; an unknown code gives 0 frames per second, an unknown ratio 1.0.
    void SetSequenceHeader(int Width, int Height, int AspectRatioInformation, int FrameRateCode);
    void SetSequenceExtension(int Profile, int Level, bool Interlaced);

private:
    int resolutionH_ = 0;
    int resolutionV_ = 0;
    double framesPerSecond_ = 0.0;
    std::string aspectRatio_;
    double aspectRatioFloat_ = 0.0;
    int profile_ = 0;
    int level_ = 0;
    bool interlaced_ = false;
};
