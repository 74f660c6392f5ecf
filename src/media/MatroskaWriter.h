#pragma once

#include "media/ContainerWriter.h"

#include <cstdint>
#include <vector>

// A Matroska file: the header, the tracks with their names, languages and flags, the frames as simple
// blocks in clusters, the cues of the key pictures, the track titles as tags, and at the end the segment's
// size and duration (from the earliest frame of any track to the latest end of one).
class TMatroskaWriter : public TContainerWriter {
public:
    using TContainerWriter::TContainerWriter;

    bool Begin(const std::vector<TContainerTrack>& Tracks) override;
    bool Add(int Track, const TContainerFrame& Frame) override;
    bool Finish() override;

private:
    struct TCue {
        int64_t Time;           // ms
        int Track;
        int64_t Cluster;        // from the start of the segment's data
    };

    bool WriteCluster();
    bool Write(const std::vector<uint8_t>& Bytes);

    std::vector<TContainerTrack> tracks_;
    int videoTrack_ = -1;
    int64_t segmentData_ = 0;   // where the segment's data begin
    int64_t seekSpace_ = 0;     // the room kept for the seek head
    int64_t durationAt_ = 0;    // the duration's float in the segment info
    int64_t tracksAt_ = 0;
    std::vector<uint8_t> cluster_;
    int64_t clusterTime_ = -1;  // ms
    std::vector<TCue> cues_;
    int64_t earliest_ = -1;     // 90 kHz
    int64_t latest_ = 0;
    bool clusterHasCue_ = false;
};
