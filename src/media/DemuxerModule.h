#pragma once

#include "analysis/RecordingRecords.h"
#include "media/FrameTimes.h"
#include "media/MkvToolNix.h"
#include "platform/OutputDevice.h"
#include "repair/SRTWriter.h"
#include "toolkit/ClockStretches.h"
#include "toolkit/TSAC3Reader.h"
#include "toolkit/TSFrameTypeReader.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"
#include "toolkit/TSTeletextReader.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TEngineHost;

// One picture of the H.264 video in file order.
struct TFrameTableEntry {
    uint8_t PictureType = 0;   // 1 I, 2 P, 3 B
    int64_t Position = 0;      // of its PES in the video file
    int64_t PTS = 0;
};

// An SRT file that goes into a Matroska file.
struct TSrtTrack {
    QString TrackName;
    QString FileName;
    QString Language;
    int PageNumber = 0;
    bool IsDefault = false;
};

// One demultiplexed stream.
struct TPesReaderItem {
    int PID = 0;
    std::unique_ptr<TTSPesReader> PesReader;
    std::unique_ptr<TTSAC3Reader> AC3Reader;    // AC-3 and E-AC-3 only
    // Facts of the first AC-3 frame, then of the last good one.
    int FrameSize = 0;
    uint8_t SamplingRate = 0;
    QString AudioMode;
    QString FileName;
    std::unique_ptr<TOutputDevice> Stream;        // while open
    uint8_t TypeCode = 0;
    QString Language;
    bool Started = false;
    int DelayMs = 0;                            // start delay against the video
    int64_t LastFrameSize = 0;                  // bytes of the last AC-3 frame written
    int Order = -1;                             // index in the rebuilt PMT; orders the audio tracks
    QString TrackName;
    bool UnitDropped = false;                   // the last PES with a PTS was dropped (and so is the rest of its unit)
    bool Empty = false;                         // its file was kept with nothing in it
    int64_t WrittenEnd = -1;                    // AC-3: the time where the frames written so far end
    TFrameTimes Frames;                         // the time of each frame written, for the Matroska muxer
};

// An elementary file for the MP4 muxer.
struct TMp4ListEntry {
    QString FileName;
    QString Language;
    uint8_t TypeCode = 0;
    int DelayMs = 0;
};

// Writes the chosen streams of one recording into elementary-stream files as its packet reader reads the
// recording: every stream starts at the first usable video picture, gaps and damaged frames of AC-3 and
// E-AC-3 audio are repaired on the way, teletext subtitle pages become SRT files, and the video file gets
// an access-unit index. Afterwards it holds the muxer side of a remux: the tsMuxeR meta file, the mkvmerge
// track list and the MP4 muxer's file list. One module per run; the run fills it, reads the recording
// through PacketReader to its end and frees it. Talks to the person only through the host's log.
class TDemuxerModule {
public:
    // Stream type codes.
    static constexpr uint8_t CodeMpeg2Video = 1;
    static constexpr uint8_t CodeMpegAudio2 = 2;   // never given by StreamTypeCode; accepted as MPEG audio
    static constexpr uint8_t CodeMpegAudio = 3;
    static constexpr uint8_t CodeAC3 = 5;
    static constexpr uint8_t CodeDts = 6;
    static constexpr uint8_t CodeH264 = 7;
    static constexpr uint8_t CodeVc1 = 8;
    static constexpr uint8_t CodeAac = 10;
    static constexpr uint8_t CodeTeletext = 11;
    static constexpr uint8_t CodeSubtitles = 12;
    static constexpr uint8_t CodeEAC3 = 13;
    static constexpr uint8_t CodeTTSubtitle = 14;

    // A PTS jump of an AC-3 stream up to this long (90 kHz) is filled with frames; a longer one is logged.
    static constexpr int64_t MaxGapFill = 5 * 90'000;
    // A PCR step above this (27 MHz, 100 ms) or below 0 is logged.
    static constexpr int64_t MaxPcrStep = 2'700'000;

