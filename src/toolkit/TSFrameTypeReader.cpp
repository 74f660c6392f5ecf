/*
 * Collects the video payload of one PID PES by PES and finds the picture types in it, for MPEG-2
 * from picture headers and for H.264 from slices. A PES is classified when the next payload start
 * arrives, while the PTS and DTS members still belong to it. Each picture then goes to a ring list
 * and a callback, or, while FindNextIFrame is scanning, only into the found members. That search
 * drives the packet reader itself and depends on packets coming back through ProcessPacket during
 * its calls.
 */
#include "toolkit/TSFrameTypeReader.h"

#include "toolkit/TSPacketReader.h"
#include "toolkit/StartCodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Zero bytes behind the collected data, so that header reads at its very end stay inside the
// allocation and see defined values.
constexpr int Padding = 4;

// A picture ranks by its most dependent slice: one B slice makes it B, otherwise one P slice makes
// it P. Slices of unknown type are sorted out before this is called.
TTSVideoFrameType CombineTypes(TTSVideoFrameType a, TTSVideoFrameType b)
{
    if (a == vft_B || b == vft_B)
        return vft_B;
    if (a == vft_P || b == vft_P)
        return vft_P;
    return vft_I;
}

const char* Letter(TTSVideoFrameType t)
{
    switch (t) {
    case vft_I: return "I";
    case vft_P: return "P";
    case vft_B: return "B";
    default: return "";
    }
}

} // namespace

// Only what was collected is ever read (and the padding behind it, cleared before each classification):
// the buffer's pages are touched as a picture fills them, not when the reader is made.
TTSFrameTypeReader::TTSFrameTypeReader()
    : buffer_(std::make_unique_for_overwrite<uint8_t[]>(CollectBufferSize + Padding)), frameList_(1000)
{
}

TTSFrameTypeReader::~TTSFrameTypeReader()
{
    SetActive(false);
}

// Switching on starts from a clean state; switching off keeps the frame list readable. Setting the
// present value again changes nothing, so it does not clear the list.
void TTSFrameTypeReader::SetActive(bool Value)
{
    if (Value == Active())
        return;
    SetConsumerActive(Value);
    if (!Value)
        return;
    std::fill(frameList_.begin(), frameList_.end(), TTSFrameListEntry());
    frameListIndex_ = 0;
    fill_ = 0;
    pcr_ = pts_ = dts_ = escr_ = 0;
    ptsSeen_ = false;
    pesStartSeen_ = false;
    stopAtI_ = false;
    // No packet has index -1, so packet 0 is not mistaken for a repeat.
    lastIndex_ = -1;
}

// Zero and negative rates are ignored because TemporalOffset divides by this value.
void TTSFrameTypeReader::SetFPS(double Value)
{
    if (Value > 0.0)
        fps_ = Value;
}

// Size 0 is allowed and turns the list off.
void TTSFrameTypeReader::SetFrameListSize(int Value)
{
    if (Value < 0 || Value == FrameListSize())
        return;
    frameList_.resize(static_cast<size_t>(Value));
    // Shrinking can cut off the slot due next; writing then goes on at the front.
    if (frameListIndex_ >= Value)
        frameListIndex_ = 0;
}

// Writes into a ring and returns the slot used: with 1000 entries, slot 999 is followed by slot 0,
// where the oldest entry is replaced. An empty list gives -1.
int TTSFrameTypeReader::AddFrame(const TTSFrameListEntry& Entry)
{
    if (frameList_.empty())
        return -1;
    const int index = frameListIndex_;
    frameList_[static_cast<size_t>(index)] = Entry;
    frameListIndex_ = (index + 1) % FrameListSize();
    return index;
}

