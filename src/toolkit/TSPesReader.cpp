/*
 * Rebuilds PES packets from transport stream payloads, parses their headers and hands valid ones
 * to registered consumers. A packet with PayloadStart first completes the PES gathered so far
 * (size check, events, dispatch) and then begins a new one; other packets append to the buffer,
 * and the header is parsed once enough bytes have arrived. The buffer, the row table and the two
 * header flags describe the current PES and must change together. The last PES has no successor to
 * complete it, so the owner calls Flush before switching the reader off. Event handlers may switch
 * the reader off, which is why Active is tested again after completion.
 */
#include "toolkit/TSPesReader.h"

#include "toolkit/DvbCrc32.h"
#include "toolkit/HexText.h"
#include "toolkit/PesConsumer.h"
#include "toolkit/StandardIds.h"
#include "toolkit/TSPacketReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Limits for WrapCheck: a jump of at least half the 32-bit range counts as a wrap, and the
// counter's full range is what gets added afterwards.
constexpr int64_t Bit31 = int64_t(1) << 31;
constexpr int64_t Bit32 = int64_t(1) << 32;
constexpr int64_t Bit33 = int64_t(1) << 33;

// Bytes of the optional fields that the flags of byte 7 announce, from byte 9 on.
int OptionalFieldsLength(uint8_t Flags)
{
    // The sizes have to match the steps ParseHeader takes through the same flags, since
    // TryParseHeader relies on them to have all bytes present. 0xA0, for instance, means a PTS and
    // an ESCR: 5 + 6 = 11. The extension flag 0x01 adds nothing because ParseHeader does not read
    // the extension.
    int n = 0;
    const int ptsDts = Flags >> 6;
    if (ptsDts == 2)
        n += 5;
    else if (ptsDts == 3)
        n += 10;
    if (Flags & 0x20)
        n += 6;
    if (Flags & 0x10)
        n += 3;
    if (Flags & 0x08)
        n += 1;
    if (Flags & 0x04)
        n += 1;
    if (Flags & 0x02)
        n += 2;
    return n;
}

// Each word carries its own comma; ErrorsToText cuts off the last one.
struct ErrorWord {
    TPESPaketError Kind;
    const char* Word;
};

// The order of ErrorsToText, which is not the ordinal order.
constexpr ErrorWord ErrorWords[] = {
    {psePSCPrefix, "PSCPrefix,"},           {pseStreamType, "StreamType,"},
    {pseScrambled, "Scrambled,"},           {pseCtrBitsHeader, "ControlBitsHd,"},
    {pseCtrBitsPTS, "ControlBitsPTS,"},     {pseMarkerBit1PTS, "MarkerBit1PTS,"},
    {pseMarkerBit2PTS, "MarkerBit2PTS,"},   {pseMarkerBit3PTS, "MarkerBit3PTS,"},
    {pseCtrBitsPTS2, "ControlBitsPTS2,"},   {pseMarkerBit1PTS2, "MarkerBit1PTS2,"},
    {pseMarkerBit2PTS2, "MarkerBit2PTS2,"}, {pseMarkerBit3PTS2, "MarkerBit3PTS2,"},
    {pseCtrBitsDTS, "ControlBitsDTS,"},     {pseMarkerBit1DTS, "MarkerBit1DTS,"},
    {pseMarkerBit2DTS, "MarkerBit2DTS,"},   {pseMarkerBit3DTS, "MarkerBit3DTS,"},
    {pseSizeMismatch, "SizeMismatch,"},
};

} // namespace

// ---- TTSPesHeader -----------------------------------------------------------------------------------------

void TTSPesHeader::SetPTS_Fix_Offset(int64_t Value)
{
    // Applies the new offset to the current header at once if its PTS is above 0; later headers
    // pick it up in AfterHeaderParsed.
    ptsFixOffset_ = Value;
    if (pts_ > 0)
        ptsFixed_ = pts_ + ptsFixWrapOffset_ - ptsFixOffset_;
}

// The settings and the wrap offset outlive the header: StartPES and ParseHeader clear it for each
// PES, and without this the ignored errors and the time correction would be lost every time.
void TTSPesHeader::Clear()
{
    const TPESPaketErrors ignore = ignore_;
    const int64_t fixOffset = ptsFixOffset_;
    const int64_t wrapOffset = ptsFixWrapOffset_;
    *this = TTSPesHeader();
    ignore_ = ignore;
    ptsFixOffset_ = fixOffset;
    ptsFixWrapOffset_ = wrapOffset;
}

