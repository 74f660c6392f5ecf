#pragma once

#include "timeline/TimeLineLayout.h"
#include "timeline/sTimeLine.h"

#include <QColor>
#include <QRect>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QMenu;

enum class TBorderStyle { bsNone, bsSingle };

// The control of a cut time line: a time scale with a track bar whose handle is the position, the slice
// bar with the slices, and a marker bar with the two markers. It paints the time line it is given and
// edits it with the mouse: the position is set and dragged, slice edges are dragged, new slices are drawn
// into empty stretches, markers are dragged. The time line's own events (OnChange, OnInsertSlice,
// OnAfterInsertSlice) stay on the time line; the control takes its OnRepaint while it lives.
class TsTimeLineView : public QWidget {
public:
    explicit TsTimeLineView(TsTimeLine& TimeLine, QWidget* parent = nullptr);
    ~TsTimeLineView() override;
    TsTimeLineView(const TsTimeLineView&) = delete;
    TsTimeLineView& operator=(const TsTimeLineView&) = delete;

    TsTimeLine& TimeLine() const { return timeLine_; }

    // ---- Appearance ----
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle Value);
    // The control's background section ("GAUGE", "PANEL_LOW_LIGHT"); empty: no active skin, and only a
    // plain box is painted.
    const QString& SkinData() const { return skinData_; }
    void SetSkinData(const QString& Value);
    QColor BackColor() const { return backColor_; }
    void SetBackColor(const QColor& Value);
    QColor ForeColor() const { return foreColor_; }
    void SetForeColor(const QColor& Value);
    QFont SliceCaptionFont() const { return sliceCaptionFont_; }
    void SetSliceCaptionFont(const QFont& Value);
    // The colour of the slice caption font.
    QColor SliceCaptionColor() const { return sliceCaptionColor_; }
    void SetSliceCaptionColor(const QColor& Value);
    // Sections of the empty slice bar ("PROGRESSH" when empty), a slice ("PROGRESSH" when empty), the slice
    // whose edge is being dragged (SliceBarSkin when empty), a marker handle and the position handle.
    const QString& SliceBarBackSkin() const { return sliceBarBackSkin_; }
    void SetSliceBarBackSkin(const QString& Value);
    const QString& SliceBarSkin() const { return sliceBarSkin_; }
    void SetSliceBarSkin(const QString& Value);
    const QString& SliceBarSkinChanging() const { return sliceBarSkinChanging_; }
    void SetSliceBarSkinChanging(const QString& Value);
    const QString& MarkerBarSkin() const { return markerBarSkin_; }
    void SetMarkerBarSkin(const QString& Value);
    const QString& TrackBarSkin() const { return trackBarSkin_; }
    void SetTrackBarSkin(const QString& Value);
    int MarkerBarHeight() const { return metrics_.MarkerBarHeight; }
    void SetMarkerBarHeight(int Value);
    // Also the distance either side of a marker within which it is grabbed (half of it).
    int MarkerBarWidth() const { return metrics_.MarkerBarWidth; }
    void SetMarkerBarWidth(int Value);
    int SliceBarHeight() const { return metrics_.SliceBarHeight; }
    void SetSliceBarHeight(int Value);
    int TrackBarHeight() const { return metrics_.TrackBarHeight; }
    void SetTrackBarHeight(int Value);
    int TrackBarWidth() const { return trackBarWidth_; }
    void SetTrackBarWidth(int Value);
    // Left and right margin.
    int SpaceH() const { return metrics_.SpaceH; }
    void SetSpaceH(int Value);
    bool ShowMarks() const { return showMarks_; }
    void SetShowMarks(bool Value);
    bool ShowTrackbar() const { return showTrackbar_; }
    void SetShowTrackbar(bool Value);
    // Opened by a right click in the marker bar between two visible markers; PopupMenu by any other.
    // Neither is owned.
    QMenu* MarkerWorkPopupMenu() const { return markerWorkPopupMenu_; }
    void SetMarkerWorkPopupMenu(QMenu* Value) { markerWorkPopupMenu_ = Value; }
    QMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu* Value) { popupMenu_ = Value; }
    // The stretches a run keeps of the slices once their cut points are aligned (in and out, ticks of the
    // time line), drawn as a band along the bottom of the slice bar; none by default.
    const std::vector<std::pair<int64_t, int64_t>>& AlignedAreas() const { return alignedAreas_; }
    void SetAlignedAreas(std::vector<std::pair<int64_t, int64_t>> Areas);

    // ---- Events ----
    // The button was released after an edge drag.
    std::function<void(TsTimeLineView& Sender, int SliceIndex, bool IsSliceIn, bool IsSliceOut)> OnAfterChange;
    // The button was released after a marker drag.
    std::function<void(TsTimeLineView& Sender)> OnAfterMarkerChange;
    // The left button went down over a slice.
    std::function<void(TsTimeLineView& Sender, int SliceIndex)> OnSliceClicked;
    // Every mouse move while a new slice is drawn.
    std::function<void(TsTimeLineView& Sender, int64_t PCR)> OnWhileInsertSlice;
    // The position was set or dragged by the mouse; the tick under the mouse, which may lie outside the
    // clock while the drag leaves the bar (the time line's Position stays within it).
    std::function<void(TsTimeLineView& Sender, int64_t PCR)> OnPosition;
    // A double click in the slice bar: the slice (of the hovered edge, else under the mouse, -1 in a gap),
    // the tick under the mouse, and whether an in or an out edge is hovered.
    std::function<void(TsTimeLineView& Sender, int SliceIndex, int64_t PCR, bool SnapIn, bool SnapOut)>
        OnDblClickTime;
    // Before a context menu opens; a handler that sets Handled keeps the control's menus shut.
    std::function<void(TsTimeLineView& Sender, QPoint MousePos, bool& Handled)> OnContextPopup;

    // ---- Layout and mouse state ----
    TTimeLineLayout Layout() const;
    const TTimeLineEdge& HoveredEdge() const { return hoverEdge_; }
    bool Hovering() const { return hover_; }
    // The slice whose edge is being dragged, -1 when none.
    int ChangingSlice() const { return changingSlice_; }
    bool DrawingSlice() const { return drawing_; }
    bool PositionDragged() const { return positionDrag_; }
    bool MarkerDragged(int Marker) const { return Marker == 1 ? marker1Drag_ : Marker == 2 && marker2Drag_; }
    int Marker1Pixel() const;
    int Marker2Pixel() const;

    // Moves an edge of slice Index to the tick of column x. Refused (the hover ends) when the tick lies in
    // another slice, would let the slice reach or pass a neighbour, leaves the clock, or would put an in
    // edge on or behind the out edge (an out edge on or before the in edge).
    bool DragSliceEdge(int Index, int x, bool IsIn);
    // Makes the slice drawn from column x1 to x2, as NewSlice of the time line would.
    TSliceItem* FinishDrawnSlice(int x1, int x2);
    bool IsBetweenMarkers(QPoint Point) const;

    // The picture the next paint shows.
    QImage Render() const;
    // Where the last Render put its texts (captions and scale labels), so that they can be checked for
    // contrast like the texts of widgets.
    const std::vector<QRect>& PaintedTextRects() const { return paintedTexts_; }

    // Tall enough for the scale's hour labels when marks are shown.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Changed();
    void SetPositionFromMouse(int x);
    void UpdateCursor(QPoint Point);
    void PaintPlain(QPainter& painter) const;
    void PaintSkinned(QPainter& painter) const;
    void PaintScale(QPainter& painter, const TTimeLineLayout& layout) const;
    void PaintMarkers(QPainter& painter, const TTimeLineLayout& layout) const;
    void PaintTrackBar(QPainter& painter, const TTimeLineLayout& layout) const;
    void PaintMouseHints(QPainter& painter, const TTimeLineLayout& layout) const;

    TsTimeLine& timeLine_;
    TTimeLineMetrics metrics_;
    mutable std::vector<QRect> paintedTexts_;

    TBorderStyle borderStyle_ = TBorderStyle::bsSingle;
    QString skinData_ = QStringLiteral("GAUGE");
    QColor backColor_{Qt::white};
    QColor foreColor_{Qt::black};
    QFont sliceCaptionFont_;
    QColor sliceCaptionColor_;
    QString sliceBarBackSkin_ = QStringLiteral("TIMELINEBBG");
    QString sliceBarSkin_ = QStringLiteral("TIMELINEB");
    QString sliceBarSkinChanging_ = QStringLiteral("TIMELINEBC");
    QString markerBarSkin_ = QStringLiteral("TIMELINEMARKER");
    QString trackBarSkin_ = QStringLiteral("TIMELINETRACKBAR");
    int trackBarWidth_ = 20;
    bool showMarks_ = true;
    bool showTrackbar_ = true;
    QMenu* markerWorkPopupMenu_ = nullptr;
    QMenu* popupMenu_ = nullptr;
    std::vector<std::pair<int64_t, int64_t>> alignedAreas_;

    // Mouse state.
    int trackColumn_ = -1;
    int64_t trackPosition_ = 0;
    bool positionDrag_ = false;
    bool marker1Drag_ = false;
    bool marker2Drag_ = false;
    bool hover_ = false;
    int hoverColumn_ = 0;
    TTimeLineEdge hoverEdge_;
    int changingSlice_ = -1;
    bool changingIn_ = false;
    bool changingOut_ = false;
    bool drawing_ = false;
    int drawStart_ = 0;
    int drawCurrent_ = 0;
};
