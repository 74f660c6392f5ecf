#include "media/ElementaryFramer.h"

#include "toolkit/H264SPSParameters.h"
#include "toolkit/H264SliceHeader.h"
#include "toolkit/MpegAudioHeaders.h"
#include "toolkit/StartCodes.h"
#include "toolkit/TSAC3Reader.h"

#include <algorithm>
#include <cmath>

namespace {

using TBytes = std::vector<uint8_t>;
using TCodec = TContainerTrack::TCodec;

// A unit that runs on this far without a start code (broken data) is cut there.
constexpr size_t MaxUnitBytes = 32 << 20;

// H.264 NAL unit types (ITU-T H.264 table 7-1) and MPEG-2 start code values (ISO 13818-2 table 6-1).
constexpr int NalSlice = 1;
constexpr int NalIdrSlice = 5;
constexpr int NalSps = 7;
constexpr int NalPps = 8;
constexpr int NalAud = 9;
constexpr int NalFiller = 12;
constexpr uint8_t Mpeg2Picture = 0x00;
constexpr uint8_t Mpeg2Sequence = 0xB3;
constexpr uint8_t Mpeg2Extension = 0xB5;
constexpr uint8_t Mpeg2Group = 0xB8;
constexpr int SequenceExtension = 1;
constexpr int PictureCodingExtension = 8;
constexpr int FramePicture = 3;

} // namespace

// ---- Pieces and times ------------------------------------------------------------------------------------------

void TElementaryFramer::SetFrameTicks(int64_t Ticks)
{
    fixedTicks_ = Ticks > 0;
    if (fixedTicks_)
        track_.FrameTicks = Ticks;
}

void TElementaryFramer::Add(const uint8_t* Data, size_t Length, bool HasTime, int64_t Pts, int64_t Dts)
{
    if (Length == 0)
        return;
    TPiece p;
    p.At = buf_.size();
    p.HasTime = HasTime;
    p.Id = HasTime ? ++pieceId_ : pieceId_;
    p.Pts = Pts;
    p.Dts = Dts;
    pieces_.push_back(p);
    buf_.insert(buf_.end(), Data, Data + Length);
    Scan(false);
}

void TElementaryFramer::End()
{
    Scan(true);
    buf_.clear();
    pieces_.clear();
}

TElementaryFramer::TPiece TElementaryFramer::PieceAt(size_t At) const
{
    const auto it = std::upper_bound(pieces_.begin(), pieces_.end(), At, [](size_t A, const TPiece& P) { return A < P.At; });
    return it == pieces_.begin() ? TPiece{} : *(it - 1);
}

void TElementaryFramer::Drop(size_t Count)
{
    if (Count == 0)
        return;
    buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(Count));
    size_t keep = 0;
    while (keep + 1 < pieces_.size() && pieces_[keep + 1].At <= Count)
        ++keep;
    pieces_.erase(pieces_.begin(), pieces_.begin() + std::ptrdiff_t(keep));
    for (TPiece& p : pieces_)
        p.At = p.At > Count ? p.At - Count : 0;
}

void TElementaryFramer::Emit(const TPiece& Piece, double Ticks, bool Key, TBytes&& Data)
{
    // The times of a PES are those of the first frame that begins in it.
    if (Piece.HasTime && Piece.Id != takenId_) {
        takenId_ = Piece.Id;
        anchored_ = true;
        basePts_ = Piece.Pts;
        baseDts_ = Piece.Dts;
        offset_ = 0;
    } else if (started_) {
        offset_ += lastTicks_;
    }
    started_ = true;
    lastTicks_ = Ticks;
    TElementaryFrame f;
    f.Pts = basePts_ + std::llround(offset_);
    f.Dts = baseDts_ + std::llround(offset_);
    f.Duration = std::llround(Ticks);
    f.Key = Key;
    f.Timed = anchored_;
    f.Data = std::move(Data);
    if (OnFrame)
        OnFrame(std::move(f));
}

