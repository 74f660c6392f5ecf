#include "cutting/ui/StripFiller.h"

#include "cutting/ui/SingleFrameControl.h"

#include <algorithm>
#include <cmath>

namespace {

// The player starts this long before the first frame wanted, so that the decoder has its reference
// pictures by then.
constexpr double PrerollMs = 2000;
// A fill after the newest frame starts this long before it.
constexpr double RightPrerollMs = 1000;

uint32_t SeekTarget(double Ms)
{
    return static_cast<uint32_t>(std::max<int64_t>(0, std::llround(Ms)));
}

} // namespace

TStripFiller::TStripFiller(TSingleFrameControl& Strip) : strip_(Strip)
{
    Strip.OnReachLeftBorder = [this](TSingleFrameControl&) { FillLeft(); };
    Strip.OnReachRightBorder = [this](TSingleFrameControl&) { FillRight(); };
}

void TStripFiller::Reset()
{
    FirstFrameSeen = -1;
    StripFilling = false;
    StripForward = true;
    FillFirst = FillLast = 0;
    SelectFrameNumber = -1;
    SelectTime = -1;
    FramesStored = FramesSkipped = 0;
    lastTime_ = -1;
}

double TStripFiller::FramesMs(int Frames) const
{
    return Frames * strip_.FrameTime() * 1000;
}

// ---- Starting fills ----

void TStripFiller::FillAround(int A, double T, bool ByTime)
{
    const int n = strip_.FrameBuffers();
    strip_.BeginUpdate();
    const int first = std::max(0, A - n / 2);
    SelectFrameNumber = ByTime ? -1 : A;
    SelectTime = ByTime ? T : -1;
    Start(first, first + n - 1, true, SeekTarget(T * 1000 - FramesMs(n) - PrerollMs));
}

void TStripFiller::FillLeft()
{
    if (StripFilling || strip_.Count() == 0)
        return;
    const TFrameBuffer& lowest = strip_.Slot(strip_.LowestFrameSlot());
    // The start of the recording is shown already.
    if (FirstFrameSeen >= lowest.FrameNumber || lowest.FrameNumber <= 0)
        return;
    strip_.BeginUpdate();
    const int m = 2 * strip_.FrameBuffers() / 3;
    const int last = lowest.FrameNumber - 1;
    SelectFrameNumber = -1;
    SelectTime = -1;
    Start(std::max(0, last - m), last, false, SeekTarget(lowest.Time * 1000 - FramesMs(m) - PrerollMs));
}

void TStripFiller::FillRight()
{
    if (StripFilling || strip_.Count() == 0)
        return;
    const TFrameBuffer& newest = strip_.Slot(strip_.NewestSlot());
    strip_.BeginUpdate();
    const int first = newest.FrameNumber + 1;
    SelectFrameNumber = -1;
    SelectTime = -1;
    // Always from a seek, also after a forward fill: the player paused at the end of that fill does not
    // reliably play on when told to, and a fill that gets no frame keeps the view until the media ends.
    Start(first, first + 2 * strip_.FrameBuffers() / 3, true, SeekTarget(newest.Time * 1000 - RightPrerollMs));
}

void TStripFiller::Jump(int64_t Ms)
{
    if (StripFilling)
        return;
    const int n = strip_.FrameBuffers();
    strip_.ResetSlots(false);
    strip_.BeginUpdate();
    const double frameTime = strip_.FrameTime();
    const int c = frameTime > 0 ? static_cast<int>(std::lround(Ms / 1000.0 / frameTime)) : 0;
    const int first = std::max(0, c - n / 2);
    SelectFrameNumber = c;
    SelectTime = -1;
    Start(first, first + n - 1, true, SeekTarget(std::llround(Ms - FramesMs(n)) - PrerollMs));
}

void TStripFiller::Start(int First, int Last, bool Forward, uint32_t SeekMs)
{
    FillFirst = First;
    FillLast = Last;
    StripForward = Forward;
    FramesStored = FramesSkipped = 0;
    StripFilling = true;
    seekPending_ = true;
    if (SeekAndPlay)
        SeekAndPlay(SeekMs);
}

// ---- Frames ----

void TStripFiller::NoteFrame(int FrameNumber, double SampleTime)
{
    if (FirstFrameSeen >= 0 && FrameNumber >= FirstFrameSeen)
        return;
    if (FrameNumber != 0)
        FirstFrameSeen = FrameNumber;
    else if (SampleTime <= strip_.FrameTime())
        FirstFrameSeen = 0;
}

