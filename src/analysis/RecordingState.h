#pragma once

#include "analysis/RecordingRecords.h"
#include "analysis/StateTable.h"
#include "analysis/StreamSlots.h"
#include "analysis/StreamTimings.h"
#include "shell/SettingLookup.h"
#include "toolkit/ClockStretches.h"
#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

class TEngineHost;
class TMainWindowTexts;

// Everything the program learns about the open recording, in one object of which the program keeps
// exactly one: the analysis fills it pass by pass, the fix and check run, the cut editor, the tools and
// the preview read it in place and change parts of it. Opening a recording resets it.
//
// Engine code gets the object by reference from whoever owns it (the main window or the command-line
// run) and reaches the person through Host(). Nothing here touches a widget; the reset tells the host
// once, and the pipelines' readers through OnResetReaders.
//
// Other names under which callers know some members: the "time-base delta" and "PTS offset" of an
// output stream are TPidStatistics::DelayToVideo and TimeBaseCorrection; the "start packet", "start
// PTS", "next-frame packet", "end packet", "judged by clock" and "started" of a stream timing are the
// TStreamTiming fields of those names; `AddExtraFrame720p50` is AddFrameFor50Fps; `NoVideoStream` is
// RadioMode; the "timer-patch decision" is TimerPatchMode; the "disabled" bytes of the audio and text
// records are the inverse of Enabled; the "teletext PTS usable" byte is TeletextScanPages.PtsUsable;
// FoundPidCount, PatRecordCount and the other counts are the Count() of their table.
class TRecordingState {
public:
    TRecordingState(TEngineHost& Host, TSettingLookup Settings);
    TRecordingState(const TRecordingState&) = delete;
    TRecordingState& operator=(const TRecordingState&) = delete;

    TEngineHost& Host() const { return host_; }
    const TSettingLookup& Settings() const { return settings_; }
    // Appends a line to the run's log.
    void Log(const QString& Line) const;

    // The interface texts the engine shows (set by the main window; none headless). Text gives the text
    // set for Target, English when there is none.
    void SetTexts(const TMainWindowTexts* Value) { texts_ = Value; }
    const TMainWindowTexts* Texts() const { return texts_; }
    QString Text(const char* Target, const char* English) const;

    // ---- Bounds of the scans (packet counts) --------------------------------------------------------
    static constexpr int64_t GarbageSearchDepth = 300'000;
    static constexpr int64_t PidScanDepth = 100'000;
    static constexpr int64_t PatScanLimit = 100'000;
    static constexpr int64_t PmtScanLimit = 100'000;
    static constexpr int64_t StartCheckDepth = 100'000;
    static constexpr int64_t PcrSearchLimit = 100'000;
    static constexpr int64_t PtsSearchLimit = 100'000;
    static constexpr int64_t VideoDetailScanDepth = 300'000;
    static constexpr int64_t AudioDetailScanDepth = 30'000;
    static constexpr int32_t TeletextScanDepth = 40'000;
    static constexpr int64_t InitialPcrResetSearchDepth = 400'000;
    // Set from the setting PCRResetSearchDepthMB by every reset.
    int64_t PcrResetSearchDepth = InitialPcrResetSearchDepth;
    // Packets of PCRResetSearchDepthMB MiB of 188-byte packets; the default 140 MiB when the value is
    // missing or not positive.
    static int64_t PcrResetSearchDepthFor(std::optional<int> MegaBytes);

    // ---- 1. Found streams ----------------------------------------------------------------------------
    TStateTable<TFoundPid, 10'000> FoundPids;
    TScanPesInfo ScanPesInfo;

    // ---- 2. Programme tables -------------------------------------------------------------------------
    TStateTable<TPatRecord, 1'000> PatRecords;
    TStateTable<int32_t, 1'000> PmtPids;
    int32_t MissingPmtPidCount = 0;
    QString MissingPmtPidText;
    TStateTable<TPmtCandidate, 1'000> PmtCandidates;
    // The programme (PMT PID and programme number, 0 for none) that first listed each elementary PID in
    // its PMT, and the PIDs that more than one programme lists: the other programmes of a multiplex.
    std::array<uint32_t, PidCount> PmtListingOfPid{};
    std::bitset<PidCount> PidsListedBySeveralPmts;
    void NotePmtListing(int32_t Pid, int32_t PmtPid, int32_t ProgramNumber);
    // Whether a programme other than this one lists Pid.
    bool ListedByAnotherPmt(int32_t Pid, int32_t PmtPid, int32_t ProgramNumber) const;
    TStateTable<int32_t, 1'000> IgnoredPmtPids;
    TStateTable<TPmtStreamEntry, 256> PreservedPmtEntries;
    // The preserved entry of Pid; none when the PMT did not list it or kept it.
    const TPmtStreamEntry* PreservedPmtEntryOf(int32_t Pid) const;
    // The ticked lines of the preserve list ("$<PID>: <type name>"): streams outside the PMT the runs keep.
    QStringList PreservedStreamLines;
    int32_t ProgramNumber = 1;
    int32_t NewProgramNumber = -1;          // program number the output is to get; -1 none
    int32_t DefaultTransportStreamId = 6;
    bool PatCreationMode = false;
    bool PatPmtCreationMode = false;
    int32_t PcrPid = -1;
    QString PatPmtFileName;                 // side file of rebuilt PAT and PMT packets
    bool PmtLanguagesChanged = false;
    int32_t PidRemappingCount = 0;
    int32_t TeletextDescriptorChangeCount = 0;
    int32_t ReceivedPmtCount = 0;           // PMTs received by the PMT scan reader
    // The one-programme PAT and the chosen, cleaned PMT that the write pass puts into the output; they
    // keep the analysis' result until the next analysis builds them again.
    TTSPatReader RebuildPat;
    TTSPmtReader RebuildPmt;

