#include "media/TsRemuxer.h"

#include "analysis/ScanHelpers.h"
#include "media/DemuxClock.h"
#include "toolkit/H264SPSParameters.h"
#include "toolkit/H264SliceHeader.h"
#include "toolkit/MpegAudioHeaders.h"
#include "toolkit/PacketConsumer.h"
#include "toolkit/StartCodes.h"
#include "toolkit/TSAC3Reader.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int64_t SearchPackets = 500'000;   // where the PAT and PMT are looked for
constexpr size_t HoldBytes = 64 << 20;        // frames held back until every stream has begun
constexpr int64_t IdlePackets = 16'384;

using TBytes = std::vector<uint8_t>;
using TCodec = TContainerTrack::TCodec;

// The times a PES gave its bytes: they belong to the first frame that begins in it.
struct TPiece {
    size_t At = 0;
    bool HasTime = false;
    int Id = 0;
    int64_t Pts = 0;
    int64_t Dts = 0;
};

struct TCutFrame {
    int64_t Pts = 0;
    int64_t Dts = 0;
    int64_t Duration = 0;
    bool Key = false;
    TBytes Data;
};

// Cuts one elementary stream into frames; its bytes come PES by PES with their times on the time line.
class TFramer {
public:
    virtual ~TFramer() = default;
    void Add(const uint8_t* Data, size_t Length, bool HasTime, int64_t Pts, int64_t Dts)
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
    void End() { Scan(true); }

    TContainerTrack Track;    // the stream's facts, once it has begun
    bool Begun = false;
    std::function<void(TCutFrame&&)> OnFrame;

protected:
    virtual void Scan(bool Final) = 0;

    TPiece PieceAt(size_t At) const
    {
        auto it = std::upper_bound(pieces_.begin(), pieces_.end(), At, [](size_t A, const TPiece& P) { return A < P.At; });
        return it == pieces_.begin() ? TPiece{} : *(it - 1);
    }
    // The bytes before Count are done with.
    void Drop(size_t Count)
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
    // The times of a frame that begins in Piece: the piece's own when no frame took them, else right after
    // the frame before. False while the stream has had no time at all.
    bool Stamp(const TPiece& Piece, int64_t Duration, TCutFrame& Frame)
    {
        if (Piece.HasTime && Piece.Id != takenId_) {
            takenId_ = Piece.Id;
            Frame.Pts = Piece.Pts;
            Frame.Dts = Piece.Dts;
        } else if (haveLast_) {
            Frame.Pts = lastPts_ + lastDuration_;
            Frame.Dts = lastDts_ + lastDuration_;
        } else {
            return false;
        }
        Frame.Duration = Duration;
        haveLast_ = true;
        lastPts_ = Frame.Pts;
        lastDts_ = Frame.Dts;
        lastDuration_ = Duration;
        return true;
    }

    TBytes buf_;
    std::vector<TPiece> pieces_;
    int pieceId_ = 0;
    int takenId_ = 0;
    bool haveLast_ = false;
    int64_t lastPts_ = 0, lastDts_ = 0, lastDuration_ = 0;
};

// ---- Video -----------------------------------------------------------------------------------------------------

// Units from one start code to the next; a picture's access unit is gathered from them.
class TVideoFramer : public TFramer {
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
        if (Final) {
            if (unit_ >= 0)
                Unit(size_t(unit_), buf_.size());
            unit_ = -1;
            FinishUnit();
            return;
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
    virtual void FinishUnit() = 0;

    size_t scan_ = 0;
    int unit_ = -1;
};

class TH264Framer : public TVideoFramer {
public:
    TH264Framer()
    {
        Track.Codec = TCodec::H264;
    }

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
        const bool opens = type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
        if (opens && hasSlice_)
            FinishUnit();
        if (type == 1 || type == 5) {
            const TH264SliceHeader h = ParseH264SliceHeader(nal, int(std::min<size_t>(length, 64)), haveSps_ ? &sps_ : nullptr);
            if (h.Stage >= 1 && h.first_mb_in_slice == 0 && hasSlice_)
                FinishUnit();
            if (!hasSlice_) {
                hasSlice_ = true;
                key_ = type == 5 || (h.Stage >= 1 && (h.slice_type % 5 == 2 || h.slice_type % 5 == 4));
                field_ = h.Stage == 2 && h.field_pic_flag;
            }
        } else if (type == 7) {
            TH264SPSParameters sps{};
            if (ParseH264SPSUnit(nal, int(length), sps)) {
                sps_ = sps;
                haveSps_ = true;
                spsBytes_.assign(nal, nal + length);
            }
        } else if (type == 8) {
            ppsBytes_.assign(nal, nal + length);
        } else if (type == 12) {
            return;   // filler
        }
        if (au_.empty())
            piece_ = PieceAt(Start);
        const uint32_t n = uint32_t(length);
        au_.insert(au_.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        au_.insert(au_.end(), nal, nal + length);
    }