void TTSFrameTypeReader::ProcessPacket(TRawPacketBuffer& Packet, int PID, int PayloadOffset, int64_t PacketIndex, int,
                                       bool PayloadUnitStart)
{
    if (Packet.Length < TSPacketSize)
        return;
    // The header as the packet reader parsed it, when the packet is its own; else parsed here.
    const TTSPacketHeader* header = &localHeader_;
    if (const TTSPacketReader* reader = TSPacketReader(); reader && &Packet == &reader->CurrentPacket)
        header = &reader->TSPacketHeader();
    else
        ParsePacketHeader(Packet, localHeader_, bcs_DVB);

    // The clock of every PID, adaptation-only packets included: PCR often rides on packets without payload.
    const TAdaptationFieldControl afc = header->AdaptationFieldControl();
    const bool hasField = afc == afc_adaptation_field_only || afc == afc_adaptation_field_followed_by_payload;
    if (hasField && header->AdaptationField().FieldLength() > 0 && header->AdaptationField().PCRFlag())
        pcr_ = header->AdaptationField().PCR().PCR();

    const bool hasPayload = afc == afc_no_adaptation_field || afc == afc_adaptation_field_followed_by_payload;
    // A packet delivered again under the same index is left out, or its payload would be collected
    // twice. The clock above is read before this test.
    if (!hasPayload || PID != this->PID() || PacketIndex == lastIndex_)
        return;
    if (PayloadUnitStart)
        pesStartSeen_ = true;
    // Payload before the first start belongs to a PES whose beginning and timestamps were not
    // seen.
    if (!pesStartSeen_)
        return;
    packetIndex_ = PacketIndex;
    lastIndex_ = PacketIndex;

    int from = PayloadOffset;
    if (PayloadUnitStart) {
        // This must come before the new timestamps are read, since the collected bytes belong to
        // the previous PES. The PCR and packetIndex_ are already those of the present packet, and
        // callbacks receive them so.
        if (fill_ > 0)
            Classify();
        fill_ = 0;
        const uint8_t* p = Packet.Data + PayloadOffset;
        // The nine fixed bytes of the PES header must lie in this packet, because p[8] is read
        // below.
        if (PayloadOffset >= 4 && PayloadOffset + 9 <= TSPacketSize && p[0] == 0 && p[1] == 0 && p[2] == 1) {
            pesStartIndex_ = PacketIndex;
            bool scrambled = false, escrValid = false, dtsValid = false, ptsValid = false;
            int64_t escr = 0, dts = 0, pts = 0;
            TTSPacketReader::ReadPESTimestamps(Packet, *header, scrambled, escrValid, dtsValid, ptsValid, escr, dts,
                                               pts);
            // A PES without a timestamp leaves the last known value standing.
            if (ptsValid) {
                pts_ = pts;
                ptsSeen_ = true;
            }
            if (dtsValid)
                dts_ = dts;
            if (escrValid)
                escr_ = escr;
            if (OnPayloadStart)
                OnPayloadStart(*this, pcr_, pts_, dts_, packetIndex_);
            // p[8] is the length of the optional header fields. With the payload at offset 4 and
            // p[8] = 10, the video bytes start at 23.
            from = PayloadOffset + 9 + p[8];
        }
    }
    if (from < 0 || from >= TSPacketSize)
        return;
    // Once the buffer is full the rest of the PES is dropped, and classification works on what
    // fitted.
    const int n = std::min(TSPacketSize - from, CollectBufferSize - fill_);
    if (n <= 0)
        return;
    std::memcpy(buffer_.get() + fill_, Packet.Data + from, static_cast<size_t>(n));
    fill_ += n;
}

void TTSFrameTypeReader::Classify()
{
    if (mode_ == mmH264)
        ClassifyH264Slices(0, text_);
    else
        ClassifyMPEG2Pictures(text_);
}

// Replaces whatever was collected, so that a classify method can run on given data. Null, a
// negative length or one above CollectBufferSize is refused and leaves the buffer as it was.
bool TTSFrameTypeReader::SetCollectedData(const uint8_t* Data, int Length)
{
    if (!Data || Length < 0 || Length > CollectBufferSize)
        return false;
    std::memcpy(buffer_.get(), Data, static_cast<size_t>(Length));
    fill_ = Length;
    return true;
}

void TTSFrameTypeReader::ClassifyMPEG2Pictures(std::string& Text)
{
    Text.clear();
    const uint8_t* b = buffer_.get();
    const int fill = fill_;
    std::memset(buffer_.get() + fill, 0, Padding);
    // A picture start code begins with a pair of zeros: the places between two such pairs need no look.
    for (int p = FindZeroPair(b, 0, fill - 3); p < fill - 3; p = FindZeroPair(b, p, fill - 3)) {
        if (!(b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1 && b[p + 3] == 0)) {
            ++p;
            continue;
        }
        // The two bytes after the start code may lie in the padding; they read as zeros there.
        const int tr = b[p + 4] * 4 + (b[p + 5] >> 6);
        const int code = (b[p + 5] >> 3) & 7;
        const TTSVideoFrameType type = code == 1 ? vft_I : code == 2 ? vft_P : code == 3 ? vft_B : vft_unknown;
        Text += Letter(type);
        p += 5;
        if (scanning_) {
            foundPCR_ = pcr_;
            // Without this test the initial 0 would pass for a real PTS; the found value stays -1
            // until one was seen.
            if (ptsSeen_)
                foundPTS_ = pts_;
            foundDTS_ = dts_;
            foundType_ = type;
            foundTempRef_ = tr;
            if (type == vft_I && stopAtI_) {
                foundI_ = true;
                return;
            }
            continue;
        }
        // Taking off the picture's display position leads back to the time of temporal reference 0
        // in its group. At 25 frames per second, reference 2 takes off 7200 ticks.
        const int64_t g = TemporalOffset(tr);
        if (FrameListSize() > 0) {
            TTSFrameListEntry e;
            e.PTS = pts_ - g;
            e.FrameType = type;
            // The list keeps the packet where the PES began, while the callback below gets the
            // packet that was current at classification.
            e.PacketIndex = pesStartIndex_;
            AddFrame(e);
        }
        if (OnMPEG2FrameEvent)
            OnMPEG2FrameEvent(*this, type, tr, pcr_, pts_ - g, dts_ - g, packetIndex_);
    }
}

