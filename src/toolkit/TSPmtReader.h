#pragma once

#include "toolkit/PacketConsumer.h"
#include "toolkit/RawPacketBuffer.h"
#include "toolkit/SectionGatherer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TTSPacketReader;

inline constexpr int PmtESInfoSize = 2048;
inline constexpr int PmtDescriptionSize = 1028;
inline constexpr int PmtEntrySlots = 256;
inline constexpr int PmtParsedEntryLimit = 255;
inline constexpr int PmtRebuiltPacketSlots = 8;

// One elementary stream of a PMT with what its descriptors tell.
struct TTSPmtEntry {
    uint32_t StreamType = 0;
    std::string Description;
    bool IsAudio = false;
    bool IsVideo = false;
    bool IsText = false;
    uint32_t PID = 0;
    bool HasAudioStreamDescriptor = false;
    bool FreeFormat = false;
    uint32_t AudioID = 0;
    uint32_t Layer = 0;
    bool VariableRate = false;
    bool HasVideoStreamDescriptor = false;
    bool MultipleFrameRate = false;
    uint32_t FrameRateCode = 0;
    bool MPEG1Only = false;
    bool ConstrainedParameter = false;
    bool IsAC3 = false;
    bool IsEAC3 = false;
    bool IsAAC = false;
    bool IsDTS = false;
    bool IsTeletext = false;
    bool IsSubtitle = false;
    std::string Language;
    uint32_t ComponentTag = 0;
    uint32_t DescriptorCount = 0;
    uint32_t ESInfoLength = 0;
    std::array<uint8_t, PmtESInfoSize> ESInfo{};
};

// The program_info bytes of a PMT.
class TPmtDescription {
public:
    int DescriptionLength() const { return descriptionLength_; }
    void SetDescriptionLength(int Value) { descriptionLength_ = Value; }
    std::array<uint8_t, PmtDescriptionSize> Data{};

private:
    int descriptionLength_ = 0;
};

// One 5-byte item of a teletext descriptor (DescriptorTags::Teletext).
struct TTeletextDescriptorItem {
    std::string Language;
    int TeletextType = 0;
    int Magazine = 0;
    int Page = 0;
    // 100..899; magazine 0 counts as 8.
    int PageNumber = 0;
    bool Valid = false;
};

// Input of BuildSyntheticPMT: pairs 0-4 keep their stream type, pairs 5-8 are written as type 6. Stream
// type 70000 stands for teletext, 70001 for DVB subtitles.
struct TPmtBuildList {
    struct Pair {
        int32_t PID = 0;
        int32_t StreamType = 0;
    };
    int32_t PmtPid = 0;
    int32_t PcrPid = 0;
    std::array<Pair, 9> Pairs{};
};

inline constexpr int SyntheticTeletextType = 70000;
inline constexpr int SyntheticSubtitleType = 70001;

// Gathers the program map table of one PID, checks it (table_id, syntax bits, every length against what
// encloses it, CRC), keeps its fields, program info and one entry per elementary stream with the facts of its
// descriptors, edits the entry list and rebuilds the PMT into up to 8 packets. Driven by one thread.
class TTSPmtReader : public TTSPmtPacketConsumer {
public:
    TTSPmtReader();
    ~TTSPmtReader() override;
    TTSPmtReader(const TTSPmtReader&) = delete;
    TTSPmtReader& operator=(const TTSPmtReader&) = delete;

    // Switching it on clears the section state.
    void SetActive(bool Value);
    void SetPID(int Value) { SetConsumerPID(Value); }

    int64_t PacketIndex() const { return gather_.FirstPacketIndex; }
    int TableID() const { return tableID_; }
    void SetTableID(int Value) { tableID_ = Value; }
    int PointerField() const { return gather_.PointerField; }
    void SetPointerField(int Value) { gather_.PointerField = Value; }
    int SectionLength() const { return sectionLength_; }
    void SetSectionLength(int Value) { sectionLength_ = Value; }
    int VersionNumber() const { return versionNumber_; }
    void SetVersionNumber(int Value) { versionNumber_ = Value; }
    int ProgramNumber() const { return programNumber_; }
    void SetProgramNumber(int Value) { programNumber_ = Value; }
    int SectionNumber() const { return sectionNumber_; }
    void SetSectionNumber(int Value) { sectionNumber_ = Value; }
    int LastSectionNumber() const { return lastSectionNumber_; }
    void SetLastSectionNumber(int Value) { lastSectionNumber_ = Value; }
    int PcrPid() const { return pcrPid_; }
    void SetPcrPid(int Value) { pcrPid_ = Value; }
    bool CurrentNextIndicator() const { return currentNextIndicator_; }
    void SetCurrentNextIndicator(bool Value) { currentNextIndicator_ = Value; }
    bool SectionSyntaxIndicator() const { return sectionSyntaxIndicator_; }
    void SetSectionSyntaxIndicator(bool Value) { sectionSyntaxIndicator_ = Value; }
    int Size() const { return size_; }
    void SetSize(int Value) { size_ = Value; }
    uint32_t CRC32() const { return crc32_; }
    uint32_t CRC32_Calculated() const { return crc32Calculated_; }
    uint32_t LastPmtCrc() const { return lastPmtCrc_; }
    TPmtDescription& Description() { return description_; }
    const TPmtDescription& Description() const { return description_; }
    int PMTEntryCount() const { return pmtEntryCount_; }
    // Taken within 0..256.
    void SetPMTEntryCount(int Value);
    int PMTPacketCount() const { return gather_.PacketCount; }
    void SetPMTPacketCount(int Value) { gather_.PacketCount = Value; }

