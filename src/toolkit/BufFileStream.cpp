#include "toolkit/BufFileStream.h"

#include "toolkit/ReadAhead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

TBufFileStream::TBufFileStream(TStreamOpenMode Mode, int CacheSize)
    : mode_(Mode), cacheSize_(CacheSize > 0 ? CacheSize : 0),
      cache_(cacheSize_ > 0 ? std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(cacheSize_)) : nullptr)
{
}

TBufFileStream::~TBufFileStream()
{
    // The read-ahead thread reads the segments' files: it ends before they close.
    readAhead_.reset();
    for (auto& s : segments_)
        if (s.File)
            std::fclose(s.File);
}

namespace {

std::FILE* OpenFile(const std::string& Name, TStreamOpenMode Mode, std::string& Error)
{
    std::FILE* f = std::fopen(Name.c_str(), Mode == som_ReadOnly ? "rb" : "r+b");
    if (!f) {
        Error = "Cannot open file \"" + Name + "\": " + std::strerror(errno);
        return nullptr;
    }
    // The stream's own cache does the buffering; a second buffer in stdio would only copy.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

} // namespace

bool TBufFileStream::AddFile(const std::string& FileName, int64_t StartByte, int64_t EndByte)
{
    if (readAhead_)
        readAhead_->Cancel();
    lastError_.clear();
    TStreamFile seg;
    seg.FileName = FileName;
    seg.StartByte = StartByte > 0 ? StartByte : 0;
    seg.File = OpenFile(FileName, mode_, lastError_);
    if (!seg.File) {
        // A file another program still holds open for writing may need a moment; then reading is enough.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        seg.File = OpenFile(FileName, som_ReadOnly, lastError_);
        if (!seg.File)
            return false;
    }
    if (std::fseek(seg.File, 0, SEEK_END) != 0 || (seg.FileSize = std::ftell(seg.File)) < 0) {
        lastError_ = "Cannot determine the size of \"" + FileName + "\"";
        std::fclose(seg.File);
        return false;
    }
    seg.FilePointer = seg.FileSize;
    seg.EndByte = EndByte >= 0 ? EndByte : seg.FileSize;
    if (seg.EndByte < seg.StartByte || seg.EndByte > seg.FileSize) {
        lastError_ = "Invalid byte range " + std::to_string(seg.StartByte) + ".." + std::to_string(seg.EndByte) +
                     " of \"" + FileName + "\" (" + std::to_string(seg.FileSize) + " bytes)";
        std::fclose(seg.File);
        return false;
    }
    starts_.push_back(starts_.back() + (seg.EndByte - seg.StartByte));
    segments_.push_back(std::move(seg));
    return true;
}

int TBufFileStream::SegmentOf(int64_t Position) const
{
    // starts_ is ascending: the first segment whose end lies above Position.
    auto it = std::upper_bound(starts_.begin() + 1, starts_.end(), Position);
    if (it == starts_.end())
        return -1;
    return static_cast<int>(it - starts_.begin()) - 1;
}

bool TBufFileStream::SeekFile(TStreamFile& f, int64_t FileOffset)
{
    if (f.FilePointer == FileOffset)
        return true;
    if (std::fseek(f.File, FileOffset, SEEK_SET) != 0) {
        f.FilePointer = -1;
        return false;
    }
    f.FilePointer = FileOffset;
    return true;
}

void TBufFileStream::Seek(int64_t Position)
{
    int s = segments_.empty() ? -1 : SegmentOf(Position);
    if (s < 0 || Position < 0)
        return;
    currentSegment_ = s;
    TStreamFile& f = segments_[s];
    SeekFile(f, f.StartByte + Position - starts_[s]);
    position_ = Position;
}

int TBufFileStream::ReadRaw(void* Buffer, int Count)
{
    if (Count <= 0 || position_ < 0)
        return 0;
    const int seg = SegmentOf(position_);
    if (seg < 0)
        return 0;
    currentSegment_ = seg;
    return ReadAt(position_, static_cast<uint8_t*>(Buffer), Count);
}

int TBufFileStream::ReadAt(int64_t Position, uint8_t* Buffer, int Count) const
{
    int seg = Position >= 0 ? SegmentOf(Position) : -1;
    if (Count <= 0 || seg < 0)
        return 0;
    int64_t pos = Position;
    int got = 0;
    for (; got < Count && seg < SegmentCount(); ++seg) {
        const TStreamFile& f = segments_[static_cast<size_t>(seg)];
        const int want = static_cast<int>(std::min<int64_t>(starts_[static_cast<size_t>(seg) + 1] - pos, Count - got));
        int done = 0;
        while (done < want) {
            const ssize_t r = pread(fileno(f.File), Buffer + got + done, static_cast<size_t>(want - done),
                                    static_cast<off_t>(f.StartByte + pos + done - starts_[static_cast<size_t>(seg)]));
            if (r <= 0) {
                if (r < 0 && errno == EINTR)
                    continue;
                break;
            }
            done += static_cast<int>(r);
        }
        got += done;
        pos += done;
        if (done < want)
            break;
    }
    bytesRead_.fetch_add(got, std::memory_order_relaxed);
    return got;
}

int TBufFileStream::ReadMiss(void* Buffer, int Count)
{
    if (Count <= 0)
        return 0;
    if (cacheSize_ <= 0 || Count > cacheSize_) {
        int got = ReadRaw(Buffer, Count);
        position_ += Count;
        return got;
    }
    auto* out = static_cast<uint8_t*>(Buffer);
    int done = 0;
    // A read that begins in the cache takes its bytes from there; the cache then follows on from its end,
    // so that a pass through the file meets the block read ahead for it.
    if (position_ >= cacheStart_ && position_ < cacheEnd_) {
        done = static_cast<int>(cacheEnd_ - position_);
        std::memcpy(out, cache_.get() + (position_ - cacheStart_), static_cast<size_t>(done));
        position_ += done;
        if (done == Count)
            return done;
    }
    // A read in front of the cache is a walk backwards (the searches from the end, the backward scans): the
    // new window ends just behind the bytes wanted, so that the next steps back are served from it too.
    // Filling it forwards would reread the whole cache for every packet of such a walk.
    if (done == 0 && position_ < cacheStart_ && cacheEnd_ > cacheStart_) {
        const int64_t start = std::clamp<int64_t>(position_ + Count + 1 - cacheSize_, 0, position_);
        const int filled = ReadAt(start, cache_.get(), cacheSize_);
        fillSize_ = cacheSize_;
        cacheStart_ = start;
        cacheEnd_ = start + filled;
        if (filled > 0)
            currentSegment_ = std::max(SegmentOf(start), 0);
        const int n = static_cast<int>(std::clamp<int64_t>(cacheEnd_ - position_, 0, Count));
        std::memcpy(out, cache_.get() + (position_ - start), static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    const bool onwards = position_ == cacheEnd_ && cacheEnd_ > cacheStart_;
    // A jump reads a small window and each step onwards from it twice as much, up to the whole cache: the
    // samples taken at many places of a recording need a few packets each, a pass soon reads whole blocks.
    fillSize_ = onwards ? std::min(cacheSize_, fillSize_ * 2) : std::min(cacheSize_, std::max(Count, JumpWindow));
    int filled = readAhead_ ? readAhead_->Take(position_, cache_) : -1;
    if (filled < 0)
        filled = ReadAt(position_, cache_.get(), fillSize_);
    else
        fillSize_ = cacheSize_;
    cacheStart_ = position_;
    cacheEnd_ = position_ + filled;
    if (filled > 0)
        currentSegment_ = std::max(SegmentOf(position_), 0);
    // Read ahead only for a pass that goes on block by block; a jump reads only what it needs.
    if (onwards && filled == cacheSize_ && cacheEnd_ < TotalSize()) {
        if (!readAhead_)
            readAhead_ = std::make_unique<TReadAhead>(
                [this](int64_t Position, uint8_t* Block, int Bytes) { return ReadAt(Position, Block, Bytes); }, cacheSize_);
        readAhead_->Start(cacheEnd_);
    }
    const int n = std::min(filled, Count - done);
    std::memcpy(out + done, cache_.get(), static_cast<size_t>(n));
    position_ += n;
    return done + n;
}

int TBufFileStream::Write(const void* Buffer, int Count)
{
    if (Count <= 0 || segments_.empty())
        return 0;
    // A block read ahead may hold the bytes from before the write.
    if (readAhead_)
        readAhead_->Cancel();
    if (PhysicalPosition() != position_)
        Seek(position_);
    int s = SegmentOf(position_);
    if (s < 0)
        return 0;
    TStreamFile& f = segments_[s];
    if (!SeekFile(f, f.StartByte + position_ - starts_[s]))
        return 0;
    size_t w = std::fwrite(Buffer, 1, static_cast<size_t>(Count), f.File);
    if (std::fflush(f.File) != 0)
        w = 0;
    f.FilePointer = w == static_cast<size_t>(Count) ? f.FilePointer + static_cast<int64_t>(w) : -1;
    position_ += static_cast<int64_t>(w);
    cacheEnd_ = cacheStart_;
    return static_cast<int>(w);
}

int64_t TBufFileStream::PhysicalPosition() const
{
    if (segments_.empty())
        return -1;
    const TStreamFile& f = segments_[currentSegment_];
    return f.FilePointer - f.StartByte + starts_[currentSegment_];
}
