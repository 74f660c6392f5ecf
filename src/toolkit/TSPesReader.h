#pragma once

#include "toolkit/PacketConsumer.h"
#include "toolkit/RawPacketBuffer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class TTSPesConsumer;

enum TPESPaketError : uint8_t {
    psePSCPrefix,
    pseStreamType,
    pseCtrBitsHeader,
    pseCtrBitsPTS,
    pseMarkerBit1PTS,
    pseMarkerBit2PTS,
    pseMarkerBit3PTS,
    pseCtrBitsPTS2,
    pseMarkerBit1PTS2,
    pseMarkerBit2PTS2,
    pseMarkerBit3PTS2,
    pseCtrBitsDTS,
    pseMarkerBit1DTS,
    pseMarkerBit2DTS,
    pseMarkerBit3DTS,
    pseSizeMismatch,
    pseScrambled,
    psePacketNumberOrder,
};

// A set of TPESPaketError; a kind's bit is its ordinal.
class TPESPaketErrors {
public:
    TPESPaketErrors() = default;
    TPESPaketErrors(std::initializer_list<TPESPaketError> Kinds)
    {
        for (TPESPaketError k : Kinds)
            Include(k);
    }
    bool Contains(TPESPaketError e) const { return (bits_ >> e) & 1u; }
    void Include(TPESPaketError e) { bits_ |= 1u << e; }
    void Exclude(TPESPaketError e) { bits_ &= ~(1u << e); }
    bool Empty() const { return bits_ == 0; }
    void Clear() { bits_ = 0; }
    uint32_t Bits() const { return bits_; }
    TPESPaketErrors operator|(TPESPaketErrors o) const { return FromBits(bits_ | o.bits_); }
    bool operator==(const TPESPaketErrors&) const = default;
    static TPESPaketErrors FromBits(uint32_t Bits)
    {
        TPESPaketErrors e;
        e.bits_ = Bits;
        return e;
    }

private:
    uint32_t bits_ = 0;
};
using TPESPaketErrorsIgnore = TPESPaketErrors;

// The marker and control bits of the PES header: encoders get them wrong often enough that a PES is still
// worth reading with them, so the readers of the analysis and of the run ignore these kinds.
inline TPESPaketErrorsIgnore ControlBitErrors()
{
    return TPESPaketErrorsIgnore{pseCtrBitsHeader, pseCtrBitsPTS, pseCtrBitsPTS2, pseCtrBitsDTS};
}

enum TPesStreamIdType : uint8_t {
    psid_unknown_stream,
    psid_program_stream,
    psid_private_stream_1,
    psid_padding_stream,
    psid_private_stream_2,
    psid_audio_stream,
    psid_video_stream,
    psid_ecm_stream,
    psid_emm_stream,
    psid_dsmcc_stream,
    psid_iso_13522_stream,
    psid_h222_1_a_stream,
    psid_h222_1_b_stream,
    psid_h222_1_c_stream,
    psid_h222_1_d_stream,
    psid_h222_1_e_stream,
    psid_ancillary_stream,
    psid_sl_packetized_stream,
    psid_flexmux_stream,
    psid_reserved_data_stream,
    psid_program_stream_directory,
};

// The gathered bytes of one PES as handed to the elementary-stream readers. Data holds Capacity bytes
// (2,000,000 while the PES reader is active, none otherwise); Length of them are the PES.
struct TRawPesBuffer {
    int32_t Length = 0;
    uint8_t* Data = nullptr;
    int32_t Capacity = 0;
};

// One packet that carried part of the current PES (row 0 carried the PES start).
struct TPesPacketRow {
    int64_t PacketIndex;
    uint32_t PayloadCRC;
    bool Duplicate;
    uint8_t PayloadOffset;
    uint8_t PayloadLength;
    uint8_t ContinuityCounter;
};

inline constexpr int PesBufferSize = 2'000'000;
inline constexpr int MaxPesPacketRows = 6'001;

// The parsed header of the PES being gathered, with its error sets and the wrap- and offset-corrected PTS.
class TTSPesHeader {
public:
    bool Valid() const { return valid_; }
    void SetValid(bool Value) { valid_ = Value; }
    TPESPaketErrors PaketErrors() const { return errors_; }
    void SetPaketErrors(TPESPaketErrors Value) { errors_ = Value; }
    TPESPaketErrorsIgnore IgnorePaketErrors() const { return ignore_; }
    void SetIgnorePaketErrors(TPESPaketErrorsIgnore Value) { ignore_ = Value; }
    // The ignored kinds found in the current PES; every error found is PaketErrors() | IgnoredPaketErrors().
    TPESPaketErrors IgnoredPaketErrors() const { return ignored_; }