namespace {

// ---- Video -----------------------------------------------------------------------------------------------------

// Units from one start code to the next; a picture's access unit is gathered from them.
class TVideoFramer : public TElementaryFramer {
protected:
    void Scan(bool Final) override
    {
        const int size = int(buf_.size());
        int from = int(scan_);
        for (;;) {
            const int last = size - 2;
            if (from >= last)
                break;
            const int code = FindStartCodePrefix(buf_.data(), from, last);
            if (code >= last)
                break;
            if (unit_ >= 0)
                Unit(size_t(unit_), size_t(code));
            unit_ = code;
            from = code + 3;
        }
        scan_ = size_t(std::max(from, size - 2));
        if (Final || (unit_ >= 0 && buf_.size() - size_t(unit_) > MaxUnitBytes)) {
            if (unit_ >= 0)
                Unit(size_t(unit_), buf_.size());
            unit_ = -1;
            if (Final) {
                FinishUnit();
                return;
            }
        }
        // What lies before the unit being read is done with.
        const size_t done = unit_ >= 0 ? size_t(unit_) : scan_;
        Drop(done);
        scan_ -= done;
        if (unit_ >= 0)
            unit_ -= int(done);
    }
    // The unit whose start code begins at Start, up to the next start code at End.
    virtual void Unit(size_t Start, size_t End) = 0;
    // The access unit gathered so far is complete.
    virtual void FinishUnit() = 0;

    // Adds the bytes to the access unit; its first unit gives it the piece it begins in.
    void Gather(size_t Start, const uint8_t* Data, size_t Length)
    {
        if (!open_) {
            open_ = true;
            piece_ = PieceAt(Start);
        }
        if (!TimesOnly)
            au_.insert(au_.end(), Data, Data + Length);
    }
    void Close()
    {
        open_ = false;
        au_.clear();
    }

