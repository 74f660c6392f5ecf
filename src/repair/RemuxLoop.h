#pragma once

#include "editing/FrameScan.h"
#include "repair/CutAreaRules.h"
#include "repair/NalStatistic.h"
#include "repair/OutputContinuity.h"
#include "repair/PacketPatcher.h"
#include "repair/RemuxRunState.h"
#include "repair/RunHooks.h"
#include "repair/RunOutput.h"
#include "repair/WriteProgress.h"
#include "toolkit/TSH264Reader.h"
#include "toolkit/TSMPEG2Reader.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"

#include <QString>

#include <array>
#include <cstdint>
#include <string>

class TRecordingState;
class TTSPatReader;
class TTSPmtReader;
class TsTimeLine;

inline constexpr int RemuxAudioReaders = 4;
inline constexpr int RemuxTextReaders = 4;

// The pass of a fix or check run over the analysed recording: prepares the output tables, walks every
// packet of RemuxPacketReader once, decides whether it goes to the output, repairs it (PID remap, clock
// shifts, PES length), writes it into the output file of its area and sends PAT and PMT at intervals; at
// the end logs the run's statistics and closes everything. A check run walks the same loop with every
// writing and patching step off. The outcome is in Run (RunFailed, RunAborted, the counters).
class TRemuxLoop {
public:
    TRemuxLoop(TRecordingState& State, TTSPatReader& RebuildPat, TTSPmtReader& RebuildPmt);
    ~TRemuxLoop();
    TRemuxLoop(const TRemuxLoop&) = delete;
    TRemuxLoop& operator=(const TRemuxLoop&) = delete;

    TRecordingState& State() const { return state_; }
    TTSPatReader& RebuildPat() const { return pat_; }
    TTSPmtReader& RebuildPmt() const { return pmt_; }

    // The recording (a file or a multi-file list) and, for a fix run, the output's final name.
    void SetRecordingFileName(const std::string& Value) { recordingFileName_ = Value; }
    const std::string& RecordingFileName() const { return recordingFileName_; }
    void SetOutputFileName(const QString& Value) { Output.SetOutputFileName(Value); }
    void SetLogFileName(const QString& Value) { logFileName_ = Value; }
    const QString& LogFileName() const { return logFileName_; }
    void SetInfoFileName(const QString& Value) { infoFileName_ = Value; }
    const QString& InfoFileName() const { return infoFileName_; }
    // The cut time line whose statistics the run logs; none by default.
    void SetTimeLine(const TsTimeLine* Value) { timeLine_ = Value; }
    // Trimming by the PCR clock (on from program start); a check run never changes it.
    bool TrimByPcr() const { return trimByPcr_; }
    void SetTrimByPcr(bool Value) { trimByPcr_ = Value; }
    // The slow idle mode of the process-priority menu: the loop yields 10 ms every 1,000 packets.
    bool IdleMode() const { return idleMode_; }
    void SetIdleMode(bool Value) { idleMode_ = Value; }
    // Packets of the writers' rings.
    void SetWriterBufferSize(int Value) { Output.SetPacketBufferSize(Value); }

    TRemuxRunState Run;
    TTSPacketReader RemuxPacketReader;
    TTSPesReader TSPesReader_Video;
    // Reads the H.264 video of a run for its NAL statistic (on for H.264 video only).
    TTSH264Reader TSH264Reader1;
    // Reads the MPEG-2 video of a run, whose buffer errors end it (on for MPEG-2 video only).
    TTSMPEG2Reader TSMPEG2Reader1;
    std::array<TTSPesReader, RemuxAudioReaders> TSPesReader_Audio;
    // The PES of the text streams (teletext, subtitles) that the run writes, for their PES errors.
    std::array<TTSPesReader, RemuxTextReaders> TSPesReader_Text;
    TPacketPatcher Patcher;
    TCutAreaRules CutRules;
    TRunOutput Output;
    TFrameScan FrameScan;
    TRunHooks Hooks;
    TWriteProgress Progress;
    TNalStatistic NalStatistic;
    // The output's continuity counters behind the packets the run drops inside kept streams.
    TOutputContinuity Continuity;
    // The PES error set gathered per stream during the run: the video stream, then the four audio streams.
    std::array<TPESPaketErrors, 1 + RemuxAudioReaders> PesErrorSets;

