#include "media/DemuxClock.h"

#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <cstdlib>

int64_t TDemuxClock::Difference(int64_t A, int64_t B)
{
    return WrapClock(A - B + PtsModulus / 2, PtsModulus) - PtsModulus / 2;
}

void TDemuxClock::SetVideoStream(int Stream, int64_t FrameTicks)
{
    video_ = Stream;
    if (FrameTicks > 0)
        frameTicks_ = FrameTicks;
}

void TDemuxClock::AddPcr(int64_t Pcr)
{
    if (lastPcr_ >= 0) {
        const int64_t d = WrapClock(Pcr - lastPcr_ + PcrModulus / 2, PcrModulus) - PcrModulus / 2;
        if (d < 0 || d > MaxPcrJump) {
            ++pcrParts_;
            pcrPartPts_ = Pcr / 300;
        }
    }
    lastPcr_ = Pcr;
}

TDemuxClock::TStream& TDemuxClock::StreamAt(int Stream)
{
    if (Stream >= int(streams_.size()))
        streams_.resize(size_t(Stream) + 1);
    return streams_[size_t(Stream)];
}

TDemuxClock::TTime TDemuxClock::Follow(int Stream, int64_t Pts)
{
    TStream& st = StreamAt(std::max(Stream, 0));
    const bool video = Stream == video_;
    // Placed by the part the video reached: its shift as it is now.
    const auto place = [&](int Part) {
        const TPart& p = parts_[size_t(Part - 1)];
        st.Applied = p.Shift;
        st.Placed = true;
        st.JumpPts = -1;
        return p.Time + p.Shift + Difference(Pts, p.Pts);
    };
    TTime t;
    if (st.LastPts < 0) {
        st.PcrPart = pcrParts_;
        if (pcrParts_ > 0 && !parts_.empty() && !video) {
            // A stream that first appears in a later part of the recording.
            st.Part = int(parts_.size());
            t.Time = place(st.Part);
        } else {
            // On the line of the video start: a stream may begin before a wrap that the video begins after.
            t.Time = origin_ >= 0 ? origin_ + Difference(Pts, origin_) : Pts;
        }
    } else {
        const int64_t d = Difference(Pts, st.LastPts);
        // A step forward is a jump only into a part that the programme clock began, near its new time; a
        // PES is handed on when the next one begins, so the clock may have jumped before this stream's last.
        const bool jump = d < -MaxBackStep || (d > MaxForwardStep && pcrParts_ > st.PcrPart &&
                                               std::abs(Difference(Pts, pcrPartPts_)) <= MaxPcrLead);
        if (!jump) {
            t.Time = st.LastTime + d;
            if (d > 0)
                st.LastStep = d;
            if (st.Part > 0 && st.Placed) {
                t.Time += parts_[size_t(st.Part - 1)].Shift - st.Applied;
                st.Applied = parts_[size_t(st.Part - 1)].Shift;
            } else if (st.Part > 0 && int(parts_.size()) >= st.Part) {
                t.Time = place(st.Part);
            }
        } else {
            t.Reset = true;
            st.Reset = true;
            st.PcrPart = pcrParts_;
            ++st.Part;
            if (video && int(parts_.size()) < st.Part) {
                const int64_t begin = std::max(videoEnd_, st.LastTime + frameTicks_);
                parts_.push_back({Pts, begin, begin, 0});
            }
            if (int(parts_.size()) >= st.Part) {
                t.Time = place(st.Part);
            } else {
                // Ahead of the video, or no video at all: on at its own pace for now.
                t.Time = st.LastTime + st.LastStep;
                st.Placed = video_ < 0;
                if (!st.Placed && st.JumpPts < 0)
                    st.JumpPts = Pts;
            }
        }
    }
    if (video) {
        if (st.Part > 0) {
            TPart& p = parts_[size_t(st.Part - 1)];
            // A picture shown before the part's first one (an open group of pictures): the whole part moves on
            // so that it still follows the video before it.
            if (t.Time < p.Begin) {
                const int64_t deficit = p.Begin - t.Time;
                p.Shift += deficit;
                st.Applied = p.Shift;
                t.Time += deficit;
            }
        }
        videoEnd_ = std::max(videoEnd_, t.Time + frameTicks_);
    }
    st.LastPts = Pts;
    st.LastTime = t.Time;
    return t;
}

bool TDemuxClock::LastTime(int Stream, int64_t& Time) const
{
    if (Stream < 0 || Stream >= int(streams_.size()) || streams_[size_t(Stream)].LastPts < 0)
        return false;
    Time = streams_[size_t(Stream)].LastTime;
    return true;
}

bool TDemuxClock::WasReset(int Stream) const
{
    return Stream >= 0 && Stream < int(streams_.size()) && streams_[size_t(Stream)].Reset;
}

bool TDemuxClock::Unfollowed(int Stream, int64_t& Pts) const
{
    if (Stream < 0 || Stream >= int(streams_.size()) || streams_[size_t(Stream)].Placed)
        return false;
    Pts = streams_[size_t(Stream)].JumpPts;
    return true;
}
