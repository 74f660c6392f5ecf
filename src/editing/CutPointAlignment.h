#pragma once

#include "editing/FrameScan.h"

#include <cstdint>
#include <functional>

class QString;
struct TCutArea;
struct TStreamTiming;
class TRecordingState;
class TsTimeLine;

// Turns the slices of a time line into the cut areas of the write pass: each cut-in moves to the nearest
// I picture and each cut-out to the nearest I or P picture of H.264 video (frame mode), or both to the
// nearest PES start of the video (PES mode), or keep the slice times for recordings without video. It
// records the video stream's packet positions of each cut and the running clock offset that closes the
// gaps between the kept areas.
class TCutPointAlignment {
public:
    TCutPointAlignment(TRecordingState& State, TFrameScan& Scan);

    // Before each cut-in and cut-out of a slice: "Processing CutIn[1] 00:00:02.000" (the slice's number
    // from 1 and its own time), for the second line of the short-information window.
    std::function<void(TCutPointAlignment& Sender, const QString& Text)> OnProgress;

    void AlignCutPoints(const TsTimeLine& TimeLine);
    // Each appends one cut area for slice Index; Offset is the running clock offset.
    bool AlignCutPointsToFrames(int Index, int64_t& Offset, int64_t InPCR, int64_t OutPCR);
    bool AlignCutPointsToPes(int Index, int64_t& Offset, int64_t InPCR, int64_t OutPCR);
    bool SetCutPointsAudioOnly(int Index, int64_t& Offset, int64_t InPCR, int64_t OutPCR);

    int FindNearestIFrame(int64_t PCR) const;
    int FindNearestIPFrame(int64_t PCR) const;
    int NextFrameInDisplayOrder(int K) const;
    void LeadingBFramePackets(int K, int64_t& First, int64_t& Last) const;
    int64_t LastPacketShownUpTo(int K) const;
    void ResetStreamCutPositions();

    // Frame duration in 90 kHz ticks (one field for interlaced video); 0 without a frame rate.
    int64_t FrameDuration() const;

    static int64_t CutAreasTotalDuration(const TRecordingState& State);
    static void GetCutStatistics(const TsTimeLine& TimeLine, int& TotalMinutes, int& GapCount, int& GapMinutes);

private:
    // Only pictures shown after AfterPts and before BeforePts count (-1: no bound); -1 when none qualifies.
    int FindNearestOfTypes(int64_t PCR, bool WithP, int64_t AfterPts, int64_t BeforePts) const;
    // The frame-mode cut-in picture of area N, the frame-scan list left holding the window it was found
    // in; -1 when the 2 s window holds no picture at all. OnIPicture is false when no I picture was found
    // within reach and the picture is the 2 s window's middle one.
    int ScanCutInPicture(int N, int64_t CutIn, int64_t CutOut, bool& OnIPicture);
    void Progress(const char* Cut, int Index, int64_t SlicePcr);
    int64_t WrappedSearchPcr(int64_t Pcr) const;
    void ScanWindow(int64_t From, int64_t To);
    void CutInWindow(int64_t CutIn, int64_t& From, int64_t& To, int64_t Reach = TFrameScan::CutReach) const;
    // How far a frame-mode cut-in looks for an I picture at most (32 s each side, in bands of 2 s).
    static constexpr int64_t MaxCutInReach = 16 * TFrameScan::CutReach;
    void CutOutWindow(int64_t CutOut, int64_t& From, int64_t& To) const;
    void CommonTail(int N, int64_t& Offset, bool AddFrame);
    // A cleared cut area at index N; nullptr when the table is full.
    TCutArea* NewCutArea(int N);
    // No picture in the scan window: the area starts or ends at the slice's own time.
    void InAtSliceTime(int N, TCutArea& A, TStreamTiming& Video, int64_t CutIn, const QString& Message);
    void OutAtSliceTime(TCutArea& A, TStreamTiming& Video, int64_t CutOut, const QString& Message);
    bool Setting(const char* Name) const;

    TRecordingState& state_;
    TFrameScan& scan_;
};