    void FinishUnit() override
    {
        if (!hasSlice_) {
            au_.clear();
            return;
        }
        if (!Begun && key_ && haveSps_ && !ppsBytes_.empty())
            Begin();
        if (Begun) {
            // A field is a frame of the file of its own, as in the stream; the second has no time of its
            // own in the PES and follows the first by a field's duration.
            Emit(piece_, key_, field_ ? Track.FrameTicks / 2 : Track.FrameTicks, std::move(au_));
        }
        au_.clear();
        hasSlice_ = false;
    }

    void Emit(const TPiece& Piece, bool Key, int64_t Duration, TBytes&& Data)
    {
        TCutFrame f;
        if (Stamp(Piece, Duration, f)) {
            f.Key = Key;
            f.Data = std::move(Data);
            OnFrame(std::move(f));
        }
    }
    void Begin()
    {
        Begun = true;
        const TH264SPSParameters& s = sps_;
        const int cropUnitX = s.chroma_format_idc == 1 || s.chroma_format_idc == 2 ? 2 : 1;
        const int cropUnitY = (s.chroma_format_idc == 1 ? 2 : 1) * (s.frame_mbs_only_flag ? 1 : 2);
        Track.Width = (s.pic_width_in_mbs_minus1 + 1) * 16 -
                      (s.frame_cropping_flag ? cropUnitX * (s.frame_crop_left_offset + s.frame_crop_right_offset) : 0);
        Track.Height = (s.pic_height_in_map_units_minus1 + 1) * 16 * (s.frame_mbs_only_flag ? 1 : 2) -
                       (s.frame_cropping_flag ? cropUnitY * (s.frame_crop_top_offset + s.frame_crop_bottom_offset) : 0);
        Track.Interlaced = !s.frame_mbs_only_flag;
        if (s.timing_info_present_flag && s.num_units_in_tick > 0 && s.time_scale > 0)
            Track.FrameTicks = std::max<int64_t>(1, std::llround(90'000.0 * 2 * s.num_units_in_tick / s.time_scale));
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
            Track.DisplayWidth = int(std::llround(double(Track.Width) * sarW / sarH));
            Track.DisplayHeight = Track.Height;
        }
        // avcC (ISO 14496-15 5.2.4.1): one sequence and one picture parameter set, lengths of 4 bytes.
        TBytes& c = Track.CodecPrivate;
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
    TBytes au_;
    TPiece piece_;
    bool hasSlice_ = false;
    bool key_ = false;
    bool field_ = false;
};

class TMpeg2Framer : public TVideoFramer {
public:
    TMpeg2Framer()
    {
        Track.Codec = TCodec::Mpeg2Video;
    }

private:
    void Unit(size_t Start, size_t End) override
    {
        if (End < Start + 4)
            return;
        const uint8_t code = buf_[Start + 3];
        const size_t length = End - Start;
        if ((code == 0xB3 || code == 0xB8) && pictures_ > 0)
            FinishUnit();
        if (code == 0x00 && pictures_ > 0 && !(pictures_ == 1 && structure_ != 3))
            FinishUnit();
        if (code == 0xB3 && length >= 12) {
            const uint8_t* h = &buf_[Start + 4];
            width_ = (h[0] << 4) | (h[1] >> 4);
            height_ = ((h[1] & 0x0F) << 8) | h[2];
            aspect_ = h[3] >> 4;
            static const double Rates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
            const int rate = h[3] & 0x0F;
            if (rate >= 1 && rate <= 8)
                Track.FrameTicks = std::llround(90'000 / Rates[rate]);
            sequence_.assign(buf_.begin() + std::ptrdiff_t(Start), buf_.begin() + std::ptrdiff_t(End));
            haveSequence_ = true;
            extensionDue_ = true;
        } else if (code == 0xB5 && length >= 7) {
            const int id = buf_[Start + 4] >> 4;
            if (id == 1) {
                progressive_ = (buf_[Start + 5] >> 3) & 1;
                if (extensionDue_)
                    sequence_.insert(sequence_.end(), buf_.begin() + std::ptrdiff_t(Start), buf_.begin() + std::ptrdiff_t(End));
            } else if (id == 8 && pictures_ == 1) {
                structure_ = buf_[Start + 6] & 3;
            }
            extensionDue_ = false;
        } else if (code == 0x00 && length >= 6) {
            if (pictures_ == 0) {
                key_ = ((buf_[Start + 5] >> 3) & 7) == 1;
                structure_ = 3;
            }
            ++pictures_;
        }
        if (au_.empty())
            piece_ = PieceAt(Start);
        au_.insert(au_.end(), buf_.begin() + std::ptrdiff_t(Start), buf_.begin() + std::ptrdiff_t(End));
    }

    void FinishUnit() override
    {
        if (pictures_ == 0) {
            // The headers before the first picture stay with it.
            if (!au_.empty() && au_.size() > (64u << 10))
                au_.clear();
            return;
        }
        if (!Begun && key_ && haveSequence_) {
            Begun = true;
            Track.Width = width_;
            Track.Height = height_;
            Track.Interlaced = !progressive_;
            static const double Aspects[5] = {0, 1, 4.0 / 3, 16.0 / 9, 2.21};
            if (aspect_ >= 2 && aspect_ <= 4 && height_ > 0) {
                Track.DisplayWidth = int(std::llround(height_ * Aspects[aspect_]));
                Track.DisplayHeight = height_;
            }
            Track.CodecPrivate = sequence_;
        }
        if (Begun) {
            TCutFrame f;
            if (Stamp(piece_, Track.FrameTicks, f)) {
                f.Key = key_;
                f.Data = std::move(au_);
                OnFrame(std::move(f));
            }
        }
        au_.clear();
        pictures_ = 0;
    }

    TBytes sequence_;
    bool haveSequence_ = false;
    bool extensionDue_ = false;
    int width_ = 0, height_ = 0, aspect_ = 0;
    bool progressive_ = false;
    TBytes au_;
    TPiece piece_;
    int pictures_ = 0;
    int structure_ = 3;
    bool key_ = false;
};

// ---- Audio -----------------------------------------------------------------------------------------------------

// What an audio frame's header tells.
struct TAudioUnit {
    size_t Length = 0;
    size_t HeaderBytes = 0;   // left out of the frame's data (ADTS)
    int Samples = 0;
    int SampleRate = 0;
    uint32_t Stream = 0;      // what frames of one stream share
    bool Dependent = false;   // belongs to the frame before (an E-AC-3 dependent substream)
};

// Frames from one sync word to the next. A frame counts when the next one follows where it ends; where a
// recording was cut or joined, a frame cut short (another begins inside it) is passed over, and the bytes
// of a broken frame after a whole one are passed over up to the next frame.
class TAudioFramer : public TFramer {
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
            Emit();
            buf_.clear();
            pieces_.clear();
            return;
        }
        Drop(at);
    }

private:
    bool ReadLocked(size_t At, TAudioUnit& Unit)
    {
        return ReadUnit(&buf_[At], Unit) && Unit.Length >= HeaderSize() && (!locked_ || Unit.Stream == stream_);
    }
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
            Begun = true;
        }
        const uint8_t* data = &buf_[At + Unit.HeaderBytes];
        const size_t size = Unit.Length - Unit.HeaderBytes;
        if (Unit.Dependent && havePending_) {
            pending_.Data.insert(pending_.Data.end(), data, data + size);
            Track.AC3Dependents = true;
            return;
        }
        Emit();
        TCutFrame f;
        if (!Stamp(PieceAt(At), Unit.SampleRate > 0 ? int64_t(Unit.Samples) * 90'000 / Unit.SampleRate : 0, f))
            return;
        f.Key = true;
        f.Data.assign(data, data + size);
        pending_ = std::move(f);
        havePending_ = true;
    }
    void Emit()
    {
        if (havePending_)
            OnFrame(std::move(pending_));
        havePending_ = false;
    }

    bool locked_ = false;
    uint32_t stream_ = 0;
    TCutFrame pending_;
    bool havePending_ = false;
};

class TAC3Framer : public TAudioFramer {
public:
    explicit TAC3Framer(bool EAC3)
    {
        Track.Codec = EAC3 ? TCodec::EAC3 : TCodec::AC3;
    }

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
        TTSAC3Reader::ReadFrameHeader(p, Track.AC3);
        static const int FullRange[8] = {2, 1, 2, 3, 3, 4, 4, 5};
        Track.SampleRate = u.SampleRate;
        Track.Channels = FullRange[Track.AC3.AudioCodingMode & 7] + (Track.AC3.LFE ? 1 : 0);
    }
};

class TMpegAudioFramer : public TAudioFramer {
public:
    TMpegAudioFramer()
    {
        Track.Codec = TCodec::MpegAudio;
    }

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
        Track.SampleRate = u.SampleRate;
        Track.Channels = h.Channels;
        Track.MpegAudioLayer = h.LayerNumber();
    }
};