void TTSFrameTypeReader::ClassifyH264Slices(int Start, std::string& Text)
{
    std::memset(buffer_.get() + fill_, 0, Padding);
    ClassifyH264SlicesIn(buffer_.get(), fill_, Start, Text);
}

// Works on the caller's bytes, which get no padding, so the shared scan has to keep within the
// given length. Pictures found here also enter the list and raise callbacks, stamped with the
// reader's present clock values.
void TTSFrameTypeReader::ClassifyH264SlicesOf(const uint8_t* Data, int Length, std::string& Text)
{
    ClassifyH264SlicesIn(Data, Data ? std::max(Length, 0) : 0, 0, Text);
}

void TTSFrameTypeReader::ClassifyH264SlicesIn(const uint8_t* B, int Fill, int Start, std::string& Text)
{
    Text.clear();
    const uint8_t* b = B;
    const int fill = Fill;
    Picture pic;
    // Every start code begins with a pair of zeros: the places between two such pairs need no look.
    const int last = fill - 4;
    for (int pos = FindZeroPair(b, std::max(Start, 0), last); pos < last; pos = FindZeroPair(b, pos, last)) {
        const int kind = StartCodeKind(b, pos, fill);
        if (kind == 0) {
            ++pos;
            continue;
        }
        pos += kind == 1 ? 4 : 3;
        // A start code that ends the data begins no slice.
        if (pos >= fill)
            break;
        // The low five bits are the NAL unit type: 0x65 gives 5, an IDR slice, and 0x41 gives 1, a
        // non-IDR slice.
        const int nalType = b[pos] & 0x1F;
        if (nalType != 1 && nalType != 5) {
            ++pos;
            continue;
        }
        const TH264SliceHeader h = ParseH264SliceHeader(b + pos, fill - pos, &sps_);
        ++pos;
        TTSVideoFrameType type = vft_unknown;
        TH264NALUnitType sliceType = frt_Error;
        // An IDR picture has only intra slices, so its type is known even when the slice header
        // cannot be read.
        if (nalType == 5) {
            type = vft_I;
            sliceType = frt_IDR_picture;
        } else if (h.Stage > 0) {
            // Types 5 to 9 mean the same as 0 to 4 and add that the whole picture uses that type,
            // hence the pairs.
            switch (h.slice_type) {
            case 2: case 7: type = vft_I; sliceType = frt_I_Slice; break;
            case 4: case 9: type = vft_I; sliceType = frt_SI_Slice; break;
            case 0: case 5: type = vft_P; sliceType = frt_P_Slice; break;
            case 3: case 8: type = vft_P; sliceType = frt_SP_Slice; break;
            case 1: case 6: type = vft_B; sliceType = frt_B_Slice; break;
            default: break;
            }
        }
        // A non-IDR slice without a usable type neither opens nor closes a picture.
        if (type == vft_unknown)
            continue;

        // A slice with first_mb_in_slice 0, or one whose picture fields differ (ITU-T H.264 7.4.1.2.4),
        // starts a new picture; without its header an IDR slice belongs to the IDR picture before it.
        const bool idr = nalType == 5;
        bool newPicture = !pic.Open;
        if (!newPicture && h.Stage > 0) {
            newPicture = h.first_mb_in_slice == 0 || idr != pic.Idr;
            // These fields are compared only when both headers reached stage 2; otherwise the
            // slice stays with the open picture.
            if (!newPicture && h.Stage == 2 && pic.Header.Stage == 2) {
                const TH264SliceHeader& o = pic.Header;
                newPicture = h.frame_num != o.frame_num || h.field_pic_flag != o.field_pic_flag ||
                             h.bottom_field_flag != o.bottom_field_flag ||
                             h.pic_order_cnt_lsb != o.pic_order_cnt_lsb || h.idr_pic_id != o.idr_pic_id ||
                             h.pic_parameter_set_id != o.pic_parameter_set_id;
            }
        } else if (!newPicture) {
            newPicture = !idr || !pic.Idr;
        }
        if (newPicture) {
            if (pic.Open && ClosePicture(pic, Text))
                return;
            pic = Picture();
            pic.Open = true;
            pic.Idr = idr;
            pic.Type = type;
            pic.SliceType = sliceType;
            pic.Header = h;
        } else {
            const TTSVideoFrameType combined = CombineTypes(pic.Type, type);
            if (combined != pic.Type) {
                pic.Type = combined;
                pic.SliceType = sliceType;
            }
        }
    }
    // No later slice follows to close the last picture, so it is closed here.
    if (pic.Open)
        ClosePicture(pic, Text);
}

