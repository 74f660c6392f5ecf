#pragma once

#include "media/ContainerWriter.h"

#include <cstdint>
#include <limits>
#include <vector>

// An MP4 file (ISO 14496-12 and -14): the frames go into the media data box as they come, in chunks of
// consecutive frames of one track; the sample tables, each track's edit list (its start against the file's)
// and the tracks' enabled flags and languages go into the movie box at the end.
class TMp4Writer : public TContainerWriter {
public:
    using TContainerWriter::TContainerWriter;

    QString Refusal(const TContainerTrack& Track) const override;
    bool Begin(const std::vector<TContainerTrack>& Tracks) override;
    bool Add(int Track, const TContainerFrame& Frame) override;
    bool Finish() override;

private:
    struct TTrackTable {
        uint32_t Timescale = 90'000;
        std::vector<uint32_t> Sizes;
        std::vector<int64_t> Dts;          // in the timescale
        std::vector<int64_t> Offsets;      // presentation minus decoding time, in the timescale
        std::vector<uint32_t> Keys;        // 1-based sample numbers
        std::vector<uint64_t> Chunks;      // file offsets
        std::vector<uint32_t> ChunkSamples;
        int64_t LastDuration = 0;
        int64_t FirstPts = std::numeric_limits<int64_t>::max();   // 90 kHz
        int64_t EndPts = std::numeric_limits<int64_t>::min();     // the latest end of a presentation
        uint64_t Bytes = 0;
    };

    std::vector<uint8_t> Movie() const;
    std::vector<uint8_t> TrackBox(size_t Track, uint64_t& MovieDuration) const;
    std::vector<uint8_t> SampleEntry(const TContainerTrack& T) const;

    std::vector<TContainerTrack> tracks_;
    std::vector<TTrackTable> tables_;
    int64_t mdatAt_ = 0;
    int lastTrack_ = -1;
    uint64_t chunkBytes_ = 0;
};
