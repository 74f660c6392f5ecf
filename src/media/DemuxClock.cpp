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

TDemuxClock::TPart* TDemuxClock::PartOf(const TStream& St)
{
    return St.Part > 0 && St.Part <= int(parts_.size()) ? &parts_[size_t(St.Part - 1)] : nullptr;
}

bool TDemuxClock::JumpsForward(TStream& St, int64_t Pts, int64_t D)
{
    if (D <= MaxForwardStep)
        return false;
    if (pcrParts_ > St.PcrPart && std::abs(Difference(Pts, pcrPartPts_)) <= MaxPcrLead)
        return true;
    // The clock did not go on as far as the stream did since its last PES: the PCR that shows the jump is
    // still to come. A stream that merely paused comes back as far ahead of the clock as it was before.
    if (lastPcr_ < 0 || !St.LeadKnown || Difference(Pts, lastPcr_ / 300) - St.Lead <= MaxForwardStep)
        return false;
    // That jump of the clock is this stream's part already.
    St.PcrPart = pcrParts_ + 1;
    return true;
}

TDemuxClock::TTime TDemuxClock::Follow(int Stream, int64_t Pts)
{
    TStream& st = StreamAt(std::max(Stream, 0));
    const bool video = Stream == video_;
    // Placed by the part the video reached: its shift as it is now.
    const auto place = [&](const TPart& P) {
        st.Applied = P.Shift;
        st.Placed = true;
        st.JumpPts = -1;
        return P.Time + P.Shift + Difference(Pts, P.Pts);
    };
    TTime t;
    if (st.LastPts < 0) {
        st.PcrPart = pcrParts_;
        if (pcrParts_ > 0 && !parts_.empty() && !video) {
            // A stream that first appears in a later part of the recording.
            st.Part = int(parts_.size());
            t.Time = place(parts_.back());
        } else {
            // On the line of the video start: a stream may begin before a wrap that the video begins after.
            t.Time = origin_ >= 0 ? origin_ + Difference(Pts, origin_) : Pts;
        }
    } else {
        const int64_t d = Difference(Pts, st.LastPts);
        const int pcrPart = st.PcrPart;
        const bool jump = d < -MaxBackStep || JumpsForward(st, Pts, d);
        if (!jump) {
            t.Time = st.LastTime + d;
            if (d > 0)
                st.LastStep = d;
            if (const TPart* p = PartOf(st); p && st.Placed) {
                t.Time += p->Shift - st.Applied;
                st.Applied = p->Shift;
            } else if (p) {
                t.Time = place(*p);
            }
        } else {
            t.Reset = true;
            st.Reset = true;
            // A jump seen ahead of the clock has its part already; any other takes the clock's as it is now.
            if (st.PcrPart == pcrPart)
                st.PcrPart = pcrParts_;
            ++st.Part;
            if (video && int(parts_.size()) < st.Part) {
                const int64_t begin = std::max(videoEnd_, st.LastTime + frameTicks_);
                parts_.push_back({Pts, begin, begin, 0});
            }
            if (const TPart* p = PartOf(st)) {
                t.Time = place(*p);
            } else {
                // Ahead of the video, or no video at all: on at its own pace (for now).
                t.Time = st.LastTime + st.LastStep;
                st.Placed = video_ < 0;
                if (!st.Placed && st.JumpPts < 0)
                    st.JumpPts = Pts;
            }
        }
    }
    if (video) {
        if (TPart* p = PartOf(st)) {
            // A picture shown before the part's first one (an open group of pictures): the whole part moves on
            // so that it still follows the video before it.
            if (t.Time < p->Begin) {
                const int64_t deficit = p->Begin - t.Time;
                p->Shift += deficit;
                st.Applied = p->Shift;
                t.Time += deficit;
            }
        }
        videoEnd_ = std::max(videoEnd_, t.Time + frameTicks_);
    }
    st.LastPts = Pts;
    st.LastTime = t.Time;
    if (lastPcr_ >= 0) {
        st.Lead = Difference(Pts, lastPcr_ / 300);
        st.LeadKnown = true;
    }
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
