#pragma once

#include "timeline/SliceCollection.h"
#include "timeline/TimeLineMarker.h"
#include "toolkit/Failure.h"

#include <QString>

#include <cstdint>
#include <functional>

class QIODevice;

enum class TTimeLineState { tls_ready, tls_ChangingSlice, tls_AddingSlice, tls_ChangingPosition };

// The cut model of a recording: an ordered list of wanted areas (slices) on the 27 MHz clock between
// MinPCR and MaxPCR, a position and two markers. This is the model without painting; a widget paints it
// and reacts to OnRepaint. Every window that shows or edits cut areas owns one.
class TsTimeLine {
public:
    TsTimeLine();
    TsTimeLine(const TsTimeLine&) = delete;
    TsTimeLine& operator=(const TsTimeLine&) = delete;

    // ---- Properties ----
    int64_t MinPCR() const { return minPcr_; }
    // Ignored when unchanged; a value above MaxPCR is refused (false, Failure set) unless Loading.
    bool SetMinPCR(int64_t Value);
    int64_t MaxPCR() const { return maxPcr_; }
    // The mirror of SetMinPCR: a value below MinPCR is refused.
    bool SetMaxPCR(int64_t Value);
    int64_t LengthPCR() const { return maxPcr_ - minPcr_; }
    void SetLengthPCR(int64_t) {}
    int64_t Position() const { return position_; }
    // Ignored when unchanged; kept within MinPCR .. MaxPCR; fires no event.
    void SetPosition(int64_t Value);
    TSliceCollection& Slices() { return slices_; }
    const TSliceCollection& Slices() const { return slices_; }
    void SetSlices(const TSliceCollection& Value) { slices_.Assign(Value); }
    TTimeLineMarker& Marker1() { return marker1_; }
    TTimeLineMarker& Marker2() { return marker2_; }
    TTimeLineState TimeLineState() const { return state_; }
    void SetTimeLineState(TTimeLineState) {}
    // For the control that drives this time line with the mouse: the state of its drag or drawing.
    void SetControlState(TTimeLineState Value) { state_ = Value; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value) { readOnly_ = Value; }
    // While set (restoring a layout), the clock bounds are taken without their check.
    bool Loading() const { return loading_; }
    void SetLoading(bool Value) { loading_ = Value; }
    // The text of the last refused bound.
    const TFailure& Failure() const { return failure_; }

    // While set, Repaint does nothing. Collection operations and edge drags set it around their change.
    bool PaintSuppressed() const { return paintSuppressed_; }
    void SetPaintSuppressed(bool Value) { paintSuppressed_ = Value; }
    void Repaint();

    // ---- Events ----
    std::function<void(TsTimeLine& Sender, int SliceIndex, bool IsSliceIn, bool IsSliceOut)> OnChange;
    std::function<void(TSliceCollection& Sender, int newSliceIndex)> OnAfterInsertSlice;
    std::function<void(TsTimeLine& Sender, int64_t Slice_In_PCR, int64_t Slice_Out_PCR, bool& CanInsert,
                       QString& SliceCaption)>
        OnInsertSlice;
    // For the painter: the model changed in a way that is to be shown.
    std::function<void(TsTimeLine& Sender)> OnRepaint;

    // Repaints, then fires OnChange.
    void DoSliceChange(int SliceIndex, bool IsSliceIn, bool IsSliceOut);
    // The markers' places follow from the clock; the painter computes them when it repaints.
    void UpdateMarkerPixels() { Repaint(); }

    // ---- Slice operations (inclusive, signed comparisons) ----
    int FindSliceAt(int64_t PCR) const;
    bool RangeHoldsSliceEdge(int64_t Start, int64_t End) const;
    int FirstSliceInRange(int64_t Start, int64_t End) const;
    int DeleteSlicesInRange(int64_t Start, int64_t End);
    bool CanMoveSliceEdge(int Index, int64_t PCR, bool IsIn, bool IsOut) const;
    // Adds the slice PCR1..PCR2 (either order) at its place in time. nullptr when the two are equal, the
    // range leaves 0 .. MaxPCR, it overlaps an existing slice (touching is allowed) or OnInsertSlice
    // refuses it.
    TSliceItem* NewSlice(const QString& Caption, int64_t PCR1, int64_t PCR2);
    // Removes PCR1..PCR2 from inside one slice; the slice's index, or -1 when nothing changed.
    int CutOutRange(int64_t PCR1, int64_t PCR2);
    // Replaces the slices by the gaps between them over MinPCR .. MaxPCR.
    void InvertSlices();
    void ClearSlices();
    void CopyFrom(const TsTimeLine& Source);
    // The largest in or out point of all slices; 0 when there are none.
    int64_t SlicesEndPCR() const;

    // The slice list layout, little-endian: an int32 count, then per slice its in and out point as int64.
    // Written from the device's current position; false when the device does not take all bytes.
    bool SaveSlicesToStream(QIODevice& Stream) const;
    // Appends the slices of such a list read from the current position, captioned "1", "2", ... by their
    // place in it. A list whose count is negative or does not match the bytes there is refused as a whole
    // (false, nothing added).
    bool LoadSlicesFromStream(QIODevice& Stream);

private:
    TSliceCollection slices_;
    TTimeLineMarker marker1_;
    TTimeLineMarker marker2_;
    int64_t minPcr_ = 0;
    int64_t maxPcr_ = 3'240'000'000;
    int64_t position_ = 0;
    TTimeLineState state_ = TTimeLineState::tls_ready;
    bool readOnly_ = false;
    bool loading_ = false;
    bool paintSuppressed_ = false;
    TFailure failure_;
};
