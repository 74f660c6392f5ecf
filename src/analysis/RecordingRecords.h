#pragma once

#include "analysis/AudioKind.h"
#include "analysis/ShortString.h"
#include "analysis/TextKind.h"
#include "analysis/VideoKind.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

struct TTSPmtEntry;

// The plain records of the per-recording state. Clock values are 64-bit signed (PCR in 27 MHz ticks,
// PTS, DTS and durations in 90 kHz ticks); -1 means "not set" where a field's default is -1. Records
// hold indexes and PIDs, never references. A default-constructed record is the empty one.

// One PID met by the PID scans.
struct TFoundPid {
    int32_t Pid = -1;
    int32_t RemappedPid = -1;   // PID in the output; -1 keeps it
    bool PcrSeen = false;
    bool PtsSeen = false;
    bool DtsSeen = false;
    bool EscrSeen = false;
    int32_t PesStreamId = -1;   // stream_id of the last valid PES header
    uint8_t StreamIdKind = 0;   // the header's stream-id kind (TPesStreamIdType): the PID's stream kind, 6 = video
    bool PesLengthGiven = false;
    double ScrambledShare = 0;  // percent of the PES starts that were scrambled
    // What the stream-type scan met at the PID's payload starts: a packet with its scrambling bits set; a PES
    // start code at half of the clear ones at least. Neither means that the PID carries no PES at all (private
    // data such as T2-MI), and then a scrambled share read from its bytes is no scrambling.
    bool ScrambledStartSeen = false;
    bool CarriesPes = false;
    int64_t FirstPts = -1;
    int64_t LastPts = -1;
    int64_t EqualPtsCount = 0;
    int64_t ChangedPtsCount = 0;
    bool AddedToPmt = false;
    int64_t PacketCount = 0;
    int64_t FirstPacket = -1;
    int64_t LastPacket = -1;
    TShortString<23> TypeName;  // "H264 Video", "AC3 Audio", "PMT", "PCR", ...

    // The type name keeps at most 15 characters.
    void SetTypeName(const QString& Name) { TypeName.Set(Name, 15); }
};

// Scratch record of the stream-type identification, copied into a TFoundPid.
struct TScanPesInfo {
    int32_t StreamId = -1;
    uint8_t StreamIdKind = 0;
    bool PesLengthGiven = false;
    double ScrambledShare = 0;
};

inline constexpr int MaxPatPrograms = 128;

// One distinct PAT (its identity is the CRC-32 alone).
struct TPatRecord {
    int32_t PatPid = 0;
    int32_t TransportStreamId = 0;
    int32_t VersionNumber = 0;
    int64_t FirstPacket = -1;
    uint32_t Crc32 = 0;
    int64_t TimesMet = 0;
    bool Valid = false;
    int32_t ProgramCount = 0;
    std::array<uint16_t, MaxPatPrograms> ProgramNumbers{};
    std::array<uint16_t, MaxPatPrograms> PmtPids{};

    // Programs beyond the 128th are dropped (false); the record is never written past its end.
    bool AddProgram(uint16_t ProgramNumber, uint16_t PmtPid)
    {
        if (ProgramCount < 0 || ProgramCount >= MaxPatPrograms)
            return false;
        ProgramNumbers[static_cast<size_t>(ProgramCount)] = ProgramNumber;
        PmtPids[static_cast<size_t>(ProgramCount)] = PmtPid;
        ++ProgramCount;
        return true;
    }
};

// One distinct PMT (its identity is the CRC-32 alone).
struct TPmtCandidate {
    int32_t PmtPid = 0;
    int64_t FirstPacket = -1;
    uint32_t Crc32 = 0;
    int64_t TimesMet = 0;
    int32_t PacketSpan = 0;           // packets the section spans
    bool Valid = false;
    bool Ignored = false;
    int32_t SamePidCandidate = -1;    // first earlier candidate with the same PMT PID
    int32_t FoundStreamCount = 0;     // elementary PIDs of the PMT that occur in FoundPids
};

// The facts of one PMT entry that the stream slots and the preserve list work with.
struct TPmtStreamEntry {
    // The facts of an entry of a PMT reader.
    static TPmtStreamEntry Of(const TTSPmtEntry& Entry);
    // A PMT reader's entry with these facts (the description as kept here); false when the descriptors
    // would not fit one.
    bool ToPmtEntry(TTSPmtEntry& Entry) const;

    int32_t Pid = 0;
    int32_t StreamType = 0;
    QString Description;   // "|" separates its lines
    QString Language;      // ISO 639 code
    bool IsAC3 = false;
    bool IsDTS = false;
    bool IsEAC3 = false;
    bool IsAAC = false;
    bool IsTeletext = false;
    bool IsSubtitle = false;
    std::vector<uint8_t> Descriptors;   // the entry's descriptor loop as it stands in the PMT
};

