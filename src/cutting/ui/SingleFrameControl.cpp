/*
 * Renders the whole strip into a cached back bitmap and copies that to the screen, rendering again
 * when changed_ is set or the size differs. The owner takes a slot from NextWriteSlot, fills it
 * and makes a slot current with SetFrameIndex; newest_ and count_ then give the order in which
 * stepping and drawing walk the ring. Mouse presses and the repeat timer go through StepLeft and
 * StepRight, which raise the border events so that the owner can load more. Between BeginUpdate
 * and EndUpdate steps are refused and the last rendering stays, so slots can be refilled
 * meanwhile.
 */
#include "cutting/ui/SingleFrameControl.h"

#include "media/QuorvinPlayerCore.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Colours of the strip, as red, green, blue.
const QColor LineBorder(0x00, 0x00, 0xFF);
const QColor ButtonFace(0x00, 0x00, 0x60);
const QColor LeftArrow(0x30, 0x30, 0xFF);
const QColor RightArrow(0x00, 0x00, 0xFF);
const QColor NeighbourFrame(0x80, 0x80, 0x80);
constexpr int RepeatMs = 150;

// The % operator keeps the sign of the dividend, so N is added before a second modulo: Wrap(-1,
// 20) is 19, not -1.
int Wrap(int64_t Value, int N)
{
    return static_cast<int>(((Value % N) + N) % N);
}

// A bitmap that already has a size keeps it; a null one becomes 160 x 120, as a painter cannot
// draw on a null image.
void PaintPlaceholder(QImage& Bitmap)
{
    const QSize size = Bitmap.isNull() ? QSize(160, 120) : Bitmap.size();
    Bitmap = QImage(size, QImage::Format_RGB888);
    Bitmap.fill(Qt::black);
    QPainter p(&Bitmap);
    p.setPen(Qt::white);
    p.drawLine(0, 0, size.width() - 1, size.height() - 1);
    p.drawLine(size.width() - 1, 0, 0, size.height() - 1);
}

} // namespace

TSingleFrameControl::TSingleFrameControl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SingleFrameControl1"));
    // The back bitmap covers every pixel: nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    repeat_ = new QTimer(this);
    repeat_->setInterval(RepeatMs);
    connect(repeat_, &QTimer::timeout, this, [this] { RepeatStep(); });
    // The ring is still empty here, so the size differs from 0 and the slots are really created.
    SetFrameBuffers(20);
}

TSingleFrameControl::~TSingleFrameControl() = default;

// ---- Properties ----

void TSingleFrameControl::SetFrameLineHeight(int Value)
{
    frameLineHeight_ = Value;
    shown_ = ShownPerSide();
    MarkChanged();
    update();
}

void TSingleFrameControl::SetFrameBuffers(int Value)
{
    // A ring of no slots would make every slot arithmetic a modulo by zero.
    Value = std::max(1, Value);
    if (Value == FrameBuffers())
        return;
    // Replacing the elements frees the old pictures. Slot references the owner took before are
    // invalid from here on.
    slots_.assign(static_cast<size_t>(Value), TFrameBuffer{});
    for (TFrameBuffer& slot : slots_)
        slot.Bitmap = QImage(0, 0, QImage::Format_RGB888);
    count_ = 0;
    newest_ = -1;
    writePosition_ = 0;
    MarkChanged();
}

void TSingleFrameControl::SetAspectRatio(double Value)
{
    if (Value == aspectRatio_)
        return;
    aspectRatio_ = Value;
    MarkChanged();
    update();
}

void TSingleFrameControl::SetScrollButtonWidth(int Value)
{
    scrollButtonWidth_ = Value;
    shown_ = ShownPerSide();
    MarkChanged();
    update();
}

void TSingleFrameControl::SetFrameIndex(int Value)
{
    if (Value == frameIndex_)
        return;
    // Set before OnChangeIndex is raised, so that the handler reads the new current frame. Any
    // value is taken; one outside the ring just leaves HasCurrentSlot false.
    frameIndex_ = Value;
    indexPosition_ = HasCurrentSlot() ? SlotPosition(Value) : -1;
    if (OnChangeIndex)
        OnChangeIndex(*this);
    MarkChanged();
    update();
}

