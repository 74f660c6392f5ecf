#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QTimer;

// One slot of the strip.
struct TFrameBuffer {
    // 24-bit picture, owned by the control.
    QImage Bitmap;
    double Time = 0;  // s
    int FrameNumber = 0;
    uint32_t MediaTime = 0;  // ms
};

// A large picture of the current frame above a frame line of neighbouring thumbnails with scroll buttons
// at both ends. The frames live in a ring of slots that the owner fills (NextWriteSlot, SlotOfFrameNumber);
// the control stores, orders, draws and navigates them and tells the owner when the current frame comes
// near the oldest or newest frame held, so that it can fetch more.
//
// Positions are the order of writing: 0 the oldest slot, Count() - 1 the newest.
class TSingleFrameControl : public QWidget {
public:
    explicit TSingleFrameControl(QWidget* parent = nullptr);
    ~TSingleFrameControl() override;

    // ---- Events (raised only when set) ----
    using TNotifyEvent = std::function<void(TSingleFrameControl& Sender)>;
    std::function<void(TSingleFrameControl& Sender, int FrameIndex, int FrameNumber, double FrameTime)> OnFrameClick;
    TNotifyEvent OnChangeIndex;
    TNotifyEvent OnReachLeftBorder;
    TNotifyEvent OnReachRightBorder;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;

    // ---- Properties ----
    bool ShowFrameNumber() const { return showFrameNumber_; }
    void SetShowFrameNumber(bool Value) { showFrameNumber_ = Value; }
    bool ShowTimeCode() const { return showTimeCode_; }
    void SetShowTimeCode(bool Value) { showTimeCode_ = Value; }
    bool ShowMediaTimeCode() const { return showMediaTimeCode_; }
    void SetShowMediaTimeCode(bool Value) { showMediaTimeCode_ = Value; }
    int FrameLineHeight() const { return frameLineHeight_; }
    void SetFrameLineHeight(int Value);
    // The number of slots N; a new size frees every picture and empties the ring.
    int FrameBuffers() const { return static_cast<int>(slots_.size()); }
    void SetFrameBuffers(int Value);
    // Seconds per frame, kept for the owner.
    double FrameTime() const { return frameTime_; }
    void SetFrameTime(double Value) { frameTime_ = Value; }
    double AspectRatio() const { return aspectRatio_; }
    void SetAspectRatio(double Value);
    int ScrollButtonWidth() const { return scrollButtonWidth_; }
    void SetScrollButtonWidth(int Value);
    // The current slot, -1 for none.
    int FrameIndex() const { return frameIndex_; }
    void SetFrameIndex(int Value);
    // The current slot's values (-1, 0, 0 without a current slot). Writing a frame number or an exact time
    // makes the slot holding it current.
    int FrameIndexFrameNumber() const;
    void SetFrameIndexFrameNumber(int Value);
    uint32_t FrameIndexTimeInMs() const;
    void SetFrameIndexTimeInMs(uint32_t Value);
    uint32_t FrameIndexMediaTimeInMs() const;
    void SetFrameIndexMediaTimeInMs(uint32_t) {}
    // FrameIndex names a slot that holds a frame.
    bool HasCurrentSlot() const;

    // ---- The ring ----
    TFrameBuffer& Slot(int Index) { return slots_[static_cast<size_t>(Index)]; }
    const TFrameBuffer& Slot(int Index) const { return slots_[static_cast<size_t>(Index)]; }
    int Count() const { return count_; }
    int NewestSlot() const { return newest_; }
    int WritePosition() const { return writePosition_; }
    int SlotPosition(int Slot) const;
    int OldestSlot() const;
    int PreviousSlot(int Slot) const;
    int NextSlot(int Slot) const;
    // The slot to fill next; it becomes the newest.
    int NextWriteSlot();
    // The slot where frame number N belongs, counted from the frame at the write position, so that
    // consecutive numbers land in consecutive slots.
    int SlotOfFrameNumber(int N) const;
    int MoveWritePositionBack(int K);
    int LowestFrameSlot() const;
    bool HoldsConsecutiveFrames() const;
    // Empties the ring; PaintPlaceholders also paints every slot's picture as a crossed black field.
    void ResetSlots(bool PaintPlaceholders);

    // ---- Navigation ----
    void StepLeft();
    void StepRight();
    // Raises the border event of the end the current frame is near.
    void CheckBorders();
    // Thumbnails shown on each side of the current one at this width.
    int ShownPerSide() const;
    // The slot whose thumbnail spans X in the frame line, -1 for none.
    int SlotAtPoint(int X) const;

    // ---- Painting ----
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return updating_; }
    void MarkChanged() { changed_ = true; }
    // Where a picture of AspectRatio goes inside Area: full width or full height, centred.
    QRect LetterboxRect(const QRect& Area) const;
    // The rendered strip without the banner (rendered first when changed).
    const QImage& BackBitmap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    enum class TPressed { None, Left, Right };
    void Render();
    void DrawThumbnail(class QPainter& Painter, int Slot, int X, int Y, const QColor& Frame) const;
    void DrawScrollButton(QPainter& Painter, bool Left) const;
    int HalfThumbHeight() const;
    int HalfThumbWidth() const;
    void RepeatStep();

    std::vector<TFrameBuffer> slots_;
    bool showFrameNumber_ = true;
    bool showTimeCode_ = true;
    bool showMediaTimeCode_ = false;
    int frameLineHeight_ = 60;
    double frameTime_ = 0.04;
    double aspectRatio_ = 1.0;
    int scrollButtonWidth_ = 20;
    int frameIndex_ = -1;
    int indexPosition_ = -1;
    int writePosition_ = 0;
    int newest_ = -1;
    int count_ = 0;
    int shown_ = 0;
    TPressed pressed_ = TPressed::None;
    bool updating_ = false;
    bool changed_ = true;
    QImage back_;
    QTimer* repeat_ = nullptr;
};