// An unknown result has consequences: ParseHeader records an error for it and AfterHeaderParsed
// throws the PES away.
TPesStreamIdType TTSPesHeader::StreamIdTypeOf(int StreamID)
{
    // Values below the first stream id are other start codes, not PES streams.
    if (StreamID < StreamIds::ProgramStreamMap)
        return psid_unknown_stream;
    if (StreamIds::IsAudioStream(StreamID))
        return psid_audio_stream;
    if (StreamIds::IsVideoStream(StreamID))
        return psid_video_stream;
    if (StreamID >= 0xFC && StreamID <= 0xFE)
        return psid_reserved_data_stream;
    switch (StreamID) {
    case 0xBC: return psid_program_stream;
    case 0xBD: return psid_private_stream_1;
    case 0xBE: return psid_padding_stream;
    case 0xBF: return psid_private_stream_2;
    case 0xF0: return psid_ecm_stream;
    case 0xF1: return psid_emm_stream;
    case 0xF2: return psid_dsmcc_stream;
    case 0xF3: return psid_iso_13522_stream;
    case 0xF4: return psid_h222_1_a_stream;
    case 0xF5: return psid_h222_1_b_stream;
    case 0xF6: return psid_h222_1_c_stream;
    case 0xF7: return psid_h222_1_d_stream;
    case 0xF8: return psid_h222_1_e_stream;
    case 0xF9: return psid_ancillary_stream;
    case 0xFA: return psid_sl_packetized_stream;
    case 0xFB: return psid_flexmux_stream;
    case 0xFF: return psid_program_stream_directory;
    default: return psid_unknown_stream;
    }
}

// ---- TTSPesReader: properties ------------------------------------------------------------------------------

TTSPesReader::TTSPesReader() = default;

TTSPesReader::~TTSPesReader()
{
    // Switching off does not complete the PES being gathered; its bytes are dropped without
    // events.
    SetActive(false);
    // The list is emptied before the consumers are told, so that one that answers with
    // UnregisterReader finds nothing to erase and cannot disturb the loop, which runs over the
    // copy.
    const std::vector<TTSPesConsumer*> consumers = consumers_;
    consumers_.clear();
    for (TTSPesConsumer* c : consumers)
        c->DetachPesReader(this);
}

void TTSPesReader::SetActive(bool Value)
{
    // Switching on a reader that is already on keeps the PES being gathered.
    if (Value == Active())
        return;
    SetConsumerActive(Value);
    if (Value) {
        // The memory is not initialized; only the first buffer_.Length bytes mean anything.
        storage_ = std::make_unique_for_overwrite<uint8_t[]>(PesBufferSize);
        buffer_.Data = storage_.get();
        buffer_.Capacity = PesBufferSize;
        buffer_.Length = 0;
        return;
    }
    header_.Clear();
    // Clear keeps the wrap offset on purpose, so a new run needs it zeroed here. The fix offset
    // and the ignored errors stay.
    header_.ptsFixWrapOffset_ = 0;
    firstPts_ = 0;
    pesDataLength_ = 0;
    pesDataStart_ = 0;
    payloadStartIndex_ = 0;
    pesPacketCount_ = 0;
    rowCount_ = 0;
    previousPts_ = -1;
    // Lets the packet indexes of the next run begin at 0 again without counting as out of order.
    lastPacketIndex_ = -1;
    headerPending_ = false;
    headerParsed_ = false;
    buffer_ = TRawPesBuffer();
    storage_.reset();
}

bool TTSPesReader::RegisterReader(TTSPesConsumer* Reader)
{
    if (!Reader)
        return false;
    // Duplicates are not refused: a consumer registered twice gets each PES twice, and
    // UnregisterReader removes one entry per call.
    consumers_.push_back(Reader);
    return true;
}

bool TTSPesReader::UnregisterReader(TTSPesConsumer* Reader)
{
    auto it = std::find(consumers_.begin(), consumers_.end(), Reader);
    if (it == consumers_.end())
        return false;
    consumers_.erase(it);
    return true;
}

// ---- Gathering ---------------------------------------------------------------------------------------------

