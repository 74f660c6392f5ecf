#pragma once

#include "media/InfoDvr.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// The 64 KiB header "000.dvr" of an ALi receiver recording: a program-stream pack header, its check sum and
// the packet index (the receiver's seek table). In the old format the packets follow the header in the same
// file; saving then replaces only the header's bytes.
class TOutputDevice;

class TDVRHeader {
public:
    static constexpr int BufferSize = 65'536;
    // IndexCount is 16 bits wide; only this many entries reach the file.
    static constexpr int MaxIndexEntries = 65'535;
    static constexpr int StoredIndexEntries = 8'036;

    struct TIndexEntry {
        int64_t Position;
        int Mark;
        uint16_t Value;
    };

    TDVRHeader() { Reset(); }

    // Zero-fills the buffer and writes the fixed bytes; the index stays.
    void Reset();
    const QByteArray& Buffer() const { return buffer_; }
    QByteArray& Buffer() { return buffer_; }

    TDVRRecordingType DVR_Recording_Type() const { return type_; }
    // A change stores the type, sets HeaderOffset (65,536 old format, 0 new) and resets; the same value again
    // does nothing.
    void SetDVR_Recording_Type(TDVRRecordingType Value);
    uint32_t HeaderOffset() const { return headerOffset_; }
    int IndexCount() const { return int(index_.size()); }
    const std::vector<TIndexEntry>& Index() const { return index_; }

    // Appends an entry; its index, or -1 when the index is full (a count over 65,535 would wrap).
    int AddIndexEntry(uint16_t Value, int64_t Position);
    // 0, Step, 2 x Step ... below Limit as 32-bit values from byte 1,040, at most 48 of them.
    void WriteMinuteTable(int64_t Step, int64_t Limit);
    // Writes the count and the index, computes the check sum and writes the 65,536 bytes at the start of
    // File: over its first bytes (packets written behind them stay), or as all it holds. True when all were
    // written.
    bool WriteTo(TOutputDevice& File);

private:
    QByteArray buffer_;
    TDVRRecordingType type_ = dvrStandard;
    uint32_t headerOffset_ = 65'536;
    std::vector<TIndexEntry> index_;
};
