#pragma once

#include "toolkit/H264SPSParameters.h"

#include <cstdint>
#include <string>

enum TH264InterlaceType : uint8_t { hitNone, hitMBAFF, hitPBAFF };

// The video properties that a sequence parameter set gives.
class TTSH264VideoInfo {
public:
    const std::string& Profile() const { return profile_; }
    const std::string& Colorimetry() const { return colorimetry_; }
    double Level() const { return level_; }
    // Display aspect ratio, width / height.
    double AspectRatio() const { return aspectRatio_; }
    int64_t PTS() const { return pts_; }
    void SetPTS(int64_t Value) { pts_ = Value; }
    double FramesPerSecond() const { return framesPerSecond_; }
    void SetFramesPerSecond(double Value) { framesPerSecond_ = Value; }
    bool Interlaced() const { return interlaced_; }
    void SetInterlaced(bool Value) { interlaced_ = Value; }
    TH264InterlaceType InterlaceType() const { return interlaceType_; }
    int Resolution_H() const { return resolutionH_; }
    void SetResolution_H(int Value) { resolutionH_ = Value; }
    int Resolution_V() const { return resolutionV_; }
    void SetResolution_V(int Value) { resolutionV_ = Value; }

    void Clear() { *this = TTSH264VideoInfo(); }
    // Takes the properties of a parsed set. Resolution_V is the coded height (1080 lines give 1088);
    // without timing information the frame rate keeps its value.
    void Derive(const TH264SPSParameters& Sps, int64_t Pts);
    // The properties that count as a change (not InterlaceType or PTS).
    bool DiffersFrom(const TTSH264VideoInfo& Other) const;
    // Copies PTS and the compared properties.
    void CopyFrom(const TTSH264VideoInfo& Other);

private:
    std::string profile_;
    std::string colorimetry_;
    double level_ = 0.0;
    double aspectRatio_ = 0.0;
    int64_t pts_ = 0;
    double framesPerSecond_ = 0.0;
    bool interlaced_ = false;
    TH264InterlaceType interlaceType_ = hitNone;
    int resolutionH_ = 0;
    int resolutionV_ = 0;
};