    // ---- 3. Output streams ---------------------------------------------------------------------------
    TStateTable<TPidStatistics, 12> PidStatistics;
    // The statistics record of the (first) video stream; nullptr when there is none.
    const TPidStatistics* VideoStatistics() const
    {
        for (const TPidStatistics& record : PidStatistics)
            if (record.Video)
                return &record;
        return nullptr;
    }
    TStreamSlots StreamSlots;               // AudioStreams, TextStreams, their readers and panels
    int32_t VideoEntryIndex = -1;
    int32_t VideoStreamCount = 0;
    bool RadioMode = false;
    TStreamTimings StreamTimings;
    TStateTable<TStreamIdPatch, 100> StreamIdPatches;

    // ---- 4. Clock values -----------------------------------------------------------------------------
    // The stretches over which the PCR runs on, and the continued clock across them: every clock value
    // below that the analysis takes from a packet is on that continued clock (for a recording whose clock
    // runs on, the clock as recorded).
    TClockStretches ClockStretches;
    TPCRIndexList PcrList;
    TVideoPTSIndexList VideoPtsList;
    int64_t FirstPcr = 0;
    int64_t FirstPcr90k = 0;
    int64_t LastPcr = 0;
    int64_t LastPcr90k = 0;
    int64_t FirstPts = 0;
    int64_t LatestFirstDts = -1;            // the largest first DTS of the output stream table; -1 none
    int64_t FirstIFramePts = 0;
    int64_t LowestVideoPts = 0;
    int64_t IFrameOffset = 0;
    int64_t FirstValidPacketIndex = 0;
    int64_t FirstPcrPacketIndex = -1;       // packet of the first PCR of the PCR PID met
    int64_t VideoDuration = 0;
    int64_t TimeLineVideoDuration = 0;      // the copy kept for the timeline
    int64_t TimeLineStartPts = 0;           // the clock value that position 0 of the main time line stands for
    int64_t StartVideoPts = 0;
    int64_t CutStartPts = 0;
    int64_t CutEndPts = 0;
    int64_t TrimStartPts = 0;               // relative to FirstPcr / 300
    int64_t TrimEndPts = 0;
    int64_t PcrPtsGap = 0;
    bool PcrWrapDetected = false;
    // The fix run patches each stretch's clocks onto the continued clock, so that the output's run on.
    bool JoinClockStretches = false;
    int32_t TimerPatchMode = 0;             // 0, 1 or 2
    int64_t TimerChangeTime = 0;
    int64_t RejectedPcrCount = 0;

    // ---- 5. Start and end ----------------------------------------------------------------------------
    int64_t RecordingSize = 0;
    int64_t RecordingPacketCount = 0;
    int64_t GarbageAtStart = 0;
    int64_t GarbageAtEnd = 0;
    int64_t ScrambledAtStart = 0;
    int64_t PcrGarbageAtStart = 0;
    int64_t PcrGarbageAtEnd = 0;
    int64_t LastResyncPacket = -1;
    // The offset of the last resynchronisation any reader reported; the next report is measured from it.
    int32_t PreviousResyncOffset = 0;
    bool QuietScan = false;
    int64_t SourceSize = 0;
    int64_t OutputSize = 0;

    // ---- 6. Multi-file recordings --------------------------------------------------------------------
    TStateTable<TMultiFile, 100> MultiFiles;
    bool MultiFileMode = false;
    QString MultiFileListName;
    QString MultiFileOutputName;
    // The current recording, or the list, info or batch file that stands for it (the open dialog's name).
    QString OpenDialogFileName;
    // Restarts of the analysis since the person last opened a recording; the restarts stop at a limit.
    int32_t AnalysisRestartCount = 0;

    // ---- 7. Cutting and output -----------------------------------------------------------------------
    TStateTable<TCutArea, MaxCutAreas> CutAreas;
    TFileSeparateEntry OutputFiles;
    TStateTable<TErrorRecord, 100> ErrorRecords;
    TStateTable<TErrorArea, 100> ErrorAreas;
    int32_t FilmMinutes = 0;
    int32_t CommercialMinutes = 0;
    QByteArray CutScreenshotStream;         // the cut editor's pictures between its openings