void TTSPesReader::ProcessPacket(TRawPacketBuffer& Packet, bool PayloadStart, int PayloadOffset, int64_t PacketIndex,
                                 int ContinuityCounter)
{
    if (!Active())
        return;
    // Most packets continue a PES whose header is read with a whole payload: GatherPacket would only append
    // it. Done here, without a call, the packet costs no saving of registers for the rare cases.
    constexpr int WholePayload = TSPacketSize - 4;
    // Offset 4 means no adaptation field, so 184 bytes of payload. Whatever needs more than
    // appending goes to GatherPacket: a start, an index out of order, an empty buffer, a header
    // still incomplete or a full buffer.
    if (!PayloadStart && PayloadOffset == 4 && Packet.Length == TSPacketSize && lastPacketIndex_ < PacketIndex &&
        buffer_.Length != 0 && !headerPending_ && buffer_.Length + WholePayload <= buffer_.Capacity) {
        packetIndex_ = lastPacketIndex_ = PacketIndex;
        std::memcpy(buffer_.Data + buffer_.Length, Packet.Data + 4, WholePayload);
        buffer_.Length += WholePayload;
        // Must fill the row just as Append does. Past MaxPesPacketRows the bytes are still
        // gathered, but without a row.
        if (rowCount_ < MaxPesPacketRows)
            rows_[static_cast<size_t>(rowCount_++)] = {PacketIndex, 0, false, 4, static_cast<uint8_t>(WholePayload),
                                                       static_cast<uint8_t>(ContinuityCounter & 0x0F)};
        if (headerParsed_)
            pesDataLength_ = buffer_.Length - pesDataStart_;
        return;
    }
    GatherPacket(Packet, PayloadStart, PayloadOffset, PacketIndex, ContinuityCounter);
}

void TTSPesReader::GatherPacket(TRawPacketBuffer& Packet, bool PayloadStart, int PayloadOffset, int64_t PacketIndex,
                                int ContinuityCounter)
{
    packetIndex_ = PacketIndex;
    // An index that repeats or goes back, such as 99 after 100, means the gathered bytes no longer
    // belong together. They are dropped without events, and the packet itself is then treated as
    // usual: a start opens a new PES, anything else is ignored until one comes.
    if (lastPacketIndex_ >= PacketIndex) {
        header_.valid_ = false;
        header_.errors_.Include(psePacketNumberOrder);
        ResetPES();
    }
    lastPacketIndex_ = PacketIndex;

    // A packet without payload ends here, but its index has already counted for the order check.
    // With a length of 188 and offset 12, the payload is 176 bytes.
    const int end = std::min<int>(Packet.Length, TSPacketSize);
    if (PayloadOffset < 4 || PayloadOffset >= end)
        return;
    const int payloadLength = end - PayloadOffset;

    if (PayloadStart) {
        StartPES(PacketIndex);
        if (!Active())   // a handler of the completion events switched the reader off
            return;
    } else if (buffer_.Length == 0) {
        // No PES is open, so there is nothing this payload could continue.
        return;
    }

    if (!Append(Packet.Data + PayloadOffset, payloadLength, PayloadOffset, PacketIndex, ContinuityCounter))
        return;
    // The header may be spread over several packets, so each new payload tries again until it is
    // complete.
    if (headerPending_)
        TryParseHeader();
    else if (headerParsed_)
        pesDataLength_ = buffer_.Length - pesDataStart_;
}

void TTSPesReader::StartPES(int64_t Index)
{
    // True for the first PES after switching on or after ResetPES. Taken before the counter goes
    // up below; AfterHeaderParsed then skips the wrap check.
    firstStart_ = header_.packetLength_ < 1 && pesPacketCount_ < 1;
    CompletePES();
    // Going on would set up a new PES in a reader that has just given its buffer back.
    if (!Active())
        return;
    // Has to be read before the header is cleared. -1 stands for a PES that was invalid or had no
    // PTS, and makes WrapCheck compare nothing.
    previousPts_ = headerParsed_ && header_.valid_ && header_.HasPTS() ? header_.pts_ : -1;
    ++pesPacketCount_;
    buffer_.Length = 0;
    pesDataLength_ = 0;
    pesDataStart_ = 0;
    // The index of the PES's first packet, passed on with the header events.
    payloadStartIndex_ = Index;
    rowCount_ = 0;
    // Stale values of the old PES must not show while the new header is still incomplete.
    header_.Clear();
    headerPending_ = true;
    headerParsed_ = false;
}

