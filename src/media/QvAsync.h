#pragma once

#include "media/AsyncIO.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class TTSPacketReader;

// The program's own transport-stream source (the element tevarofilesrc): what it serves and how the host
// controls it. Every byte it offers comes out of a packet reader of its own (two sources never share one),
// from the garbage offset to the garbage end of the file or multi-file list. The host sets the garbage
// offset, the garbage end and the PIDs to hide before Load. Control calls may come from any thread.
class TQvAsync {
public:
    // Load's results: S_OK, or one of the source's own failure codes (the host logs them as 8 hex digits).
    static constexpr uint32_t S_OK = 0;
    static constexpr uint32_t ErrorNoFileName = 0xFFFFF000;
    static constexpr uint32_t ErrorNameTooLong = 0xFFFFEFFF;
    static constexpr uint32_t ErrorNoReader = 0xFFFFEFFE;
    static constexpr uint32_t ErrorFileMissing = 0xFFFFEFFD;
    static constexpr uint32_t ErrorNotActive = 0xFFFFEFFC;
    static constexpr uint32_t ErrorOpenFailed = 0xFFFFEFFB;
    // Garbage offset and garbage end together reach beyond the data (or one of them is negative).
    static constexpr uint32_t ErrorGarbageBeyondFile = 0xFFFFEFFA;
    static constexpr uint32_t VersionValue = 0x01010000;
    // The longest path the system accepts.
    static constexpr size_t MaxFileNameLength = 4095;

    TQvAsync();
    ~TQvAsync();
    TQvAsync(const TQvAsync&) = delete;
    TQvAsync& operator=(const TQvAsync&) = delete;

    // Opens the file (or ".lst" list) and fixes the stream; S_OK or a failure code. A source is loaded once.
    uint32_t Load(const std::string& FileName);
    // Closes the reader; the source can be loaded again.
    void Close();
    bool Loaded() const;
    const std::string& FileName() const { return fileName_; }
    // Bytes of the served stream: (data size - garbage offset - garbage end) x 188 / packet stride.
    int64_t StreamLength() const { return streamLength_; }
    // The request of the stream's consumer (see TAsyncIO::ProcessRequest); nothing before Load.
    TAsyncIO::TRequestResult ProcessRequest(int64_t Position, int Length, uint8_t* Buffer);

    // ---- Control ----
    // All three -1 before Load.
    void GetPacketStatistics(int64_t& Packets, int64_t& InvalidPackets, int64_t& ReplacedPackets);
    // -1 each when not known (no file, no stream yet).
    void GetReadPositions(int64_t& ReaderPosition, int64_t& NextPosition);
    uint32_t GetVersionValue() const { return VersionValue; }
    // The open file has 192-byte units.
    bool GetM2TSMode();
    void SetGarbageOffset(int64_t Value);
    void SetGarbageEnd(int64_t Value);
    int64_t GetGarbageOffset() const;
    int64_t GetGarbageEnd() const;
    void SetParameter(int32_t Value);
    int32_t GetParameter() const;
    // False (S_FALSE) with 256 PIDs taken: nothing changes. The list holds for the next Load.
    bool AddIgnorePID(int32_t Pid);
    // The PIDs hidden so far, in the order they were added.
    TIgnorePidList IgnoredPids() const;
    void ClearIgnorePIDs();

private:
    uint32_t OpenTrimmed(const std::string& FileName);

    mutable std::mutex lock_;
    std::unique_ptr<TTSPacketReader> reader_;
    std::unique_ptr<TAsyncIO> io_;
    TIgnorePidList ignoreList_;
    std::string fileName_;
    int64_t streamLength_ = 0;
    int64_t garbageOffset_ = 0;
    int64_t garbageEnd_ = 0;
    int32_t parameter_ = -1;
};
