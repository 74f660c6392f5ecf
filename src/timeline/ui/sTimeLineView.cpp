/*
 * Draws a cut time line into an image and turns mouse input into edits of it. Setters store a look
 * or a size and ask for a new layout and repaint; painting goes through one renderer that picks a
 * plain or a skinned picture. The mouse handlers share a few drag flags and the last hovered edge,
 * which also decide the cursor, the pressed looks and the hints. Moves without a button find the
 * hovered edge, moves with the left button act on it, and the release ends the drag and reports
 * it. Columns and ticks are converted by a layout built anew from the current size, so no
 * conversion outlives a resize.
 */
#include "timeline/ui/sTimeLineView.h"

#include "timeline/ui/TimeLineSkin.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Colours of the position line: normal, dragged, disabled; the line and the outline around it.
const QColor TrackLine(0x00, 0xF0, 0xF0);
const QColor TrackLineDragged(0xE0, 0xE0, 0xFF);
const QColor TrackLineDisabled(0xC0, 0xC0, 0xC0);
const QColor TrackOutline(0x3C, 0x7F, 0xB1);
const QColor TrackOutlineDragged(0x19, 0x9C, 0xFF);
const QColor TrackOutlineDisabled(0x80, 0x80, 0x80);

// Stands in for an empty section name of the slice bar or of a slice.
const QString DefaultBarSection = QStringLiteral("PROGRESSH");
// Dark green: apart from the slices' light face on light and dark desktops alike.
const QColor AlignedAreaColor(0x00, 0x64, 0x1E);