    // Index 0..255; a slot never used reads as an empty entry.
    TTSPmtEntry& PMTEntries(int Index) { return Slot(Index); }
    const TTSPmtEntry& PMTEntries(int Index) const { return Slot(Index); }
    // The indexes of the first 32 packets of the current section.
    int PacketIndexCount() const { return gather_.PacketIndexCount; }
    int64_t PacketIndexes(int Index) const { return gather_.PacketIndexes[static_cast<size_t>(Index)]; }

    // Filled by BuildPMTPackets.
    std::array<TRawPacketBuffer, PmtRebuiltPacketSlots> RebuiltPackets;
    int RebuiltPacketCount() const { return rebuiltPacketCount_; }
    // Bytes that did not fit when BuildPMTPackets failed for want of room; 0 otherwise.
    int RebuildOverflow() const { return rebuildOverflow_; }

    std::function<void(TTSPmtReader& Sender)> OnPmtChange;
    std::function<void(TTSPmtReader& Sender)> OnPmtReceived;
    std::function<void(TTSPmtReader& Sender)> OnPmtErrorReceived;

    void ProcessPacket(TRawPacketBuffer& Packet, int64_t PacketIndex) override;
    void Clear();
    // The report of the PMT, lines ended by CR LF. Its "ES Info Text" lines hold the descriptor bytes from 32 up
    // as they are (8-bit text, Windows-1252), every other line is ASCII.
    std::string GetReportText() const;
    // Language of the first valid teletext item of any entry that carries the page; "und" when none does.
    std::string TeletextPageLanguage(int Page) const;

    // DescriptorIndex counts the descriptors of the entry's ES info from 0; ItemIndex the 5-byte items of
    // that (teletext) descriptor. Item is not Valid when there is no such item.
    void GetTeletextDescriptorItem(int EntryIndex, int DescriptorIndex, TTeletextDescriptorItem& Item,
                                   int ItemIndex) const;
    // Page 100..899; false when there is no such item or the page is out of range.
    bool SetTeletextDescriptorPage(int EntryIndex, int DescriptorIndex, int Page, int ItemIndex);
    // ISO 639 code into the first language-bearing descriptor, added (0A 04 ...) when there is none.
    bool SetEntryLanguage(int PID, const std::string& Language);
    // The audio_type byte of the entry's ISO 639 descriptor (0 undefined, 1 clean effects, 2 hearing impaired,
    // 3 visual impaired commentary); false when the entry has none.
    bool SetEntryAudioType(int PID, int AudioType);
    // The audio_type of the first ISO 639 descriptor of a descriptor loop of Length bytes; -1 when none.
    static int AudioTypeOf(const uint8_t* Loop, int Length);

    // -1 when 256 entries are taken or the PID is present.
    int AddEntry(const TTSPmtEntry& Entry);
    // KindText such as "Audio AC3", "Audio EAC3", "Audio AAC", "Audio", "Text Teletext", "Text Subtitle".
    int AddEntryOfKind(int PID, const std::string& KindText);
    bool MoveEntry(int PID, int NewIndex);
    static void CopyEntry(const TTSPmtEntry& Source, TTSPmtEntry& Target) { Target = Source; }
    void DeleteEntry(int Index);
    void ClearEntry(int Index);
    int IndexOfPID(int PID) const;
    int VideoEntryCount() const;
    bool ChangeStreamType(int PID, int NewType);

    // Rebuilds the section from the fields, Description and the entries into RebuiltPackets (payload only,
    // the header of the received first packet with PID := PID). False, with nothing built, when the section
    // would exceed 1,021 bytes of section_length or the 8 packets, or a length field is out of range.
    bool BuildPMTPackets();
    // Makes up a PMT (program 1, version 0) from the list and parses it; entries are added to those present.
    bool BuildSyntheticPMT(const TPmtBuildList& List);

    static std::string StreamTypeText(int Type);
    static bool IsAudioType(int Type);
    static bool IsVideoType(int Type);
    static bool IsPrivateDataType(int Type);
    // Fills the descriptor facts of an entry from its ES info; false when a descriptor runs past the ES info
    // (what lies before it is still decoded).
    static bool DecodeDescriptors(TTSPmtEntry& Entry);
    // Reads one teletext item from an entry (see GetTeletextDescriptorItem).
    static void ReadTeletextItem(const TTSPmtEntry& Entry, int DescriptorIndex, TTeletextDescriptorItem& Item,
                                 int ItemIndex);

private:
    bool ParseSection();
    void AddParsedEntry(int Type, int PID, const uint8_t* ESInfo, int Length);

    int tableID_ = 0;
    int sectionLength_ = 0;
    int versionNumber_ = 0;
    int programNumber_ = 0;
    int sectionNumber_ = 0;
    int lastSectionNumber_ = 0;
    int pcrPid_ = 0;
    bool currentNextIndicator_ = false;
    bool sectionSyntaxIndicator_ = false;
    int size_ = 0;
    uint32_t crc32_ = 0;
    uint32_t crc32Calculated_ = 0;
    uint32_t lastPmtCrc_ = 0;
    TPmtDescription description_;
    int pmtEntryCount_ = 0;
    // The slots up to the highest one used so far. Room for all of them is reserved and stays untouched
    // until used (a slot is over 2 KB, a process makes several readers), and no slot ever moves.
    std::vector<TTSPmtEntry> entries_;
    TTSPmtEntry& Slot(int Index);
    const TTSPmtEntry& Slot(int Index) const;
    int rebuiltPacketCount_ = 0;
    int rebuildOverflow_ = 0;

    TSectionGatherer gather_;
};
