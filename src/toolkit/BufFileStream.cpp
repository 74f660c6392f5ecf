#include "toolkit/BufFileStream.h"

#include "toolkit/ReadAhead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

TBufFileStream::TBufFileStream(TStreamOpenMode Mode, int CacheSize)
    : mode_(Mode), cacheSize_(CacheSize > 0 ? CacheSize : 0), lookBehind_(std::min(MaxLookBehind, cacheSize_ / 4))
{
    if (cacheSize_ > 0) {
        cache_ = MakeBlockBuffer(static_cast<size_t>(lookBehind_) + static_cast<size_t>(cacheSize_));
        tail_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::max(lookBehind_, 1)));
        cacheData_ = cache_.get() + lookBehind_;
    }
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

TOutcome<std::FILE*> OpenFile(const std::string& Name, TStreamOpenMode Mode)
{
    std::FILE* f = std::fopen(Name.c_str(), Mode == som_ReadOnly ? "rb" : "r+b");
    if (!f)
        return TFailure{Name, "Cannot open file \"" + Name + "\": " + std::strerror(errno)};
    // The stream's own cache does the buffering; a second buffer in stdio would only copy.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

} // namespace

bool TBufFileStream::AddFile(const std::string& FileName, int64_t StartByte, int64_t EndByte)
{
    if (readAhead_)
        readAhead_->Cancel();
    failure_ = {};
    TStreamFile seg;
    seg.FileName = FileName;
    seg.StartByte = StartByte > 0 ? StartByte : 0;
    TOutcome<std::FILE*> file = OpenFile(FileName, mode_);
    if (!file.Ok()) {
        // A file another program still holds open for writing may need a moment; then reading is enough.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        file = OpenFile(FileName, som_ReadOnly);
        if (!file.Ok()) {
            failure_ = file.Failure();
            return false;
        }
    }
    seg.File = file.Value();
    if (std::fseek(seg.File, 0, SEEK_END) != 0 || (seg.FileSize = std::ftell(seg.File)) < 0) {
        failure_ = {FileName, "Cannot determine the size of \"" + FileName + "\""};
        std::fclose(seg.File);
        return false;
    }
    seg.FilePointer = seg.FileSize;
    seg.EndByte = EndByte >= 0 ? EndByte : seg.FileSize;
    if (seg.EndByte < seg.StartByte || seg.EndByte > seg.FileSize) {
        failure_ = {FileName, "Invalid byte range " + std::to_string(seg.StartByte) + ".." + std::to_string(seg.EndByte) +
                                  " of \"" + FileName + "\" (" + std::to_string(seg.FileSize) + " bytes)"};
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
    const int got = ReadAt(position_, static_cast<uint8_t*>(Buffer), Count);
    CheckRead(position_, Count, got);
    return got;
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
                readErrno_.store(r < 0 ? errno : 0, std::memory_order_relaxed);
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
        const int got = ReadRaw(Buffer, Count);
        position_ += Count;
        return got;
    }
    auto* out = static_cast<uint8_t*>(Buffer);
    int done = 0;
    const bool cached = cacheEnd_ > cacheStart_;
    // A read that begins in the cache takes its bytes from there; the cache then follows on from its end,
    // so that a pass through the file meets the block read ahead for it.
    if (cached && position_ >= cacheStart_ && position_ < cacheEnd_) {
        done = static_cast<int>(cacheEnd_ - position_);
        std::memcpy(out, cacheData_ + (position_ - cacheStart_), static_cast<size_t>(done));
        position_ += done;
        if (done == Count)
            return done;
    }
    // A read just in front of the cache is a walk backwards (the searches from the end, the backward
    // scans). One further away is a jump back to another place, which is read onwards from there.
    if (done == 0 && cached && position_ < cacheStart_ && position_ + Count > cacheStart_ - JumpWindow) {
        FillBackwards(Count);
    } else {
        // Going on, perhaps over a few bytes (the packets after a resync): the pass reads the next block from
        // the cache's end, the one read ahead for it.
        const bool onwards = done > 0 || (cached && position_ >= cacheEnd_ &&
                                          position_ - cacheEnd_ < JumpWindow &&
                                          position_ - cacheEnd_ + Count - done <= cacheSize_);
        FillForwards(Count - done, onwards);
    }
    const int n = static_cast<int>(std::clamp<int64_t>(cacheEnd_ - position_, 0, Count - done));
    if (n > 0)
        std::memcpy(out + done, cacheData_ + (position_ - cacheStart_), static_cast<size_t>(n));
    position_ += n;
    return done + n;
}

