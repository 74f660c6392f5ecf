#pragma once

#include <QImage>

#include <cstdint>
#include <functional>

class TSingleFrameControl;

// Collects consecutive frames of the playing recording into the cut editor's frame strip: around a
// position when the strip opens or jumps, before the oldest frame or after the newest one when the user
// scrolls to an end. It plays the player from a little before the range, skips what comes before it,
// stores the range into the strip and pauses the player at its end.
class TStripFiller {
public:
    // Takes over the strip's border events.
    explicit TStripFiller(TSingleFrameControl& Strip);

    // ---- The player ----
    std::function<void()> Pause;
    // Seeks to Ms and plays.
    std::function<void(uint32_t Ms)> SeekAndPlay;

    // ---- State of the fill ----
    // Lowest frame number seen (-1: none yet); the strip does not load before it.
    int FirstFrameSeen = -1;
    bool StripFilling = false;
    bool StripForward = true;
    int FillFirst = 0;
    int FillLast = 0;
    int SelectFrameNumber = -1;  // selected when the fill ends; -1 none
    double SelectTime = -1;      // s; selected when the fill ends and no frame number is; -1 none
    int FramesStored = 0;
    int FramesSkipped = 0;
    static constexpr int SkipLimit = 100;

    void Reset();

    // ---- Starting fills ----
    // The strip opens at frame A, time T (s): frames around A; with ByTime T is selected afterwards,
    // else A. The caller has reset the strip.
    void FillAround(int A, double T, bool ByTime);
    // The frames before the oldest one held, unless the recording's first frame is shown already.
    void FillLeft();
    // The frames after the newest one held.
    void FillRight();
    // Frames around Ms, replacing what the strip holds; nothing while a fill runs.
    void Jump(int64_t Ms);

    // ---- Frames ----
    // Every frame delivered: keeps the lowest frame number.
    void NoteFrame(int FrameNumber, double SampleTime);
    // A frame while the strip is shown. Convert makes its picture (false: it cannot be had).
    void Frame(int FrameNumber, double SampleTime, uint32_t MediaTime, const std::function<bool(QImage&)>& Convert);
    // Ends the running fill: the player paused, the selection made, the strip repainted.
    void EndFill();

private:
    void Start(int First, int Last, bool Forward, uint32_t SeekMs);
    // A frame after the end of a fill: it joins the strip behind the newest frame it follows.
    void Append(int FrameNumber, double SampleTime, uint32_t MediaTime, const std::function<bool(QImage&)>& Convert);
    void Store(int Slot, QImage& Picture, int FrameNumber, double SampleTime, uint32_t MediaTime);
    // The frames' span in ms (FrameTime is in seconds).
    double FramesMs(int Frames) const;

    TSingleFrameControl& strip_;
    int lastStored_ = 0;
    // Frames are taken only once the seek of the fill has arrived.
    bool seekPending_ = false;
    double lastTime_ = -1;  // s, of the frame before
};
