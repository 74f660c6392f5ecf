#pragma once

#include <atomic>

// Which frame answers a seek: the thumbnail capture takes one frame per seek, the first that came after
// it. A frame of an earlier seek may still be on its way when a seek is made (the pictures' return to the
// position, a capture closed on its way); taken in its place it would show another time, and the seek
// that follows each thumbnail would then run twice. The streaming thread notes Count() with each frame it
// hands on; the window's thread makes the seeks and takes the frames.
class TSeekAnswer {
public:
    // Called right before a seek: frames noted before it answer an earlier one.
    void Seek()
    {
        count_.fetch_add(1);
        answered_ = false;
    }
    // Any thread.
    int Count() const { return count_.load(); }
    // True, once per seek, for a frame noted with the last seek's count.
    bool Take(int NotedCount)
    {
        if (answered_ || NotedCount != count_.load())
            return false;
        answered_ = true;
        return true;
    }

private:
    std::atomic<int> count_{0};
    bool answered_ = false;
};