int TSingleFrameControl::FrameIndexFrameNumber() const
{
    return HasCurrentSlot() ? Slot(frameIndex_).FrameNumber : -1;
}

// Without a match the current frame stays. The search does not stop at a match, so among slots
// with the same number the highest slot index ends up current.
void TSingleFrameControl::SetFrameIndexFrameNumber(int Value)
{
    if (count_ <= 0)
        return;
    for (int s = 0; s < FrameBuffers(); ++s)
        if (Slot(s).FrameNumber == Value)
            SetFrameIndex(s);
}

uint32_t TSingleFrameControl::FrameIndexTimeInMs() const
{
    return HasCurrentSlot() ? static_cast<uint32_t>(std::max<int64_t>(0, std::llround(Slot(frameIndex_).Time * 1000))) : 0;
}

void TSingleFrameControl::SetFrameIndexTimeInMs(uint32_t Value)
{
    if (count_ <= 0)
        return;
    // The comparison is exact. A slot at 0.04 s is found by 40, but one at 1001/30000 s, which
    // FrameIndexTimeInMs reports as 33, is not found by 33, because 0.033 is a different number.
    const double seconds = Value / 1000.0;
    for (int s = 0; s < FrameBuffers(); ++s)
        if (Slot(s).Time == seconds)
            SetFrameIndex(s);
}

uint32_t TSingleFrameControl::FrameIndexMediaTimeInMs() const
{
    return HasCurrentSlot() ? Slot(frameIndex_).MediaTime : 0;
}

bool TSingleFrameControl::HasCurrentSlot() const
{
    return count_ > 0 && frameIndex_ >= 0 && frameIndex_ < FrameBuffers();
}

// ---- The ring ----

int TSingleFrameControl::SlotPosition(int Slot) const
{
    // Slots behind the newest were written longest ago and so come first. In a full ring of 20
    // with the newest at 4, slot 5 has position 0, slot 0 has 15 and slot 4 has 19. With only
    // slots 0 to 4 filled, the second branch gives each its own index.
    return Slot > newest_ ? Slot - newest_ - 1 : Slot + count_ - newest_ - 1;
}

int TSingleFrameControl::OldestSlot() const
{
    // Until the ring is full the frames start at slot 0, where writing begins after a reset. Once
    // full, the slot after the newest is the oldest and the next to be overwritten.
    return count_ < FrameBuffers() ? 0 : (newest_ + 1) % FrameBuffers();
}

// At the oldest frame the slot itself is returned. Callers see the end by the unchanged slot or
// position, not by a special value.
int TSingleFrameControl::PreviousSlot(int Slot) const
{
    if (SlotPosition(Slot) <= 0)
        return Slot;
    return Slot == 0 ? FrameBuffers() - 1 : Slot - 1;
}

int TSingleFrameControl::NextSlot(int Slot) const
{
    // The newest frame held is the last one: in a ring not yet full, the slots behind it hold nothing.
    if (SlotPosition(Slot) >= count_ - 1)
        return Slot;
    return Slot == FrameBuffers() - 1 ? 0 : Slot + 1;
}

// The slot counts as newest before it is filled and still has its former contents, so the caller
// must write all its fields before the next rendering. In a full ring this gives up the oldest
// frame while count_ stays the same. Nothing here marks the strip as changed.
int TSingleFrameControl::NextWriteSlot()
{
    const int slot = writePosition_;
    newest_ = slot;
    writePosition_ = (writePosition_ + 1) % FrameBuffers();
    count_ = std::min(count_ + 1, FrameBuffers());
    return slot;
}

int TSingleFrameControl::SlotOfFrameNumber(int N) const
{
    // With 20 slots and frame 100 at write position 5, frame 103 belongs in slot 8, frame 98 in
    // slot 3, and frame 118 wraps from 23 to slot 3 as well. The sum is 64-bit, so distant frame
    // numbers cannot overflow it.
    return Wrap(int64_t(writePosition_) + N - Slot(writePosition_).FrameNumber, FrameBuffers());
}