// The order is fixed: size error, completion, OnBeforeNewPacket, and the consumers last. The old
// header and bytes are still in place throughout; the callers reset them afterwards.
void TTSPesReader::CompletePES()
{
    if (pesPacketCount_ > 0 && headerPending_) {
        // The PES ended before its own header did: it cannot be valid and has no elementary data.
        header_.valid_ = false;
        header_.errors_.Include(pseSizeMismatch);
        // The length field is bytes 4 and 5, readable only once 6 bytes are there. The buffer is
        // used because header_ has not been filled yet.
        const int sizeInHeader = buffer_.Length >= 6 ? buffer_.Data[4] * 256 + buffer_.Data[5] : 0;
        if (OnPESPacketSizeError)
            OnPESPacketSizeError(*this, header_.pts_, PID(), sizeInHeader, buffer_.Length - 6);
    } else if (header_.packetLength_ > 0 &&
               pesDataLength_ + header_.headerLength_ - 6 != header_.packetLength_) {
        // An ignored mismatch leaves the PES valid, so it still reaches the consumers; the event
        // below is raised either way.
        if (header_.ignore_.Contains(pseSizeMismatch)) {
            header_.ignored_.Include(pseSizeMismatch);
        } else {
            header_.errors_.Include(pseSizeMismatch);
            header_.valid_ = false;
        }
        if (OnPESPacketSizeError)
            OnPESPacketSizeError(*this, header_.pts_, PID(), header_.packetLength_,
                                 pesDataLength_ + header_.headerLength_ - 6);
    }
    if (pesPacketCount_ > 0 && OnPESPacketCompleted)
        OnPESPacketCompleted(*this, header_.pts_, PID(), header_.headerLength_, pesDataLength_, rowCount_,
                             header_.valid_);
    // Raised without regard to whether a PES was gathered, so also ahead of the very first one,
    // and by Flush.
    if (OnBeforeNewPacket)
        OnBeforeNewPacket(*this);
    // The handlers above may have switched the reader off or changed the list of consumers.
    if (Active() && header_.valid_ && headerParsed_ && pesPacketCount_ > 0 && !consumers_.empty())
        DispatchPES();
}

// Completes the open PES as a following start would. Later payloads are ignored until the next
// start. The PES counter and the last PTS are kept, so the next PES is still checked for a wrap
// against this one.
void TTSPesReader::Flush()
{
    if (!Active() || buffer_.Length == 0)
        return;
    CompletePES();
    if (!Active())
        return;
    previousPts_ = headerParsed_ && header_.valid_ && header_.HasPTS() ? header_.pts_ : -1;
    buffer_.Length = 0;
    pesDataLength_ = 0;
    pesDataStart_ = 0;
    rowCount_ = 0;
    header_.Clear();
    headerPending_ = false;
    headerParsed_ = false;
}

bool TTSPesReader::Append(const uint8_t* Payload, int Length, int PayloadOffset, int64_t Index, int ContinuityCounter)
{
    // A payload is taken whole or not at all; on false neither the buffer nor the row table has
    // changed.
    if (buffer_.Length + Length > buffer_.Capacity) {
        if (OnBufferOverflow)
            OnBufferOverflow(*this, header_.pts_, PID());
        return false;
    }
    // Most packets carry a whole payload: copied by its fixed size, that is a few vector moves, where a copy
    // of a length known only at run time became a string instruction that costs several times as much.
    constexpr int WholePayload = TSPacketSize - 4;
    if (Length == WholePayload)
        std::memcpy(buffer_.Data + buffer_.Length, Payload, WholePayload);
    else
        std::memcpy(buffer_.Data + buffer_.Length, Payload, static_cast<size_t>(Length));
    buffer_.Length += Length;
    // The zero is the payload checksum, filled in later by ComputePacketChecksums.
    if (rowCount_ < MaxPesPacketRows)
        rows_[static_cast<size_t>(rowCount_++)] = {Index, 0, false, static_cast<uint8_t>(PayloadOffset),
                                                   static_cast<uint8_t>(Length),
                                                   static_cast<uint8_t>(ContinuityCounter & 0x0F)};
    return true;
}

bool TTSPesReader::TryParseHeader()
{
    const uint8_t* b = buffer_.Data;
    const int have = buffer_.Length;
    // Six bytes give the start code, stream id and length; for streams with an optional header,
    // three more are needed to reach the flags and the header data length.
    if (have < 6)
        return false;
    int need = 6;
    if (StreamIds::HasOptionalPesHeader(b[3])) {
        if (have < 9)
            return false;
        // The larger of what the header states and what its flags require. With a stated length of
        // 0 but flags 0xC0, 19 bytes are awaited instead of 9, so ParseHeader does not read beyond
        // the gathered bytes.
        need = std::max(9 + b[8], 9 + OptionalFieldsLength(b[7]));
    }
    if (have < need)
        return false;
    // If this point is not reached before the next start, the flag is still set and CompletePES
    // reports a size mismatch.
    headerPending_ = false;
    ParseHeader();
    AfterHeaderParsed();
    return true;
}