    explicit TDemuxerModule(TEngineHost& Host);
    ~TDemuxerModule();
    TDemuxerModule(const TDemuxerModule&) = delete;
    TDemuxerModule& operator=(const TDemuxerModule&) = delete;

    TTSPacketReader PacketReader;
    TTSFrameTypeReader TSFrameTypeReader1;
    TTSPesReader TSTeleTextPesReader;
    TTSTeletextReader TSTeletextReader1;
    TSRTWriter SRTWriter1;
    TMkvToolNix MkvToolNix1;

    std::vector<std::unique_ptr<TPesReaderItem>> Items;
    int ItemCount() const { return static_cast<int>(Items.size()); }
    int VideoPID = -1;
    int64_t VideoStartPTS = -1;
    // Before AddStream: the time of every frame is kept for the Matroska muxer; without, the streams are only
    // written (finding each picture of the video costs a tenth of a demux that nobody muxes).
    bool KeepFrameTimes = true;
    TVideoInfo VideoInfo;
    int DefaultAudioPID = -1;
    QStringList IndexLines;
    QString IndexFileName;
    int64_t LastIndexOffset = 0;
    int64_t LastIndexLength = 0;
    int64_t LastIndexPTS = 0;
    std::vector<TFrameTableEntry> FrameTable;
    std::vector<TSrtTrack> SrtTracks;
    int64_t LastPCR = -1;
    // The time line the streams are written on: the recording's clock stretches (set before OpenOutputFiles),
    // each stream's time stamps unwrapped on their continued clock.
    TUnwrappedTimes Times;
    QString MetaFileName;
    QString MuxerLog;
    QString MkvMergeLog;
    int MuxPercent = 0;
    std::function<void(int64_t Position, int64_t Max)> OnMuxProgress;

    // Why OpenOutputFiles, CloseOutputFiles or SaveH264Index failed.
    const TFailure& Failure() const { return failure_; }
    // A stream file could not be written while the packets were read.
    bool WriteFailed() const { return writeFailed_; }
    // Stream errors met on the way: packets that could not be read (damaged stretches) and AC-3 frames whose
    // CRC failed.
    int64_t StreamErrors() const { return invalidPackets_ + crcErrors_; }

    // Appends a stream with its own PES reader on PacketReader (and an AC-3 reader for codes 5 and 13, which
    // starts at once: its frame handler aligns the start itself). The new item's index.
    int AddStream(const QString& FileName, const QString& TrackName, int Order, const QString& Language,
                  uint8_t TypeCode, int PID);
    // Makes every item's file and switches its PES reader on; false (with Failure, nothing left behind)
    // when a file cannot be made.
    bool OpenOutputFiles();
    // At the end of the recording: the last PES of every stream, which no next PES start completes. When the
    // video file begins with pictures shown before its first usable one (the leading B pictures of an open
    // group of pictures, which MPEG-2 keeps), every other stream's delay grows by their length, since the
    // muxers show them first.
    void FlushStreams();
    // "PID $<PID> at PTS: <t>" for every video or audio stream that passed into a stretch of the recording's
    // clock where the video has no picture: it would be muxed without the pictures it goes with.
    QStringList UnfollowedStreams() const;
    // Some stream file or SRT page got data.
    bool WroteAnyData() const;
    // Closes PacketReader, saves the SRT pages (Keep only) and switches the teletext readers off, then
    // closes every item's file, kept (renamed into place) or discarded, and frees its readers. False when a
    // kept file or an SRT page could not be written.
    bool CloseOutputFiles(bool Keep);
    // Writes IndexLines (Windows-1252, CR LF) to IndexFileName in place of an existing file; nothing for no
    // lines. False when the file cannot be written.
    bool SaveH264Index();
    // Deletes every item's file and every SRT file of the writer's pages.
    void DeleteTempFiles();

