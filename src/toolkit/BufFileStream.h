#pragma once

#include "toolkit/BlockBuffer.h"
#include "toolkit/Failure.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

enum TStreamOpenMode : uint8_t { som_ReadOnly, som_ReadWrite };

// One segment of a TBufFileStream: the bytes StartByte up to (not including) EndByte of one file.
struct TStreamFile {
    std::FILE* File = nullptr;
    std::string FileName;
    int64_t StartByte = 0;
    int64_t EndByte = 0;
    int64_t FileSize = 0;
    int64_t FilePointer = -1; // where the file's own pointer stands; -1 unknown
};

class TReadAhead;

// Segments of files presented as one virtual file, with a read cache in front of it. While it is read from
// one end to the other, the block behind the cache is read ahead on a thread of its own.
class TBufFileStream {
public:
    TBufFileStream(TStreamOpenMode Mode, int CacheSize);
    ~TBufFileStream();
    TBufFileStream(const TBufFileStream&) = delete;
    TBufFileStream& operator=(const TBufFileStream&) = delete;

    // Appends a segment. StartByte below 0 means 0, EndByte below 0 means the file's end. A segment that ends
    // before it starts, or reaches beyond its file, is refused with its failure in Failure.
    bool AddFile(const std::string& FileName, int64_t StartByte, int64_t EndByte);

    int64_t SegmentStart(int i) const { return starts_[i]; }
    int64_t SegmentEnd(int i) const { return starts_[i + 1]; }
    int64_t TotalSize() const { return starts_.back(); }
    int SegmentOf(int64_t Position) const;
    int SegmentCount() const { return static_cast<int>(segments_.size()); }
    const TStreamFile& Segment(int i) const { return segments_[i]; }

    int64_t Size() const { return TotalSize(); }
    int CacheSize() const { return cacheSize_; }
    // Why the last AddFile refused its segment; empty after one that took it.
    const TFailure& Failure() const { return failure_; }

    // Cached read at Position; returns the bytes delivered. The cache hit is inline: it is the per-packet path.
    int Read(void* Buffer, int Count)
    {
        if (Count > 0 && position_ >= cacheStart_ && position_ + Count <= cacheEnd_) {
            std::memcpy(Buffer, cacheData_ + (position_ - cacheStart_), static_cast<size_t>(Count));
            position_ += Count;
            return Count;
        }
        return ReadMiss(Buffer, Count);
    }
    // Uncached read at Position; does not move Position.
    int ReadRaw(void* Buffer, int Count);
    int64_t GetPosition() const { return position_; }
    void SetPosition(int64_t Position) { position_ = Position; }
    void Seek(int64_t Position);
    // Writes at Position into the segment that holds it; returns the bytes written.
    int Write(const void* Buffer, int Count);
    int64_t PhysicalPosition() const;
    // Bytes read from the segment files since the stream was made: what a pass cost in disk reads.
    int64_t BytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }
    // Set (and kept) once a read inside the stream's size got fewer bytes than are there: a file that
    // shrank after it was added, or a read error. ReadFailure says which, where and in which file.
    bool ReadFailed() const { return readFailure_.Failed(); }
    const TFailure& ReadFailure() const { return readFailure_; }

private:
    int ReadMiss(void* Buffer, int Count);
    // Fills the cache with a window that ends just behind the Count bytes at Position (a step backwards).
    void FillBackwards(int Count);
    // Fills the cache from Position on; Onwards: the pass goes on from the cache's end, whose last bytes stay.
    void FillForwards(int Count, bool Onwards);
    // Notes a fill or raw read that got Got of the Wanted bytes at Position, when some of them were there.
    void CheckRead(int64_t Position, int Wanted, int Got);
    // Reads at Position without the cache and without moving any file pointer; safe on the read-ahead thread.
    int ReadAt(int64_t Position, uint8_t* Buffer, int Count) const;
    bool SeekFile(TStreamFile& f, int64_t FileOffset);

    TStreamOpenMode mode_;
    static constexpr int JumpWindow = 64 * 1024;
    static constexpr int MaxLookBehind = 4096;
    int cacheSize_;
    // Bytes before the place of a fill that the cache holds as well: the resync of a damaged packet and the
    // readers that step back a few packets look there, and must not turn the pass into a walk backwards.
    int lookBehind_;
    int fillSize_ = 0;          // what the last fill of the cache asked for
    bool filledBackwards_ = false;
    // lookBehind_ + cacheSize_ bytes: a fill reads behind the first lookBehind_, which take what lay before.
    TBlockBuffer cache_;
    std::unique_ptr<uint8_t[]> tail_; // the last bytes of a block, while the next one takes its place
    uint8_t* cacheData_ = nullptr;    // the byte at cacheStart_
    std::unique_ptr<TReadAhead> readAhead_;
    int64_t cacheStart_ = 0;
    int64_t cacheEnd_ = 0;
    int64_t position_ = 0;
    int currentSegment_ = 0;
    std::vector<TStreamFile> segments_;
    std::vector<int64_t> starts_{0}; // starts_[i] = SegmentStart(i); one more entry than segments
    TFailure failure_;
    TFailure readFailure_;
    // Counted on the read-ahead thread too.
    mutable std::atomic<int64_t> bytesRead_{0};
    mutable std::atomic<int> readErrno_{0}; // of the last read that failed
};
