#pragma once

#include "toolkit/PesConsumer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

enum TEBU_Language : uint8_t {
    ebul_Undefined,
    ebul_English,
    ebul_German,
    ebul_SwedishFinnishHungarian,
    ebul_FinnishHungarian,
    ebul_Italian,
    ebul_French,
    ebul_PortugueseSpanish,
    ebul_CzechSlovak,
    ebul_Polish,
    ebul_Turkish,
    ebul_SerbianCroatianSlovenian,
    ebul_Rumanian,
    ebul_SerbianCroatian,
    ebul_Estonian,
    ebul_LettishLithuanian,
    ebul_RussianBulgarian,
    ebul_Ukrainian,
};

// One teletext data unit as the events hand it over.
struct TEBU_Packet {
    uint8_t DataIdentifier;
    uint8_t DataUnitId;
    uint8_t DataUnitLength;
    // Page headers only: bit 0 C4 erase page, 1 C5 newsflash, 2 C6 subtitle, 3 C7 suppress header, 4 C8 update,
    // 5 C9 interrupted sequence, 6 C10 inhibit display, 7 C11 magazine serial.
    uint8_t ControlBits;
    int32_t Magazine;   // 1..8
    int32_t Row;        // packet number 0..31
    int32_t Page;       // magazine x 100 + page number (tens and units read as decimal)
    bool FieldParity;
    uint32_t LineOffset;
    uint32_t FramingCode;
    int32_t SubCode;
    int32_t NationalOption;
    // The 44 bytes of the unit (field parity and line offset, framing code, address, 40 bytes), bytes 2..43
    // bit-reversed into transmission order.
    uint8_t Data[48];
};
using PEBU_Packet = TEBU_Packet*;

// Decodes the EBU teletext data units (EN 300 472) in the PES packets of a teletext stream: page headers and
// rows of teletext and subtitle pages (ETS 300 706), each row as UTF-8 text in the national character set of
// its page, with its count of parity errors.
class TTSTeletextReader : public TTSPesConsumer {
public:
    TTSTeletextReader();
    ~TTSTeletextReader() override;

    bool Active() const override { return active_; }
    void SetActive(bool Value);
    TEBU_Language DefaultLanguage() const { return defaultLanguage_; }
    void SetDefaultLanguage(TEBU_Language Value) { defaultLanguage_ = Value; }
    int PID() const { return pid_; }
    void SetPID(int Value) { pid_ = Value; }

    // The page table: language, subtitle flag and national option per magazine and page (100..899).
    TEBU_Language PageLanguage(int Magazine, int Page) const;
    bool PageIsSubtitle(int Magazine, int Page) const;

    std::function<void(TTSTeletextReader& Sender, int Page, int64_t PTS, PEBU_Packet PEBUPacket, const std::string& Text,
                       int ErrorCount, TEBU_Language Language)>
        OnTeletextPageHeaderEvent;
    std::function<void(TTSTeletextReader& Sender, int Page, int64_t PTS, PEBU_Packet PEBUPacket, const std::string& Text,
                       int ErrorCount, TEBU_Language Language)>
        OnSubtitlePageHeaderEvent;
    std::function<void(TTSTeletextReader& Sender, int Magazin, int Page, int Row, int64_t PTS, PEBU_Packet PEBUPacket,
                       const std::string& Text, int ErrorCount)>
        OnTeletextPageEvent;
    std::function<void(TTSTeletextReader& Sender, int Magazin, int Page, int Row, int64_t PTS, PEBU_Packet PEBUPacket,
                       const std::string& Text, int ErrorCount)>
        OnSubtitlePageEvent;

    void ProcessPES(const TRawPesBuffer& Buffer, int ESStart, int ESLength, int64_t PTS, int64_t PacketIndex) override;

    static std::string LanguageName(TEBU_Language Language);
    // Language of a national option and a character set designation (ETS 300 706 Table 32).
    static TEBU_Language LanguageOf(int Designation, int NationalOption);
    // Hamming 8/4 of a byte in transmission order: 4 data bits, single-bit errors corrected, 15 when uncorrectable.
    static int Hamming84(uint8_t Byte);

protected:
    void TSPesReaderChanged() override;

private:
    struct PageEntry {
        TEBU_Language Language;
        bool IsSubtitle;
        int NationalOption;
    };

    void ResetPages();
    void DecodeUnit(const uint8_t* Unit, uint8_t DataIdentifier, uint8_t DataUnitId, uint8_t Length);
    PageEntry* Entry(int Magazine, int Page);
    // Text of display bytes [From, To) of the current unit into text_; returns the parity error count.
    int RowText(int From, int To);

    bool active_ = false;
    TEBU_Language defaultLanguage_ = ebul_Undefined;
    int pid_ = 0;
    std::array<int, 9> currentPage_{};
    std::array<std::array<PageEntry, 800>, 8> pages_{};
    TEBU_Language currentLanguage_ = ebul_Undefined;
    int currentNationalOption_ = 0;
    bool currentSubtitle_ = false;
    TEBU_Packet packet_{};
    int64_t pts_ = 0;
    std::string text_;
};