class TAdtsFramer : public TAudioFramer {
public:
    TAdtsFramer()
    {
        Track.Codec = TCodec::AAC;
    }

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
        Track.SampleRate = u.SampleRate;
        Track.Channels = h.ChannelConfiguration == 7 ? 8 : std::max(h.ChannelConfiguration, 1);
        // AudioSpecificConfig (ISO 14496-3 1.6.2.1): object type, sampling frequency index, channels.
        const uint16_t config = uint16_t(h.ObjectType << 11 | h.RateIndex << 7 | h.ChannelConfiguration << 3);
        Track.CodecPrivate = {uint8_t(config >> 8), uint8_t(config)};
    }
};

std::unique_ptr<TFramer> MakeFramer(TCodec Codec)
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

int64_t ReadTimestamp(const uint8_t* p)
{
    return (int64_t(p[0] & 0x0E) << 29) | (int64_t(p[1]) << 22) | (int64_t(p[2] & 0xFE) << 14) | (int64_t(p[3]) << 7) |
           (int64_t(p[4]) >> 1);
}

// ---- The run ---------------------------------------------------------------------------------------------------

struct TRemuxRun {
    // One chosen stream: its PES gathered from its packets, its frames cut and handed on.
    struct TInput : TTSPesPacketConsumer {
        TRemuxRun* Run = nullptr;
        int Index = 0;               // in the chosen order, also its stream on the clock
        int Track = -1;              // in the file; -1 before the file begins or when it was left out
        TContainerTrack Chosen;
        std::unique_ptr<TFramer> Framer;
        TBytes Pes;
        bool Any = false;            // a frame came