// Relative luminance of an sRGB pixel, 0 for black to 1 for white. The channels are made linear
// before they are weighted, because contrast ratios are defined on linear light.
double Luminance(QRgb Pixel)
{
    const auto level = [](int Value) {
        const double v = Value / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * level(qRed(Pixel)) + 0.7152 * level(qGreen(Pixel)) + 0.0722 * level(qBlue(Pixel));
}

// Contrast ratio from 1 (equal) to 21 (black on white: 1.05 / 0.05). The order of the arguments
// does not matter, and the added 0.05 keeps the divisor above zero.
double Contrast(double A, double B)
{
    return (std::max(A, B) + 0.05) / (std::min(A, B) + 0.05);
}

// The caption colour where it stays readable on the bar painted under it (4.5:1 against every shade there);
// otherwise black or white, whichever stands out more. The skin's blue bar leaves the dark green at 4.46:1.
QColor ReadableCaptionColor(const QColor& Wanted, const QImage* Under, const QRect& Where)
{
    // Without an image there is nothing to measure, so the wanted colour stands.
    if (!Under || Under->isNull())
        return Wanted;
    // Clipped to the image, as reading a pixel outside it is invalid; an empty result would leave
    // the extremes below unset.
    const QRect area = Where & Under->rect();
    if (area.isEmpty())
        return Wanted;
    // The extremes start swapped, so the first pixel read replaces both.
    double darkest = 1.0;
    double lightest = 0.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const double l = Luminance(Under->pixel(x, y));
            darkest = std::min(darkest, l);
            lightest = std::max(lightest, l);
        }
    const double wanted = Luminance(Wanted.rgb());
    if (std::min(Contrast(wanted, darkest), Contrast(wanted, lightest)) >= 4.5)
        return Wanted;
    // Comparing the best cases gives the same choice as comparing the worst ones: both come down
    // to (lightest + 0.05) * (darkest + 0.05) >= 0.0525. A bar of even luminance 0.5 gives 0.3025
    // and gets black.
    return Contrast(0.0, lightest) >= Contrast(1.0, darkest) ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace

// Takes over the time line's repaint hook with a lambda that holds this control. The time line is
// kept by reference and must outlive the control, since the destructor still writes to it.
TsTimeLineView::TsTimeLineView(TsTimeLine& TimeLine, QWidget* parent)
    : QWidget(parent), timeLine_(TimeLine), sliceCaptionColor_(0x00, 0x20, 0x00)
{
    sliceCaptionFont_.setFamily(QStringLiteral("Arial"));
    sliceCaptionFont_.setPointSize(8);
    // Without tracking, Qt sends moves only while a button is down; hover marks, edge finding and
    // the end of slice drawing need moves without one.
    setMouseTracking(true);
    // The fixed vertical policy makes layouts take the height from sizeHint(), which is why
    // Changed() has to announce a new geometry.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    resize(120, 40);
    timeLine_.OnRepaint = [this](TsTimeLine&) { update(); };
}

TsTimeLineView::~TsTimeLineView()
{
    // The time line outlives its control in the windows; it must not call into a control that is gone.
    timeLine_.OnRepaint = nullptr;
}

// ---- Appearance ----

void TsTimeLineView::Changed()
{
    // Bar heights and marks change the size the control asks for.
    updateGeometry();
    update();
}

void TsTimeLineView::SetBorderStyle(TBorderStyle Value)
{
    borderStyle_ = Value;
    Changed();
}

// An empty name switches Render() from the skinned picture to the plain box.
void TsTimeLineView::SetSkinData(const QString& Value)
{
    skinData_ = Value;
    Changed();
}

void TsTimeLineView::SetBackColor(const QColor& Value)
{
    if (Value != backColor_) {
        backColor_ = Value;
        Changed();
    }
}

void TsTimeLineView::SetForeColor(const QColor& Value)
{
    if (Value != foreColor_) {
        foreColor_ = Value;
        Changed();
    }
}

void TsTimeLineView::SetSliceCaptionFont(const QFont& Value)
{
    sliceCaptionFont_ = Value;
    Changed();
}

void TsTimeLineView::SetSliceCaptionColor(const QColor& Value)
{
    sliceCaptionColor_ = Value;
    Changed();
}

void TsTimeLineView::SetSliceBarBackSkin(const QString& Value)
{
    sliceBarBackSkin_ = Value;
    Changed();
}

void TsTimeLineView::SetSliceBarSkin(const QString& Value)
{
    sliceBarSkin_ = Value;
    Changed();
}

// When empty, the slice being changed is drawn with the section of the other slices.
void TsTimeLineView::SetSliceBarSkinChanging(const QString& Value)
{
    sliceBarSkinChanging_ = Value;
    Changed();
}

void TsTimeLineView::SetMarkerBarSkin(const QString& Value)
{
    markerBarSkin_ = Value;
    Changed();
}

void TsTimeLineView::SetTrackBarSkin(const QString& Value)
{
    trackBarSkin_ = Value;
    Changed();
}

void TsTimeLineView::SetMarkerBarHeight(int Value)
{
    metrics_.MarkerBarHeight = Value;
    Changed();
}

void TsTimeLineView::SetMarkerBarWidth(int Value)
{
    metrics_.MarkerBarWidth = Value;
    Changed();
}

void TsTimeLineView::SetSliceBarHeight(int Value)
{
    metrics_.SliceBarHeight = Value;
    Changed();
}

// At zero or below, the position handle and its line are not painted.
void TsTimeLineView::SetTrackBarHeight(int Value)
{
    if (Value != metrics_.TrackBarHeight) {
        metrics_.TrackBarHeight = Value;
        Changed();
    }
}

// Kept outside metrics_, so the width affects only how the handle is drawn and not the layout's
// conversions or hit tests.
void TsTimeLineView::SetTrackBarWidth(int Value)
{
    if (Value != trackBarWidth_) {
        trackBarWidth_ = Value;
        Changed();
    }
}

// The margin goes into the layout, so a change shifts where ticks are drawn and which tick a
// column stands for.
void TsTimeLineView::SetSpaceH(int Value)
{
    metrics_.SpaceH = Value;
    Changed();
}

void TsTimeLineView::SetShowMarks(bool Value)
{
    if (Value != showMarks_) {
        showMarks_ = Value;
        Changed();
    }
}

// Only painting reads this flag; the mouse handlers go by the layout's track bar.
void TsTimeLineView::SetShowTrackbar(bool Value)
{
    if (Value != showTrackbar_) {
        showTrackbar_ = Value;
        Changed();
    }
}

// The areas are compared by value first, so handing in an equal list again costs no repaint.
void TsTimeLineView::SetAlignedAreas(std::vector<std::pair<int64_t, int64_t>> Areas)
{
    if (Areas != alignedAreas_) {
        alignedAreas_ = std::move(Areas);
        Changed();
    }
}

// ---- Layout ----

QSize TsTimeLineView::sizeHint() const
{
    const TTimeLineLayout layout = Layout();
    // QRect's bottom() is the last row inside the rectangle, so adding 3 leaves two free rows
    // under the marker bar.
    int height = std::max(40, layout.MarkerBar().bottom() + 3);
    if (showMarks_) {
        QFont hourFont = font();
        hourFont.setFamily(QStringLiteral("Arial"));
        hourFont.setPointSize(8);
        // Uses the same family as the scale's labels. With the slice bar ending at 50 and a font
        // 14 high this asks for 50 + 16 + 14 + 2 = 82.
        height = std::max(height, layout.SliceBarBottom() + 16 + QFontMetrics(hourFont).height() + 2);
    }
    return {120, height};
}

TTimeLineLayout TsTimeLineView::Layout() const
{
    // Works on a copy: the widget's size is filled in for this call only, and metrics_ keeps just
    // the values that were set.
    TTimeLineMetrics metrics = metrics_;
    metrics.Width = width();
    metrics.Height = height();
    return TTimeLineLayout(metrics, timeLine_.LengthPCR());
}

int TsTimeLineView::Marker1Pixel() const
{
    return Layout().PcrToPixel(timeLine_.Marker1().Position());
}

int TsTimeLineView::Marker2Pixel() const
{
    return Layout().PcrToPixel(timeLine_.Marker2().Position());
}

bool TsTimeLineView::IsBetweenMarkers(QPoint Point) const
{
    const bool bothVisible = timeLine_.Marker1().Visible() && timeLine_.Marker2().Visible();
    return Layout().IsBetweenMarkers(Point.x(), Point.y(), Marker1Pixel(), Marker2Pixel(), bothVisible);
}

// ---- Editing ----

bool TsTimeLineView::DragSliceEdge(int Index, int x, bool IsIn)
{
    // An index without a slice ends here, before any state is touched.
    TSliceItem* slice = timeLine_.Slices().GetSlice(Index);
    if (!slice)
        return false;
    const TTimeLineLayout layout = Layout();
    const int64_t pcr = layout.PixelToPcr(x);
    bool refused = !timeLine_.CanMoveSliceEdge(Index, pcr, IsIn, !IsIn);
    for (int i = 0; i < timeLine_.Slices().Count() && !refused; ++i) {
        const TSliceItem* other = timeLine_.Slices().GetSlice(i);
        // Both ends count as inside: with another slice from 100 to 200, tick 200 is refused here
        // and 201 is not.
        refused = i != Index && other->Slice_In_PCR() <= pcr && pcr <= other->Slice_Out_PCR();
    }
    if (refused) {
        // Dropping the hovered edge also stops the drag, because mouseMoveEvent() continues it
        // only while an edge is hovered. changingSlice_ stays set, so the rest of the press does
        // nothing more to slices.
        hoverEdge_ = TTimeLineEdge();
        update();
        return false;
    }
    {
        // The earlier setting is put back rather than cleared, so a caller that had already
        // suppressed painting keeps it suppressed. The view asks for its own repaint below.
        const bool suppressed = timeLine_.PaintSuppressed();
        timeLine_.SetPaintSuppressed(true);
        if (IsIn)
            slice->SetSlice_In_PCR(pcr);
        else
            slice->SetSlice_Out_PCR(pcr);
        timeLine_.SetPaintSuppressed(suppressed);
    }
    // Converted back from the tick instead of taking x, so the hint stands on the column where the
    // slice's edge is painted. The slice index is left alone, which lets the next move carry on
    // the same drag.
    hoverEdge_.Pixel = layout.PcrToPixel(pcr);
    hoverColumn_ = x;
    update();
    return true;
}

// Accepts the columns in either order, so a slice can be drawn to the left. Returns null for a
// single column or for a stretch that leaves 0 to MaxPCR.
TSliceItem* TsTimeLineView::FinishDrawnSlice(int x1, int x2)
{
    if (x1 == x2)
        return nullptr;
    const TTimeLineLayout layout = Layout();
    const int64_t start = layout.PixelToPcr(std::min(x1, x2));
    const int64_t end = layout.PixelToPcr(std::max(x1, x2));
    if (start < 0 || end > timeLine_.MaxPCR())
        return nullptr;
    // The text is the slice count plus one: "4" when there are three slices.
    return timeLine_.NewSlice(QString::number(timeLine_.Slices().Count() + 1), start, end);
}

// Shared by the press and the moves of a position drag. The handler gets the raw tick under the
// mouse, while trackPosition_ is read back after the set, since the time line may hold a different
// value.
void TsTimeLineView::SetPositionFromMouse(int x)
{
    const int64_t pcr = Layout().PixelToPcr(x);
    // A position set elsewhere since the last press or move counts as a change even on the same column.
    const bool changed = x != trackColumn_ || timeLine_.Position() != trackPosition_;
    trackColumn_ = x;
    positionDrag_ = true;
    timeLine_.SetControlState(TTimeLineState::tls_ChangingPosition);
    timeLine_.SetPosition(pcr);
    trackPosition_ = timeLine_.Position();
    // Repeated events on the same column do not notify again unless the position has moved in
    // between.
    if (changed && OnPosition)
        OnPosition(*this, pcr);
    update();
}

// ---- Mouse ----

void TsTimeLineView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    const TTimeLineLayout layout = Layout();
    // Only the column is tested, so a press above or below a slice reports it too. Edge drags do
    // not start here but with the first move that follows.
    if (layout.InBarColumns(p.x())) {
        const int slice = layout.SliceAtPixel(timeLine_.Slices(), p.x());
        if (slice >= 0 && OnSliceClicked)
            OnSliceClicked(*this, slice);
    }
    // Markers are tried before the position, and marker 1 wins where both are within reach. The
    // flag set here keeps the track bar test below from acting on the same press.
    if (layout.InMarkerBar(p.x(), p.y()) && !drawing_) {
        if (layout.NearMarker(Marker1Pixel(), p.x()))
            marker1Drag_ = true;
        else if (layout.NearMarker(Marker2Pixel(), p.x()))
            marker2Drag_ = true;
        update();
    }
    if (layout.InTrackBar(p.x(), p.y()) && !drawing_ && !marker1Drag_ && !marker2Drag_)
        SetPositionFromMouse(p.x());
}

