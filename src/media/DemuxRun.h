#pragma once

#include "analysis/AudioKind.h"
#include "analysis/PatPmtAnalysis.h"
#include "analysis/PidScanner.h"
#include "analysis/ScanReaders.h"
#include "analysis/StreamStartTimes.h"
#include "analysis/TeletextPageScanner.h"
#include "analysis/VideoKind.h"
#include "media/DemuxerDialogModel.h"
#include "media/OutsideMuxers.h"
#include "media/RunFolder.h"
#include "repair/RunOutcome.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TCommandLineDriver;
class TDemuxerModule;
class TFixCheckRun;
class TRecordingState;

// One stream of the recording as the demuxer lists it.
struct TTsDemuxEntry {
    int PID = 0;
    int64_t FirstPTS = -1;
    bool IsVideo = false;
    bool IsAudio = false;
    bool IsText = false;
    QString Description;       // the stream's type name ("H264 Video", "AC3 Audio", "TT Subtitles", ...)
    QString Language;
    uint8_t VideoKind = vk_None;  // a TVideoKind
    TAudioKind AudioKind = ak_None;
    int PmtIndex = -1;
    int ListIndex = -1;        // item of the Demux page's check list
    int PageNumber = 0;        // teletext subtitle page
    QString Name;              // display and track name
};

// The demux and remux run (Tools > Experts > Demultiplexer and Remultiplexer, and "AUTODEMUX" of the command
// line). Demux writes the chosen streams of a recording as elementary files into a folder; remux writes
// them into a folder private to the run and muxes them into a transport stream or M2TS file (tsMuxeR) or a
// Matroska file (mkvmerge). The run scans the recording itself, lets the person choose streams, languages
// and track names in the demuxer dialog (through OnShowDialog; none in command-line mode), drives a
// demultiplexer module and saves its log beside the output.
//
// Outputs appear only when complete: stream files and muxer outputs are written under names of their own
// and renamed at the end; a failed or aborted run leaves nothing behind, and no output is ever the source.
class TDemuxRun {
public:
    // FixRun lends its target check (file system and free space) to the run.
    TDemuxRun(TRecordingState& State, TFixCheckRun& FixRun);
    ~TDemuxRun();
    TDemuxRun(const TDemuxRun&) = delete;
    TDemuxRun& operator=(const TDemuxRun&) = delete;

    // ---- Set by the caller ----
    // No dialogs: the source and the output folder are given, the Demux page is taken as it is.
    bool CommandLineMode = false;
    QString SourceFileName;
    QString CommandLineOutputFolder;
    // Where the run makes its private folder (the program's temporary folder).
    QString TemporaryFolder;
    TOutsideMuxers Muxers;
    // GStreamer's mp4mux is installed (the MP4 page says so when it is not).
    bool Mp4MuxerAvailable = false;
    // English texts as they stand; other interfaces through Translate (German source text in).
    bool EnglishInterface = true;
    std::function<QString(const QString& German)> Translate;
    // mkvmerge's message language: "de_DE" or "en_US".
    QString MkvmergeUiLanguage = QStringLiteral("en_US");

    // The open dialog for the source (window only); false when cancelled.
    std::function<bool(TDemuxRun& Sender, QString& FileName)> OnSelectSource;
    // The demuxer dialog over the filled model; false when cancelled.
    std::function<bool(TDemuxRun& Sender, TDemuxerDialogModel& Dialog)> OnShowDialog;

    // ---- The run ----
    TRunOutcome RunDemuxer(bool Demux);

    // Reads from the reader's position with DemuxPesReader on the video PID until a usable picture was
    // seen, at most MaxPackets packets; its PTS, -1 when none.
    int64_t FindFirstVideoFramePts(int64_t MaxPackets);
    // Completion handler of DemuxPesReader: a PES with an IDR slice or a sequence parameter set (H.264), a
    // sequence header (MPEG-2) or a positive PTS (other kinds) is usable.
    void DemuxPesReaderPESPacketCompleted(TTSPesReader& Sender, int64_t PTS);

    // ---- What the run found and wrote (for the window and tests) ----
    std::vector<TTsDemuxEntry> Entries;
    int VideoPID = -1;
    uint8_t VideoKind = vk_None;        // a TVideoKind
    int64_t FirstVideoPTS = -1;
    QString BaseName;
    QString OutputFileName;
    QString LogFileName;
    int64_t SourceSize = 0;
    // The files the run left: stream and SRT files (demux) or the muxed file (remux), and the log.
    QStringList WrittenFiles;
    // "$<PID>" of the chosen streams that had nothing after the video start (no file for them).
    QStringList EmptyStreams;
    uint8_t DemuxVideoKind = vk_None;   // a TVideoKind
    bool DemuxVideoFound = false;
    int64_t DemuxVideoPTS = 0;
    int64_t DemuxVideoPacket = 0;   // where the PES of that picture begins