        void Listen(int Pid)
        {
            SetConsumerPID(Pid);
            SetConsumerActive(true);
        }

        void ProcessPacket(TRawPacketBuffer& Packet, bool Start, int Offset, int64_t, int) override
        {
            if ((Packet.Data[3] >> 6) != 0 || Offset < 4 || Offset >= TSPacketSize)
                return;
            if (Start)
                Complete();
            else if (Pes.empty())
                return;
            Pes.insert(Pes.end(), Packet.Data + Offset, Packet.Data + TSPacketSize);
        }
        void Complete()
        {
            if (Pes.size() >= 9 && Pes[0] == 0 && Pes[1] == 0 && Pes[2] == 1) {
                const uint8_t id = Pes[3];
                const bool plain = id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xFF ||
                                   id == 0xF2 || id == 0xF8;
                size_t payload = 6;
                bool hasPts = false, hasDts = false;
                int64_t pts = 0, dts = 0;
                if (!plain) {
                    const int flags = Pes[7] >> 6;
                    payload = 9 + size_t(Pes[8]);
                    if ((flags & 2) && Pes.size() >= 14) {
                        hasPts = true;
                        pts = ReadTimestamp(&Pes[9]);
                    }
                    if (flags == 3 && Pes.size() >= 19) {
                        hasDts = true;
                        dts = ReadTimestamp(&Pes[14]);
                    }
                }
                if (payload < Pes.size()) {
                    int64_t ptsTime = 0, dtsTime = 0;
                    if (hasPts) {
                        ptsTime = Run->Time(Index, pts);
                        dtsTime = hasDts ? ptsTime - TDemuxClock::Difference(pts, dts) : ptsTime;
                    }
                    Framer->Add(Pes.data() + payload, Pes.size() - payload, hasPts, ptsTime, dtsTime);
                }
            }
            Pes.clear();
        }
    };

