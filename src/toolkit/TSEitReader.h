#pragma once

#include "toolkit/Failure.h"
#include "toolkit/PacketConsumer.h"
#include "toolkit/RawPacketBuffer.h"
#include "toolkit/StandardIds.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TTSPacketReader;

inline constexpr int EitSectionBufferSize = 4096;
inline constexpr int EitMaxEvents = 32;
inline constexpr int EitDescriptorBufferSize = 4096;
inline constexpr int EitDefaultPID = StandardPids::Eit;

struct TEITEvent {
    int32_t EventID = 0;
    // The 40-bit start_time, first byte most significant: 16-bit modified Julian date, 24-bit BCD hhmmss.
    int64_t StartTime = 0;
    // 24-bit BCD hhmmss.
    int32_t Duration = 0;
    int32_t RunningStatus = 0;
    bool FreeCAMode = false;
    int32_t DescriptorsLoopLength = 0;
    std::array<uint8_t, EitDescriptorBufferSize> Descriptors{};
    int32_t DescriptorCount = 0;
};

struct TEITSection {
    int32_t TableID = 0;
    bool SectionSyntaxIndicator = false;
    bool ReservedFutureUse = false;
    int32_t Reserved = 0;
    int32_t SectionLength = 0;
    int32_t ServiceID = 0;
    int32_t Reserved2 = 0;
    int32_t VersionNumber = 0;
    int32_t CurrentNextIndicator = 0;
    int32_t SectionNumber = 0;
    int32_t LastSectionNumber = 0;
    int32_t TransportStreamID = 0;
    int32_t OriginalNetworkID = 0;
    int32_t SegmentLastSectionNumber = 0;
    int32_t LastTableID = 0;
    std::array<TEITEvent, EitMaxEvents> Events{};
    uint32_t CRC32 = 0;
    int32_t EventCount = 0;
    int64_t PacketIndex = 0;
    // Events of the section beyond the 32 kept (not decoded).
    int32_t EventsNotKept = 0;
};
using PEITSection = TEITSection*;

// Texts are the descriptor bytes as they stand (the DVB character-table byte, when present, included).
struct TShortEventDescriptor {
    std::string Language;
    std::string EventName;
    std::string Text;
};

struct TExtendedEventItem {
    std::string ItemDescription;
    std::string Item;
};

struct TExtendedEventDescriptor {
    int32_t DescriptorNumber = 0;
    int32_t LastDescriptorNumber = 0;
    std::string Language;
    int32_t ItemCount = 0;
    std::vector<TExtendedEventItem> Items;
    std::string Text;
};

struct TContentDescriptor {
    // 0..8; 0 for a descriptor of more than 8 pairs.
    int32_t Count = 0;
    std::array<uint8_t, 8> Content{};
    std::string Text;
};

struct TComponentEventDescriptor {
    int32_t StreamContent = 0;
    int32_t ComponentType = 0;
    int32_t ComponentTag = 0;
    std::string Language;
    std::string Text;
};

// Gathers one DVB event information table section at a time from the packets of its PID, checks its CRC and
// every loop length against what encloses it, parses it with up to 32 events and reports the descriptors of
// its events and the section through its events. Driven by one thread.
class TTSEitReader : public TTSEitPacketConsumer {
public:
    TTSEitReader();
    ~TTSEitReader() override;
    TTSEitReader(const TTSEitReader&) = delete;
    TTSEitReader& operator=(const TTSEitReader&) = delete;

    void SetActive(bool Value) { SetConsumerActive(Value); }
    void SetPID(int Value) { SetConsumerPID(Value); }

    // The last valid section; replaced by the next one.
    const TEITSection& Section() const { return *section_; }

    // A section with a correct CRC, after its descriptor events; the pointer is valid until the next one.
    std::function<void(TTSEitReader& Sender, PEITSection EITSection)> OnSectionReceived;
    std::function<void(TTSEitReader& Sender, const TShortEventDescriptor& ShortEventDescriptor)> OnShortEventDescriptor;
    std::function<void(TTSEitReader& Sender, const TExtendedEventDescriptor& ExtendedEventDescriptor)>
        OnExtendedEventDescriptor;
    // Day, month, hour and minute of the programme identification label, two digits each.
    std::function<void(TTSEitReader& Sender, const std::string& ProgrammLabel)> OnPDC;
    std::function<void(TTSEitReader& Sender, int DescriptorID, const uint8_t* Data, int DataLength)> OnUnknownDescriptor;
    std::function<void(TTSEitReader& Sender, const TContentDescriptor& ContentDescriptor)> OnContentDescriptor;
    std::function<void(TTSEitReader& Sender, const TComponentEventDescriptor& ComponentDescriptor)>
        OnComponentDescriptor;
    // A section that was dropped: wrong CRC, or a length that breaks what encloses it.
    std::function<void(TTSEitReader& Sender, const std::string& ErrorText, int64_t PacketIndex)> OnSectionError;

    void ProcessPacket(TRawPacketBuffer& Packet, bool PayloadStart, int64_t PacketIndex) override;

    static std::string ContentText(uint8_t Content);
    // Calendar date of a modified Julian date (ETSI EN 300 468 annex C).
    static void MjdToDate(int Mjd, int& Year, int& Month, int& Day);
    // Seconds of a 24-bit BCD hhmmss value; -1 when a digit is not decimal.
    static int BcdTimeToSeconds(int32_t Bcd);
    // "YYYY-MM-DD HH:MM:SS" (UTC) of a start_time.
    static std::string StartTimeText(int64_t StartTime);

private:
    void SectionComplete();
    TOutcome<> CheckStructure() const;
    void ParseSection();
    int DecodeEventDescriptors(const uint8_t* Data, int Length);
    void Fail(const std::string& Error);

    std::unique_ptr<TEITSection> section_;
    std::array<uint8_t, EitSectionBufferSize> buffer_{};
    int gathered_ = 0;
    int64_t sectionPacket_ = 0;
    // Set after a section was taken or dropped: gathering starts again only at a payload unit start.
    bool done_ = true;
};