void TBufFileStream::FillBackwards(int Count)
{
    // The new window ends just behind the bytes wanted, so that the next steps back are served from it too;
    // filling it forwards would reread the whole cache for every packet of such a walk. Along a walk the
    // window grows, as it does onwards: a few steps back cost a few bytes.
    const int want = std::min(cacheSize_, std::max(Count + 1, filledBackwards_ ? fillSize_ * 2 : JumpWindow));
    const int64_t start = std::clamp<int64_t>(position_ + Count + 1 - want, 0, position_);
    const int filled = ReadAt(start, cache_.get() + lookBehind_, want);
    CheckRead(start, want, filled);
    fillSize_ = want;
    filledBackwards_ = true;
    cacheStart_ = start;
    cacheEnd_ = start + filled;
    cacheData_ = cache_.get() + lookBehind_;
    if (filled > 0)
        currentSegment_ = std::max(SegmentOf(start), 0);
}

void TBufFileStream::FillForwards(int Count, bool Onwards)
{
    const int64_t from = Onwards ? cacheEnd_ : position_;
    const int needed = static_cast<int>(position_ - from) + Count;
    // A jump reads a small window and each step onwards from it twice as much, up to the whole cache: the
    // samples taken at many places of a recording need a few packets each, a pass soon reads whole blocks.
    fillSize_ = std::min(cacheSize_, std::max(needed, Onwards ? fillSize_ * 2 : JumpWindow));
    int keep = 0;
    if (Onwards) {
        keep = static_cast<int>(std::min<int64_t>(lookBehind_, cacheEnd_ - cacheStart_));
        std::memcpy(tail_.get(), cacheData_ + (cacheEnd_ - keep - cacheStart_), static_cast<size_t>(keep));
    }
    int filled = Onwards && readAhead_ ? readAhead_->Take(from, cache_) : -1;
    if (filled >= 0) {
        fillSize_ = cacheSize_;
    } else if (Onwards) {
        filled = ReadAt(from, cache_.get() + lookBehind_, fillSize_);
    } else {
        // The bytes just before the place come along: a resync there looks at them.
        const int back = static_cast<int>(std::clamp<int64_t>(from, 0, lookBehind_));
        const int64_t start = from - back;
        // Below 0 when not even those bytes came: the cache then ends where the read did.
        filled = ReadAt(start, cache_.get() + lookBehind_ - back, back + fillSize_) - back;
        keep = back;
    }
    CheckRead(from, fillSize_, filled);
    if (Onwards)
        std::memcpy(cache_.get() + lookBehind_ - keep, tail_.get(), static_cast<size_t>(keep));
    filledBackwards_ = false;
    cacheStart_ = from - keep;
    cacheEnd_ = from + filled;
    cacheData_ = cache_.get() + lookBehind_ - keep;
    if (filled > 0)
        currentSegment_ = std::max(SegmentOf(from), 0);
    // Read ahead only for a pass that goes on block by block; a jump reads only what it needs.
    if (Onwards && filled == cacheSize_ && cacheEnd_ < TotalSize()) {
        if (!readAhead_)
            readAhead_ = std::make_unique<TReadAhead>(
                [this](int64_t Position, uint8_t* Block, int Bytes) { return ReadAt(Position, Block, Bytes); }, cacheSize_,
                lookBehind_);
        readAhead_->Start(cacheEnd_);
    }
}

void TBufFileStream::CheckRead(int64_t Position, int Wanted, int Got)
{
    const int64_t there = std::clamp<int64_t>(TotalSize() - Position, 0, Wanted);
    if (Got >= there || ReadFailed() || Position < 0)
        return;
    const int64_t at = Position + std::max(Got, 0);
    const int seg = SegmentOf(at);
    if (seg < 0)
        return;
    const TStreamFile& f = segments_[static_cast<size_t>(seg)];
    const int64_t fileOffset = f.StartByte + at - starts_[static_cast<size_t>(seg)];
    struct stat status {};
    const int error = readErrno_.load(std::memory_order_relaxed);
    if (fstat(fileno(f.File), &status) == 0 && status.st_size < f.EndByte)
        readFailure_ = {f.FileName, "\"" + f.FileName + "\" ended at byte " + std::to_string(status.st_size) +
                                        " while it was read (it had " + std::to_string(f.FileSize) + " bytes)"};
    else
        readFailure_ = {f.FileName, "Cannot read \"" + f.FileName + "\" at byte " + std::to_string(fileOffset) + ": " +
                                        (error != 0 ? std::strerror(error) : "no data")};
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