    TTSPacketReader Reader;
    TDemuxClock Clock;
    bool OriginSet = false;
    std::vector<std::unique_ptr<TInput>> Inputs;
    TContainerWriter* Writer = nullptr;
    bool Begun = false;
    bool Failed = false;
    int64_t Origin = 0;
    struct THeld {
        int Input;
        TCutFrame Frame;
    };
    std::vector<THeld> Held;
    size_t HeldBytes = 0;
    std::function<void(const QString&)> Log;
    std::function<void(const QString&)> LeftOut;

    int64_t Time(int Input, int64_t Pts)
    {
        if (!OriginSet) {
            Clock.SetOrigin(Pts);
            OriginSet = true;
        }
        return Clock.Follow(Input, Pts).Time;
    }

    void Take(int Input, TCutFrame&& Frame)
    {
        TInput& in = *Inputs[size_t(Input)];
        in.Any = true;
        if (!Begun) {
            HeldBytes += Frame.Data.size();
            Held.push_back({Input, std::move(Frame)});
            const bool all = std::all_of(Inputs.begin(), Inputs.end(), [](const auto& I) { return I->Any; });
            if (all || HeldBytes > HoldBytes)
                Begin();
            return;
        }
        Write(in, Frame);
    }

    void Write(const TInput& In, const TCutFrame& Frame)
    {
        if (In.Track < 0 || Failed)
            return;
        TContainerFrame f;
        f.Pts = Frame.Pts - Origin;
        f.Dts = Frame.Dts - Origin;
        f.Duration = Frame.Duration;
        f.Key = Frame.Key;
        f.Data = Frame.Data.data();
        f.Size = Frame.Data.size();
        if (!Writer->Add(In.Track, f))
            Failed = true;
    }

    // The file begins with the streams that have begun; the others are left out.
    void Begin()
    {
        Begun = true;
        std::vector<TContainerTrack> tracks;
        for (auto& in : Inputs) {
            if (!in->Any) {
                Log(QStringLiteral("PID %1 gave no frame before the others had begun: the stream is left out").arg(in->PID()));
                continue;
            }
            TContainerTrack t = in->Framer->Track;
            const QString refusal = Writer->Refusal(t);
            if (!refusal.isEmpty()) {
                LeftOut(QStringLiteral("%1 of PID %2: the track is left out.").arg(refusal).arg(in->PID()));
                continue;
            }
            t.Title = in->Chosen.Title;
            t.Language = in->Chosen.Language;
            t.Default = in->Chosen.Default;
            t.Enabled = in->Chosen.Enabled;
            in->Track = int(tracks.size());
            tracks.push_back(t);
        }
        if (tracks.empty())
            return;
        // The file's times begin at the earliest frame: no later frame is shown before it.
        Origin = std::numeric_limits<int64_t>::max();
        for (const THeld& h : Held)
            Origin = std::min({Origin, h.Frame.Pts, h.Frame.Dts});
        if (!Writer->Begin(tracks)) {
            Failed = true;
            return;
        }
        for (const THeld& h : Held)
            Write(*Inputs[size_t(h.Input)], h.Frame);
        Held.clear();
        HeldBytes = 0;
    }
};

} // namespace