void TsTimeLineView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (timeLine_.ReadOnly())
        return;
    const QPoint p = event->position().toPoint();
    const TTimeLineLayout layout = Layout();
    const bool markerDrag = marker1Drag_ || marker2Drag_;

    if (event->buttons() & Qt::LeftButton) {
        // A press that took the position or a marker keeps it until release, so such a drag can
        // cross slices without changing them.
        if (layout.InBarColumns(p.x()) && !positionDrag_ && !markerDrag) {
            // The edge comes from the last move without a button; it is not looked up again while
            // the button is down, or the drag could jump to a neighbouring edge.
            if (hoverEdge_.SliceIndex >= 0) {
                timeLine_.SetControlState(TTimeLineState::tls_ChangingSlice);
                changingSlice_ = hoverEdge_.SliceIndex;
                changingIn_ = hoverEdge_.IsIn;
                changingOut_ = !hoverEdge_.IsIn;
                DragSliceEdge(changingSlice_, p.x(), changingIn_);
            } else if (changingSlice_ < 0 && layout.SliceAtPixel(timeLine_.Slices(), p.x()) < 0) {
                // An edge drag that was refused does not turn into drawing a new slice in the same press.
                timeLine_.SetControlState(TTimeLineState::tls_AddingSlice);
                // The start is fixed by the first move of the press. The end follows only over
                // free columns, so while the mouse is over an existing slice it stays at the last
                // free one.
                if (!drawing_) {
                    drawing_ = true;
                    drawStart_ = p.x();
                }
                drawCurrent_ = p.x();
                if (OnWhileInsertSlice)
                    OnWhileInsertSlice(*this, layout.PixelToPcr(p.x()));
                update();
            }
        }
        // A position drag can also begin by moving into the track bar with the button held, unless
        // a slice or marker is being worked on.
        if (!positionDrag_ || drawing_) {
            if (layout.InTrackBar(p.x(), p.y()) && !drawing_ && !markerDrag &&
                timeLine_.TimeLineState() != TTimeLineState::tls_ChangingSlice)
                SetPositionFromMouse(p.x());
        } else if (positionDrag_ && !drawing_) {
            // Once begun, the drag follows the column in whatever row the mouse is, so it need not
            // stay within the track bar.
            SetPositionFromMouse(p.x());
        }
        if (markerDrag && !drawing_) {
            TTimeLineMarker& marker = marker1Drag_ ? timeLine_.Marker1() : timeLine_.Marker2();
            marker.SetPosition(layout.PixelToPcr(p.x()));
        }
        return;
    }
    // With another button held, the hover state stays as it was.
    if (event->buttons() != Qt::NoButton)
        return;

    if (layout.InBarColumns(p.x())) {
        hover_ = true;
        hoverColumn_ = p.x();
        hoverEdge_ = layout.EdgeAtPixel(timeLine_.Slices(), p.x());
        // A drawn slice is created here, on the first move over the bar without a button, and not
        // in the release handler, which leaves drawing_ set. The flag is cleared before
        // UpdateCursor() because that reads it.
        if (drawing_) {
            drawing_ = false;
            FinishDrawnSlice(drawStart_, drawCurrent_);
        }
        UpdateCursor(p);
        update();
    } else {
        unsetCursor();
        hover_ = false;
        hoverEdge_ = TTimeLineEdge();
        update();
    }
}

