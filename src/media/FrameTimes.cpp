/*
 * Collects the presentation times of one elementary file's frames. SetKind picks the way in: for
 * the parsed kinds AddData feeds a framer that hands each frame to Take, while AddFrame stores a
 * time directly. PresentationTimes flushes the framer and returns a sorted copy, so it comes after
 * the last data.
 */
#include "media/FrameTimes.h"

#include "media/ElementaryFramer.h"

#include <algorithm>

TFrameTimes::TFrameTimes() = default;
TFrameTimes::~TFrameTimes() = default;

void TFrameTimes::SetKind(TKind Kind, int64_t FrameTicks)
{
    kind_ = Kind;
    framer_.reset();
    ended_ = false;
    if (Kind != TKind::H264 && Kind != TKind::Mpeg2Video && Kind != TKind::MpegAudio)
        return;
    framer_ = TElementaryFramer::Make(Kind == TKind::H264         ? TContainerTrack::TCodec::H264
                                      : Kind == TKind::Mpeg2Video ? TContainerTrack::TCodec::Mpeg2Video
                                                                  : TContainerTrack::TCodec::MpegAudio);
    // The muxer makes a block of every picture of the file, from its first on.
    framer_->EveryPicture = true;
    framer_->TimesOnly = true;
    framer_->SetFrameTicks(FrameTicks);
    framer_->OnFrame = [this](TElementaryFrame&& Frame) { Take(Frame); };
}

void TFrameTimes::AddData(const uint8_t* Data, int Length, int64_t Time, bool HasTime)
{
    if (framer_ && !ended_ && Length > 0)
        framer_->Add(Data, size_t(Length), HasTime, Time, Time);
}

void TFrameTimes::AddFrame(int64_t Time)
{
    times_.push_back(Time);
}

void TFrameTimes::Take(const TElementaryFrame& Frame)
{
    // Untimed frames wait until a timed one anchors them. Waiting at 0 and 3600 with an end of
    // 7200, they land at 82800 and 86400 when the timed frame is at 90000.
    if (!Frame.Timed) {
        untimed_.push_back(Frame.Pts);
        untimedEnd_ = Frame.Pts + Frame.Duration;
        return;
    }
    // The frames that came before any time stamp lie just before this one.
    for (const int64_t t : untimed_)
        times_.push_back(Frame.Pts - (untimedEnd_ - t));
    untimed_.clear();
    times_.push_back(Frame.Pts);
}

std::vector<int64_t> TFrameTimes::PresentationTimes()
{
    // End can still deliver a last frame through Take, so it runs before the times are read, and
    // once only.
    if (framer_ && !ended_)
        framer_->End();
    ended_ = true;
    if (!untimed_.empty())
        return {};
    std::vector<int64_t> times = times_;
    std::sort(times.begin(), times.end());
    return times;
}
