#include "editing/CutPointAlignment.h"

#include "analysis/RecordingState.h"
#include "shell/EngineHost.h"
#include "editing/FrameScan.h"
#include "timeline/sTimeLine.h"
#include "toolkit/TimeHelpers.h"

#include <cmath>
#include <cstdlib>

TCutPointAlignment::TCutPointAlignment(TRecordingState& State, TFrameScan& Scan) : state_(State), scan_(Scan) {}

bool TCutPointAlignment::Setting(const char* Name) const
{
    return state_.Settings().Flag(Name);
}

int64_t TCutPointAlignment::CutAreasTotalDuration(const TRecordingState& State)
{
    int64_t sum = 0;
    for (const TCutArea& a : State.CutAreas)
        sum += a.OutPts - a.InPts;
    return sum;
}

void TCutPointAlignment::GetCutStatistics(const TsTimeLine& TimeLine, int& TotalMinutes, int& GapCount, int& GapMinutes)
{
    const TSliceCollection& slices = TimeLine.Slices();
    int64_t kept = 0, gaps = 0;
    for (int i = 0; i < slices.Count(); ++i) {
        const TSliceItem* s = slices.GetSlice(i);
        kept += s->Slice_Out_PCR() - s->Slice_In_PCR();
        if (i > 0)
            gaps += s->Slice_In_PCR() - slices.GetSlice(i - 1)->Slice_Out_PCR();
    }
    TotalMinutes = static_cast<int>(RoundDivHalfEven(PcrToMs(kept), 60'000));
    GapCount = slices.Count() > 0 ? slices.Count() - 1 : 0;
    GapMinutes = static_cast<int>(RoundDivHalfEven(PcrToMs(gaps), 60'000));
}

int64_t TCutPointAlignment::FrameDuration() const
{
    const double rate = state_.VideoFormat.FrameRate;
    if (rate <= 0)
        return 0;
    const double d = state_.VideoFormat.Interlaced ? 90000.0 / rate / 2.0 : 90000.0 / rate;
    return static_cast<int64_t>(std::nearbyint(d));
}

int64_t TCutPointAlignment::WrappedSearchPcr(int64_t Pcr) const
{
    return state_.PcrWrapDetected && Pcr < state_.FirstPcr ? Pcr + PcrModulus : Pcr;
}

void TCutPointAlignment::ScanWindow(int64_t From, int64_t To)
{
    scan_.ScanFramesInPcrRange(scan_.VideoPid(), state_.PcrPid, From, To, state_.FirstPcr);
}

void TCutPointAlignment::CutInWindow(int64_t CutIn, int64_t& From, int64_t& To, int64_t Reach) const
{
    From = CutIn - Reach;
    To = CutIn + Reach;
    if (state_.PcrWrapDetected && CutIn > state_.FirstPcr && From < state_.FirstPcr)
        From = state_.FirstPcr;
}

void TCutPointAlignment::CutOutWindow(int64_t CutOut, int64_t& From, int64_t& To) const
{
    if (Setting(Setting::CutOutPreferCuttingBefore)) {
        From = CutOut - 2 * TFrameScan::CutReach;
        To = CutOut;
    } else {
        From = CutOut - TFrameScan::CutReach;
        To = CutOut + TFrameScan::CutReach;
    }
}

// ---- Picture choice -----------------------------------------------------------------------------------------

int TCutPointAlignment::FindNearestOfTypes(int64_t PCR, bool WithP, int64_t AfterPts, int64_t BeforePts) const
{
    const int64_t target = PCR / 300;
    int best = -1;
    int64_t bestDistance = 0;
    for (int i = 0; i < scan_.FrameScanCount; ++i) {
        const TFrameScanEntry& e = scan_.FrameScanList[static_cast<size_t>(i)];
        const bool fits = e.FrameType.contains(QStringLiteral("I-SLICE")) || e.FrameType.contains(QStringLiteral("IDR")) ||
                          (WithP && e.FrameType.contains(QStringLiteral("P-SLICE")));
        if (!fits || (AfterPts >= 0 && e.Pts <= AfterPts) || (BeforePts >= 0 && e.Pts >= BeforePts))
            continue;
        const int64_t d = std::llabs(e.Pts - target);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

int TCutPointAlignment::FindNearestIFrame(int64_t PCR) const
{
    const int k = FindNearestOfTypes(PCR, false, -1, -1);
    return k >= 0 ? k : scan_.FrameScanCount / 2;
}

int TCutPointAlignment::FindNearestIPFrame(int64_t PCR) const
{
    const int k = FindNearestOfTypes(PCR, true, -1, -1);
    return k >= 0 ? k : scan_.FrameScanCount / 2;
}

int TCutPointAlignment::NextFrameInDisplayOrder(int K) const
{
    if (K < 0 || K >= scan_.FrameScanCount - 1)
        return -1;
    const int64_t pts = scan_.FrameScanList[static_cast<size_t>(K)].Pts;
    int best = -1;
    for (int i = 0; i < scan_.FrameScanCount; ++i) {
        const int64_t p = scan_.FrameScanList[static_cast<size_t>(i)].Pts;
        if (p > pts && (best < 0 || p < scan_.FrameScanList[static_cast<size_t>(best)].Pts))
            best = i;
    }
    return best;
}

void TCutPointAlignment::LeadingBFramePackets(int K, int64_t& First, int64_t& Last) const
{
    First = Last = -1;
    if (K < 0 || K >= scan_.FrameScanCount - 1)
        return;
    const int64_t pts = scan_.FrameScanList[static_cast<size_t>(K)].Pts;
    for (int j = K + 1; j < scan_.FrameScanCount; ++j) {
        const TFrameScanEntry& e = scan_.FrameScanList[static_cast<size_t>(j)];
        if (e.Pts > pts) {
            if (j == K + 1 && e.FrameType.contains(QLatin1Char('P')))
                continue;
            break;
        }
        if (First == -1)
            First = e.FirstPacket;
        else
            Last = e.LastPacket;
    }
}

int64_t TCutPointAlignment::LastPacketShownUpTo(int K) const
{
    if (K < 0 || K >= scan_.FrameScanCount)
        return 0;
    const TFrameScanEntry& k = scan_.FrameScanList[static_cast<size_t>(K)];
    int64_t last = k.LastPacket;
    for (int j = K + 1; j < scan_.FrameScanCount; ++j)
        if (scan_.FrameScanList[static_cast<size_t>(j)].Pts <= k.Pts)
            last = scan_.FrameScanList[static_cast<size_t>(j)].LastPacket;
    return last;
}

void TCutPointAlignment::ResetStreamCutPositions()
{
    for (int i = 0; i < MaxStreamTimings; ++i) {
        TStreamTiming& t = state_.StreamTimings[i];
        t.StartPacket = t.StartPts = t.NextPacket = t.NextPts = t.EndPacket = t.CurrentPts = -1;
        t.CutPackets.fill(TCutPositions{});
        t.DroppedPackets.fill(TCutPositions{});
        t.ExtraPackets.fill(TCutPositions{});
    }
}

// ---- The alignment ------------------------------------------------------------------------------------------

void TCutPointAlignment::AlignCutPoints(const TsTimeLine& TimeLine)
{
    ResetStreamCutPositions();
    state_.ClearCutAreas();
    const TSliceCollection& slices = TimeLine.Slices();
    int64_t offset = 0;
    state_.Host().ProcessMessages();
    const bool frameMode = Setting(Setting::IPFrameCutting) && scan_.H264Active();
    for (int i = 0; i < slices.Count(); ++i) {
        const TSliceItem* s = slices.GetSlice(i);
        bool ok;
        if (frameMode)
            ok = AlignCutPointsToFrames(i, offset, s->Slice_In_PCR(), s->Slice_Out_PCR());
        else if (state_.RadioMode)
            ok = SetCutPointsAudioOnly(i, offset, s->Slice_In_PCR(), s->Slice_Out_PCR());
        else
            ok = AlignCutPointsToPes(i, offset, s->Slice_In_PCR(), s->Slice_Out_PCR());
        if (!ok) {
            state_.Host().Beep(1000, 100);
            state_.Log(frameMode ? QStringLiteral("I/P frame alignment problems") : QStringLiteral("PES packet alignment problems"));
        }
    }
}

void TCutPointAlignment::Progress(const char* Cut, int Index, int64_t SlicePcr)
{
    if (OnProgress)
        OnProgress(*this, QStringLiteral("Processing %1[%2] ").arg(QLatin1String(Cut)).arg(Index + 1) +
                              QString::fromStdString(PcrToTimeText(SlicePcr)));
}

int TCutPointAlignment::ScanCutInPicture(int N, int64_t CutIn, int64_t CutOut, bool& OnIPicture)
{
    OnIPicture = true;
    const int64_t target = WrappedSearchPcr(CutIn);
    // Where the area before ends and where this one's own cut-out lies: a picture outside that span
    // would make the areas overlap or this one run backwards.
    const int64_t previousOut = N > 0 ? state_.CutAreas[N - 1].OutPts : -1;
    const int64_t cutOutPts = WrappedSearchPcr(CutOut) / 300;
    int64_t from = 0, to = 0;
    CutInWindow(CutIn, from, to);
    ScanWindow(from, to);
    if (scan_.FrameScanCount == 0)
        return -1;
    const int nearest = FindNearestOfTypes(target, false, -1, -1);
    if (nearest >= 0) {
        // The nearest I picture can be the one on which the area before ends: this area would show it
        // again, and the pictures that follow it, once more behind its copy. The next one is taken instead.
        if (N > 0 && scan_.FrameScanList[static_cast<size_t>(nearest)].Pts <= previousOut) {
            const int later = FindNearestOfTypes(target, false, previousOut, cutOutPts);
            if (later >= 0)
                return later;
        }
        return nearest;
    }
    // No I picture within 2 s: a cut on the middle picture of the window would begin on a picture no
    // decoder can start with, and the output would show damaged pictures up to the next I picture (8 s
    // and more on some channels). The search goes on outwards in bands of 2 s on both sides, up to
    // MaxCutInReach, until a band holds an I picture that lies within the area. A band is read on its
    // own: a wider window would fill the list's 512 pictures (10 s at 50 fps) before it got far.
    const auto nearestIn = [&](int64_t From, int64_t To, int64_t& Distance) {
        ScanWindow(From, To);
        const int k = FindNearestOfTypes(target, false, previousOut, cutOutPts);
        if (k >= 0)
            Distance = std::llabs(scan_.FrameScanList[static_cast<size_t>(k)].Pts - target / 300);
        return k;
    };
    for (int64_t near = TFrameScan::CutReach; near < MaxCutInReach; near += TFrameScan::CutReach) {
        const int64_t bands[2][2] = {{CutIn + near, CutIn + near + TFrameScan::CutReach},
                                     {CutIn - near - TFrameScan::CutReach, CutIn - near}};
        int best = -1;
        int64_t bestDistance = 0;
        for (int b = 0; b < 2; ++b) {
            // Past the area's end, or before the recording's first PCR after a wrap, no picture can be taken.
            if ((b == 0 && bands[b][0] > CutOut) || (b == 1 && state_.PcrWrapDetected && CutIn > state_.FirstPcr &&
                                                      bands[b][1] < state_.FirstPcr))
                continue;
            int64_t distance = 0;
            if (nearestIn(bands[b][0], bands[b][1], distance) >= 0 && (best < 0 || distance < bestDistance)) {
                best = b;
                bestDistance = distance;
            }
        }
        if (best < 0)
            continue;
        // The list again over the band of the nearest one, and the pictures that follow it (its leading B
        // pictures, which the cut may drop).
        ScanWindow(bands[best][0], bands[best][1] + TFrameScan::CutReach / 2);
        const int k = FindNearestOfTypes(target, false, previousOut, cutOutPts);
        if (k >= 0)
            return k;
    }
    // None within the area: the middle picture of the 2 s window, as without the larger windows; it is no
    // picture a decoder can begin with, which the caller reports.
    OnIPicture = false;
    CutInWindow(CutIn, from, to);
    ScanWindow(from, to);
    return scan_.FrameScanCount > 0 ? scan_.FrameScanCount / 2 : -1;
}

TCutArea* TCutPointAlignment::NewCutArea(int N)
{
    if (N >= MaxCutAreas)
        return nullptr;
    state_.CutAreas[N] = TCutArea{};
    return &state_.CutAreas[N];
}

void TCutPointAlignment::InAtSliceTime(int N, TCutArea& A, TStreamTiming& Video, int64_t CutIn, const QString& Message)
{
    A.InPts = RoundDivHalfEven(CutIn, 300);
    if (N == 0) {
        state_.CutStartPts = A.InPts - state_.TimeLineStartPts;
        Video.StartPacket = 0;
        Video.StartPts = A.InPts;
    }
    state_.Log(Message);
}

void TCutPointAlignment::OutAtSliceTime(TCutArea& A, TStreamTiming& Video, int64_t CutOut, const QString& Message)
{
    A.OutPts = RoundDivHalfEven(CutOut, 300);
    state_.CutEndPts = A.OutPts - state_.TimeLineStartPts;
    Video.EndPacket = state_.RecordingPacketCount;
    state_.Log(Message);
}

void TCutPointAlignment::CommonTail(int N, int64_t& Offset, bool AddFrame)
{
    TCutArea& a = state_.CutAreas[N];
    a.InPcr = a.InPts * 300;
    a.OutPcr = a.OutPts * 300;
    if (N > 0) {
        Offset += state_.CutAreas[N - 1].OutPts - a.InPts;
        if (AddFrame && state_.VideoFormat.FrameRate > 0)
            Offset += FrameDuration();
        a.Offset = Offset;
    }
    state_.CutAreas.SetCount(N + 1);
}

bool TCutPointAlignment::AlignCutPointsToFrames(int Index, int64_t& Offset, int64_t InPCR, int64_t OutPCR)
{
    const int n = state_.CutAreas.Count();
    TCutArea* area = NewCutArea(n);
    if (!area)
        return false;
    TCutArea& a = *area;
    TStreamTiming& video = state_.StreamTimings[state_.StreamTimings.StreamPidIndex(scan_.VideoPid())];
    const int64_t cutIn = InPCR + state_.TimeLineStartPts * 300;
    const int64_t cutOut = OutPCR + state_.TimeLineStartPts * 300;
    const size_t slot = static_cast<size_t>(n);
    bool ok = true;
    int64_t from = 0, to = 0;

    Progress("CutIn", Index, InPCR);
    bool onIPicture = true;
    const int k = ScanCutInPicture(n, cutIn, cutOut, onIPicture);
    if (k < 0) {
        InAtSliceTime(n, a, video, cutIn, QStringLiteral("Nearest I-Frame not found (in)!"));
        ok = false;
    } else {
        if (!onIPicture) {
            state_.Log(QStringLiteral("Nearest I-Frame not found (in)!"));
            ok = false;
        }
        const TFrameScanEntry& e = scan_.FrameScanList[static_cast<size_t>(k)];
        a.InPts = e.Pts;
        a.InFrameType.Set(e.FrameType);
        if (n == 0) {
            state_.CutStartPts = e.Pts - state_.TimeLineStartPts;
            video.StartPacket = e.FirstPacket;
            video.StartPts = e.Pts;
        }
        video.CutPackets[slot].In = e.FirstPacket;
        const bool removeB = Setting(Setting::IPFrameCuttingRemoveBFrames) &&
                             !(Setting(Setting::IPFrameCuttingRemoveBFramesIgnoreFirst) &&
                               state_.VideoFormat.Width == 1280 && state_.VideoFormat.Height == 720 &&
                               state_.VideoFormat.FrameRate == 50.0);
        if (removeB)
            LeadingBFramePackets(k, video.DroppedPackets[slot].In, video.DroppedPackets[slot].Out);
    }

    Progress("CutOut", Index, OutPCR);
    CutOutWindow(cutOut, from, to);
    ScanWindow(from, to);
    bool extra = false;
    if (scan_.FrameScanCount == 0) {
        OutAtSliceTime(a, video, cutOut, QStringLiteral("Nearest I-Frame not found (out)!"));
        ok = false;
    } else {
        const int g = FindNearestIPFrame(WrappedSearchPcr(cutOut));
        const TFrameScanEntry& e = scan_.FrameScanList[static_cast<size_t>(g)];
        a.OutFrameType.Set(e.FrameType);
        const bool iSlice = e.FrameType.contains(QStringLiteral("I-SLICE"));
        if (iSlice && state_.AddFrameFor50Fps) {
            const int m = NextFrameInDisplayOrder(g);
            if (m >= 0) {
                video.ExtraPackets[slot] = {scan_.FrameScanList[static_cast<size_t>(m)].FirstPacket,
                                            scan_.FrameScanList[static_cast<size_t>(m)].LastPacket};
                extra = true;
            }
        } else if (state_.VideoFormat.Interlaced && (iSlice || e.FrameType.contains(QStringLiteral("P-SLICE")))) {
            const int m = NextFrameInDisplayOrder(g);
            if (m >= 0 && scan_.FrameScanList[static_cast<size_t>(m)].FrameNum == e.FrameNum) {
                video.ExtraPackets[slot] = {scan_.FrameScanList[static_cast<size_t>(m)].FirstPacket,
                                            scan_.FrameScanList[static_cast<size_t>(m)].LastPacket};
                extra = true;
            }
        }
        const int64_t d = FrameDuration();
        state_.CutEndPts = e.Pts - state_.TimeLineStartPts + (extra ? d : 0);
        a.OutPts = e.Pts + (extra && g > 0 ? d : 0);
        const int64_t out = Setting(Setting::IPFrameCuttingRemoveBFrames) ? LastPacketShownUpTo(g) : e.LastPacket;
        video.CutPackets[slot].Out = out;
        video.EndPacket = std::max(video.EndPacket, out);
    }
    CommonTail(n, Offset, true);
    return ok;
}

bool TCutPointAlignment::AlignCutPointsToPes(int Index, int64_t& Offset, int64_t InPCR, int64_t OutPCR)
{
    const int n = state_.CutAreas.Count();
    TCutArea* area = NewCutArea(n);
    if (!area)
        return false;
    TCutArea& a = *area;
    TStreamTiming& video = state_.StreamTimings[state_.StreamTimings.StreamPidIndex(scan_.VideoPid())];
    const int64_t cutIn = InPCR + state_.TimeLineStartPts * 300;
    const int64_t cutOut = OutPCR + state_.TimeLineStartPts * 300;
    const size_t slot = static_cast<size_t>(n);
    bool ok = true;
    int64_t from = 0, to = 0;

    Progress("CutIn", Index, InPCR);
    CutInWindow(cutIn, from, to);
    ScanWindow(from, to);
    if (scan_.FrameScanCount == 0) {
        InAtSliceTime(n, a, video, cutIn, QStringLiteral("Nearest PES paket not found (in)!"));
        ok = false;
    } else {
        const int k = scan_.FindNearestFrame(WrappedSearchPcr(cutIn));
        const TFrameScanEntry& e = scan_.FrameScanList[static_cast<size_t>(k)];
        a.InPts = e.Pts;
        a.InFrameType.Set(e.FrameType);
        if (n == 0) {
            state_.CutStartPts = e.Pts - state_.TimeLineStartPts;
            video.StartPacket = e.FirstPacket;
            video.StartPts = e.Pts;
            if (k < MaxFrameScanEntries - 1) {
                const bool used = k + 1 < scan_.FrameScanCount;
                video.NextPacket = used ? scan_.FrameScanList[static_cast<size_t>(k + 1)].FirstPacket : 0;
                video.NextPts = used ? scan_.FrameScanList[static_cast<size_t>(k + 1)].Pts : 0;
            }
        }
        video.CutPackets[slot].In = e.FirstPacket;
    }

    Progress("CutOut", Index, OutPCR);
    CutOutWindow(cutOut, from, to);
    ScanWindow(from, to);
    int64_t lastOut = 0;
    if (scan_.FrameScanCount == 0) {
        OutAtSliceTime(a, video, cutOut, QStringLiteral("Nearest PES paket not found (out)!"));
        ok = false;
    } else {
        const int u = scan_.FindNearestFrame(WrappedSearchPcr(cutOut));
        const TFrameScanEntry& e = scan_.FrameScanList[static_cast<size_t>(u)];
        state_.CutEndPts = e.Pts - state_.TimeLineStartPts;
        a.OutFrameType.Set(e.FrameType);
        a.OutPts = u + 1 < scan_.FrameScanCount ? scan_.FrameScanList[static_cast<size_t>(u + 1)].Pts : e.Pts;
        video.EndPacket = LastPacketShownUpTo(u);
        lastOut = e.LastPacket;
    }
    video.CutPackets[slot].Out = lastOut;
    CommonTail(n, Offset, false);
    return ok;
}

bool TCutPointAlignment::SetCutPointsAudioOnly(int Index, int64_t& Offset, int64_t InPCR, int64_t OutPCR)
{
    const int n = state_.CutAreas.Count();
    TCutArea* area = NewCutArea(n);
    if (!area)
        return false;
    TCutArea& a = *area;
    Progress("CutIn", Index, InPCR);
    Progress("CutOut", Index, OutPCR);
    a.InPts = (InPCR + state_.TimeLineStartPts * 300) / 300;
    a.OutPts = (OutPCR + state_.TimeLineStartPts * 300) / 300;
    a.InFrameType.Set(QStringLiteral("AUDIO"));
    a.OutFrameType.Set(QStringLiteral("AUDIO"));
    if (n == 0)
        state_.CutStartPts = a.InPts - state_.TimeLineStartPts;
    state_.CutEndPts = a.OutPts - state_.TimeLineStartPts;
    CommonTail(n, Offset, false);
    return true;
}
