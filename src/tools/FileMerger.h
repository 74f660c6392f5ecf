#pragma once

#include "analysis/OpenDispatcher.h"
#include "tools/OutputGroup.h"
#include "tools/StreamTool.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QFile;
class TTSPacketReader;

// The analysis of one source of the file merger.
struct TMergeFileList {
    QString FileName;
    int64_t FileSize = 0;
    int32_t PacketSize = 0;     // 188, 192, or 0 when no packet start was found
    int32_t LeadingBytes = 0;   // bytes before the first whole packet
    int64_t PacketCount = 0;
    int32_t TrailingBytes = 0;
    int64_t FirstPCR = 0;       // 27 MHz; 0 when none was found
    int64_t LastPCR = 0;
    // Whether a PCR was found at all: a clock of 0 is a value like any other.
    bool FirstPCRFound = false;
    bool LastPCRFound = false;
};

// The file merger joins the parts of one recording into one file. Each source is analysed when it is
// added (packet size, partial packets at both ends, first and last PCR); the junctions are checked for
// partial packets and for gaps in time, and the merge runs in one of three modes: byte for byte
// (simple), whole packets with the clocks of every later part moved on (TS packet mode), or whole
// packets with the overlap of neighbouring parts removed (junction checking). Every run keeps a merge
// log beside the destination.
class TFileMerger : public TStreamTool {
public:
    static constexpr int MaxSources = 1000;
    static constexpr int64_t GapTicks = 40'000'000;
    static constexpr int64_t CopyBufferSize = 10'000'000;
    static constexpr int TailSize = 188'000;

    enum TAfterMerge : int { amJustMerge = 0, amOpenForCheck = 1, amAutostartCheck = 2 };
    enum TMergeMode : int { mmTsPacket, mmSimple, mmJunctionChecking };

    TFileMerger(TRecordingState& State, TToolTexts Texts);
    ~TFileMerger() override;

    // The sources in merge order (the window's list).
    const QStringList& Sources() const { return sources_; }
    int RecordCount() const { return static_cast<int>(records_.size()); }
    const TMergeFileList& Record(int Index) const { return records_[static_cast<size_t>(Index)]; }

    QStringList MergeLog;
    bool CutToPacketSize = false;
    bool CutQuestionAsked = false;
    bool FixTimers = false;
    QString DestinationFileName;
    // The folder a proposed destination goes to, when it exists.
    QString DestinationFolder;
    int AfterMerge = amJustMerge;

    // The status line the main window lends while it adds files ("Import: <name>", then empty).
    std::function<void(TFileMerger& Sender, const QString& Text)> OnStatusText;
    // The list of sources changed (an entry was added, removed or moved).
    std::function<void(TFileMerger& Sender)> OnSourcesChanged;
    // The progress window: shown (Visible true) with its text and both gauges, updated, hidden.
    std::function<void(TFileMerger& Sender, bool Visible, const QString& Text, int FilePercent, int TotalPercent)>
        OnProgress;
    // The progress window's abort switch (also the host's stop requests end a run).
    bool AbortSwitch = false;

    // Empties list, records, log and destination and clears the cut switches.
    void InitDialog();

    // Packet size of the file (0 when it cannot be opened or holds no packet start); Record receives
    // the analysis.
    int AnalyseSourceFile(const QString& FileName, TMergeFileList& Record);
    void AddSourceFiles(const QStringList& FileNames);
    void ImportReceiverRecording(const QString& InfoFileName);
    void AddSourceEntry(const TMergeFileList& Record);
    int FindSourceRecord(const QString& FileName) const;
    void RemoveSourceRecord(const QString& FileName);
    // The list entry Index and its record.
    void RemoveSource(int Index);
    // Moves a list entry; the records stay where they are.
    void MoveSource(int From, int To);

    int64_t TotalPacketBytes() const;
    int64_t TotalFileBytes() const;
    bool CanMergeSimple() const;
    // 0 no gap, 1 a gap, 2 a source without record (after the message).
    int CheckJunctionTimeGaps();