    // ---- 8. Details ----------------------------------------------------------------------------------
    TVideoInfo VideoFormat;
    bool VideoPesLengthPatch = false;
    bool ResetFullRangeFlag = false;
    bool IgnoreFullRangeFlag = false;
    int32_t FullRangeWantedValue = 0;
    int32_t FullRangeFirstSeen = -1;
    int64_t FullRangeRewriteCount = 0;
    bool AddFrameFor50Fps = false;
    bool FirstGopComplete = false;
    TTeleTextInfo TeletextScanPages;
    TTeleTextInfo TeletextViewerPages;      // the second page table of the same type
    TTeleTextHeaderInfo TeletextHeaders;
    TTeletextMovieList TeletextMovies;
    TStateTable<TTeletextDescriptorEntry, 256> TeletextDescriptorEntries;
    TRecordingInfo RecordingInfo;
    bool SourceHasNtfsStreams = false;
    QString NtfsStreamSourceName;
    bool SameSessionFlag = false;
    bool ErrorAreaCuttingRequested = false;
    int64_t BandwidthByteTotal = 0;
    int64_t BandwidthLastPesTime = -1;
    int64_t AnalysisStart = 0;
    int64_t AnalysisRange = 0;

    // ---- 9. Run values -------------------------------------------------------------------------------
    bool PESDuplicatePacketHandling = false;
    std::array<bool, 20> DuplicatePacketFlags{};    // the run's flags cleared with it
    uint8_t ScrambledPacketMode = 0;        // 0 not asked, 1 ignore the scrambling bits, 3 skip
    int64_t ScrambledPacketCount = 0;       // scrambled packets of the write pass

    // ---- 10. Run flags (AbortRequested lives in the host, beside the progress window's cancel) ------
    bool CheckRun = false;
    bool BatchJobRunning = false;
    bool BatchJobOption = false;
    bool LogLimitReached = false;
    bool ComSkipAvailable = false;
    bool VideoFormatChanges = false;

    // A buffer of 10,000,000 bytes for the tools, made on first use.
    std::vector<uint8_t>& CopyBuffer();
    static constexpr size_t CopyBufferSize = 10'000'000;

    // The program's temporary folder (the reset deletes the thumbnail cache "quick.pic" in it).
    QString TemporaryFolder;

    // ---- Operations ----------------------------------------------------------------------------------

    // Back to the state in which no recording is open. The scan bounds and the file names of the
    // program's side files survive; every table is emptied.
    void ResetRecordingState();
    // The values the analysis sets at its start (PCR PID, video entry, last resync -1; the I-frame
    // values, the first valid packet and the stream-ID patches 0) and TimerPatchMode from its setting.
    void ResetAnalysisValues();

    // Raised by the reset where the pipelines' readers are to be deactivated and emptied.
    std::function<void(TRecordingState& Sender)> OnResetReaders;

    void ClearFoundPids() { FoundPids.Clear(); }
    void ClearOutputFiles();
    void ClearRecordingInfo() { RecordingInfo = TRecordingInfo{}; }
    void ClearPreservedPmtEntries() { PreservedPmtEntries.Clear(); }
    void ClearAudioStreams() { StreamSlots.ClearAudioStreams(); }
    void ClearTextStreams() { StreamSlots.ClearTextStreams(); }
    void ClearPmtCandidates()
    {
        PmtCandidates.Clear();
        PmtListingOfPid.fill(0);
        PidsListedBySeveralPmts.reset();
    }
    void ClearCutAreas() { CutAreas.Clear(); }
    void ClearErrorList();
    void ClearErrorAreas();
    void ClearStreamTimings() { StreamTimings.ClearStreamTimings(); }
    void ClearTeletextInfo(TTeleTextInfo& Info) { Info = TTeleTextInfo{}; }
    void ClearTeletextMovies() { TeletextMovies = TTeletextMovieList{}; }

    // Index of the first found-PID record with the PID, -1 when none.
    int FoundPidIndex(int32_t Pid) const;
    bool IsFoundPid(int32_t Pid) const { return FoundPidIndex(Pid) >= 0; }

    // Adds the PID to StreamTimings; a PID whose found-PID record saw no PTS is timed by the PCR.
    bool AddStreamPid(int32_t Pid);

    // Adds a patch unless one for the PID and kind exists or the table is full; true when added.
    bool AddStreamIdPatch(int32_t Pid, uint8_t Kind, int64_t NewValue, int64_t ExpectedOldValue);

    // Whether the PTS of a teletext PID can serve as its time base (logs when it cannot).
    bool TeletextPtsUsable(int32_t Pid) const;
    // Pages of TeletextScanPages with rows received.
    int CountTeletextPages() const;

private:
    TEngineHost& host_;
    TSettingLookup settings_;
    const TMainWindowTexts* texts_ = nullptr;
    TStateLog log_;
    std::vector<uint8_t> copyBuffer_;
};

// QuietScan for the lifetime of the guard: the analysis reader's invalid-packet handler logs nothing while a
// scan reads packets that later passes report.
class TQuietScan {
public:
    explicit TQuietScan(TRecordingState& State) : state_(State) { state_.QuietScan = true; }
    ~TQuietScan() { state_.QuietScan = false; }
    TQuietScan(const TQuietScan&) = delete;
    TQuietScan& operator=(const TQuietScan&) = delete;

private:
    TRecordingState& state_;
};