TTsRemuxer::TTsRemuxer() = default;
TTsRemuxer::~TTsRemuxer() = default;

bool TTsRemuxer::Open(const QString& FileName)
{
    fileName_ = FileName;
    streams_.clear();
    error_.clear();
    TTSPacketReader reader;
    reader.SetFileName(QFile::encodeName(FileName).toStdString());
    reader.SetActive(true);
    if (!reader.Active()) {
        error_ = QStringLiteral("Loading transport stream failed.") + QStringLiteral(" ") + FileName;
        return false;
    }
    TTSPatReader pat;
    TTSPmtReader pmt;
    bool received = false;
    pat.OnPatReceived = [&pmt](TTSPatReader& Sender) {
        if (pmt.Active())
            return;
        for (int i = 0; i < Sender.PATEntryCount(); ++i)
            if (Sender.Programs[size_t(i)].ProgramNumber != 0) {
                pmt.SetPID(Sender.Programs[size_t(i)].MapPID);
                pmt.SetActive(true);
                return;
            }
    };
    pmt.OnPmtReceived = [&received](TTSPmtReader&) { received = true; };
    pat.SetPID(0);
    pat.SetTSPacketReader(&reader);
    pat.SetActive(true);
    pmt.SetTSPacketReader(&reader);
    reader.GotoFirstValidPacket();
    for (int64_t n = 0; !received && !reader.Eof() && n < SearchPackets; ++n)
        reader.NextPacket();
    pat.SetActive(false);
    pmt.SetActive(false);
    pat.SetTSPacketReader(nullptr);
    pmt.SetTSPacketReader(nullptr);
    if (!received) {
        error_ = QStringLiteral("Loading transport stream failed.") + QStringLiteral(" No video or audio stream found.");
        return false;
    }
    pcrPid_ = pmt.PcrPid();
    for (int i = 0; i < pmt.PMTEntryCount(); ++i) {
        const TTSPmtEntry& e = pmt.PMTEntries(i);
        TStream s;
        s.Pid = int(e.PID);
        s.StreamType = int(e.StreamType);
        s.Language = QString::fromLatin1(e.Language.c_str()).trimmed();
        s.Kind = QString::fromStdString(e.Description.empty() ? TTSPmtReader::StreamTypeText(s.StreamType) : e.Description);
        const int t = s.StreamType;
        if (t == 0x1B) {
            s.Video = s.Muxable = true;
            s.Codec = TCodec::H264;
        } else if (t == 0x01 || t == 0x02) {
            s.Video = s.Muxable = true;
            s.Codec = TCodec::Mpeg2Video;
        } else if (t == 0x03 || t == 0x04) {
            s.Label = QStringLiteral("MPEG1");
            s.Muxable = true;
            s.Codec = TCodec::MpegAudio;
        } else if (t == 0x0F) {
            s.Label = QStringLiteral("AAC");
            s.Muxable = true;
            s.Codec = TCodec::AAC;
        } else if (t == 0x11) {
            s.Label = QStringLiteral("LATM AAC");
        } else if (t == 0x81 || (t == 0x06 && e.IsAC3)) {
            s.Label = QStringLiteral("AC3");
            s.Muxable = true;
            s.Codec = TCodec::AC3;
        } else if (t == 0x87 || (t == 0x06 && e.IsEAC3)) {
            s.Label = QStringLiteral("EAC3");
            s.Muxable = true;
            s.Codec = TCodec::EAC3;
        } else if (e.IsDTS) {
            s.Label = QStringLiteral("DTS");
        } else if (!e.IsVideo && !e.IsAudio) {
            continue;
        } else {
            s.Video = e.IsVideo;
        }
        streams_.push_back(s);
    }
    std::stable_sort(streams_.begin(), streams_.end(), [](const TStream& A, const TStream& B) { return A.Pid < B.Pid; });
    if (streams_.empty()) {
        error_ = QStringLiteral("Loading transport stream failed.") + QStringLiteral(" No video or audio stream found.");
        return false;
    }
    return true;
}