// Delivers one finished picture and returns true only when a search should stop at it. During a
// search frame_num is stored in foundTempRef_, and the list and the callback are left alone.
bool TTSFrameTypeReader::ClosePicture(Picture& P, std::string& Text)
{
    P.Open = false;
    Text += Letter(P.Type);
    const int frameNum = static_cast<int>(P.Header.frame_num);
    const int poc = static_cast<int>(P.Header.pic_order_cnt_lsb);
    if (scanning_) {
        foundPCR_ = pcr_;
        foundPTS_ = pts_;
        foundDTS_ = dts_;
        foundType_ = P.Type;
        foundSliceType_ = P.SliceType;
        foundTempRef_ = frameNum;
        foundPicOrderCntLsb_ = poc;
        if (P.Type == vft_I && stopAtI_) {
            foundI_ = true;
            return true;
        }
        return false;
    }
    if (FrameListSize() > 0) {
        TTSFrameListEntry e;
        e.PTS = pts_;
        e.FrameType = P.Type;
        e.BottomFieldFlag = P.Header.bottom_field_flag;
        e.FrameNum = frameNum;
        e.PicOrderCntLsb = poc;
        e.PacketIndex = pesStartIndex_;
        AddFrame(e);
    }
    if (OnH264FrameEvent)
        OnH264FrameEvent(*this, P.Type, P.SliceType, frameNum, poc, P.Header.bottom_field_flag, pcr_, pts_, dts_,
                         packetIndex_);
    return false;
}

// Frame periods in 90 kHz ticks, rounded once at the end so errors do not add up: 3 at 25 frames
// per second gives 10800, 1 at 29.97 gives 3003.
int64_t TTSFrameTypeReader::TemporalOffset(int TemporalReference) const
{
    return static_cast<int64_t>(std::llround(TemporalReference * 90000.0 / fps_));
}

// Needs an active consumer with a packet reader, and moves that reader forward. On failure
// IFramePTS is not written; LowestPTS is set to 0 once the search starts.
bool TTSFrameTypeReader::FindNextIFrame(int64_t MaxPackets, int64_t& IFramePTS, int64_t& LowestPTS)
{
    TTSPacketReader* reader = TSPacketReader();
    if (!Active() || !reader)
        return false;
    const bool wasActive = reader->Active();
    if (!wasActive) {
        reader->SetActive(true);
        if (!reader->Active())
            return false;
    }
    foundPCR_ = foundPTS_ = foundDTS_ = -1;
    foundType_ = vft_unknown;
    foundSliceType_ = frt_Unknown;
    foundTempRef_ = foundPicOrderCntLsb_ = -1;
    foundI_ = false;
    LowestPTS = 0;
    scanning_ = true;
    stopAtI_ = true;

    int64_t limit = reader->PacketIndex() + std::max<int64_t>(MaxPackets, 0);
    // The last packet has index PacketCount - 1. A negative MaxPackets counts as 0, which ends the
    // loop before any step.
    limit = std::min(limit, reader->PacketCount() - 1);
    bool found = false;
    bool haveLowest = false;
    int64_t lowest = 0;
    reader->Reread();
    for (;;) {
        const int64_t before = reader->PacketIndex();
        if (before >= limit || reader->Eof())
            break;
        reader->NextPacket();
        // A resync can move the end of the file before the last counted packet: no step ahead is the end.
        if (reader->PacketIndex() == before || reader->PacketIndex() >= limit) {
            if (foundI_)
                found = true;
            break;
        }
        if (foundI_) {
            found = true;
            break;
        }
        if (foundPTS_ >= 0 && (!haveLowest || foundPTS_ < lowest)) {
            lowest = foundPTS_;
            haveLowest = true;
        }
    }
    if (found) {
        IFramePTS = foundPTS_;
        if (haveLowest) {
            LowestPTS = lowest;
        } else {
            LowestPTS = foundPTS_;
            if (mode_ == mmMpeg2 && foundTempRef_ > 0)
                LowestPTS -= TemporalOffset(foundTempRef_);
        }
    }
    // Every way out of the loop passes here; with the flag left set, later pictures would reach
    // neither the list nor the callbacks.
    scanning_ = false;
    stopAtI_ = false;
    if (!wasActive)
        reader->SetActive(false);
    return found;
}