// The newest slot moves back by K + 1 and writing resumes right after it; count_ is not touched.
// With 20 slots and the newest at 4, K = 5 gives newest 18, write position 19 and result 0. K = 4
// gives newest 19, write position 0 and result 1: the result is 1 just when the write position has
// wrapped to slot 0.
int TSingleFrameControl::MoveWritePositionBack(int K)
{
    newest_ = Wrap(int64_t(newest_) - K - 1, FrameBuffers());
    writePosition_ = (newest_ + 1) % FrameBuffers();
    return (newest_ + 1) / FrameBuffers();
}

int TSingleFrameControl::LowestFrameSlot() const
{
    int lowest = 0;
    // Slots not yet written have frame number 0 and would pass for the lowest, so the search stops
    // at the filled ones. An empty ring gives slot 0.
    const int used = std::min(count_, FrameBuffers());
    for (int s = 1; s < used; ++s)
        if (Slot(s).FrameNumber < Slot(lowest).FrameNumber)
            lowest = s;
    return lowest;
}

bool TSingleFrameControl::HoldsConsecutiveFrames() const
{
    if (count_ == 0)
        return false;
    const int n = FrameBuffers();
    int s = OldestSlot();
    // Goes once round the whole ring, not just the filled slots, so a partly filled ring normally
    // fails at an empty slot, whose number is 0.
    for (int i = 1; i < n; ++i) {
        const int next = (s + 1) % n;
        if (Slot(next).FrameNumber != Slot(s).FrameNumber + 1)
            return false;
        s = next;
    }
    return true;
}

void TSingleFrameControl::ResetSlots(bool PaintPlaceholders)
{
    // Written directly instead of through SetFrameIndex, so OnChangeIndex is not raised. No
    // repaint is requested either; without PaintPlaceholders the slots keep their old pictures.
    frameIndex_ = -1;
    indexPosition_ = -1;
    newest_ = -1;
    writePosition_ = 0;
    count_ = 0;
    for (TFrameBuffer& slot : slots_) {
        slot.Time = 0;
        slot.FrameNumber = 0;
        slot.MediaTime = 0;
        if (PaintPlaceholders)
            PaintPlaceholder(slot.Bitmap);
    }
    MarkChanged();
}

// ---- Navigation ----

void TSingleFrameControl::StepLeft()
{
    if (updating_ || !HasCurrentSlot())
        return;
    SetFrameIndex(PreviousSlot(frameIndex_));
    // Raised once the leftmost thumbnail place reaches the oldest frame: with 3 shown per side,
    // from position 3 down. At the oldest frame the index no longer moves but the event still
    // comes, so a held button keeps asking for frames.
    if (SlotPosition(frameIndex_) - shown_ <= 0 && OnReachLeftBorder)
        OnReachLeftBorder(*this);
}

void TSingleFrameControl::StepRight()
{
    if (updating_ || !HasCurrentSlot())
        return;
    SetFrameIndex(NextSlot(frameIndex_));
    // With 20 frames and 3 shown per side this starts at position 17, where the last place on the
    // right has no frame.
    if (SlotPosition(frameIndex_) + shown_ >= count_ && OnReachRightBorder)
        OnReachRightBorder(*this);
}

void TSingleFrameControl::CheckBorders()
{
    if (!HasCurrentSlot())
        return;
    const int position = SlotPosition(frameIndex_);
    // The right end goes first and at most one event is raised. With 5 frames, 3 per side and
    // position 2 both ends are near, yet only the right one is reported.
    if (position + shown_ < count_) {
        if (position - shown_ <= 0 && OnReachLeftBorder)
            OnReachLeftBorder(*this);
    } else if (OnReachRightBorder) {
        OnReachRightBorder(*this);
    }
}

int TSingleFrameControl::HalfThumbHeight() const
{
    return (frameLineHeight_ * 2 / 3) / 2;
}