    // RunMode 0 fix, 1 check.
    void RunRemuxLoop(int RunMode);

    // The progress of the write pass: the reader's packet from the progress origin to the maximum.
    void ShowWriteProgress();
    // A packet inside a PES of an MPEG audio stream whose only fault is the transport error flag: it is
    // written as it came (and counted as the stream's error), not discarded.
    bool KeepsFlaggedAudioPacket(const TTSPacketHeader& Header) const;
    void CountPacketForPid(int PID, int64_t PTS);
    void ReportPesFormatErrors();
    void LogOutputFileChange(int64_t WriteIndex, int64_t ReadIndex);
    void IncPidErrorCount(int PID);
    void IncPidWarningCount(int PID);
    int64_t TotalErrorCount() const;
    int64_t TotalWarningCount() const;
    int VideoPid() const { return videoPid_; }
    // A time stamp (90 kHz) of the packet read now on the recording's continued clock, the clock of its cut
    // areas and trimming.
    int64_t ContinuedPts(int64_t Pts) const;

private:
    // The steps before the first packet, in the order Prepare takes them. A step that returns false has
    // failed the run: nothing after it happens.
    void Prepare();
    void LogCutStatistics();
    // The cut areas' stream positions when the analysis timed the streams (a fix run), and their log.
    void PlanCutAreas();
    void LogClockStretchPatches();
    void SetCheckRunValues();
    void TakeReadSettings();
    bool OpenRecording();
    void TakeFirstVideoPts();
    void PlanProgressRange();
    bool OpenOutput();
    bool PrepareOutputTables();
    void StartStreamReaders();
    // Past leading garbage, and in a cut run to the first packet of the first area.
    void StartAtFirstPacket();
    void WriteFirstTables();
    void ResetRun(int RunMode);
    // The steps of each packet are inline in the loop, their only caller: left to the optimiser, they were
    // inlined or not as other code changed, and a call cost as much as a good part of their work.
    [[gnu::always_inline]] inline void ProcessPacket();
    [[gnu::always_inline]] inline void ProcessCutModePacket(int Pid, int StreamIndex, bool Filler);
    [[gnu::always_inline]] inline void ProcessTrimModePacket(int Pid, int StreamIndex, bool Filler);
    // A packet of a kept stream that stays out of the output (counted in Counter when given), and one that
    // goes to the output (ByArea: into the output file of its cut area).
    void DropPacket(int Pid, int64_t* Counter);
    // Inline, as ShiftClocks: they run for nearly every packet, and a call costs about as much as their work.
    [[gnu::always_inline]] inline void KeepPacket(int Pid, int64_t Index, bool ByArea);
    [[gnu::always_inline]] inline void ShiftClocks(int64_t PcrOffset, int64_t StreamOffset, int StreamIndex);
    // Out of line: ShiftClocks runs for every kept packet, these rarely.
    [[gnu::noinline]] void ShiftPacketPcr(int64_t PcrOffset);
    [[gnu::noinline]] void ShiftPacketTimestamps(int64_t StreamOffset, int StreamIndex);
    void TrackOutputPcr();
    void WriteTables();
    void AfterLoop();
    // Why a run kept no packet of the streams, for its log and its error message.
    // Logs, and counts as an error, a trimmed run that kept less than half of its recording.
    void ReportMostCutAway();
    QString NothingKeptReason() const;
    void SwitchOff();
    void Poll();
    bool Setting(const char* Name) const;
    void BuildLookups();

    TRecordingState& state_;
    TTSPatReader& pat_;
    TTSPmtReader& pmt_;
    std::string recordingFileName_;
    QString logFileName_;
    QString infoFileName_;
    const TsTimeLine* timeLine_ = nullptr;
    bool trimByPcr_ = true;
    bool idleMode_ = false;
    int videoPid_ = -1;
    int pcrPid_ = -1;
    bool writing_ = false;
    // A fix run of a recording whose clock jumps puts each stretch's clocks onto the continued clock.
    bool joinStretches_ = false;
    // The recording is one file of 188-byte packets: each packet's position in it goes to the writer.
    bool copyableSource_ = false;
    bool loopEntered_ = false;
    int64_t startMs_ = 0;
    // Per PID: the stream-timing record and the output-stream entry; -1 for none.
    std::array<int16_t, PidCount> streamIndex_{};
    std::array<int16_t, PidCount> statisticsIndex_{};
};
