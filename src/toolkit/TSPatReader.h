#pragma once

#include "toolkit/PacketConsumer.h"
#include "toolkit/RawPacketBuffer.h"
#include "toolkit/SectionGatherer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TTSPacketReader;

struct TPatProgram {
    int32_t ProgramNumber;
    int32_t MapPID;
    // The 3 bits in front of the PID; a cleared slot holds 7.
    int32_t Reserved;
};

inline constexpr int PatProgramSlots = 256;
inline constexpr int PatParsedProgramLimit = 255;
// 4-byte header, pointer_field, 8 bytes of section header and the CRC leave room for 42 programs.
inline constexpr int PatMaxProgramsPerPacket = 42;

// Gathers the program association table from the packets of its PID, checks it (table_id, syntax bit,
// section_length, CRC), keeps its fields and programs and reports valid and invalid sections through its
// events. Builds PAT packets from its (possibly edited) fields. Driven by one thread.
class TTSPatReader : public TTSPatPacketConsumer {
public:
    TTSPatReader();
    ~TTSPatReader() override;
    TTSPatReader(const TTSPatReader&) = delete;
    TTSPatReader& operator=(const TTSPatReader&) = delete;

    void SetActive(bool Value) { SetConsumerActive(Value); }
    void SetPID(int Value) { SetConsumerPID(Value); }

    int64_t PacketIndex() const { return Gather.FirstPacketIndex; }
    void SetPacketIndex(int64_t Value) { Gather.FirstPacketIndex = Value; }
    int TableID() const { return tableID_; }
    void SetTableID(int Value) { tableID_ = Value; }
    int SectionLength() const { return sectionLength_; }
    void SetSectionLength(int Value) { sectionLength_ = Value; }
    int TransportStreamID() const { return transportStreamID_; }
    void SetTransportStreamID(int Value) { transportStreamID_ = Value; }
    int VersionNumber() const { return versionNumber_; }
    void SetVersionNumber(int Value) { versionNumber_ = Value; }
    bool CurrentNextIndicator() const { return currentNextIndicator_; }
    void SetCurrentNextIndicator(bool Value) { currentNextIndicator_ = Value; }
    int PointerField() const { return Gather.PointerField; }
    void SetPointerField(int Value) { Gather.PointerField = Value; }
    int SectionNumber() const { return sectionNumber_; }
    void SetSectionNumber(int Value) { sectionNumber_ = Value; }
    int LastSectionNumber() const { return lastSectionNumber_; }
    void SetLastSectionNumber(int Value) { lastSectionNumber_ = Value; }
    bool SectionSyntaxIndicator() const { return sectionSyntaxIndicator_; }
    void SetSectionSyntaxIndicator(bool Value) { sectionSyntaxIndicator_ = Value; }
    uint32_t CRC32() const { return crc32_; }
    void SetCRC32(uint32_t Value) { crc32_ = Value; }
    uint32_t CRC32_Calculated() const { return crc32Calculated_; }
    void SetCRC32_Calculated(uint32_t Value) { crc32Calculated_ = Value; }
    int PATEntryCount() const { return patEntryCount_; }
    // Taken within 0..256.
    void SetPATEntryCount(int Value);
    int PATPacketCount() const { return Gather.PacketCount; }
    void SetPATPacketCount(int Value) { Gather.PacketCount = Value; }
    const std::string& ChangeSignature() const { return changeSignature_; }

    bool ReservedBit0 = false;
    bool ReservedBit1 = true;
    bool ReservedBit2 = true;
    bool ReservedBit3 = true;
    bool ReservedBit4 = true;

    std::array<TPatProgram, PatProgramSlots> Programs;
    // The section as gathered. Code that makes up a PAT writes a packet header (47 40 00 10) and a zero
    // pointer field into its buffer before BuildPATPacket.
    TSectionGatherer Gather;
    // Filled by BuildPATPacket and BuildSingleProgramPAT.
    TRawPacketBuffer PatPacket;

    std::function<void(TTSPatReader& Sender)> OnPatChange;
    std::function<void(TTSPatReader& Sender, const std::string& ErrorString, int TableID, int64_t PacketIndex)>
        OnInvalidPat;
    std::function<void(TTSPatReader& Sender)> OnPatReceived;

    void ProcessPacket(TRawPacketBuffer& Packet, int64_t PacketIndex) override;
    void Clear();
    // The next valid PAT raises OnPatChange again.
    void ResetChangeSignature();
    void UpdateSectionLength() { sectionLength_ = 4 * patEntryCount_ + 9; }
    // Appends a program; false when all 256 slots are taken.
    bool AddProgram(int ProgramNumber, int MapPID);
    // One packet with the PAT of the fields and the first PATEntryCount programs into PatPacket, its header
    // taken from the gathered packet (payload only, payload_unit_start_indicator set). False, and PatPacket
    // untouched, when the programs do not fit one packet (more than 42).
    bool BuildPATPacket();
    // Makes up the one-program PAT (version 3) in the gather buffer and parses it as if received, events included.
    void BuildSingleProgramPAT(uint16_t ProgramNumber, uint16_t PmtPid, int TransportStreamID);
    std::string GetReportText() const;

private:
    void ParseSection();
    void ClearPrograms();

    int tableID_ = 0;
    int sectionLength_ = 0;
    int transportStreamID_ = 0;
    int versionNumber_ = 0;
    bool currentNextIndicator_ = false;
    int sectionNumber_ = 0;
    int lastSectionNumber_ = 0;
    bool sectionSyntaxIndicator_ = false;
    uint32_t crc32_ = 0;
    uint32_t crc32Calculated_ = 0;
    int patEntryCount_ = 0;
    std::string changeSignature_;
};