int TSingleFrameControl::HalfThumbWidth() const
{
    // Integer steps for a 4:3 thumbnail two thirds of the line high: a line of 60 gives height 40,
    // width 53 and half width 26. HalfThumbHeight gives 20 for the same line.
    return ((frameLineHeight_ * 2 / 3) * 4 / 3) / 2;
}

int TSingleFrameControl::ShownPerSide() const
{
    const int g = HalfThumbWidth();
    // A width of 640 with half width 26 and buttons of 20 gives 326 / 56, so 5 per side. The floor
    // of 0 matters in a very narrow control: a negative count would make SlotAtPoint skip even the
    // current thumbnail.
    return std::max(0, (width() / 2 + g - scrollButtonWidth_) / (2 * g + 4));
}

int TSingleFrameControl::SlotAtPoint(int X) const
{
    if (!HasCurrentSlot())
        return -1;
    const int g = HalfThumbWidth();
    for (int i = -shown_; i <= shown_; ++i) {
        // Must match the spacing used in Render, or clicks would hit the wrong thumbnail. At half
        // width 26 the centres lie 60 pixels apart, and a point in the gap between two thumbnails
        // gives -1.
        const int centre = width() / 2 + i * (g + 4) * 2;
        if (X < centre - g || X > centre + g)
            continue;
        int slot = frameIndex_;
        for (int k = 0; k < std::abs(i); ++k)
            slot = i < 0 ? PreviousSlot(slot) : NextSlot(slot);
        return slot;
    }
    return -1;
}

// ---- Painting ----

void TSingleFrameControl::BeginUpdate()
{
    updating_ = true;
    update();
}

void TSingleFrameControl::EndUpdate()
{
    updating_ = false;
    MarkChanged();
    update();
}

QRect TSingleFrameControl::LetterboxRect(const QRect& Area) const
{
    // Written as a negated comparison so that a NaN ratio also returns the whole area.
    if (Area.isEmpty() || !(aspectRatio_ > 0) || !std::isfinite(aspectRatio_))
        return Area;
    const double w = Area.width(), h = Area.height();
    // A picture wider than the area takes the full width. For 400 x 300, a ratio of 16:9 gives 225
    // rows starting 37 down; a ratio of 1 gives 300 columns starting 50 in.
    if (aspectRatio_ > w / h) {
        const int height = static_cast<int>(std::lround(w / aspectRatio_));
        return QRect(Area.left(), Area.top() + (Area.height() - height) / 2, Area.width(), height);
    }
    const int width = static_cast<int>(std::lround(aspectRatio_ * h));
    return QRect(Area.left() + (Area.width() - width) / 2, Area.top(), width, Area.height());
}

const QImage& TSingleFrameControl::BackBitmap()
{
    // Unlike paintEvent this renders even during an update, so the result can show slots that are
    // only partly refilled.
    if (changed_ || back_.size() != size())
        Render();
    return back_;
}

void TSingleFrameControl::Render()
{
    changed_ = false;
    shown_ = ShownPerSide();
    // At least one pixel, because a painter cannot work on a null image.
    back_ = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB888);
    back_.fill(Qt::black);
    QPainter p(&back_);
    const int w = width(), h = height(), line = frameLineHeight_;
    const QRect pictureArea(0, 0, w, std::max(0, h - line));
    p.setPen(LineBorder);
    p.setBrush(Qt::black);
    p.drawRect(QRect(0, h - line, w, line).adjusted(0, 0, -1, -1));
    if (HasCurrentSlot()) {
        const QImage& picture = Slot(frameIndex_).Bitmap;
        // A ratio that is not a positive number (unknown yet) leaves the picture unboxed.
        const bool boxed = aspectRatio_ != 1.0 && aspectRatio_ > 0 && std::isfinite(aspectRatio_);
        // A ratio of exactly 1.0, the default, stretches the picture over the whole area, although
        // LetterboxRect would make it square.
        if (!picture.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(boxed ? LetterboxRect(pictureArea) : pictureArea, picture);
        }
        const int g = HalfThumbWidth(), y = h - line / 2, x = w / 2;
        DrawThumbnail(p, frameIndex_, x, y, Qt::red);
        // Two walkers move outwards from the current slot. At an end the neighbour is the slot
        // itself, its position does not change and the place stays black instead of repeating the
        // last frame.
        int previous = frameIndex_, next = frameIndex_;
        for (int i = 1; i <= shown_; ++i) {
            const int left = PreviousSlot(previous);
            if (SlotPosition(left) < SlotPosition(previous)) {
                previous = left;
                DrawThumbnail(p, previous, x - i * (g + 4) * 2, y, NeighbourFrame);
            }
            const int right = NextSlot(next);
            if (SlotPosition(right) > SlotPosition(next)) {
                next = right;
                DrawThumbnail(p, next, x + i * (g + 4) * 2, y, NeighbourFrame);
            }
        }
    }
    // Drawn last so that the buttons cover thumbnails reaching into the ends of the line.
    DrawScrollButton(p, true);
    DrawScrollButton(p, false);
}

