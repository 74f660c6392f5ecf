#pragma once

#include "toolkit/TSPesReader.h"
#include "toolkit/TSPmtReader.h"
#include "toolkit/TSStreamType.h"

#include <QString>

#include <cstdint>

class TRecordingState;
class TTSPacketReader;

// The first inventory of a recording: which PIDs occur, how often, where they first and last occur and
// which of them carry PCR, PTS, DTS or ESCR (ScanPids); whether the recording uses the reserved PIDs the
// DVB or the ATSC way (DetectBroadcastStandard); and a type name for every PID, from its reserved
// meaning, the codec in its PES payload, a PMT in it or its PCR (IdentifyStreamTypes). Everything goes
// into the found-PID table of the state; FoundPidsText is its log text.
//
// Reads with the analysis packet reader; its own scan readers (a PES reader, a stream-type reader and a
// PMT reader) are registered with it for the scanner's lifetime and are switched on only while a PID is
// being identified.
class TPidScanner {
public:
    static constexpr int64_t IdentifyLimit = 100'000;
    // A stream with at least this share (percent) of scrambled PES starts and no PTS seen is encrypted.
    static constexpr double EncryptedShare = 20.0;

    TPidScanner(TRecordingState& State, TTSPacketReader& Reader);
    ~TPidScanner();
    TPidScanner(const TPidScanner&) = delete;
    TPidScanner& operator=(const TPidScanner&) = delete;

    // Adds to the found-PID table what Count packets from Start show (the budget is cut to the file; a
    // Count of 0 reads to the end).
    void ScanPids(int64_t Start, int64_t Count);
    // A long scan (of the whole file) is shared out into at most Stretches stretches of at least
    // StretchPackets packets, read at once, each by a reader of its own; what they found adds up to what one
    // pass finds. From the first stretch with a bad packet on, the analysis reader reads in one pass, as it
    // reads every scan whose packets its handlers or readers take. 1 reads every scan in one pass.
    int Stretches = DefaultStretches();
    int64_t StretchPackets = 250'000;
    static int DefaultStretches();
    // Sets the reserved-PID handling and the broadcast standard of the analysis reader and, when given,
    // of the remux reader, and logs the decision.
    void DetectBroadcastStandard(TTSPacketReader* RemuxReader = nullptr);
    // Names every PID that has no type name yet, reading at most Limit packets of the file per PID from
    // Start (from the first valid packet when the file is too short for that).
    void IdentifyStreamTypes(int64_t Start, int64_t Limit = IdentifyLimit);
    // One line per found PID, each ended by CR LF.
    QString FoundPidsText() const;

    // OnPayloadStart of the scan PES reader: the last valid PES header's facts go into ScanPesInfo.
    void TSPesReader_ScanPayloadStart(TTSPesReader& Sender);

    // The reserved meaning of a PID under the reader's current settings; empty when it has none.
    QString ReservedPidName(int32_t Pid) const;

private:
    // The scan's one pass, from the packet From (read, not counted) on.
    void ScanPidsFrom(int64_t Start, int64_t Count, int64_t From, class TScanErrorRule& Rule);
    // The scan shared out into stretches: the packet at which the one pass has to go on, or -1 when the
    // stretches read everything (or the scan was stopped).
    int64_t ScanPidsInStretches(int64_t Start, int64_t Count, class TScanErrorRule& Rule);
    QString IdentifyPid(int Index, int64_t Start, int64_t Limit, class TScanErrorRule& Rule, int64_t ProgressBase,
                        int64_t ProgressMax);
    bool PmtTest(int32_t Pid, int64_t Limit);

    TRecordingState& state_;
    TTSPacketReader& reader_;
    TTSPesReader TSPesReader_Scan;
    TTSStreamTypeReader TSStreamTypeReader1;
    TTSPmtReader TSPmtReader_ScanType;
};