void TsTimeLineView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Remembered before the flags are cleared, so the handler below runs when the drag is already
    // over.
    const bool markerDragged = marker1Drag_ || marker2Drag_;
    positionDrag_ = false;
    marker1Drag_ = false;
    marker2Drag_ = false;
    timeLine_.SetControlState(TTimeLineState::tls_ready);
    if (changingSlice_ >= 0) {
        // The index is copied and the member reset first, so a handler that asks ChangingSlice()
        // gets -1. This also runs when the last move was refused.
        const int slice = changingSlice_;
        changingSlice_ = -1;
        if (OnAfterChange)
            OnAfterChange(*this, slice, changingIn_, changingOut_);
    }
    if (markerDragged && OnAfterMarkerChange)
        OnAfterMarkerChange(*this);
    UpdateCursor(event->position().toPoint());
    update();
}

// Qt has already delivered the first click as a normal press and release, so its slice click and
// position change have happened by now.
void TsTimeLineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Not passed on as a second press: a double click only reports the time.
    const QPoint p = event->position().toPoint();
    const TTimeLineLayout layout = Layout();
    if (event->button() != Qt::LeftButton || !layout.InSliceBar(p.x(), p.y()))
        return;
    const bool edge = hoverEdge_.SliceIndex >= 0;
    // A hovered edge decides the slice, which keeps the index in step with the two edge flags. The
    // reported tick is still the one under the mouse, not that of the edge.
    const int slice = edge ? hoverEdge_.SliceIndex : layout.SliceAtPixel(timeLine_.Slices(), p.x());
    if (OnDblClickTime)
        OnDblClickTime(*this, slice, layout.PixelToPcr(p.x()), edge && hoverEdge_.IsIn, edge && hoverEdge_.IsOut);
}

