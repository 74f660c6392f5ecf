#pragma once

#include "media/QuorvinPlayerGraphSettings.h"

#include <QString>

#include <cstdint>
#include <vector>

// A candidate element of the preview's render retries.
struct TDemuxerUsedList {
    QString Name;
    bool NeedsFileSource = false;
};
struct TFilterUsedList {
    QString Name;
};

// The demuxers and video decoders a failed preview build is retried with: every demuxer in turn, and
// for H.264 (VideoKind 2) and MPEG-2 video (VideoKind 1) each of them with every decoder of that kind.
class TPreviewCandidates {
public:
    static constexpr int MaxCandidates = 16;

    // Names beyond MaxCandidates per list are dropped.
    void AddDemuxer(const QString& Name, bool NeedsFileSource);
    void AddH264Decoder(const QString& Name);
    void AddMpegDecoder(const QString& Name);
    const std::vector<TDemuxerUsedList>& Demuxers() const { return demuxers_; }
    const std::vector<TFilterUsedList>& H264Decoders() const { return h264Decoders_; }
    const std::vector<TFilterUsedList>& MpegDecoders() const { return mpegDecoders_; }

    // The retries a failed first build gets for a video of that kind (0 without demuxers).
    int Attempts(uint8_t VideoKind) const;
    // False when the attempts are used up (Settings unchanged); else Settings name the elements of
    // retry RetryCount (0 for the first retry).
    bool NextAttempt(int RetryCount, uint8_t VideoKind, bool UseTevaroFileSource, TQuorvinPlayerGraphSettings& Settings) const;

private:
    const std::vector<TFilterUsedList>* DecodersOf(uint8_t VideoKind) const;

    std::vector<TDemuxerUsedList> demuxers_;
    std::vector<TFilterUsedList> h264Decoders_;
    std::vector<TFilterUsedList> mpegDecoders_;
};
