#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TsTimeLine;
class TSliceCollection;

// One wanted area of a recording on the 27 MHz clock. Its times are kept as ticks and as
// "HH:MM:SS.mmm" texts; every change is reported to the time line through NotifyChange.
class TSliceItem {
public:
    explicit TSliceItem(TSliceCollection& Collection) : collection_(Collection) {}
    TSliceItem(const TSliceItem&) = delete;
    TSliceItem& operator=(const TSliceItem&) = delete;

    const QString& Caption() const { return caption_; }
    // Stores the caption and repaints the time line.
    void SetCaption(const QString& Value);

    int64_t Slice_In_PCR() const { return inPcr_; }
    // Taken only when it differs and does not lie behind the out point; a refused value is ignored.
    void SetSlice_In_PCR(int64_t Value);
    const QString& Slice_In() const { return inText_; }
    // Taken only when it differs and is a valid time text; sets the in point with no check against the
    // out point.
    void SetSlice_In(const QString& Value);

    int64_t Slice_Out_PCR() const { return outPcr_; }
    // Taken only when it differs and does not lie before the in point.
    void SetSlice_Out_PCR(int64_t Value);
    const QString& Slice_Out() const { return outText_; }
    void SetSlice_Out(const QString& Value);

    // Out and then in, with no checks; one notification with both flags.
    void SetRange(int64_t InPCR, int64_t OutPCR);
    // Copies both points, both texts and the caption, without notification.
    void Assign(const TSliceItem& Source);

    int Index() const;
    QString DisplayName() const { return QStringLiteral("SliceItem"); }
    TSliceCollection& Collection() const { return collection_; }

    void NotifyChange(int SliceIndex, bool IsSliceIn, bool IsSliceOut);

private:
    TSliceCollection& collection_;
    QString caption_;
    int64_t inPcr_ = 0;
    QString inText_ = QStringLiteral("00:00:00.000");
    int64_t outPcr_ = 0;
    QString outText_ = QStringLiteral("00:00:00.000");
};

// The owned slices of a time line, in list order. The collection neither sorts nor checks.
class TSliceCollection {
public:
    explicit TSliceCollection(TsTimeLine* Owner = nullptr) : owner_(Owner) {}
    TSliceCollection(const TSliceCollection&) = delete;
    TSliceCollection& operator=(const TSliceCollection&) = delete;

    TsTimeLine* TimeLine() const { return owner_; }
    int Count() const { return static_cast<int>(items_.size()); }

    // Appends a slice with the range and caption (painting suppressed meanwhile) and raises the time
    // line's OnAfterInsertSlice.
    TSliceItem* AddSlice(const QString& Caption, int64_t InPCR, int64_t OutPCR);
    // The same at Index (0 .. Count); nullptr for another index.
    TSliceItem* InsertSlice(int Index, const QString& Caption, int64_t InPCR, int64_t OutPCR);
    // False for an index outside the list.
    bool DeleteSlice(int Index);
    // nullptr for an index outside the list.
    TSliceItem* GetSlice(int Index) const;
    // Empties the list without per-slice events.
    void Clear() { items_.clear(); }
    // The other collection's items, copied.
    void Assign(const TSliceCollection& Source);

    int IndexOf(const TSliceItem* Item) const;

private:
    TsTimeLine* owner_;
    std::vector<std::unique_ptr<TSliceItem>> items_;
};