// Ignoring an error only keeps it out of errors_, and with that from making the PES invalid; the
// event is raised in both cases.
void TTSPesReader::RecordError(TPESPaketError Kind, const char* Message)
{
    if (header_.ignore_.Contains(Kind))
        header_.ignored_.Include(Kind);
    else
        header_.errors_.Include(Kind);
    if (OnPESHeaderError)
        OnPESHeaderError(*this, Message, PID(), payloadStartIndex_);
}

// Puts a 33-bit time together from 3, 15 and 15 bits, each group followed by a marker bit that
// must be 1. A wrong prefix or marker is recorded, but the value is still computed. Example: 21 00
// 05 BF 21 has prefix 2 and the groups 0, 2 and 24464; 2 * 32768 + 24464 = 90000, one second at 90
// kHz.
void TTSPesReader::ReadTimestamp(int At, int Prefix, TPESPaketError CtrKind, TPESPaketError M1, TPESPaketError M2,
                                 TPESPaketError M3, const char* CtrMsg, const char* M1Msg, const char* M2Msg,
                                 const char* M3Msg, int64_t& Value)
{
    const uint8_t* b = buffer_.Data + At;
    if ((b[0] >> 4) != Prefix)
        RecordError(CtrKind, CtrMsg);
    Value = (b[0] >> 1) & 7;
    if (!(b[0] & 1))
        RecordError(M1, M1Msg);
    Value = (Value << 15) + b[1] * 128 + (b[2] >> 1);
    if (!(b[2] & 1))
        RecordError(M2, M2Msg);
    Value = (Value << 15) + b[3] * 128 + (b[4] >> 1);
    if (!(b[4] & 1))
        RecordError(M3, M3Msg);
}

