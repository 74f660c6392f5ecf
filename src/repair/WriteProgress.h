#pragma once

#include "shell/QvBandwidthPlot.h"

#include <QString>

#include <array>
#include <cstdint>

class TEngineHost;

// What the write pass shows while it runs: the bitrate lines (0 video, 1-4 audio, 5 warnings, 6 errors),
// the warning and error counts that feed lines 5 and 6, and the output time in the PTS panel. The values
// go to the host's progress panel when it has one, else into a plot of its own, so that a run without a
// display computes the same.
class TWriteProgress {
public:
    static constexpr int VideoLine = 0;
    static constexpr int WarningLine = 5;
    static constexpr int ErrorLine = 6;
    static constexpr uint32_t WarningColour = 0xFFFF00;
    static constexpr uint32_t ErrorColour = 0xFF0000;
    static constexpr int64_t SamplePeriod = 90'000;       // one second of video PTS
    static constexpr int64_t PtsPanelStep = 32'768;
    static constexpr int64_t CountScale = 1'000'000;

    explicit TWriteProgress(TEngineHost& Host) : host_(Host) {}

    // Once the progress display is open: bitrate panel and cancel button shown, lines cleared, counts 0.
    void Prepare(const std::array<bool, 4>& AudioActive);

    void IncWarningCount() { ++WarningCount; }
    void IncErrorCount() { ++ErrorCount; }
    // A completed PES of the video (line 0) or of audio stream 1-4 (lines 1-4); VideoPts is the PTS of the
    // video PES (only a video PES can close a sample period).
    void PesCompleted(int Line, int PesSize, bool IsVideo, int64_t VideoPts);
    // Shows RelativeOutputTime when it left the reference by a step; the video PES PTS becomes the new reference.
    void UpdatePtsPanel(int64_t RelativeOutputTime, int64_t VideoPtsFixed);

    int64_t WarningCount = 0;
    int64_t ErrorCount = 0;
    int64_t LastWarningCount = 0;
    int64_t LastErrorCount = 0;
    int64_t LastSampleTime = 0;
    int64_t PtsPanelReference = 0;
    const QString& PtsText() const { return ptsText_; }
    int SamplesClosed() const { return samplesClosed_; }
    TQvBandwidthPlot& Plot();

private:
    TEngineHost& host_;
    TQvBandwidthPlot ownPlot_;
    QString ptsText_;
    int64_t ptsTextTime_ = 0;
    int samplesClosed_ = 0;
};
