#include "media/FrameTimes.h"

#include "toolkit/H264SliceHeader.h"
#include "toolkit/MpegAudioHeaders.h"
#include "toolkit/StartCodes.h"

#include <algorithm>
#include <cmath>

namespace {

// H.264 NAL unit types (ITU-T H.264 table 7-1) and MPEG-2 start code values (ISO 13818-2 table 6-1).
constexpr int NalSlice = 1;
constexpr int NalIdrSlice = 5;
constexpr int NalSei = 6;
constexpr int NalSps = 7;
constexpr int NalPps = 8;
constexpr int NalAud = 9;
constexpr uint8_t Mpeg2Picture = 0x00;
constexpr uint8_t Mpeg2Sequence = 0xB3;
constexpr uint8_t Mpeg2Extension = 0xB5;
constexpr uint8_t Mpeg2Group = 0xB8;
constexpr int PictureCodingExtension = 8;
constexpr int FramePicture = 3;

// What is read of a unit: the slice header's first fields, a whole sequence parameter set, the picture
// coding extension up to picture_structure.
constexpr size_t SliceHeaderBytes = 32;
constexpr size_t SpsBytes = 1024;
constexpr size_t ExtensionBytes = 4;

} // namespace

void TFrameTimes::SetKind(TKind Kind, int64_t FrameTicks)
{
    kind_ = Kind;
    frameTicks_ = FrameTicks > 0 ? double(FrameTicks) : 3'600;
}

void TFrameTimes::AddData(const uint8_t* Data, int Length, int64_t Time, bool HasTime)
{
    if (Length <= 0)
        return;
    lastPiece_ = piece_;
    piece_.HasTime = HasTime;
    if (HasTime) {
        piece_.Time = Time;
        ++piece_.Id;
    }
    switch (kind_) {
    case TKind::H264:
    case TKind::Mpeg2Video: ScanVideo(Data, Length); break;
    case TKind::MpegAudio: ScanMpegAudio(Data, Length); break;
    default: break;
    }
}

void TFrameTimes::AddFrame(int64_t Time)
{
    times_.push_back(Time);
}

std::vector<int64_t> TFrameTimes::PresentationTimes() const
{
    // The last frame has nothing after it that would end it.
    TFrameTimes whole = *this;
    if (kind_ == TKind::MpegAudio)
        whole.FinishMpegAudio();
    else
        whole.FinishUnit();
    if (whole.untimed_ > 0)
        return {};
    std::sort(whole.times_.begin(), whole.times_.end());
    return std::move(whole.times_);
}

// ---- Frames ----------------------------------------------------------------------------------------------------

void TFrameTimes::NewFrame(const TPieceTime& Piece, double Ticks)
{
    // The time of a PES is the time of the first frame that begins in it.
    const bool anchored = Piece.HasTime && Piece.Id != takenId_;
    if (anchored) {
        takenId_ = Piece.Id;
        if (!haveBase_) {
            // The frames that came before any time stamp lie just before this one.
            for (size_t k = 0; k < untimed_; ++k)
                times_[k] = Piece.Time - std::llround(double(untimed_ - k) * Ticks);
            untimed_ = 0;
        }
        haveBase_ = true;
        base_ = Piece.Time;
        offset_ = 0;
    } else {
        offset_ += lastTicks_;
    }
    if (haveBase_) {
        times_.push_back(base_ + std::llround(offset_));
    } else {
        times_.push_back(0);
        ++untimed_;
    }
    lastTicks_ = Ticks;
}

// ---- Video -----------------------------------------------------------------------------------------------------

void TFrameTimes::ScanVideo(const uint8_t* d, int n)
{
    int from = 0;
    // A start code prefix that began in the last piece. (Zeros that end a piece before a whole prefix are
    // taken as the end of the unit before: a slice may end in zero words.)
    if (zeros_ >= 2 && d[0] == 1) {
        StartUnit(lastPiece_);
        from = 1;
    } else if (zeros_ >= 1 && n >= 2 && d[0] == 0 && d[1] == 1) {
        StartUnit(lastPiece_);
        from = 2;
    }
    while (from < n) {
        const int code = n - from >= 3 ? FindStartCodePrefix(d, from, n - 2) : n - 2;
        if (code >= n - 2) {
            FeedUnit(d + from, n - from);
            break;
        }
        FeedUnit(d + from, code - from);
        StartUnit(piece_);
        from = code + 3;
    }
    int trailing = 0;
    while (trailing < 2 && trailing < n && d[n - 1 - trailing] == 0)
        ++trailing;
    zeros_ = trailing == n ? std::min(2, zeros_ + n) : trailing;
}

void TFrameTimes::StartUnit(const TPieceTime& Piece)
{
    FinishUnit();
    inUnit_ = true;
    unitDone_ = false;
    unit_.clear();
    unitLimit_ = 1;
    unitPiece_ = Piece;
}