// Expects the bytes TryParseHeader has waited for and does no bounds checks itself. Errors do not
// stop it: the remaining fields are read all the same, and validity is decided at the end.
void TTSPesReader::ParseHeader()
{
    TTSPesHeader& h = header_;
    const uint8_t* b = buffer_.Data;
    h.Clear();
    h.startCodePrefix_ = b[0] * 65536 + b[1] * 256 + b[2];
    // The text is a temporary that lives only until the call returns, so a handler that wants to
    // keep the message has to copy it.
    if (h.startCodePrefix_ != 1)
        RecordError(psePSCPrefix, ("Wrong PSCPrefix (" + HexText(h.startCodePrefix_, 6) + ")").c_str());
    h.streamId_ = b[3];
    h.packetLength_ = b[4] * 256 + b[5];
    h.streamIdType_ = TTSPesHeader::StreamIdTypeOf(b[3]);
    // Holds for streams without an optional header; for the others it is replaced below.
    h.headerLength_ = 6;
    if (h.streamIdType_ == psid_unknown_stream)
        RecordError(pseStreamType, ("Wrong stream type (" + HexText(b[3], {.Width = 2, .Prefix = "$"}) + ")").c_str());
    if (StreamIds::HasOptionalPesHeader(h.streamId_)) {
        if ((b[6] >> 6) != 2)
            RecordError(pseCtrBitsHeader, "Wrong controlbits (header)");
        h.scramblingControl_ = (b[6] >> 4) & 3;
        if (h.scramblingControl_ != 0)
            RecordError(pseScrambled, "Scrambling control not zero (header)");
        h.priority_ = b[6] & 0x08;
        h.dataAlignment_ = b[6] & 0x04;
        h.copyright_ = b[6] & 0x02;
        h.originalOrCopy_ = b[6] & 0x01;
        h.ptsDtsFlags_ = b[7] >> 6;
        h.escrFlag_ = b[7] & 0x20;
        h.esRateFlag_ = b[7] & 0x10;
        h.dsmTrickModeFlag_ = b[7] & 0x08;
        h.additionalCopyInfoFlag_ = b[7] & 0x04;
        h.pesCrcFlag_ = b[7] & 0x02;
        h.pesExtensionFlag_ = b[7] & 0x01;
        h.pesHeaderDataLength_ = b[8];
        // This, not the sum of the fields read, decides where the data begins, so an extension or
        // stuffing bytes are skipped without being looked at.
        h.headerLength_ = b[8] + 9;
        // Position of the next optional field. The fields follow each other in the order of the
        // flags, so each one present has to move p by its full size, even if its content is not
        // used.
        int p = 9;
        if (h.ptsDtsFlags_ == 2) {
            ReadTimestamp(9, 2, pseCtrBitsPTS, pseMarkerBit1PTS, pseMarkerBit2PTS, pseMarkerBit3PTS,
                          "Wrong controlbits (PTS)", "Wrong markerbit1 (PTS)", "Wrong markerbit2 (PTS)",
                          "Wrong markerbit3 (PTS)", h.pts_);
            p = 14;
        } else if (h.ptsDtsFlags_ == 3) {
            ReadTimestamp(9, 3, pseCtrBitsPTS2, pseMarkerBit1PTS2, pseMarkerBit2PTS2, pseMarkerBit3PTS2,
                          "Wrong controlbits (PTS PTS/DTS)", "Wrong markerbit1 (PTS PTS/DTS)",
                          "Wrong markerbit2 (PTS PTS/DTS)", "Wrong markerbit3 (PTS PTS/DTS)", h.pts_);
            ReadTimestamp(14, 1, pseCtrBitsDTS, pseMarkerBit1DTS, pseMarkerBit2DTS, pseMarkerBit3DTS,
                          "Wrong controlbits (DTS PTS/DTS)", "Wrong markerbit1 (DTS PTS/DTS)",
                          "Wrong markerbit2 (DTS PTS/DTS)", "Wrong markerbit3 (DTS PTS/DTS)", h.dts_);
            p = 19;
        }
        if (h.escrFlag_) {
            const uint8_t* e = b + p;
            // The 33-bit base comes in pieces of 3, 2, 8, 5, 2, 8 and 5 bits; the marker bits
            // between them are skipped, not checked.
            const int64_t base = (int64_t((e[0] >> 3) & 7) << 30) | (int64_t(e[0] & 3) << 28) | (int64_t(e[1]) << 20) |
                                 (int64_t(e[2] >> 3) << 15) | (int64_t(e[2] & 3) << 13) | (int64_t(e[3]) << 5) |
                                 (e[4] >> 3);
            const int64_t ext = ((e[4] & 3) << 7) | (e[5] >> 1);
            // The base counts at 90 kHz and the extension at 27 MHz, hence the factor 300: a base
            // of 90000 gives 27,000,000, one second.
            h.escr_ = base * 300 + ext;
            p += 6;
        }
        if (h.esRateFlag_) {
            const int64_t rate = (int64_t(b[p] & 0x7F) << 15) | (int64_t(b[p + 1]) << 7) | (b[p + 2] >> 1);
            // The field counts units of 50 bytes per second, so times 400 gives bits per second:
            // 2500 becomes 1,000,000.
            h.esRate_ = rate * 400;
            p += 3;
        }
        if (h.dsmTrickModeFlag_)
            p += 1;
        if (h.additionalCopyInfoFlag_) {
            h.additionalCopyInfo_ = b[p] & 0x7F;
            p += 1;
        }
        if (h.pesCrcFlag_)
            h.previousCrc_ = static_cast<uint16_t>(b[p] * 256 + b[p + 1]);
    }
    // Ignored errors are not in errors_ and so do not count.
    h.valid_ = h.errors_.Empty();
}

void TTSPesReader::AfterHeaderParsed()
{
    headerParsed_ = true;
    TTSPesHeader& h = header_;
    if (h.valid_) {
        firstPts_ = h.pts_;
        // WrapCheck may change the wrap offset, so it has to run before ptsFixed_ is computed from
        // it.
        if (!firstStart_)
            WrapCheck();
    }
    h.ptsFixed_ = h.pts_ + h.ptsFixWrapOffset_ - h.ptsFixOffset_;
    if (h.streamIdType_ == psid_unknown_stream) {
        if (OnUnknownStreamID)
            OnUnknownStreamID(*this, h.pts_, PID());
        // An empty buffer makes GatherPacket skip all further payloads of this PES. OnPayloadStart
        // is not raised for it.
        buffer_.Length = 0;
        pesDataLength_ = 0;
        pesDataStart_ = 0;
        firstPts_ = 0;
        rowCount_ = 0;
        previousPts_ = -1;
        return;
    }
    pesDataStart_ = h.headerLength_;
    // Not negative, because TryParseHeader waited for the whole header; 0 when the header ends
    // exactly with the payload.
    pesDataLength_ = buffer_.Length - h.headerLength_;
    if (OnPayloadStart)
        OnPayloadStart(*this, h.pts_, h.dts_, PID(), payloadStartIndex_);
}