    // The OK of the window: the questions about an existing destination, its file system and free space
    // (a refusal leaves everything as it was: srRefused), the timer question, then the merge.
    enum TStartResult : int { srRefused, srMerged, srFailed };
    TStartResult StartMerge();
    // With the setting to remember folders: the destination's folder, once the checks passed.
    std::function<void(TFileMerger& Sender, const QString& Folder)> OnRememberDestinationFolder;
    // Free bytes for the destination (-1 unknown) and its file system's name; the volume's by default.
    std::function<int64_t(const QString& FileName)> FreeSpaceOf;
    std::function<QString(const QString& FileName)> FileSystemOf;

    // The mode the run takes, and the run: true only when the destination was written completely and its
    // packets stand on one grid.
    TMergeMode ChooseMode() const;
    bool Merge();
    bool MergeTsPacketMode();
    bool MergeSimple();
    bool MergeWithJunctionCheck();

    // Where the last run's output leaves the packet grid of its first part (the byte at which the part
    // that breaks it begins), -1 when every part continues it.
    int64_t GridBreakByte() const { return gridBreakByte_; }

    // The sources as the main window's virtual merge reads them (at most 100).
    TOpenDispatcher::TMergeSources VirtualMergeSources() const;

    static bool SameExtensions(const QStringList& FileNames);
    static int ExtensionNumber(const QString& FileName);
    static QStringList OrderByExtensionNumber(const QStringList& Sorted);
    // Bytes of the overlap: the largest number of whole packets at the end of Tail (ending on a packet
    // boundary) that Head starts with, byte for byte; overlaps of fewer than 1,025 bytes are not looked for.
    static int64_t FindOverlap(const QByteArray& Tail, const QByteArray& Head, int PacketSize);
    // Moves the PES timestamps of the packet that Reader holds by Offset (90 kHz); false when there is
    // no PES header or a write failed. Scrambled packets are left alone.
    static bool PatchPesTimestamps(TTSPacketReader& Reader, int64_t Offset);

private:
    // Where a part's packets land in the output of a byte mode.
    struct TPlacement {
        QString Source;
        int64_t OutputStart = 0;        // the output byte its copy begins at
        int64_t FirstPacket = 0;        // the output byte of its first whole packet
        int PacketSize = 0;
        bool FirstPacketChecked = false;  // the packet the analysis found first (its sync byte is known)
    };

    bool AskAddInvalid(const QString& FileName);
    // The question whether to cut the parts to whole packets, about the part FileName.
    void AskCutToPacketSize(const QString& FileName);
    // The first part (list index) whose packets do not continue the grid of the part before it when both
    // are copied as they are; -1 when every junction fits.
    int FirstBrokenJunction() const;
    void Place(const QString& Source, int64_t OutputStart, int64_t CopyStart, int64_t CopyEnd);
    // The output byte at which a part leaves the grid of the first, read back from File; -1 when none does.
    int64_t CheckResultGrid(TOutputGroup::TFile& File, QString& Source);
    void AddAnalysed(const QString& FileName, bool Ask);
    bool RunFrame(TMergeMode Mode);
    bool TsPacketBody(TOutputGroup::TFile& File, int64_t CalculatedSize);
    bool SimpleBody(TOutputGroup::TFile& File, int64_t CalculatedSize);
    bool JunctionBody(TOutputGroup::TFile& File, int64_t CalculatedSize);
    // Copies From .. To of Source into File with the progress of the byte modes.
    bool CopyRange(QFile& Source, const QString& SourceName, int64_t From, int64_t To, TOutputGroup::TFile& File, int64_t CalculatedSize);
    bool SourceMissing(const QString& FileName);
    void ShowProgress(const QString& Text, int FilePercent, int TotalPercent);
    bool AbortSeen();
    void SaveMergeLog(const QString& LogName);
    QString Text(const char* English, const char* German) const { return texts_.Choose(English, German); }

    QStringList sources_;
    std::vector<TMergeFileList> records_;
    std::vector<TPlacement> placements_;
    int64_t gridBreakByte_ = -1;
    QByteArray buffer_;
    QString progressText_;
    int filePercent_ = 0;
    int totalPercent_ = 0;
    bool aborted_ = false;
};
