#pragma once

#include "tools/StreamTool.h"
#include "tools/TextOutput.h"

#include <QString>

#include <cstdint>
#include <string>

class TTSPacketHeader;
class TTSPacketReader;
struct TRawPacketBuffer;

// The diagnostic tools of Tools > Internal that look at a transport-stream file without repairing it.
// Four write a text file beside the source (its extension replaced): the packet protocol
// "_protocoll.txt" (one line per packet), the packet timing "_timing.txt" (the clocks of the packets that
// carry any), the PES protocol "_pes_protocoll.txt" (one line per PES start with the size of the PID's
// previous PES) and the duplicate finder "_duplicates.txt" (packets of one PID whose contents repeat).
// Two write their findings into the log: the packet-size detector and the sync-byte detector.
//
// Each starts from a reset of the per-recording state. A file that cannot be read, or a dump that cannot
// be written completely, ends with a message and leaves no dump; so does a pass the person cancels.
class TStreamDumps : public TStreamTool {
public:
    TStreamDumps(TRecordingState& State, TToolTexts Texts);

    // The dump's name: Source with its extension replaced by Suffix ("_protocoll.txt").
    static QString DumpName(const QString& Source, const QString& Suffix);

    bool PacketProtocol(const QString& Source);
    bool PacketTiming(const QString& Source);
    bool PesProtocol(const QString& Source);
    bool DuplicateFinder(const QString& Source, int Pid);
    // The duplicate finder's input box: a PID from 1 to 8,191, decimal or after "$" hexadecimal; false
    // for an empty answer, "0" or anything else.
    static bool ParsePid(const QString& Text, int& Pid);

    // The log lines of the detectors; the detected packet size (0 when nothing was found) or -1 when
    // the file could not be read or the pass was cancelled.
    int PacketSizeDetector(const QString& Source);
    // The byte with the most recurrences at 188-byte and then 192-byte spacing (-1 when none recurs or
    // the file could not be opened).
    int SyncByteDetector(const QString& Source);

    // One line of each dump, without its line end.
    static std::string ProtocolLine(int64_t PacketIndex, const TTSPacketHeader& Header, uint32_t Crc);
    // Empty when the packet leaves no line in the timing dump.
    static std::string TimingLine(int64_t PacketIndex, const TTSPacketHeader& Header, const TRawPacketBuffer& Packet);

private:
    // Every packet of the reader from the first on, with the progress under Title; false when cancelled.
    template <class TVisit>
    bool ForEachPacket(TTSPacketReader& Reader, const QString& Title, TVisit Visit);
    // One dump beside Source: Head, then every packet to Visit, then (unless cancelled) After; the dump
    // takes its name when it was written completely.
    template <class THead, class TVisit, class TAfter>
    bool WriteDump(const QString& Source, const char* Suffix, const char* Title, TTextOutput::TEncoding Encoding, THead Head,
                   TVisit Visit, TAfter After);
};