// One output stream, in the order of the rebuilt PMT.
struct TPidStatistics {
    int32_t Pid = 0;
    int32_t PmtEntry = 0;
    bool Video = false;
    bool Audio = false;
    bool Text = false;
    int64_t Errors = 0;
    int64_t Warnings = 0;
    int64_t LastPacket = 0;
    int64_t Packets = 0;
    int64_t FirstPts = -1;
    int64_t FirstDts = -1;
    int64_t LastPts = -1;          // the PTS at the last packet written
    int64_t LastDts = -1;
    int64_t StartPts = -1;
    int64_t ReferenceVideoPts = -1; // the time-base reference
    int64_t StartPosition = 0;
    int64_t DelayToVideo = -1;     // the time-base delta; -1 unknown
    int64_t TimeBaseCorrection = 0; // the PTS offset the write pass adds
};

// An audio stream of the output (one of four slots).
struct TAudioInfo {
    int32_t Pid = 0;
    TAudioKind Kind = ak_None;
    int32_t SampleRate = 0;        // Hz, 0 unknown
    int32_t BitRate = 0;           // kbit/s, 0 unknown
    QString ChannelMode;           // AC-3 channel-mode text of the prevailing frames ("5.1", ...)
    bool KeepModeConsistent = false;
    QString Language;
    int32_t LabelSlot = -1;        // the audio panel (0..3) whose language label shows the stream
    bool Enabled = false;          // the stream goes to the output
    bool ModeChanges = false;
    bool Preferred = false;
    int32_t Order = 0;             // position among the output's audio streams (0..3)
    int32_t StreamId = 0;          // PES stream_id as sampled
};

// A teletext or subtitle stream of the output (one of four slots).
struct TTextInfo {
    int32_t Pid = 0;
    TTextKind Kind = tk_None;
    QString Language;
    bool Enabled = false;
};

inline constexpr uint8_t StreamIdPatchKind = 3;   // the PES stream_id byte

// A pending change of a PES header byte made by the write pass.
struct TStreamIdPatch {
    int32_t Pid = 0;
    uint8_t Kind = 0;
    int64_t NewValue = 0;
    int64_t ExpectedOldValue = 0;
    int64_t PatchedCount = 0;
    int64_t FailedCount = 0;
};

struct TPCRListEntry {
    int64_t Pcr = -1;
    int64_t PacketIndex = -1;
    bool Wrapped = false;
};

struct TPTSListEntry {
    int64_t Pts = -1;              // -1: no PTS at that place
    int64_t PacketIndex = -1;
    bool Flag = false;
    bool Scrambled = false;
};

// A sample list of the clocks: the array has the requested number of samples, Count says how many hold
// values.
template <typename Entry>
struct TClockSampleList {
    std::vector<Entry> Entries;
    int Count = 0;

    void SetLength(int Samples)
    {
        Entries.assign(static_cast<size_t>(Samples > 0 ? Samples : 0), Entry{});
        Count = 0;
    }
    // False when the array is full.
    bool Add(const Entry& Value)
    {
        if (Count < 0 || Count >= static_cast<int>(Entries.size()))
            return false;
        Entries[static_cast<size_t>(Count++)] = Value;
        return true;
    }
    void Clear() { SetLength(0); }
};
using TPCRIndexList = TClockSampleList<TPCRListEntry>;
using TVideoPTSIndexList = TClockSampleList<TPTSListEntry>;

// A kept stretch of the recording, as the cut-point alignment fills it.
struct TCutArea {
    int64_t InPts = 0;
    int64_t OutPts = 0;
    int64_t InPcr = 0;
    int64_t OutPcr = 0;
    TShortString<255> InFrameType;
    TShortString<255> OutFrameType;
    int64_t Offset = 0;            // clock offset the write pass applies inside the area
};

// One output file of the split plan.
struct TAreaFile {
    int32_t FirstCutArea = 0;
    int32_t LastCutArea = 0;
    QString FileName;
    int32_t Tag = 0;               // copied along
    int64_t FileSize = 0;
};

inline constexpr int MaxAreaFiles = 256;

// The split plan of the recording.
struct TFileSeparateEntry {
    int32_t FileCount = 0;
    int32_t CutAreaCount = 0;
    std::array<TAreaFile, MaxAreaFiles> Files{};

    // False when all 256 files are taken.
    bool AddFile(const TAreaFile& File)
    {
        if (FileCount < 0 || FileCount >= MaxAreaFiles)
            return false;
        Files[static_cast<size_t>(FileCount++)] = File;
        return true;
    }
};

// What a stream error record is about.
enum TErrorRecordKind : uint8_t { erk_None = 0, erk_InvalidPes = 2, erk_ElementaryStream = 3 };