    TTSPacketReader TSPacketReader1;
    TTSPesReader DemuxPesReader;

    // Sets the command line's demultiplexer to this kind of run over the driver's state.
    static void InstallCommandLine(TCommandLineDriver& Driver);

    // "_PID_" and the PID as four upper-case hexadecimal digits, "_" and the extension of the description.
    static QString StreamFileName(const QString& BaseName, int PID, const QString& Description);
    // "TeletextSRTFileExtension" 1: ".<language>.srt", then ".<language><n>.srt" for the n-th further page
    // of that language; otherwise ".[<page>].srt" (the base's extension replaced).
    // The log of a remux: the output's name with "_<extension>_Remuxed.log" in place of its extension.
    static QString RemuxLogFileName(const QString& OutputFileName);
    static QString SubtitleFileName(const QString& BaseName, int Page, const QString& Language, bool LanguageNames,
                                    const QStringList& Taken);

private:
    // The steps of RunDemuxer in their order. A step that may end the run gives its outcome then, nothing
    // when the run goes on.
    // The open dialog (window only); false when cancelled.
    bool ChooseSource();
    // A clean state and the dialog's pages; the run ends when a remux finds no muxer.
    std::optional<TRunOutcome> ShowPages(TDemuxerDialogModel& Dialog, bool Demux);
    // The remux's video format and the page last used; the run ends without the format.
    std::optional<TRunOutcome> ChooseRemuxPage(TDemuxerDialogModel& Dialog);
    // The dialog (window only); false when cancelled.
    bool AskForStreams(TDemuxerDialogModel& Dialog, bool Demux);
    // The base name of the stream files and the remux's output, both checked as targets.
    std::optional<TRunOutcome> PlaceOutputs(const TDemuxerDialogModel& Dialog, bool Demux);
    // The demux's stream files take their names; false (with the reason) when one could not.
    bool KeepStreamFiles(TDemuxerModule& Module);
    // What is left is removed, the log saved and the outcome told.
    TRunOutcome EndRun(TDemuxerModule& Module, bool Demux, bool Done);
    bool OpenAndScan();
    void BuildEntryTable();
    void FindVideoStart();
    // The stretches over which the programme's clock runs on, into the state's ClockStretches (each jump logged):
    // the streams are written on their continued clock.
    void FindClockStretches();
    void FillDialog(TDemuxerDialogModel& Dialog);
    bool ReadVideoFormat();
    bool PrepareModule(TDemuxerModule& Module, const TDemuxerDialogModel& Dialog, bool Demux);
    bool Demultiplex(TDemuxerModule& Module);
    bool Mux(TDemuxerModule& Module, const TDemuxerDialogModel& Dialog);
    bool RunTsMuxer(TDemuxerModule& Module, const QString& Output);
    bool RunMkvMerge(TDemuxerModule& Module, const TDemuxerDialogModel& Dialog, const QString& Output);
    bool RunMp4Muxer(TDemuxerModule& Module, const QString& Output);
    void SaveLog(const QString& FileName);

    // After the packets: false (with the reason) when a chosen video or audio stream stayed empty because
    // it is scrambled.
    bool CheckChosenStreamsFilled(const TDemuxerModule& Module);
    // Logs and keeps in EmptyStreams the streams that stayed empty.
    void NoteEmptyStreams(const TDemuxerModule& Module);
    // The end of a run that went through: what it wrote, in the window (or on the terminal).
    void TellDone(bool Demux);
    // Ends the run as failed: the reason logged, and shown unless a Message for the window is given.
    TRunOutcome Fail(const QString& Reason, const QString& Message = {});
    QString Text(const QString& English, const QString& German) const;
    void Log(const QString& Line) const;
    bool IsSource(const QString& FileName) const;
    int Setting(const char* Name) const;

    TRecordingState& state_;
    TFixCheckRun& fixRun_;
    TScanReaders scanReaders_;
    TPidScanner pidScanner_;
    TPatPmtAnalysis tables_;
    TTeletextPageScanner teletext_;
    TStreamStartTimes startTimes_;
    TRunFolder runFolder_;
    bool aborted_ = false;
    QString failure_;
    QString failureMessage_;  // the window's text of the failure, when not failure_ itself
};