void TsTimeLineView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    update();
}

void TsTimeLineView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // While a button is held Qt keeps sending moves to this widget, so a drag has to survive
    // leaving it.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    hover_ = false;
    positionDrag_ = false;
    marker1Drag_ = false;
    marker2Drag_ = false;
    // A slice still being drawn is dropped here without being created.
    if (drawing_) {
        drawing_ = false;
        timeLine_.SetControlState(TTimeLineState::tls_ready);
    }
    hoverEdge_ = TTimeLineEdge();
    update();
}

void TsTimeLineView::contextMenuEvent(QContextMenuEvent* event)
{
    bool handled = false;
    // The handler comes first and can stop both menus; without one, handled stays false.
    if (OnContextPopup)
        OnContextPopup(*this, event->pos(), handled);
    if (handled)
        return;
    QMenu* menu = IsBetweenMarkers(event->pos()) ? markerWorkPopupMenu_ : popupMenu_;
    if (!menu)
        return;
    // A menu asked for by key opens at the control's top left corner, since the mouse may be
    // elsewhere. popup() returns at once and does not wait for a choice.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(0, 0)) : event->globalPos();
    menu->popup(at);
}

void TsTimeLineView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The disabled looks are chosen while painting, so switching enabled on or off needs a new
    // picture.
    if (event->type() == QEvent::EnabledChange)
        update();
}