void TSingleFrameControl::DrawThumbnail(QPainter& Painter, int Slot, int X, int Y, const QColor& Frame) const
{
    const TFrameBuffer& buffer = this->Slot(Slot);
    const int f = HalfThumbHeight(), g = HalfThumbWidth();
    const bool boxed = aspectRatio_ != 1.0 && aspectRatio_ > 0 && std::isfinite(aspectRatio_);
    // Half the height of a picture as wide as the thumbnail: at half width 26 and 16:9 that is 29
    // / 2 = 14, leaving bars inside the half height of 20. A narrower ratio such as 1.25 gives 21,
    // which is cut to 20 below so that the picture stays inside its frame.
    const int e = boxed ? static_cast<int>(std::lround(2 * g / aspectRatio_)) / 2 : f;
    Painter.fillRect(QRect(X - g - 1, Y - f - 1, 2 * g + 2, 2 * f + 2), Frame);
    Painter.fillRect(QRect(X - g, Y - f, 2 * g, 2 * f), Qt::black);
    if (!buffer.Bitmap.isNull())
        Painter.drawImage(QRect(X - g, Y - std::min(e, f), 2 * g, 2 * std::min(e, f)), buffer.Bitmap);
    const int lineTop = height() - frameLineHeight_;
    if (showFrameNumber_) {
        Painter.setFont(QFont(QStringLiteral("Arial"), 8));
        Painter.setPen(Qt::white);
        // The text box is 20 pixels wider on each side to give numbers longer than the thumbnail
        // room.
        Painter.drawText(QRect(X - g - 20, lineTop + 3, 2 * g + 40, Painter.fontMetrics().height()), Qt::AlignHCenter | Qt::AlignTop,
                         QString::number(buffer.FrameNumber));
    }
    if (showTimeCode_ || showMediaTimeCode_) {
        const QString time = TQuorvinPlayerCore::MsToTimeText(std::max<int64_t>(0, std::llround(buffer.Time * 1000)));
        const QString media = TQuorvinPlayerCore::MsToTimeText(buffer.MediaTime);
        const bool both = showTimeCode_ && showMediaTimeCode_;
        const QString text = both ? time + QLatin1Char('/') + media : (showTimeCode_ ? time : media);
        Painter.setFont(QFont(QStringLiteral("Arial"), both ? 7 : 8));
        const int textHeight = Painter.fontMetrics().height();
        const QRect bar(X - g - 1, Y + f + 1, 2 * g + 2, textHeight);
        Painter.fillRect(bar, Frame);
        Painter.setPen(Qt::black);
        // A black copy one pixel off makes a shadow; it has to come before the white text.
        Painter.drawText(bar.translated(1, 1), Qt::AlignCenter, text);
        Painter.setPen(Qt::white);
        Painter.drawText(bar, Qt::AlignCenter, text);
    }
}