    int StartCodePrefix() const { return startCodePrefix_; }
    int StreamID() const { return streamId_; }
    TPesStreamIdType StreamIDType() const { return streamIdType_; }
    int PacketLength() const { return packetLength_; }
    int PESScramblingControl() const { return scramblingControl_; }
    bool PESPriority() const { return priority_; }
    bool DataAlignmentIndicator() const { return dataAlignment_; }
    bool Copyright() const { return copyright_; }
    bool OriginalOrCopy() const { return originalOrCopy_; }
    int PtsDtsFlags() const { return ptsDtsFlags_; }
    bool EscrFlag() const { return escrFlag_; }
    bool EsRateFlag() const { return esRateFlag_; }
    bool DsmTrickModeFlag() const { return dsmTrickModeFlag_; }
    bool AdditionalCopyInfoFlag() const { return additionalCopyInfoFlag_; }
    bool PESCRCFlag() const { return pesCrcFlag_; }
    bool PESExtensionFlag() const { return pesExtensionFlag_; }
    int PESHeaderDataLength() const { return pesHeaderDataLength_; }
    // 6 for the stream kinds without optional header, else PESHeaderDataLength + 9.
    int HeaderLength() const { return headerLength_; }
    // 33-bit time stamps, 0 when absent.
    int64_t PTS() const { return pts_; }
    int64_t DTS() const { return dts_; }
    bool HasPTS() const { return ptsDtsFlags_ >= 2; }
    int64_t ESCR() const { return escr_; }
    int64_t ElementaryStreamRate() const { return esRate_; }
    int AdditionalCopyInfo() const { return additionalCopyInfo_; }
    uint16_t PESPreviousCRC() const { return previousCrc_; }

    // PTS + PTS_Fix_WrapOffset - PTS_Fix_Offset.
    int64_t PTS_Fixed() const { return ptsFixed_; }
    int64_t PTS_Fix_Offset() const { return ptsFixOffset_; }
    void SetPTS_Fix_Offset(int64_t Value);
    int64_t PTS_Fix_WrapOffset() const { return ptsFixWrapOffset_; }

    static TPesStreamIdType StreamIdTypeOf(int StreamID);

private:
    friend class TTSPesReader;
    // Everything but the ignore set and both correction values.
    void Clear();

    bool valid_ = false;
    TPESPaketErrors errors_;
    TPESPaketErrors ignore_;
    TPESPaketErrors ignored_;
    int startCodePrefix_ = 0;
    int streamId_ = 0;
    TPesStreamIdType streamIdType_ = psid_unknown_stream;
    int packetLength_ = 0;
    int scramblingControl_ = 0;
    bool priority_ = false;
    bool dataAlignment_ = false;
    bool copyright_ = false;
    bool originalOrCopy_ = false;
    int ptsDtsFlags_ = 0;
    bool escrFlag_ = false;
    bool esRateFlag_ = false;
    bool dsmTrickModeFlag_ = false;
    bool additionalCopyInfoFlag_ = false;
    bool pesCrcFlag_ = false;
    bool pesExtensionFlag_ = false;
    int pesHeaderDataLength_ = 0;
    int headerLength_ = 0;
    int64_t pts_ = 0;
    int64_t dts_ = 0;
    int64_t escr_ = 0;
    int64_t esRate_ = 0;
    int additionalCopyInfo_ = 0;
    uint16_t previousCrc_ = 0;
    int64_t ptsFixed_ = 0;
    int64_t ptsFixOffset_ = 0;
    int64_t ptsFixWrapOffset_ = 0;
};

// Gathers the PES packets of one PID from the packets its packet reader hands over, checks each header,
// detects wraps of the 33-bit PTS, keeps one row per carrying packet and hands every completed, valid PES
// to the registered elementary-stream readers. A PES is completed by the next PES start of the PID.
class TTSPesReader : public TTSPesPacketConsumer {
public:
    TTSPesReader();
    ~TTSPesReader() override;
    TTSPesReader(const TTSPesReader&) = delete;
    TTSPesReader& operator=(const TTSPesReader&) = delete;

    void SetActive(bool Value);
    void SetPID(int Value) { SetConsumerPID(Value); }

    int64_t PacketIndex() const { return packetIndex_; }
    int TSPacketCount() const { return rowCount_; }
    int64_t PESPacketCount() const { return pesPacketCount_; }
    int PESDataStart() const { return pesDataStart_; }
    int PESDataLength() const { return pesDataLength_; }
    int64_t PayloadStartIndex() const { return payloadStartIndex_; }
    int64_t FirstPTS() const { return firstPts_; }
    void SetFirstPTS(int64_t Value) { firstPts_ = Value; }
    const TTSPesHeader& PESHeader() const { return header_; }
    TTSPesHeader& PESHeader() { return header_; }
    const TRawPesBuffer& Buffer() const { return buffer_; }
    // Rows 0 .. TSPacketCount() - 1 of the PES being gathered (during the completion events: of the old PES).
    const TPesPacketRow& Rows(int Index) const { return rows_[static_cast<size_t>(Index)]; }