// The order sets the priority: marker bar, track bar, then hovered edge. The edge test ignores the
// row, so it must come after the two bars.
void TsTimeLineView::UpdateCursor(QPoint Point)
{
    const TTimeLineLayout layout = Layout();
    if (layout.InMarkerBar(Point.x(), Point.y()) && !drawing_) {
        const bool near = layout.NearMarker(Marker1Pixel(), Point.x()) || layout.NearMarker(Marker2Pixel(), Point.x());
        setCursor(near ? Qt::SizeHorCursor : Qt::ArrowCursor);
    } else if (layout.InTrackBar(Point.x(), Point.y())) {
        setCursor(Qt::PointingHandCursor);
    } else if (hoverEdge_.SliceIndex >= 0) {
        setCursor(Qt::SizeHorCursor);
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

// ---- Painting ----

void TsTimeLineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Render());
}

QImage TsTimeLineView::Render() const
{
    // Cleared before the size check, so an empty control does not keep the text areas of an
    // earlier picture.
    paintedTexts_.clear();
    if (width() <= 0 || height() <= 0)
        return QImage();
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    // Gives a base colour where a section draws nothing, as with a name the skin does not have.
    image.fill(palette().color(QPalette::Window));
    QPainter painter(&image);
    if (skinData_.isEmpty())
        PaintPlain(painter);
    else
        PaintSkinned(painter);
    return image;
}

void TsTimeLineView::PaintPlain(QPainter& painter) const
{
    const TTimeLineLayout layout = Layout();
    QRect box = rect();
    // The border is what remains of this black fill once the background is painted one pixel
    // smaller; without a border the background covers it.
    painter.fillRect(box, Qt::black);
    if (borderStyle_ == TBorderStyle::bsSingle)
        box.adjust(1, 1, -1, -1);
    painter.fillRect(box, backColor_);
    // The bar shows how far the position has come.
    const QRect bar = layout.SliceBar();
    // With the bar starting at 10 and the position at column 60, the fill is 50 wide.
    painter.fillRect(QRect(bar.left(), bar.top(), layout.PcrToPixel(timeLine_.Position()) - bar.left(), bar.height()),
                     foreColor_);
}

// Paints from back to front, so later steps cover earlier ones. Captions depend on this order too,
// as their colour is picked from the pixels already painted beneath them.
void TsTimeLineView::PaintSkinned(QPainter& painter) const
{
    const TTimeLineLayout layout = Layout();
    const int enabledState = isEnabled() ? TTimeLineSkin::StateNormal : TTimeLineSkin::StateDisabled;
    TTimeLineSkin::DrawSection(painter, skinData_, rect(), enabledState);

    // 1. The empty slice bar.
    const QRect bar = layout.SliceBar();
    const QString& back = sliceBarBackSkin_.isEmpty() ? DefaultBarSection : sliceBarBackSkin_;
    TTimeLineSkin::DrawSection(painter, back, bar, enabledState);

    // 2. The slices with their captions.
    const QString& sliceSection = sliceBarSkin_.isEmpty() ? DefaultBarSection : sliceBarSkin_;
    const QString& changingSection = sliceBarSkinChanging_.isEmpty() ? sliceSection : sliceBarSkinChanging_;
    painter.setFont(sliceCaptionFont_);
    const QFontMetrics captionMetrics(sliceCaptionFont_);
    const TSliceCollection& slices = timeLine_.Slices();
    for (int i = 0; i < slices.Count(); ++i) {
        const TSliceItem* s = slices.GetSlice(i);
        if (layout.SliceWidth(s->Slice_In_PCR(), s->Slice_Out_PCR()) <= 0)
            continue;
        const int left = layout.PcrToPixel(s->Slice_In_PCR());
        // The out column is not included: a slice from column 20 to 50 fills 20 to 49.
        const QRect r(left, bar.top(), layout.PcrToPixel(s->Slice_Out_PCR()) - left, bar.height());
        const bool changing =
            timeLine_.TimeLineState() == TTimeLineState::tls_ChangingSlice && hoverEdge_.SliceIndex == i;
        TTimeLineSkin::DrawSection(painter, changing ? changingSection : sliceSection, r, enabledState);
        if (!s->Caption().isEmpty()) {
            const QSize text = captionMetrics.size(Qt::TextSingleLine, s->Caption());
            // Centres the caption, but never starts it left of the control: a slice at 100, 60
            // wide, puts a text of 20 at 120.
            const int x = std::max(0, r.left() + (r.width() - text.width()) / 2);
            const int y = std::max(0, r.top() + (r.height() - text.height()) / 2);
            // Only the part over the slice is measured and recorded, while the text itself is
            // drawn in full.
            const QRect where = QRect(QPoint(x, y), text) & r;
            painter.setPen(ReadableCaptionColor(sliceCaptionColor_, dynamic_cast<const QImage*>(painter.device()), where));
            painter.drawText(QRect(QPoint(x, y), text), Qt::AlignCenter | Qt::TextSingleLine, s->Caption());
            paintedTexts_.push_back(where);
        }
    }

    // What the run keeps of the slices once their cut points are aligned.
    if (!alignedAreas_.empty()) {
        // A fifth of the bar but at least 3 rows: 6 for a height of 30, 3 for a height of 10. It
        // is painted after the captions and so lies over them.
        const int band = std::max(3, bar.height() / 5);
        for (const auto& [in, out] : alignedAreas_) {
            const int left = layout.PcrToPixel(in);
            const int right = layout.PcrToPixel(out);
            if (right > left)
                painter.fillRect(QRect(left, bar.bottom() - band + 1, right - left, band), AlignedAreaColor);
        }
    }

    // 3. The time scale.
    if (showMarks_)
        PaintScale(painter, layout);
    // 4. and 5.
    PaintMarkers(painter, layout);
    // 6.
    if (showTrackbar_ && metrics_.TrackBarHeight > 0)
        PaintTrackBar(painter, layout);
    // 7. and 8.
    PaintMouseHints(painter, layout);
}

