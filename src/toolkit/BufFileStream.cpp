#include "toolkit/BufFileStream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

TBufFileStream::TBufFileStream(TStreamOpenMode Mode, int CacheSize)
    : mode_(Mode), cacheSize_(CacheSize > 0 ? CacheSize : 0),
      cache_(cacheSize_ > 0 ? std::make_unique<uint8_t[]>(static_cast<size_t>(cacheSize_)) : nullptr)
{
}

TBufFileStream::~TBufFileStream()
{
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
    int seg = SegmentOf(position_);
    if (seg < 0)
        return 0;
    currentSegment_ = seg;
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t pos = position_;
    int got = 0;
    while (got < Count && seg < SegmentCount()) {
        TStreamFile& f = segments_[seg];
        int64_t avail = starts_[seg + 1] - pos;
        int want = static_cast<int>(std::min<int64_t>(avail, Count - got));
        if (want > 0) {
            if (!SeekFile(f, f.StartByte + pos - starts_[seg]))
                break;
            size_t r = std::fread(out + got, 1, static_cast<size_t>(want), f.File);
            f.FilePointer += static_cast<int64_t>(r);
            got += static_cast<int>(r);
            pos += static_cast<int64_t>(r);
            currentSegment_ = seg;
            if (static_cast<int>(r) < want) {
                std::clearerr(f.File);
                break;
            }
        }
        ++seg;
    }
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
    // Reading backwards the window ends at the request, so that the packets before it are cached as well:
    // a backward scan then reads each byte once instead of a whole window per packet.
    const int64_t wanted = position_;
    int64_t start = wanted;
    if (wanted < cacheStart_ && cacheEnd_ > cacheStart_)
        start = std::max<int64_t>(0, wanted + Count - cacheSize_);
    position_ = start;
    const int filled = ReadRaw(cache_.get(), cacheSize_);
    position_ = wanted;
    cacheStart_ = start;
    cacheEnd_ = start + filled;
    const int n = static_cast<int>(std::clamp<int64_t>(cacheEnd_ - wanted, 0, Count));
    std::memcpy(Buffer, cache_.get() + (wanted - start), static_cast<size_t>(n));
    position_ += n;
    return n;
}

int TBufFileStream::Write(const void* Buffer, int Count)
{
    if (Count <= 0 || segments_.empty())
        return 0;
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