// Compares the PTS with that of the previous PES and sets the offset that keeps ptsFixed_ rising
// across a wrap. The offset stays in force for the following PES, since Clear keeps it.
void TTSPesReader::WrapCheck()
{
    // A PES without a time stamp has nothing to compare: 0 against a real PTS is no wrap.
    if (previousPts_ < 0 || !header_.HasPTS())
        return;
    const int64_t pts = header_.pts_;
    const int64_t d = pts - previousPts_;
    const int64_t ad = d < 0 ? -d : d;
    if (ad < Bit31)
        return;
    const bool down = previousPts_ > pts;
    int bits;
    // The size of the jump tells the width of the counter. From 8,589,930,000 down to 3,000 is
    // more than 2^32, so 2^33 is added; from 4,294,960,000 down to 1,000 is just less, so 2^32. A
    // jump of that size upwards goes back across the wrap and takes the offset away.
    if (ad >= Bit32) {
        bits = 33;
        header_.ptsFixWrapOffset_ = down ? Bit33 : 0;
    } else {
        bits = 32;
        header_.ptsFixWrapOffset_ = down ? Bit32 : 0;
    }
    if (OnPTSWrapArround)
        OnPTSWrapArround(*this, payloadStartIndex_, previousPts_, pts, PID(), bits);
}

void TTSPesReader::ResetPES()
{
    buffer_.Length = 0;
    // With the length and the PES counter at 0, the CompletePES of the next start reports neither
    // a size error nor a completion for the dropped bytes.
    header_.packetLength_ = 0;
    pesDataLength_ = 0;
    pesDataStart_ = 0;
    firstPts_ = 0;
    rowCount_ = 0;
    pesPacketCount_ = 0;
    previousPts_ = -1;
    headerPending_ = false;
    headerParsed_ = false;
}

void TTSPesReader::DispatchPES()
{
    // A PES that consists of its header alone is not passed on.
    if (pesDataLength_ <= 0 || !buffer_.Data)
        return;
    const int64_t pts = header_.pts_;
    // By index: a reader may unregister itself while it handles the PES.
    for (size_t i = 0; i < consumers_.size(); ++i) {
        TTSPesConsumer* c = consumers_[i];
        if (c->Active())
            c->ProcessPES(buffer_, pesDataStart_, pesDataLength_, pts, packetIndex_);
    }
}

// ---- Row table and helpers ---------------------------------------------------------------------------------

bool TTSPesReader::FindPacketOfByte(int ByteOffset, int64_t& PacketIndex, uint8_t& OffsetInPacket) const
{
    PacketIndex = 0;
    OffsetInPacket = 0;
    if (ByteOffset < 0)
        return false;
    // Offsets count from the first byte of the PES, header included. With rows of 184 bytes at
    // offset 4 and 100 bytes at offset 88, byte 200 is byte 16 of the second row's payload and so
    // byte 104 of its packet.
    int sum = 0;
    for (int i = 0; i < rowCount_; ++i) {
        const TPesPacketRow& r = rows_[static_cast<size_t>(i)];
        if (ByteOffset < sum + r.PayloadLength) {
            PacketIndex = r.PacketIndex;
            OffsetInPacket = static_cast<uint8_t>(ByteOffset - sum + r.PayloadOffset);
            return true;
        }
        sum += r.PayloadLength;
    }
    // Beyond the gathered bytes, or in packets that got no row because the table was full.
    return false;
}

void TTSPesReader::ComputePacketChecksums()
{
    // The payloads lie in the buffer one after the other in row order, so the sum of the lengths
    // so far is where each one starts.
    int pos = 0;
    for (int i = 0; i < rowCount_; ++i) {
        TPesPacketRow& r = rows_[static_cast<size_t>(i)];
        if (r.PayloadLength == 0 || !buffer_.Data || pos + r.PayloadLength > buffer_.Length)
            r.PayloadCRC = 0;
        else
            r.PayloadCRC = DvbCrc32(buffer_.Data + pos, 0xFFFFFFFFu, r.PayloadLength);
        pos += r.PayloadLength;
    }
}