void TsTimeLineView::PaintScale(QPainter& painter, const TTimeLineLayout& layout) const
{
    const int below = layout.SliceBarBottom() + 4;
    const int above = layout.TrackBarBottom();
    painter.setPen(Qt::black);
    for (const TScaleMark& mark : layout.ScaleMarks()) {
        // drawLine() includes both end points, hence the 1 taken off: a tick of 5 from row 54 ends
        // at 58. The upper tick grows upwards from just above the track bar's bottom edge.
        painter.drawLine(mark.Pixel, below, mark.Pixel, below + mark.TickLength - 1);
        painter.drawLine(mark.Pixel, above - 1, mark.Pixel, above - mark.TickLength);
        // A mark with no label size is a bare tick.
        if (mark.LabelPoints == 0)
            continue;
        QFont labelFont = font();
        labelFont.setFamily(QStringLiteral("Arial"));
        labelFont.setPointSize(mark.LabelPoints);
        painter.setFont(labelFont);
        const QString label = TTimeLineLayout::ScaleLabel(mark.PCR);
        const QSize text = QFontMetrics(labelFont).size(Qt::TextSingleLine, label);
        // Centred on the mark but held inside the left edge: a label 40 wide at column 10 starts
        // at 0, not at -10.
        const int x = std::max(0, mark.Pixel - text.width() / 2);
        painter.drawText(QRect(QPoint(x, layout.SliceBarBottom() + mark.LabelOffset), text),
                         Qt::AlignCenter | Qt::TextSingleLine, label);
        paintedTexts_.push_back(QRect(QPoint(x, layout.SliceBarBottom() + mark.LabelOffset), text));
    }
}