// A stream error recorded by the fix run.
struct TErrorRecord {
    TErrorRecordKind Kind = erk_None;
    int32_t Pid = -1;
    int64_t PacketIndex = -1;
    int64_t Pts = -1;
    int64_t Pcr = -1;              // position in the written file from its first picture, 27 MHz
    int64_t Dts = -1;              // 90 kHz; -1 for elementary-stream errors
    int64_t TimeFromStart = -1;    // position in the source, 27 MHz
    int64_t Duration = 0;          // 27 MHz; 864,000 (32 ms) for an AC-3 frame
    TShortString<255> Text;
};

// Error records merged into one area.
struct TErrorArea {
    int64_t Start = -1;
    int64_t End = -1;
    int32_t RecordCount = 0;
};

// One file of a multi-file recording.
struct TMultiFile {
    QString FileName;
    int64_t StartByte = 0;
    int64_t EndByte = -1;          // -1: to the end
    int64_t PartValue1 = -1;       // set only for receiver part files
    int64_t PartValue2 = -1;
    int64_t FirstPacket = -1;      // within the joined recording
    int64_t LastPacket = -1;
    int64_t Signature = 0;         // CRC-32 of the first packet (low 32 bits), its first four bytes (high)
};

// The video format that prevails in the recording.
struct TVideoInfo {
    uint8_t Kind = vk_None;        // a TVideoKind: vk_MPEG2, vk_H264, vk_Radio for a radio recording
    int32_t Width = 0;
    int32_t Height = 0;
    double FrameRate = 0;
    double Aspect = 1.0;
    bool Interlaced = false;
    bool InterlaceType = false;
    bool Stereo = false;
    double Level = 1.0;
    QString Profile;
    QString Colorimetry;
};

inline constexpr int MaxTeletextPages = 100;

struct TTeleTextPage {
    int32_t Number = 0;            // magazine x 100 + page
    uint8_t Language = 0;          // character-set value of its first header; 0 undefined
    int32_t RowCount = 0;
    QString Text;
    TShortString<3> LanguageCode;
};

// The teletext page table of the scans.
struct TTeleTextInfo {
    int32_t Pid = -1;
    int32_t ChannelIndex = -1;     // index in the teletext channel database
    std::array<TTeleTextPage, MaxTeletextPages> Pages{};
    int32_t Count = 0;
    int64_t FirstHeaderTime = -1;  // PTS of the first page header a scan saw
    int64_t FurtherValue1 = 0;
    int64_t FurtherValue2 = 0;
    bool PtsUsable = false;        // the teletext PID's PTS can serve as its time base

    // False when all 100 pages are listed.
    bool AddPage(const TTeleTextPage& Page)
    {
        if (Count < 0 || Count >= MaxTeletextPages)
            return false;
        Pages[static_cast<size_t>(Count++)] = Page;
        return true;
    }
};

struct TTeleTextHeader {
    QString Text;
    int64_t Pts = -1;
};

struct TTeleTextHeaderInfo {
    TTeleTextHeader First;
    TTeleTextHeader Last;
};

inline constexpr int MaxTeletextMovies = 100;

struct TTeletextMovieInfos {
    QString Title;
    int32_t DescriptionPage = 0;
    QString Description;
    double Start = 0;              // date and time as day counts since 1899-12-30
    double End = 0;
};

// Recording details from the teletext programme analysis.
struct TTeletextMovieList {
    QString Channel;
    TShortString<3> Country;
    double RecordingStart = 0;
    double RecordingEnd = 0;
    double RecordingLength = 0;
    double PacketsPerMinute = 0;
    int64_t TotalPackets = 0;
    int32_t Count = 0;
    std::array<TTeletextMovieInfos, MaxTeletextMovies> Movies{};

    bool AddMovie(const TTeletextMovieInfos& Movie)
    {
        if (Count < 0 || Count >= MaxTeletextMovies)
            return false;
        Movies[static_cast<size_t>(Count++)] = Movie;
        return true;
    }
};

// One item of a teletext descriptor of the rebuilt PMT and the page number it is to get. Page numbers
// are magazine x 100 + page, magazine 0 counting as 8 (100 to 899).
struct TTeletextDescriptorEntry {
    int32_t PmtEntryIndex = -1;
    int32_t Pid = -1;                  // the entry's PID: the entry is found again after the PMT changed
    int32_t ItemIndex = -1;
    int32_t CurrentPage = 0;
    int32_t DescriptorPosition = -1;   // the descriptor's place within the entry's ES info
    int32_t NewPage = 0;
};

// Metadata that recording software stored with the recording.
struct TRecordingInfo {
    QString Title;
    QString Subject;
    QString Channel;
    QString Comments;
    QString RecordedBy;
    double RecordingDate = 0;
    int64_t FurtherValue = 0;
    QString FileName;
    bool Valid = false;
};