void TFrameTimes::FeedUnit(const uint8_t* Data, int Length)
{
    if (!inUnit_ || unitDone_ || Length <= 0)
        return;
    if (unit_.empty()) {
        // Its first byte tells what is read of the unit; the others are passed over.
        const uint8_t first = Data[0];
        bool opensUnit = false;
        if (kind_ == TKind::H264) {
            const int type = first & 0x1F;
            unitLimit_ = type == NalSlice || type == NalIdrSlice ? SliceHeaderBytes : type == NalSps ? SpsBytes : 0;
            opensUnit = type == NalSei || type == NalSps || type == NalPps || type == NalAud || (type >= 14 && type <= 18);
        } else {
            unitLimit_ = first == Mpeg2Picture ? 1 : first == Mpeg2Extension ? ExtensionBytes : 0;
            opensUnit = first == Mpeg2Sequence || first == Mpeg2Group;
        }
        // The access unit of the next picture begins with the first of these after a picture (H.264 7.4.1.2.3,
        // ISO 13818-2 6.2): the time of the PES it begins in is the picture's.
        if (opensUnit && !accessUnitOpen_) {
            accessUnitOpen_ = true;
            accessUnitPiece_ = unitPiece_;
        }
        if (unitLimit_ == 0) {
            unitDone_ = true;
            return;
        }
    }
    const size_t take = std::min(size_t(Length), unitLimit_ - unit_.size());
    unit_.insert(unit_.end(), Data, Data + take);
    // A slice header or an extension read far enough counts at once, before a later unit of the same piece;
    // a parameter set is read to its end.
    if (unit_.size() >= unitLimit_ && (kind_ == TKind::Mpeg2Video || (unit_[0] & 0x1F) != NalSps))
        FinishUnit();
}

void TFrameTimes::FinishUnit()
{
    if (!inUnit_ || unitDone_ || unit_.empty())
        return;
    unitDone_ = true;
    if (kind_ == TKind::H264) {
        const int type = unit_[0] & 0x1F;
        if (type == NalSps) {
            TH264SPSParameters sps{};
            if (ParseH264SPSUnit(unit_.data(), int(unit_.size()), sps)) {
                sps_ = sps;
                haveSps_ = true;
            }
            return;
        }
        if (type != NalSlice && type != NalIdrSlice)
            return;
        const TH264SliceHeader h = ParseH264SliceHeader(unit_.data(), int(unit_.size()), haveSps_ ? &sps_ : nullptr);
        // The slice that begins a picture (frame or field) starts at its first macroblock.
        if (h.Stage < 1 || h.first_mb_in_slice != 0)
            return;
        NewPicture(h.Stage == 2 && h.field_pic_flag ? frameTicks_ / 2 : frameTicks_);
        return;
    }
    if (unit_[0] == Mpeg2Picture) {
        NewPicture(frameTicks_);
    } else if (unit_[0] == Mpeg2Extension && unit_.size() >= ExtensionBytes && (unit_[1] >> 4) == PictureCodingExtension &&
               !times_.empty() && (unit_[3] & 3) != FramePicture) {
        // A field picture: the picture just begun lasts half a frame.
        lastTicks_ = frameTicks_ / 2;
    }
}

void TFrameTimes::NewPicture(double Ticks)
{
    NewFrame(accessUnitOpen_ ? accessUnitPiece_ : unitPiece_, Ticks);
    accessUnitOpen_ = false;
}

// ---- MPEG audio ------------------------------------------------------------------------------------------------

bool TFrameTimes::LockedHeader(size_t At, TMpegAudioHeader& Header) const
{
    return ReadMpegAudioHeader(&audio_[At], Header) &&
           (lockedVersion_ < 0 || (Header.Version == lockedVersion_ && Header.Layer == lockedLayer_ && Header.RateIndex == lockedRate_));
}

void TFrameTimes::ScanMpegAudio(const uint8_t* d, int n)
{
    audioPieces_.push_back({audio_.size(), piece_});
    audio_.insert(audio_.end(), d, d + n);
    size_t at = 0;
    while (audio_.size() - at >= 4) {
        TMpegAudioHeader a;
        if (!LockedHeader(at, a)) {
            ++at;
            continue;
        }
        // A frame counts when the next one follows where it ends. Where a recording was cut or joined, a
        // frame cut short (another one begins inside it) is passed over as the muxer passes over it, and the
        // bytes of a broken frame after a whole one are passed over up to the next frame.
        const size_t next = at + size_t(a.Length);
        if (audio_.size() < next + 4)
            break;
        if (!WholeAudioFrame(a, at, next)) {
            ++at;
            continue;
        }
        AudioFrame(at, a);
        at = next;
    }
    // What is read goes; the pieces keep their places in what is left.
    audio_.erase(audio_.begin(), audio_.begin() + std::ptrdiff_t(at));
    size_t keep = 0;
    while (keep + 1 < audioPieces_.size() && audioPieces_[keep + 1].At <= at)
        ++keep;
    audioPieces_.erase(audioPieces_.begin(), audioPieces_.begin() + std::ptrdiff_t(keep));
    for (TPieceStart& p : audioPieces_)
        p.At = p.At > at ? p.At - at : 0;
}

bool TFrameTimes::WholeAudioFrame(const TMpegAudioHeader& Header, size_t At, size_t End) const
{
    TMpegAudioHeader h;
    if (ReadMpegAudioHeader(&audio_[End], h) && h.SameStream(Header))
        return true;
    if (lockedVersion_ < 0)
        return false;
    for (size_t k = At + 1; k < End; ++k)
        if (LockedHeader(k, h))
            return false;
    return true;
}

void TFrameTimes::AudioFrame(size_t At, const TMpegAudioHeader& Header)
{
    lockedVersion_ = Header.Version;
    lockedLayer_ = Header.Layer;
    lockedRate_ = Header.RateIndex;
    const TPieceStart* piece = &audioPieces_.front();
    for (const TPieceStart& p : audioPieces_)
        if (p.At <= At)
            piece = &p;
    NewFrame(piece->Piece, double(Header.Samples) * 90'000.0 / double(Header.SampleRate));
}

void TFrameTimes::FinishMpegAudio()
{
    // The last frame of the file has no frame after it: it counts when it is whole.
    TMpegAudioHeader a;
    if (audio_.size() >= 4 && LockedHeader(0, a) && size_t(a.Length) <= audio_.size())
        AudioFrame(0, a);
    audio_.clear();
    audioPieces_.clear();
}