    std::function<void(TTSPesReader& Sender)> OnBeforeNewPacket;
    std::function<void(TTSPesReader& Sender, int64_t PTS, int PID, int PESHeaderSize, int PESSize, int PacketCount,
                       bool isValid)>
        OnPESPacketCompleted;
    std::function<void(TTSPesReader& Sender, int64_t PTS, int PID, int SizeInHeader, int SizeInStream)>
        OnPESPacketSizeError;
    std::function<void(TTSPesReader& Sender, const std::string& ErrorString, int PID, int64_t PacketIndex)>
        OnPESHeaderError;
    std::function<void(TTSPesReader& Sender, int64_t PacketIndex, int64_t OldPts, int64_t NewPTS, int PID,
                       int BitsWrapped)>
        OnPTSWrapArround;
    std::function<void(TTSPesReader& Sender, int64_t PTS, int64_t DTS, int PID, int64_t PacketIndex)> OnPayloadStart;
    std::function<void(TTSPesReader& Sender, int64_t PTS, int PID)> OnBufferOverflow;
    std::function<void(TTSPesReader& Sender, int64_t PTS, int PID)> OnUnknownStreamID;
    // Declared for handlers that expect it; this reader never raises it.
    std::function<void(TTSPesReader& Sender, int64_t PTS, int PID, int CurrentDiscontID, int LastDiscontID)>
        OnDisconinuity;

    void ProcessPacket(TRawPacketBuffer& Packet, bool PayloadStart, int PayloadOffset, int64_t PacketIndex,
                       int ContinuityCounter) override;

    // Registration order is hand-over order. A reader registered twice gets each PES twice.
    bool RegisterReader(TTSPesConsumer* Reader);
    bool UnregisterReader(TTSPesConsumer* Reader);
    void DispatchPES();
    // At the end of the stream: completes the PES being gathered as the next PES start would (its events,
    // and the hand-over when it is valid); nothing when none is being gathered.
    void Flush();

    // Maps a byte of the gathered PES (counted from its first byte) to its packet and its place in that packet.
    bool FindPacketOfByte(int ByteOffset, int64_t& PacketIndex, uint8_t& OffsetInPacket) const;
    void ComputePacketChecksums();
    int CountDuplicatePackets();
    void WriteToStream(std::ostream& Stream, bool ESOnly) const;
    int SizeDifference() const;

    static std::string ErrorsToText(TPESPaketErrors Errors);
    static std::string StreamIDName(int StreamID);
    // The byte after a 00 00 01 prefix at Bytes (four bytes are read), -1 without the prefix.
    static int StartCodeValue(const uint8_t* Bytes);
    // 1 for 00 00 00 01, 2 for 00 00 01, else 0 (four bytes are read).
    static int StartCodeKind(const uint8_t* Bytes);

private:
    // ProcessPacket for every packet that is not the plain middle of a PES. Out of line: inlined, its
    // registers would be saved and restored for every packet, the plain ones too.
    [[gnu::noinline]] void GatherPacket(TRawPacketBuffer& Packet, bool PayloadStart, int PayloadOffset, int64_t PacketIndex,
                      int ContinuityCounter);
    void StartPES(int64_t Index);
    void CompletePES();
    bool Append(const uint8_t* Payload, int Length, int PayloadOffset, int64_t Index, int ContinuityCounter);
    // Parses the header once its bytes are all gathered; false while they are not.
    bool TryParseHeader();
    void ParseHeader();
    void AfterHeaderParsed();
    void RecordError(TPESPaketError Kind, const char* Message);
    void ReadTimestamp(int At, int Prefix, TPESPaketError CtrKind, TPESPaketError M1, TPESPaketError M2,
                       TPESPaketError M3, const char* CtrMsg, const char* M1Msg, const char* M2Msg, const char* M3Msg,
                       int64_t& Value);
    void WrapCheck();
    void ResetPES();

    TTSPesHeader header_;
    TRawPesBuffer buffer_;
    std::unique_ptr<uint8_t[]> storage_;
    // Not cleared when the reader is made: only rows 0 .. TSPacketCount() - 1, each written as its packet
    // arrives, are read.
    std::array<TPesPacketRow, MaxPesPacketRows> rows_;
    int rowCount_ = 0;
    std::vector<TTSPesConsumer*> consumers_;

    int64_t packetIndex_ = 0;
    // -1: nothing taken yet, so packet 0 is in order.
    int64_t lastPacketIndex_ = -1;
    int64_t pesPacketCount_ = 0;
    int pesDataStart_ = 0;
    int pesDataLength_ = 0;
    int64_t payloadStartIndex_ = 0;
    int64_t firstPts_ = 0;
    // PTS of the PES just closed; -1 when it had no valid PTS (the wrap check then skips).
    int64_t previousPts_ = -1;
    // The current PES's header is not complete yet; parsed when its last byte arrives.
    bool headerPending_ = false;
    bool headerParsed_ = false;
    bool firstStart_ = false;
};