void TSingleFrameControl::DrawScrollButton(QPainter& Painter, bool Left) const
{
    const int line = frameLineHeight_, sbw = scrollButtonWidth_;
    const QRect button(Left ? 0 : width() - sbw, height() - line, sbw, line);
    Painter.setPen(LineBorder);
    Painter.setBrush(ButtonFace);
    Painter.drawRect(button.adjusted(0, 0, -1, -1));
    // For a button of 20 and a line of 60 the arrow reaches 6 pixels to each side of the middle
    // and 15 up and down.
    const int half = (sbw * 2 / 3) / 2, middleX = button.center().x(), middleY = height() - line / 2, rise = line / 4;
    const int tip = Left ? middleX - half : middleX + half, base = Left ? middleX + half : middleX - half;
    const bool pressed = pressed_ == (Left ? TPressed::Left : TPressed::Right);
    const QColor colour = pressed ? QColor(Qt::white) : (Left ? LeftArrow : RightArrow);
    QPainterPath arrow;
    arrow.moveTo(tip, middleY);
    arrow.lineTo(base, middleY - rise);
    arrow.lineTo(base, middleY + rise);
    arrow.closeSubpath();
    Painter.fillPath(arrow, colour);
}

void TSingleFrameControl::paintEvent(QPaintEvent*)
{
    // While updating the last rendering stays, under the banner.
    if ((changed_ && !updating_) || back_.size() != size())
        Render();
    QPainter p(this);
    p.drawImage(rect(), back_);
    if (!updating_)
        return;
    QFont font = p.font();
    font.setPointSize(28);
    p.setFont(font);
    const QString text = QStringLiteral("UPDATE");
    const QRect pictureArea(0, 0, width(), std::max(0, height() - frameLineHeight_));
    QRect banner = p.fontMetrics().boundingRect(text).adjusted(-16, -8, 16, 8);
    banner.moveCenter(pictureArea.center());
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(banner, 10, 10);
    p.setPen(Qt::white);
    p.drawText(banner, Qt::AlignCenter, text);
}

void TSingleFrameControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    shown_ = ShownPerSide();
    MarkChanged();
}

// ---- Mouse ----

void TSingleFrameControl::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::LeftButton || updating_ || at.y() < height() - frameLineHeight_)
        return;
    if (at.x() < scrollButtonWidth_) {
        // Set before the step, so the arrow is already white in any rendering that follows.
        pressed_ = TPressed::Left;
        MarkChanged();
        StepLeft();
    } else if (at.x() > width() - scrollButtonWidth_) {
        pressed_ = TPressed::Right;
        MarkChanged();
        StepRight();
    } else {
        return;
    }
    update();
    repeat_->start();
}

void TSingleFrameControl::RepeatStep()
{
    // The timer keeps running during an update; the steps just do nothing until EndUpdate, then
    // scrolling goes on if the button is still held.
    if (pressed_ == TPressed::Left)
        StepLeft();
    else if (pressed_ == TPressed::Right)
        StepRight();
}

void TSingleFrameControl::mouseReleaseEvent(QMouseEvent* event)
{
    repeat_->stop();
    // A release after a press on a scroll button ends here wherever the pointer is, so dragging
    // from the button onto a thumbnail does not choose it.
    if (pressed_ != TPressed::None) {
        pressed_ = TPressed::None;
        MarkChanged();
        update();
        return;
    }
    const QPoint at = event->position().toPoint();
    // The widget holds the mouse while a button is down, so the release can arrive from outside
    // it.
    if (event->button() != Qt::LeftButton || !rect().contains(at))
        return;
    if (at.y() < height() - frameLineHeight_) {
        if (OnClick)
            OnClick(*this);
        return;
    }
    if (at.x() < scrollButtonWidth_ || at.x() > width() - scrollButtonWidth_)
        return;
    const int slot = SlotAtPoint(at.x());
    // Only reports the choice; the current frame stays until the owner sets it.
    if (slot >= 0 && OnFrameClick)
        OnFrameClick(*this, slot, Slot(slot).FrameNumber, Slot(slot).Time);
}

// The base class would treat this as another press, so the second press of a double click does not
// step. Over the picture the handlers run as OnClick, OnDblClick and OnClick again, since each
// release also counts.
void TSingleFrameControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(*this);
}