// Compares checksums, not bytes, so ComputePacketChecksums has to run first; before that all rows
// hold 0 and would count as equal. The first of a group stays unmarked: checksums A, B, A, A give
// 2.
int TTSPesReader::CountDuplicatePackets()
{
    for (int i = 0; i < rowCount_; ++i)
        rows_[static_cast<size_t>(i)].Duplicate = false;
    int count = 0;
    for (int j = 0; j < rowCount_; ++j) {
        // A row already marked had its equals found from the first of its group.
        if (rows_[static_cast<size_t>(j)].Duplicate)
            continue;
        for (int k = j + 1; k < rowCount_; ++k) {
            TPesPacketRow& r = rows_[static_cast<size_t>(k)];
            if (!r.Duplicate && r.PayloadCRC == rows_[static_cast<size_t>(j)].PayloadCRC) {
                r.Duplicate = true;
                ++count;
            }
        }
    }
    return count;
}

void TTSPesReader::WriteToStream(std::ostream& Stream, bool ESOnly) const
{
    if (!buffer_.Data)
        return;
    // The data alone, without the PES header; otherwise everything gathered, header included.
    if (ESOnly) {
        if (pesDataLength_ > 0)
            Stream.write(reinterpret_cast<const char*>(buffer_.Data + pesDataStart_), pesDataLength_);
    } else if (buffer_.Length > 0) {
        Stream.write(reinterpret_cast<const char*>(buffer_.Data), buffer_.Length);
    }
}

int TTSPesReader::SizeDifference() const
{
    // Announced minus gathered data bytes, positive when some are missing: length 100, a 14-byte
    // header and 80 bytes of data give 100 + 6 - 14 - 80 = 12. A length field of 0 announces
    // nothing, so the result then says nothing about an error.
    return header_.packetLength_ + 6 - header_.headerLength_ - pesDataLength_;
}

std::string TTSPesReader::ErrorsToText(TPESPaketErrors Errors)
{
    std::string text;
    // Only kinds in the table show up; psePacketNumberOrder has no word there and leaves no trace
    // in the text.
    for (const ErrorWord& w : ErrorWords)
        if (Errors.Contains(w.Kind))
            text += w.Word;
    if (!text.empty())
        text.pop_back();
    return text;
}

std::string TTSPesReader::StreamIDName(int StreamID)
{
    switch (TTSPesHeader::StreamIdTypeOf(StreamID)) {
    case psid_unknown_stream: return "Unknown_Stream";
    case psid_program_stream: return "Program_Stream";
    case psid_private_stream_1: return "Private_Stream_1";
    case psid_padding_stream: return "Padding_Stream";
    case psid_private_stream_2: return "Private_Stream_2";
    // The number is the low bits of the id: 0xC3 gives Audio_Stream_3, and 0xE1 on the video side
    // gives Video_Stream_1.
    case psid_audio_stream: return "Audio_Stream_" + std::to_string(StreamID & 0x1F);
    case psid_video_stream: return "Video_Stream_" + std::to_string(StreamID & 0x0F);
    case psid_ecm_stream: return "ECM_Stream";
    case psid_emm_stream: return "EMM_Stream";
    case psid_dsmcc_stream: return "DSMCC_Stream";
    case psid_iso_13522_stream: return "ISO_13522_Stream";
    case psid_h222_1_a_stream: return "H222_1_a_Stream";
    case psid_h222_1_b_stream: return "H222_1_b_Stream";
    case psid_h222_1_c_stream: return "H222_1_c_Stream";
    case psid_h222_1_d_stream: return "H222_1_d_Stream";
    case psid_h222_1_e_stream: return "H222_1_e_Stream";
    case psid_ancillary_stream: return "Ancillary_Stream";
    case psid_sl_packetized_stream: return "SL_Packetized_Stream";
    case psid_flexmux_stream: return "Flexmux_Stream";
    case psid_reserved_data_stream: return "Reserved_Data_Stream";
    case psid_program_stream_directory: return "Program_Stream_Directory";
    }
    return "Unknown_Stream";
}

// Bytes must have 4 readable bytes. The result is the byte after 00 00 01, and as that may itself
// be 0, a missing start code is -1.
int TTSPesReader::StartCodeValue(const uint8_t* Bytes)
{
    if (Bytes[0] == 0 && Bytes[1] == 0 && Bytes[2] == 1)
        return Bytes[3];
    return -1;
}

// 1 for the four-byte form 00 00 00 01, 2 for the three-byte form 00 00 01, 0 for neither. The
// long form seen from its second byte gives 2, so a scan that moves byte by byte should skip past
// a match.
int TTSPesReader::StartCodeKind(const uint8_t* Bytes)
{
    if (Bytes[0] == 0 && Bytes[1] == 0 && Bytes[2] == 0 && Bytes[3] == 1)
        return 1;
    if (Bytes[0] == 0 && Bytes[1] == 0 && Bytes[2] == 1)
        return 2;
    return 0;
}
