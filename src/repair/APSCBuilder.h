#pragma once

#include "toolkit/RawPacketBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

enum TAPSCMpegType { amt_MPEG2, amt_H264 };

// Builds a receiver's index files of a transport stream from its packets in file order: ".ts.ap" with the
// access points (byte offset of the packet, PTS) and ".ts.sc" with the structure entries (byte offset of a
// start code, its value bytes), both as big-endian 64-bit pairs without header.
class TAPSCBuilder {
public:
    TAPSCBuilder() { Reset(); }

    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& Value) { fileName_ = Value; }
    // The video PID to index; -1 none.
    int PID() const { return pid_; }
    void SetPID(int Value) { pid_ = Value; }
    TAPSCMpegType MPEGType() const { return mpegType_; }
    void SetMPEGType(TAPSCMpegType Value) { mpegType_ = Value; }
    int64_t PacketCount() const { return packetCount_; }
    const std::vector<uint8_t>& AccessPoints() const { return accessPoints_; }
    const std::vector<uint8_t>& StructureEntries() const { return structure_; }

    void Reset();
    // One packet as it lies in the indexed file (the next one after the previous call).
    void ProcessPacket(const TRawPacketBuffer& Packet);
    // FileName with its extension replaced by ".ts.ap" and ".ts.sc"; old files of these names are deleted and
    // each non-empty buffer written. False when a file could not be deleted or written.
    bool SaveFiles() const;
    std::string AccessPointFileName() const { return IndexName(".ts.ap"); }
    std::string StructureFileName() const { return IndexName(".ts.sc"); }

private:
    std::string IndexName(const char* Extension) const;
    static void Append(std::vector<uint8_t>& Buffer, uint64_t First, uint64_t Second);

    std::string fileName_;
    int pid_ = -1;
    TAPSCMpegType mpegType_ = amt_MPEG2;
    int64_t packetCount_ = 0;
    std::vector<uint8_t> accessPoints_;
    std::vector<uint8_t> structure_;
};