TTsRemuxer::TResult TTsRemuxer::Run(TContainerWriter& Writer, const std::vector<std::pair<int, TContainerTrack>>& Chosen)
{
    error_.clear();
    TRemuxRun run;
    run.Writer = &Writer;
    run.Log = [this](const QString& Line) {
        if (OnLog)
            OnLog(Line);
    };
    run.LeftOut = [this](const QString& Line) {
        if (OnLeftOut)
            OnLeftOut(Line);
    };
    run.Reader.SetFileName(QFile::encodeName(fileName_).toStdString());
    run.Reader.SetActive(true);
    if (!run.Reader.Active()) {
        error_ = QStringLiteral("Loading transport stream failed.") + QStringLiteral(" ") + fileName_;
        return TResult::Failed;
    }
    for (const auto& [index, track] : Chosen) {
        if (index < 0 || index >= int(streams_.size()) || !streams_[size_t(index)].Muxable)
            continue;
        auto in = std::make_unique<TRemuxRun::TInput>();
        in->Run = &run;
        in->Index = int(run.Inputs.size());
        in->Chosen = track;
        in->Framer = MakeFramer(streams_[size_t(index)].Codec);
        TRemuxRun::TInput* raw = in.get();
        in->Framer->OnFrame = [&run, raw](TCutFrame&& Frame) { run.Take(raw->Index, std::move(Frame)); };
        in->Listen(streams_[size_t(index)].Pid);
        if (streams_[size_t(index)].Video)
            run.Clock.SetVideoStream(in->Index, 0);
        in->SetTSPacketReader(&run.Reader);
        run.Inputs.push_back(std::move(in));
    }
    if (run.Inputs.empty()) {
        error_ = QStringLiteral("The transport stream has no stream that can be muxed.");
        return TResult::Failed;
    }
    const int pcrPid = pcrPid_;
    run.Reader.OnNewPacket = [&run, pcrPid](TTSPacketReader& Sender) {
        const TTSPacketHeader& header = Sender.TSPacketHeader();
        if (header.PID() == pcrPid && CarriesPcr(header))
            run.Clock.AddPcr(header.AdaptationField().PCR().PCR());
    };
    const int64_t count = std::max<int64_t>(run.Reader.PacketCount(), 1);
    int percent = -1;
    run.Reader.GotoFirstValidPacket();
    for (int64_t n = 1; !run.Reader.Eof() && !run.Failed; ++n) {
        if (n % IdlePackets == 1) {
            const int now = int(std::min<int64_t>(100, run.Reader.PacketIndex() * 100 / count));
            if (now != percent && OnProgress)
                OnProgress(percent = now);
            if (OnIdle && OnIdle())
                return TResult::Aborted;
        }
        run.Reader.NextPacket();
    }
    if (!run.Reader.ReadErrorText().empty()) {
        error_ = QStringLiteral("The recording could not be read to its end: ") + QString::fromStdString(run.Reader.ReadErrorText());
        return TResult::Failed;
    }
    for (auto& in : run.Inputs) {
        in->Complete();
        in->Framer->End();
    }
    if (!run.Begun)
        run.Begin();
    for (auto& in : run.Inputs)
        in->SetTSPacketReader(nullptr);
    if (!run.Failed && std::none_of(run.Inputs.begin(), run.Inputs.end(), [](const auto& I) { return I->Track >= 0; })) {
        error_ = QStringLiteral("The muxer wrote no picture or sound.");
        return TResult::Failed;
    }
    if (run.Failed || !Writer.Finish()) {
        error_ = QString::fromStdString(Writer.ErrorText());
        return TResult::Failed;
    }
    if (OnProgress && percent != 100)
        OnProgress(100);
    return TResult::Done;
}
