/*
 * Serves a transport-stream file, or the files of a ".lst" list, as one continuous run of bytes.
 * Load checks the name, has OpenTrimmed hand the packet reader a table of byte ranges with the
 * garbage cut from both ends, then builds the TAsyncIO that answers ProcessRequest from that
 * reader. The garbage values take effect only in Load, so they have to be set before it. One mutex
 * guards the reader, the settings and the pointer to the TAsyncIO.
 */
#include "media/QvAsync.h"

#include "toolkit/TSPacketReader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// The settings of the source's reader: it serves what the file holds from the first byte the host names,
// so it looks for no start byte of its own.
void ConfigureSourceReader(TTSPacketReader& Reader)
{
    Reader.SetIgnorePacketErrors(false);
    Reader.SetAutoResync(true);
    Reader.SetNotPassReservedPIDForward(false);
    Reader.SetNoStartByteCheck(true);
    Reader.SetReadOnly(true);
    Reader.SetPacketBufferSize(2'000'000);
}

// The dot belongs to the result: "Take.LST" gives ".lst", a name without an extension an empty
// string.
std::string LowerCaseExtension(const std::string& FileName)
{
    std::string extension = std::filesystem::path(FileName).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace

TQvAsync::TQvAsync() : reader_(std::make_unique<TTSPacketReader>())
{
    ConfigureSourceReader(*reader_);
}

TQvAsync::~TQvAsync()
{
    Close();
}

uint32_t TQvAsync::Load(const std::string& FileName)
{
    std::lock_guard lock(lock_);
    if (FileName.empty())
        return ErrorNoFileName;
    if (FileName.size() > MaxFileNameLength)
        return ErrorNameTooLong;
    if (!reader_)
        return ErrorNoReader;
    // The former stream is given up from here on: whichever later check fails, io_ stays empty and
    // ProcessRequest returns a default result. The name checks above leave it in place.
    io_.reset();
    std::error_code ec;
    if (!std::filesystem::exists(FileName, ec))
        return ErrorFileMissing;
    io_.reset();
    // Set before the data is opened, so after a failed open FileName() names the file that was
    // tried.
    fileName_ = FileName;
    const uint32_t opened = OpenTrimmed(FileName);
    if (opened != S_OK)
        return opened;
    io_ = std::make_unique<TAsyncIO>(*reader_, ignoreList_, streamLength_);
    return S_OK;
}

// The reader opens the data as a table of byte ranges (the file, or the files of a ".lst" list) from the
// garbage offset to the garbage end. The table's ranges are 64-bit; the reader's own garbage values are
// 32-bit and would cut a recording beyond 2 GiB in the wrong place.
uint32_t TQvAsync::OpenTrimmed(const std::string& FileName)
{
    reader_->SetActive(false);
    std::vector<TFilenameParameter> parts;
    std::error_code ec;
    if (LowerCaseExtension(FileName) == ".lst") {
        if (!reader_->LoadFileList(FileName))
            return ErrorOpenFailed;
        // Copied out, because ClearFileList below empties the reader's own table before the
        // trimmed one is built.
        for (int i = 0; i < reader_->FileNamesCount(); ++i)
            parts.push_back(reader_->FileNames(i));
    } else {
        parts.push_back({FileName, 0, -1});
    }
    int64_t size = 0;
    for (TFilenameParameter& part : parts) {
        const auto fileSize = static_cast<int64_t>(std::filesystem::file_size(part.FileName, ec));
        if (ec)
            return parts.size() == 1 ? ErrorNotActive : ErrorOpenFailed;
        part.StartByte = std::max<int64_t>(part.StartByte, 0);
        if (part.EndByte < 0)
            part.EndByte = fileSize;
        if (part.EndByte < part.StartByte || part.EndByte > fileSize)
            return ErrorOpenFailed;
        size += part.EndByte - part.StartByte;
    }
    // The offset is compared first, so size - garbageOffset_ cannot go negative. With 1,000 bytes
    // and an offset of 300, a garbage end of 700 passes and leaves an empty stream; 701 fails.
    if (garbageOffset_ < 0 || garbageEnd_ < 0 || garbageOffset_ > size || garbageEnd_ > size - garbageOffset_)
        return ErrorGarbageBeyondFile;

    reader_->SetFileName(std::string());
    reader_->ClearFileList();
    // Example: parts of 1,000 and 500 bytes, offset 1,200, garbage end 100, so keep is 200. The
    // first part is skipped whole and leaves skip at 200; the second gives the range 200 to 400,
    // and keep reaches 0.
    int64_t skip = garbageOffset_;
    int64_t keep = size - garbageOffset_ - garbageEnd_;
    if (keep == 0)  // nothing left between the two: an empty stream
        reader_->AddListFile(parts.front().FileName, parts.front().StartByte, parts.front().StartByte);
    for (const TFilenameParameter& part : parts) {
        if (keep == 0)
            break;
        const int64_t length = part.EndByte - part.StartByte;
        if (skip >= length) {
            skip -= length;
            continue;
        }
        const int64_t start = part.StartByte + skip;
        const int64_t end = std::min(part.EndByte, start + keep);
        skip = 0;
        keep -= end - start;
        reader_->AddListFile(part.FileName, start, end);
    }
    reader_->SetActive(true);
    if (!reader_->Active())
        return ErrorNotActive;
    // Served packets have 188 bytes whatever the file's stride, and the stride is asked for once
    // the reader is open. 1,920,000 kept bytes in 192-byte units make a stream of 1,880,000.
    streamLength_ = (size - garbageOffset_ - garbageEnd_) * TSPacketSize / reader_->FilePacketSize();
    return S_OK;
}

void TQvAsync::Close()
{
    std::lock_guard lock(lock_);
    // The statistics of the last stream stay readable until the next Load.
    if (reader_)
        reader_->SetActive(false);
    // io_ stays for the statistics; Loaded still turns false, since it also asks whether the
    // reader is active.
    streamLength_ = 0;
}

bool TQvAsync::Loaded() const
{
    std::lock_guard lock(lock_);
    return io_ && reader_->Active();
}

TAsyncIO::TRequestResult TQvAsync::ProcessRequest(int64_t Position, int Length, uint8_t* Buffer)
{
    TAsyncIO* io;
    {
        std::lock_guard lock(lock_);
        io = io_.get();
    }
    return io ? io->ProcessRequest(Position, Length, Buffer) : TAsyncIO::TRequestResult{};
}

void TQvAsync::GetPacketStatistics(int64_t& Packets, int64_t& InvalidPackets, int64_t& ReplacedPackets)
{
    std::lock_guard lock(lock_);
    Packets = InvalidPackets = ReplacedPackets = -1;
    if (io_)
        io_->GetPacketStatistics(Packets, InvalidPackets, ReplacedPackets);
}

void TQvAsync::GetReadPositions(int64_t& ReaderPosition, int64_t& NextPosition)
{
    std::lock_guard lock(lock_);
    ReaderPosition = NextPosition = -1;
    if (io_) {
        ReaderPosition = io_->ReaderPosition();
        NextPosition = io_->NextPosition();
    }
}

bool TQvAsync::GetM2TSMode()
{
    std::lock_guard lock(lock_);
    return reader_ && reader_->M2TSMode();
}

void TQvAsync::SetGarbageOffset(int64_t Value)
{
    std::lock_guard lock(lock_);
    // Any value is stored here. A negative one shows only in the next Load, as
    // ErrorGarbageBeyondFile.
    garbageOffset_ = Value;
}

void TQvAsync::SetGarbageEnd(int64_t Value)
{
    std::lock_guard lock(lock_);
    garbageEnd_ = Value;
}

int64_t TQvAsync::GetGarbageOffset() const
{
    std::lock_guard lock(lock_);
    return garbageOffset_;
}

int64_t TQvAsync::GetGarbageEnd() const
{
    std::lock_guard lock(lock_);
    return garbageEnd_;
}

void TQvAsync::SetParameter(int32_t Value)
{
    std::lock_guard lock(lock_);
    parameter_ = Value;
}

int32_t TQvAsync::GetParameter() const
{
    std::lock_guard lock(lock_);
    return parameter_;
}

bool TQvAsync::AddIgnorePID(int32_t Pid)
{
    std::lock_guard lock(lock_);
    return ignoreList_.Add(Pid);
}

TIgnorePidList TQvAsync::IgnoredPids() const
{
    std::lock_guard lock(lock_);
    return ignoreList_;
}

void TQvAsync::ClearIgnorePIDs()
{
    std::lock_guard lock(lock_);
    // The count alone empties the list; the entries behind it are left as they are.
    ignoreList_.Count = 0;
}
