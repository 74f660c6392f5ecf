#pragma once

#include <atomic>

// Which frame answers a seek: the thumbnail capture takes one frame per seek, the first that came after
// it and shows its place. The streaming thread notes Count() with each frame it hands on; the window's
// thread makes the seeks and takes the frames. The count alone does not tell: it goes up before the seek's
// flush, and a frame of the place before that the streaming thread delivers meanwhile (the next frame of
// a playing player, the one a pause prerolls) is noted with the new count. Taken, it would show the
// thumbnail before once more, and the seek's own frame, coming late, could be taken for the next one.
// Such a frame lies far from the place sought and is passed over; the seek's own frame follows. Within a
// capture that frame lies before the place (the places grow), and a frame after it is the seek's own (the
// first behind a stretch without pictures); the first seek of a capture can meet a frame of wherever the
// player stood, on either side.
class TSeekAnswer {
public:
    // Called right before a seek to TargetMs: frames noted before it answer an earlier one, and so does a
    // frame that starts more than SlackMs before TargetMs, or, with BothSides, more than SlackMs after it.
    void Seek(double TargetMs, double SlackMs, bool BothSides)
    {
        targetMs_ = TargetMs;
        slackMs_ = SlackMs;
        bothSides_ = BothSides;
        count_.fetch_add(1);
        answered_ = false;
    }
    // Any thread.
    int Count() const { return count_.load(); }
    // True, once per seek, for a frame noted with the last seek's count that starts at FrameMs, near the
    // place sought.
    bool Take(int NotedCount, double FrameMs)
    {
        if (answered_ || NotedCount != count_.load() || FrameMs < targetMs_ - slackMs_ ||
            (bothSides_ && FrameMs > targetMs_ + slackMs_))
            return false;
        answered_ = true;
        return true;
    }

private:
    std::atomic<int> count_{0};
    bool answered_ = false;
    double targetMs_ = 0;
    double slackMs_ = 0;
    bool bothSides_ = false;
};
