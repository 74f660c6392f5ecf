#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// A packet list (".packetlist"): line 1 names a transport-stream file, every further line is the number
// of a packet in it to visit, decimal or after "$" hexadecimal. Lines that are no packet number of the
// file (text, negative numbers, numbers at or beyond its packet count) are skipped, and the list holds at
// most as many entries as the file has packets.
class TPacketList {
public:
    static bool IsPacketListFile(const QString& FileName);

    // False, with nothing kept, when the list has fewer than two lines or line 1 names no existing file.
    // PacketCount is the named file's packet count (-1: taken from the file as the packet reader opens it).
    bool Load(const QString& ListFileName, int64_t PacketCount = -1);

    const QString& StreamFileName() const { return streamFileName_; }
    const std::vector<int64_t>& Packets() const { return packets_; }
    // Lines of the list that gave no entry.
    int SkippedLines() const { return skippedLines_; }

    // The packet count of a file as the packet reader sees it; 0 when it cannot be opened.
    static int64_t FilePacketCount(const QString& FileName);

private:
    QString streamFileName_;
    std::vector<int64_t> packets_;
    int skippedLines_ = 0;
};
