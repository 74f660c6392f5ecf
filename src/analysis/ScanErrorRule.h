#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TRecordingState;
class TTSPacketHeader;
class TTSPacketReader;

// The rule every scan of a recording follows for bad packets, progress and abort.
//
// A packet is good when its header is valid or its only error is the scrambling bits. Bad packets are
// counted: past 40 the scan sets LogLimitReached (the analysis reader's handlers then stay silent) and
// logs that once; past the abort limit it logs "Scan aborted (too many errors) !" and the scan stops.
// Progress goes to the host every budget / 100 packets, where the stop flags are polled as well.
// LogLimitReached is cleared when the rule is made and when it goes.
class TScanErrorRule {
public:
    static constexpr int64_t LogLimit = 40;
    static constexpr int64_t ScanAbortLimit = 1'000;
    static constexpr int64_t PmtScanAbortLimit = 500;
    // For the scans that count bad packets only to fall silent.
    static constexpr int64_t NoAbort = -1;

    TScanErrorRule(TRecordingState& State, int64_t Budget, int64_t AbortLimit = ScanAbortLimit);
    ~TScanErrorRule();
    TScanErrorRule(const TScanErrorRule&) = delete;
    TScanErrorRule& operator=(const TScanErrorRule&) = delete;

    static bool IsGoodPacket(const TTSPacketHeader& Header);
    // The three lines (empty, "Too many errors skipping log entries!", empty) with which a pass falls silent.
    static void LogSkippingEntries(TRecordingState& State);

    // Counts one bad packet; false when the scan has to stop.
    bool BadPacket();
    // One packet of a scan: to use, to skip as bad (counted by BadPacket), or the end of the scan.
    enum class TStep { Use, Skip, Stop };
    TStep Judge(const TTSPacketHeader& Header)
    {
        if (IsGoodPacket(Header))
            return TStep::Use;
        return BadPacket() ? TStep::Skip : TStep::Stop;
    }
    bool Aborted() const { return aborted_; }
    int64_t BadPackets() const { return badPackets_; }

    // Progress at Position (packets read or the packet index, as the scan counts) out of the budget;
    // false when the person asked to stop.
    bool Progress(int64_t Position);
    bool Stopped() const { return stopped_; }
    // For a scan whose packets are read inside another component (a frame-type search, a sampling loop):
    // every bad packet Reader reports from now on counts, until the rule goes. Such a scan falls silent
    // at the limit; stopping it is for its own loop (a rule made with NoAbort).
    void Watch(TTSPacketReader& Reader);
    // A new budget (and progress maximum) for the next stretch of the same scan.
    void SetBudget(int64_t Budget);
    // Progress with an explicit maximum (a scan whose display counts something else than packets).
    bool ProgressOf(int64_t Position, int64_t Max);

private:
    TRecordingState& state_;
    int64_t budget_;
    int64_t step_;
    int64_t abortLimit_;
    int64_t badPackets_ = 0;
    bool aborted_ = false;
    bool stopped_ = false;
    TTSPacketReader* watched_ = nullptr;
    std::function<void(TTSPacketReader&, int64_t, const std::string&)> watchedHandler_;
};