    TBytes au_;
    TPiece piece_;
    bool open_ = false;

private:
    size_t scan_ = 0;
    int unit_ = -1;
};

class TH264Framer : public TVideoFramer {
public:
    TH264Framer() { track_.Codec = TCodec::H264; }

private:
    void Unit(size_t Start, size_t End) override
    {
        // A NAL unit never ends in a zero byte: zeros before the next start code are not its own.
        while (End > Start + 3 && buf_[End - 1] == 0)
            --End;
        const uint8_t* nal = &buf_[Start + 3];
        const size_t length = End - Start - 3;
        if (length == 0)
            return;
        const int type = nal[0] & 0x1F;
        // The access unit of the next picture begins with the first of these after a slice (H.264 7.4.1.2.3).
        const bool opens = type == 6 || type == NalSps || type == NalPps || type == NalAud || (type >= 14 && type <= 18);
        if (opens && hasSlice_)
            FinishUnit();
        if (type == NalSlice || type == NalIdrSlice) {
            const TH264SliceHeader h = ParseH264SliceHeader(nal, int(std::min<size_t>(length, 64)), haveSps_ ? &sps_ : nullptr);
            // The slice that begins a picture (frame or field) starts at its first macroblock; the rest of a
            // picture whose beginning is missing is passed over.
            if (h.Stage >= 1 && h.first_mb_in_slice == 0) {
                if (hasSlice_)
                    FinishUnit();
                hasSlice_ = true;
                key_ = type == NalIdrSlice || h.slice_type % 5 == 2 || h.slice_type % 5 == 4;
                field_ = h.Stage == 2 && h.field_pic_flag;
            } else if (!hasSlice_) {
                return;
            }
        } else if (type == NalSps) {
            TH264SPSParameters sps{};
            if (ParseH264SPSUnit(nal, int(length), sps)) {
                sps_ = sps;
                haveSps_ = true;
                spsBytes_.assign(nal, nal + length);
            }
        } else if (type == NalPps) {
            ppsBytes_.assign(nal, nal + length);
        } else if (type == NalFiller) {
            return;
        }
        const uint32_t n = uint32_t(length);
        const uint8_t size[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        Gather(Start, size, 4);
        if (!TimesOnly)
            au_.insert(au_.end(), nal, nal + length);
    }

    void FinishUnit() override
    {
        if (hasSlice_) {
            if (!begun_ && key_ && haveSps_ && !ppsBytes_.empty())
                Begin();
            // A field's access unit is a frame of its own; the second field's PES seldom has times of its own.
            if (begun_ || EveryPicture)
                Emit(piece_, double(track_.FrameTicks) / (field_ ? 2 : 1), key_, std::move(au_));
        }
        Close();
        hasSlice_ = false;
    }

    void Begin()
    {
        begun_ = true;
        const TH264SPSParameters& s = sps_;
        const int cropUnitX = s.chroma_format_idc == 1 || s.chroma_format_idc == 2 ? 2 : 1;
        const int cropUnitY = (s.chroma_format_idc == 1 ? 2 : 1) * (s.frame_mbs_only_flag ? 1 : 2);
        track_.Width = (s.pic_width_in_mbs_minus1 + 1) * 16 -
                       (s.frame_cropping_flag ? cropUnitX * (s.frame_crop_left_offset + s.frame_crop_right_offset) : 0);
        track_.Height = (s.pic_height_in_map_units_minus1 + 1) * 16 * (s.frame_mbs_only_flag ? 1 : 2) -
                        (s.frame_cropping_flag ? cropUnitY * (s.frame_crop_top_offset + s.frame_crop_bottom_offset) : 0);
        track_.Interlaced = !s.frame_mbs_only_flag;
        if (!fixedTicks_ && s.timing_info_present_flag && s.num_units_in_tick > 0 && s.time_scale > 0)
            track_.FrameTicks = std::max<int64_t>(1, std::llround(90'000.0 * 2 * s.num_units_in_tick / s.time_scale));
        // Sample aspect ratios of aspect_ratio_idc 1 to 16 (H.264 table E-1).
        static const int Sar[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11}, {20, 11}, {32, 11},
                                       {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};
        int sarW = 1, sarH = 1;
        if (s.vui_parameters_present_flag && s.aspect_ratio_info_present_flag) {
            if (s.aspect_ratio_idc == 255 && s.sar_width > 0 && s.sar_height > 0) {
                sarW = s.sar_width;
                sarH = s.sar_height;
            } else if (s.aspect_ratio_idc > 0 && s.aspect_ratio_idc < 17) {
                sarW = Sar[s.aspect_ratio_idc][0];
                sarH = Sar[s.aspect_ratio_idc][1];
            }
        }
        if (sarW != sarH) {
            track_.DisplayWidth = int(std::llround(double(track_.Width) * sarW / sarH));
            track_.DisplayHeight = track_.Height;
        }
        // avcC (ISO 14496-15 5.2.4.1): one sequence and one picture parameter set, lengths of 4 bytes.
        TBytes& c = track_.CodecPrivate;
        c = {1, spsBytes_.size() > 1 ? spsBytes_[1] : uint8_t(0), spsBytes_.size() > 2 ? spsBytes_[2] : uint8_t(0),
             spsBytes_.size() > 3 ? spsBytes_[3] : uint8_t(0), 0xFF, 0xE1};
        c.push_back(uint8_t(spsBytes_.size() >> 8));
        c.push_back(uint8_t(spsBytes_.size()));
        c.insert(c.end(), spsBytes_.begin(), spsBytes_.end());
        c.push_back(1);
        c.push_back(uint8_t(ppsBytes_.size() >> 8));
        c.push_back(uint8_t(ppsBytes_.size()));
        c.insert(c.end(), ppsBytes_.begin(), ppsBytes_.end());
        if (s.profile_idc == 100 || s.profile_idc == 110 || s.profile_idc == 122 || s.profile_idc == 144) {
            c.push_back(uint8_t(0xFC | (s.chroma_format_idc & 3)));
            c.push_back(uint8_t(0xF8 | (s.bit_depth_luma_minus8 & 7)));
            c.push_back(uint8_t(0xF8 | (s.bit_depth_chroma_minus8 & 7)));
            c.push_back(0);
        }
    }

    TH264SPSParameters sps_{};
    bool haveSps_ = false;
    TBytes spsBytes_, ppsBytes_;
    bool hasSlice_ = false;
    bool key_ = false;
    bool field_ = false;
};

class TMpeg2Framer : public TVideoFramer {
public:
    TMpeg2Framer() { track_.Codec = TCodec::Mpeg2Video; }

private:
    void Unit(size_t Start, size_t End) override
    {
        if (End < Start + 4)
            return;
        const uint8_t code = buf_[Start + 3];
        const size_t length = End - Start;
        // A sequence header, a group or the next picture ends a picture's access unit (ISO 13818-2 6.2); what
        // came before one of them without any belongs to no picture.
        const bool opens = code == Mpeg2Sequence || code == Mpeg2Group || code == Mpeg2Picture;
        if (opens && hasPicture_)
            FinishUnit();
        else if (opens && !headers_)
            Close();
        headers_ = headers_ || opens;
        if (code == Mpeg2Sequence && length >= 12) {
            const uint8_t* h = &buf_[Start + 4];
            width_ = (h[0] << 4) | (h[1] >> 4);
            height_ = ((h[1] & 0x0F) << 8) | h[2];
            aspect_ = h[3] >> 4;
            static const double Rates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
            const int rate = h[3] & 0x0F;
            if (!fixedTicks_ && rate >= 1 && rate <= 8)
                track_.FrameTicks = std::llround(90'000 / Rates[rate]);
            sequence_.assign(buf_.begin() + std::ptrdiff_t(Start), buf_.begin() + std::ptrdiff_t(End));
            haveSequence_ = true;
            extensionDue_ = true;
        } else if (code == Mpeg2Extension && length >= 7) {
            const int id = buf_[Start + 4] >> 4;
            if (id == SequenceExtension) {
                progressive_ = (buf_[Start + 5] >> 3) & 1;
                if (extensionDue_)
                    sequence_.insert(sequence_.end(), buf_.begin() + std::ptrdiff_t(Start), buf_.begin() + std::ptrdiff_t(End));
            } else if (id == PictureCodingExtension && hasPicture_) {
                structure_ = buf_[Start + 6] & 3;
            }
            extensionDue_ = false;
        } else if (code == Mpeg2Picture && length >= 6) {
            hasPicture_ = true;
            key_ = ((buf_[Start + 5] >> 3) & 7) == 1;
            structure_ = FramePicture;
        }
        Gather(Start, &buf_[Start], length);
    }

    void FinishUnit() override
    {
        if (!hasPicture_) {
            // The headers before the first picture stay with it, unless they are no headers.
            if (au_.size() > (64u << 10)) {
                Close();
                headers_ = false;
            }
            return;
        }
        if (!begun_ && key_ && haveSequence_) {
            begun_ = true;
            track_.Width = width_;
            track_.Height = height_;
            track_.Interlaced = !progressive_;
            static const double Aspects[5] = {0, 1, 4.0 / 3, 16.0 / 9, 2.21};
            if (aspect_ >= 2 && aspect_ <= 4 && height_ > 0) {
                track_.DisplayWidth = int(std::llround(height_ * Aspects[aspect_]));
                track_.DisplayHeight = height_;
            }
            track_.CodecPrivate = sequence_;
        }
        if (begun_ || EveryPicture)
            Emit(piece_, double(track_.FrameTicks) / (structure_ != FramePicture ? 2 : 1), key_, std::move(au_));
        Close();
        hasPicture_ = false;
        headers_ = false;
    }

    TBytes sequence_;   // the sequence header and its extension
    bool haveSequence_ = false;
    bool extensionDue_ = false;
    int width_ = 0, height_ = 0, aspect_ = 0;
    bool progressive_ = false;
    bool headers_ = false;      // the access unit has begun with a header or a picture
    bool hasPicture_ = false;
    int structure_ = FramePicture;
    bool key_ = false;
};

// ---- Audio -----------------------------------------------------------------------------------------------------

// What an audio frame's header tells.
struct TAudioUnit {
    size_t Length = 0;
    size_t HeaderBytes = 0;   // left out of the frame's data (ADTS)
    int Samples = 0;
    int SampleRate = 0;
    uint32_t Stream = 0;      // what the frames of one stream share
    bool Dependent = false;   // belongs to the frame before (an E-AC-3 dependent substream)
};

// Frames from one sync word to the next, by the rules of the class comment.
class TAudioFramer : public TElementaryFramer {
protected:
    virtual size_t HeaderSize() const = 0;
    virtual bool ReadUnit(const uint8_t* p, TAudioUnit& Unit) = 0;
    virtual void Configure(const uint8_t* p, const TAudioUnit& Unit) = 0;

    void Scan(bool Final) override
    {
        const size_t header = HeaderSize();
        size_t at = 0;
        while (buf_.size() - at >= header) {
            TAudioUnit u;
            if (!ReadLocked(at, u)) {
                ++at;
                continue;
            }
            const size_t next = at + u.Length;
            if (buf_.size() < next + header) {
                if (Final && next <= buf_.size()) {
                    Frame(at, u);
                    at = next;
                    continue;
                }
                break;
            }
            if (!Whole(u, at, next)) {
                ++at;
                continue;
            }
            Frame(at, u);
            at = next;
        }
        if (Final) {
            HandOn();
            return;
        }
        Drop(at);
    }

private:
    // A header at At of the stream's kind (once it is known).
    bool ReadLocked(size_t At, TAudioUnit& Unit)
    {
        return ReadUnit(&buf_[At], Unit) && Unit.Length >= HeaderSize() && (!locked_ || Unit.Stream == stream_);
    }
    // Whether the frame from At to End is whole: a frame like it begins at End, or (once the stream is
    // known) none begins inside it.
    bool Whole(const TAudioUnit& Unit, size_t At, size_t End)
    {
        TAudioUnit next;
        if (ReadUnit(&buf_[End], next) && next.Stream == Unit.Stream)
            return true;
        if (!locked_)
            return false;
        for (size_t k = At + 1; k + HeaderSize() <= End; ++k)
            if (ReadLocked(k, next))
                return false;
        return true;
    }
    void Frame(size_t At, const TAudioUnit& Unit)
    {
        if (!locked_) {
            locked_ = true;
            stream_ = Unit.Stream;
            Configure(&buf_[At], Unit);
            begun_ = true;
        }
        const uint8_t* data = &buf_[At + Unit.HeaderBytes];
        const size_t size = Unit.Length - Unit.HeaderBytes;
        if (Unit.Dependent && havePending_) {
            if (!TimesOnly)
                pendingData_.insert(pendingData_.end(), data, data + size);
            track_.AC3Dependents = true;
            return;
        }
        HandOn();
        havePending_ = true;
        pendingPiece_ = PieceAt(At);
        pendingTicks_ = Unit.SampleRate > 0 ? double(Unit.Samples) * 90'000.0 / Unit.SampleRate : 0;
        pendingData_.clear();
        if (!TimesOnly)
            pendingData_.assign(data, data + size);
    }
    // The frame before is complete (its dependent substreams come right behind it).
    void HandOn()
    {
        if (havePending_)
            Emit(pendingPiece_, pendingTicks_, true, std::move(pendingData_));
        havePending_ = false;
    }

    bool locked_ = false;
    uint32_t stream_ = 0;
    bool havePending_ = false;
    TPiece pendingPiece_;
    double pendingTicks_ = 0;
    TBytes pendingData_;
};

class TAC3Framer : public TAudioFramer {
public:
    explicit TAC3Framer(bool EAC3) { track_.Codec = EAC3 ? TCodec::EAC3 : TCodec::AC3; }

private:
    size_t HeaderSize() const override { return 8; }
    bool ReadUnit(const uint8_t* p, TAudioUnit& u) override
    {
        TTSAC3Reader::FrameHeader h;
        if (!TTSAC3Reader::ReadFrameHeader(p, h))
            return false;
        u.Length = size_t(h.FrameSize);
        u.Samples = h.Samples;
        u.SampleRate = TTSAC3Reader::SampleRateHz(h.Rate);
        u.Stream = uint32_t(h.EAC3) << 8 | uint32_t(h.Rate);
        u.Dependent = h.EAC3 && h.StreamType == 1;
        return true;
    }
    void Configure(const uint8_t* p, const TAudioUnit& u) override
    {
        TTSAC3Reader::ReadFrameHeader(p, track_.AC3);
        // Full-range channels of each audio coding mode (A/52 table 5.8).
        static const int FullRange[8] = {2, 1, 2, 3, 3, 4, 4, 5};
        track_.SampleRate = u.SampleRate;
        track_.Channels = FullRange[track_.AC3.AudioCodingMode & 7] + (track_.AC3.LFE ? 1 : 0);
    }
};

class TMpegAudioFramer : public TAudioFramer {
public:
    TMpegAudioFramer() { track_.Codec = TCodec::MpegAudio; }

private:
    size_t HeaderSize() const override { return 4; }
    bool ReadUnit(const uint8_t* p, TAudioUnit& u) override
    {
        TMpegAudioHeader h;
        if (!ReadMpegAudioHeader(p, h))
            return false;
        u.Length = size_t(h.Length);
        u.Samples = h.Samples;
        u.SampleRate = h.SampleRate;
        u.Stream = uint32_t(h.Version << 4 | h.Layer << 2 | h.RateIndex);
        return true;
    }
    void Configure(const uint8_t* p, const TAudioUnit& u) override
    {
        TMpegAudioHeader h;
        ReadMpegAudioHeader(p, h);
        track_.SampleRate = u.SampleRate;
        track_.Channels = h.Channels;
        track_.MpegAudioLayer = h.LayerNumber();
    }
};

class TAdtsFramer : public TAudioFramer {
public:
    TAdtsFramer() { track_.Codec = TCodec::AAC; }

private:
    size_t HeaderSize() const override { return 7; }
    bool ReadUnit(const uint8_t* p, TAudioUnit& u) override
    {
        TAdtsHeader h;
        if (!ReadAdtsHeader(p, h))
            return false;
        u.Length = size_t(h.Length);
        u.HeaderBytes = size_t(h.HeaderLength);
        u.Samples = 1024 * h.Blocks;
        u.SampleRate = h.SampleRate;
        u.Stream = uint32_t(h.ObjectType << 8 | h.RateIndex << 4 | h.ChannelConfiguration);
        return true;
    }
    void Configure(const uint8_t* p, const TAudioUnit& u) override
    {
        TAdtsHeader h;
        ReadAdtsHeader(p, h);
        track_.SampleRate = u.SampleRate;
        track_.Channels = h.ChannelConfiguration == 7 ? 8 : std::max(h.ChannelConfiguration, 1);
        // AudioSpecificConfig (ISO 14496-3 1.6.2.1): object type, sampling frequency index, channels.
        const uint16_t config = uint16_t(h.ObjectType << 11 | h.RateIndex << 7 | h.ChannelConfiguration << 3);
        track_.CodecPrivate = {uint8_t(config >> 8), uint8_t(config)};
    }
};

} // namespace

std::unique_ptr<TElementaryFramer> TElementaryFramer::Make(TContainerTrack::TCodec Codec)
{
    switch (Codec) {
    case TCodec::H264: return std::make_unique<TH264Framer>();
    case TCodec::Mpeg2Video: return std::make_unique<TMpeg2Framer>();
    case TCodec::AC3: return std::make_unique<TAC3Framer>(false);
    case TCodec::EAC3: return std::make_unique<TAC3Framer>(true);
    case TCodec::MpegAudio: return std::make_unique<TMpegAudioFramer>();
    case TCodec::AAC: return std::make_unique<TAdtsFramer>();
    }
    return nullptr;
}
