#pragma once

#include "tools/BandwidthBuckets.h"

#include <QString>

#include <cstdint>
#include <functional>

class TRecordingState;
class TTSPacketReader;

// The streams the bandwidth is measured on, picked from the found-PID table.
struct TBandwidthStreams {
    int32_t PcrPid = -1;
    int32_t VideoPid = -1;
    int32_t PmtPid = -1;
    int32_t AudioPid = -1;
    // "H264", "MPEG2" or "MPEG".
    QString VideoKind;
};

// The video bitrate of a recording, one value per second of PCR time over the whole file. Prepare scans
// the file (PIDs, broadcast standard, stream types), picks the streams and finds the first and the last
// PCR; Measure then reads every packet, counting the bytes of the video PES packets per bucket.
class TBandwidthMeasurement {
public:
    enum class TOutcome { Ready, NotOpened, SelectionFailed, WrongStartPcr, Measured, Cancelled };

    explicit TBandwidthMeasurement(TRecordingState& State);

    // The found-PID table's single PCR, video and PMT PID; false when one is missing or not single.
    static bool SelectStreams(const TRecordingState& State, TBandwidthStreams& Streams);

    // Reports "PMT invalid or missing!" and "Wrong start PCR detected. Please fix the stream first!" itself.
    TOutcome Prepare(const QString& FileName);
    const TBandwidthStreams& Streams() const { return streams_; }
    int64_t FirstPcr() const { return firstPcr_; }
    int64_t LastPcr() const { return lastPcr_; }
    int32_t DurationInMinutes() const { return durationInMinutes_; }
    // The top of the rate axis to start with: 8,000 kbit/s for MPEG-2 video, 20,000 otherwise.
    int32_t InitialMaxKBit() const;

    // Every closed bucket goes to OnEntry; OnRedraw after every 30 s of measured time. Shows progress and
    // stops (Cancelled) when the person cancels.
    TOutcome Measure(const std::function<void(const TBWEntry&)>& OnEntry, const std::function<void()>& OnRedraw);

private:
    bool OpenReader(TTSPacketReader& Reader) const;

    TRecordingState& state_;
    QString fileName_;
    TBandwidthStreams streams_;
    int64_t firstValidPacket_ = 0;
    int64_t firstPcr_ = -1;
    int64_t lastPcr_ = -1;
    int32_t durationInMinutes_ = 0;
};