void TsTimeLineView::PaintMarkers(QPainter& painter, const TTimeLineLayout& layout) const
{
    const int sliceBottom = layout.SliceBarBottom();
    const int m1 = Marker1Pixel();
    const int m2 = Marker2Pixel();
    if (timeLine_.Marker1().Visible() && timeLine_.Marker2().Visible()) {
        // The markers may stand in either order: at 80 and 50 the band starts at 50 and is 31
        // wide, so both columns are in it.
        const QRect band(std::min(m1, m2), sliceBottom - 4, std::abs(m2 - m1) + 1, 3);
        painter.fillRect(band, Qt::white);
        painter.setPen(Qt::yellow);
        painter.setBrush(Qt::NoBrush);
        // With a one-pixel pen drawRect() reaches one pixel past the right and bottom, so the
        // rectangle is shrunk to stay on the band.
        painter.drawRect(band.adjusted(0, 0, -1, -1));
    }
    const QRect markerBar = layout.MarkerBar();
    const int width = metrics_.MarkerBarWidth;
    for (int n = 1; n <= 2; ++n) {
        const TTimeLineMarker& marker = n == 1 ? timeLine_.Marker1() : timeLine_.Marker2();
        if (!marker.Visible())
            continue;
        const int column = n == 1 ? m1 : m2;
        // Disabled wins over dragged, so a greyed control does not show a pressed handle.
        const int state = !isEnabled() ? TTimeLineSkin::StateDisabled
                          : MarkerDragged(n) ? TTimeLineSkin::StatePressed
                                             : TTimeLineSkin::StateNormal;
        TTimeLineSkin::DrawSection(painter, markerBarSkin_,
                                   QRect(column - width / 2, markerBar.top(), width, markerBar.height()), state);
        // Marker 1 gets two columns, its own and the one to the left; marker 2 gets only its own.
        painter.fillRect(QRect(column - (n == 1 ? 1 : 0), sliceBottom - 4, n == 1 ? 2 : 1, 4), Qt::yellow);
    }
}

void TsTimeLineView::PaintTrackBar(QPainter& painter, const TTimeLineLayout& layout) const
{
    const int column = layout.PcrToPixel(timeLine_.Position());
    const int state = !isEnabled() ? TTimeLineSkin::StateDisabled
                      : positionDrag_ ? TTimeLineSkin::StatePressed
                                      : TTimeLineSkin::StateNormal;
    // The handle starts two rows down and ends with the track bar's height, so a height of 2 or
    // less leaves it empty and only the line is drawn.
    const QRect handle(column - trackBarWidth_ / 2, 2, trackBarWidth_, metrics_.TrackBarHeight - 2);
    TTimeLineSkin::DrawSection(painter, trackBarSkin_, handle, state);
    const QColor line = !isEnabled() ? TrackLineDisabled : positionDrag_ ? TrackLineDragged : TrackLine;
    const QColor outline = !isEnabled() ? TrackOutlineDisabled : positionDrag_ ? TrackOutlineDragged : TrackOutline;
    const int top = layout.TrackBarBottom();
    const int bottom = layout.SliceBarBottom() + 4;
    painter.fillRect(QRect(column - 2, top - 1, 4, bottom - top + 2), outline);
    painter.fillRect(QRect(column - 1, top, 2, bottom - top), line);
}

void TsTimeLineView::PaintMouseHints(QPainter& painter, const TTimeLineLayout& layout) const
{
    const QRect bar = layout.SliceBar();
    painter.setPen(Qt::white);
    // Shown as long as drawing_ is set, whether or not the mouse hovers: the two ends and a line
    // joining them at half height.
    if (drawing_) {
        const int middle = bar.top() + bar.height() / 2;
        painter.drawLine(drawStart_, bar.top(), drawStart_, bar.bottom());
        painter.drawLine(drawCurrent_, bar.top(), drawCurrent_, bar.bottom());
        painter.drawLine(drawStart_, middle, drawCurrent_, middle);
    }
    if (!hover_)
        return;
    if (hoverEdge_.SliceIndex < 0) {
        painter.drawLine(hoverColumn_, bar.top(), hoverColumn_, bar.bottom());
        painter.drawLine(hoverColumn_ - 1, bar.top(), hoverColumn_ + 2, bar.top());
        painter.drawLine(hoverColumn_ - 1, bar.bottom(), hoverColumn_ + 2, bar.bottom());
    } else {
        const int x = hoverEdge_.Pixel;
        // The bracket opens into the slice: to the right for an in edge, to the left for an out
        // edge, so at column 80 an out edge reaches back to 77.
        const int toward = hoverEdge_.IsIn ? 3 : -3;
        painter.drawLine(x, bar.top(), x, bar.bottom());
        painter.drawLine(x, bar.top(), x + toward, bar.top());
        painter.drawLine(x, bar.bottom(), x + toward, bar.bottom());
    }
}