void TStripFiller::Frame(int FrameNumber, double SampleTime, uint32_t MediaTime, const std::function<bool(QImage&)>& Convert)
{
    const double previous = lastTime_;
    lastTime_ = SampleTime;
    if (!StripFilling) {
        Append(FrameNumber, SampleTime, MediaTime, Convert);
        return;
    }
    // Frames reach the strip through the window's event queue: those still queued from before the
    // fill's seek continue the old position and are not the fill's. The seek shows as the first frame
    // that does not follow the one before.
    if (seekPending_) {
        if (previous >= 0 && SampleTime > previous && SampleTime - previous < 1.5 * strip_.FrameTime())
            return;
        seekPending_ = false;
    }
    const bool nothingStored = FramesStored == 0;
    // The player hands the frame it shows after a seek over once more when it starts playing: a frame
    // not after the last one stored would stand twice in the strip. (Frame 0 after later ones is the
    // start of the recording again, which ends the fill below.)
    const bool restart = FrameNumber == 0 && lastStored_ != 0;
    if (StripForward && !nothingStored && FrameNumber <= lastStored_ && !restart) {
        ++FramesSkipped;
        return;
    }
    bool failed = false;
    if (FrameNumber < FillFirst || FrameNumber > FillLast) {
        ++FramesSkipped;
    } else {
        if (FrameNumber >= FillLast && Pause)
            Pause();
        QImage picture;
        if (Convert && Convert(picture)) {
            ++FramesStored;
            Store(StripForward ? strip_.NextWriteSlot() : strip_.SlotOfFrameNumber(FrameNumber), picture, FrameNumber,
                  SampleTime, MediaTime);
        } else {
            // Counted as skipped, so that a decoder whose pictures never convert cannot keep the fill
            // (and the player) running to the end of the recording.
            failed = true;
            ++FramesSkipped;
        }
    }
    // Frame 0 of a forward fill is the start again (or a player that has no frame rate yet).
    const bool atEnd = FrameNumber >= FillLast || (StripForward && FrameNumber == 0) || failed;
    if (atEnd && !(nothingStored && FramesSkipped < SkipLimit))
        EndFill();
}

void TStripFiller::Store(int Slot, QImage& Picture, int FrameNumber, double SampleTime, uint32_t MediaTime)
{
    TFrameBuffer& slot = strip_.Slot(Slot);
    slot.Bitmap = std::move(Picture);
    slot.Time = SampleTime;
    slot.FrameNumber = FrameNumber;
    slot.MediaTime = MediaTime;
    lastStored_ = FrameNumber;
}

// The player goes on for a frame or two while the pause at the end of a fill takes effect. Those frames
// continue the strip and keep it consecutive for a fill that plays on; the selection stays. One that
// does not follow the newest frame (the end of a fill before the oldest) would break the order.
void TStripFiller::Append(int FrameNumber, double SampleTime, uint32_t MediaTime, const std::function<bool(QImage&)>& Convert)
{
    if (strip_.Count() == 0 || FrameNumber != strip_.Slot(strip_.NewestSlot()).FrameNumber + 1)
        return;
    QImage picture;
    if (!Convert || !Convert(picture))
        return;
    Store(strip_.NextWriteSlot(), picture, FrameNumber, SampleTime, MediaTime);
    strip_.MarkChanged();
    strip_.update();
}

void TStripFiller::EndFill()
{
    if (!StripFilling)
        return;
    StripFilling = false;
    if (Pause)
        Pause();
    // The frames stored before the oldest become the oldest. Only those stored count: moving over
    // frames that never came would put the newest ones in front of the oldest.
    if (!StripForward && FramesStored > 0)
        strip_.MoveWritePositionBack(FramesStored - 1);
    strip_.MarkChanged();
    if (SelectFrameNumber > 0)
        strip_.SetFrameIndexFrameNumber(SelectFrameNumber);
    else if (SelectTime > 0)
        strip_.SetFrameIndexTimeInMs(static_cast<uint32_t>(std::llround(SelectTime * 1000)));
    if (!strip_.HasCurrentSlot())
        strip_.SetFrameIndex(strip_.Count() / 2);
    strip_.EndUpdate();
}