    static uint8_t StreamTypeCode(const QString& Description);
    static QString StreamFileExtension(const QString& Description);
    static bool IsMpegAudio(uint8_t Code) { return Code == CodeMpegAudio2 || Code == CodeMpegAudio; }

    // tsMuxeR's text of the video frame rate.
    QString FrameRateText() const;
    // The meta lines of the items for a mode (the remux run passes 9); empty when the mode has no option
    // line or a file name cannot be quoted (Failure says which).
    QStringList TsMuxerMetaLines(int Mode);
    // Writes those lines to MetaFileName, each also appended to MuxerLog; false when nothing could be written.
    bool WriteTsMuxerMeta(int Mode);
    // Fills MkvToolNix1's tracks: the video, the audio tracks in ascending order of their orders (tracks
    // without an order after them), then the SRT tracks whose files exist. Here, in the meta lines and in the
    // MP4 list, a stream whose file stayed empty is left out (a muxer cannot read it) with a log line.
    void FillMkvMergeTracks();
    // The H.264 video, then every MPEG audio and AC-3 item, for the MP4 muxer; Listing gets each file's name.
    std::vector<TMp4ListEntry> ListMp4Files(QString& Listing) const;

    // Output handlers of the muxers.
    void TSMuxer_DosCommandNewLine(const QString& Line);
    void MkvToolNix1Message(const QString& Text);
    void MkvToolNix1Progress(int Percent);

    // Logs the groups of pictures of the H.264 video whose PTS span differs from their picture count.
    void CheckGopTiming();

    // Handlers of the readers (public for tests that feed them directly).
    void PesPacketCompleted(int ItemIndex, TTSPesReader& Sender, int64_t PTS);
    void AC3FrameReceived(int ItemIndex, TTSAC3Reader& Sender, int64_t FramePTS, int64_t PreviousFramePTS);
    void FirstAC3Frame(int ItemIndex, TTSAC3Reader& Sender, int64_t FramePTS);
    void PacketReaderNewPacket(TTSPacketReader& Sender);
    void TSTeletextReader1SubtitlePageEvent(int Page, int64_t PTS, const std::string& Text, int ErrorCount);
    void TSTeletextReader1SubtitlePageHeaderEvent(int Page, int64_t PTS);

    // "$" and the PID as four upper-case hexadecimal digits.
    static QString PidText(int PID);

private:
    void Log(const QString& Line) const;
    // The item's file stayed empty (logged).
    bool Skipped(const TPesReaderItem& Item) const;
    bool WriteItem(TPesReaderItem& Item, const char* Data, qint64 Length);
    void WriteIndex(TPesReaderItem& Item, const uint8_t* Data, int Length, int64_t PTS, bool HasPts, int64_t Position0,
                    int64_t Position1);
    void SetLastIndexLine(int64_t Offset, int64_t Length, int64_t PTS);
    void FreeItemReaders(TPesReaderItem& Item);
    // The frame times of an item for the Matroska muxer (logged); none when they are not known.
    std::vector<int64_t> FrameTimesOf(TPesReaderItem& Item) const;

    // The stream's time of a PTS of a PES that begins in Packet, on the run's time line; a stream that passes
    // into another stretch of the clock is logged.
    int64_t FollowClock(int ItemIndex, int64_t Packet, int64_t PTS);
    // A packet PacketReader could not read, and the end of the stretch of such packets (logged).
    void InvalidPacket(int64_t PacketNo);
    void EndDamagedStretch();

    TEngineHost& host_;
    int videoItem_ = -1;
    int64_t videoEarliest_ = -1;                 // the earliest time of a picture written to the video file
    TFailure failure_;
    bool writeFailed_ = false;
    int64_t invalidPackets_ = 0;
    int64_t crcErrors_ = 0;
    int64_t damageStart_ = -1;                   // the first packet of the damaged stretch being read
    int64_t damageEnd_ = -1;
    int64_t damagedStretches_ = 0;
};
