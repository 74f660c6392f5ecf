#include "timeline/SliceCollection.h"

#include "timeline/sTimeLine.h"
#include "toolkit/TimeHelpers.h"

namespace {

QString PcrText(int64_t Pcr)
{
    return QString::fromStdString(PcrToTimeTextNoSign(Pcr));
}

// Sets the time line's paint suppression for a scope and puts the previous value back, whatever happens.
class TPaintSuppression {
public:
    explicit TPaintSuppression(TsTimeLine* TimeLine) : timeLine_(TimeLine)
    {
        if (timeLine_) {
            previous_ = timeLine_->PaintSuppressed();
            timeLine_->SetPaintSuppressed(true);
        }
    }
    ~TPaintSuppression()
    {
        if (timeLine_)
            timeLine_->SetPaintSuppressed(previous_);
    }
    TPaintSuppression(const TPaintSuppression&) = delete;
    TPaintSuppression& operator=(const TPaintSuppression&) = delete;

private:
    TsTimeLine* timeLine_;
    bool previous_ = false;
};

} // namespace

void TSliceItem::SetCaption(const QString& Value)
{
    caption_ = Value;
    if (TsTimeLine* timeLine = collection_.TimeLine())
        timeLine->Repaint();
}

void TSliceItem::SetSlice_In_PCR(int64_t Value)
{
    if (Value == inPcr_ || Value > outPcr_)
        return;
    inPcr_ = Value;
    inText_ = PcrText(Value);
    NotifyChange(Index(), true, false);
}

void TSliceItem::SetSlice_In(const QString& Value)
{
    const std::string text = Value.toStdString();
    if (Value == inText_ || !IsValidTimeText(text))
        return;
    inText_ = Value;
    inPcr_ = TimeTextToPcr(text);
    NotifyChange(Index(), true, false);
}

void TSliceItem::SetSlice_Out_PCR(int64_t Value)
{
    if (Value == outPcr_ || Value < inPcr_)
        return;
    outPcr_ = Value;
    outText_ = PcrText(Value);
    NotifyChange(Index(), false, true);
}

void TSliceItem::SetSlice_Out(const QString& Value)
{
    const std::string text = Value.toStdString();
    if (Value == outText_ || !IsValidTimeText(text))
        return;
    outText_ = Value;
    outPcr_ = TimeTextToPcr(text);
    NotifyChange(Index(), false, true);
}

void TSliceItem::SetRange(int64_t InPCR, int64_t OutPCR)
{
    outPcr_ = OutPCR;
    outText_ = PcrText(OutPCR);
    inPcr_ = InPCR;
    inText_ = PcrText(InPCR);
    NotifyChange(Index(), true, true);
}

void TSliceItem::Assign(const TSliceItem& Source)
{
    if (&Source == this)
        return;
    inPcr_ = Source.inPcr_;
    inText_ = Source.inText_;
    outPcr_ = Source.outPcr_;
    outText_ = Source.outText_;
    caption_ = Source.caption_;
}

int TSliceItem::Index() const
{
    return collection_.IndexOf(this);
}

void TSliceItem::NotifyChange(int SliceIndex, bool IsSliceIn, bool IsSliceOut)
{
    if (TsTimeLine* timeLine = collection_.TimeLine())
        timeLine->DoSliceChange(SliceIndex, IsSliceIn, IsSliceOut);
}

TSliceItem* TSliceCollection::AddSlice(const QString& Caption, int64_t InPCR, int64_t OutPCR)
{
    return InsertSlice(Count(), Caption, InPCR, OutPCR);
}

TSliceItem* TSliceCollection::InsertSlice(int Index, const QString& Caption, int64_t InPCR, int64_t OutPCR)
{
    if (Index < 0 || Index > Count())
        return nullptr;
    TSliceItem* item = nullptr;
    {
        TPaintSuppression suppression(owner_);
        items_.insert(items_.begin() + Index, std::make_unique<TSliceItem>(*this));
        item = items_[static_cast<size_t>(Index)].get();
        item->SetRange(InPCR, OutPCR);
        item->SetCaption(Caption);
        if (owner_ && owner_->OnAfterInsertSlice)
            owner_->OnAfterInsertSlice(*this, Index);
    }
    if (owner_)
        owner_->Repaint();
    return item;
}

bool TSliceCollection::DeleteSlice(int Index)
{
    if (Index < 0 || Index >= Count())
        return false;
    {
        TPaintSuppression suppression(owner_);
        items_.erase(items_.begin() + Index);
    }
    if (owner_)
        owner_->Repaint();
    return true;
}

TSliceItem* TSliceCollection::GetSlice(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return items_[static_cast<size_t>(Index)].get();
}

void TSliceCollection::Assign(const TSliceCollection& Source)
{
    if (&Source == this)
        return;
    items_.clear();
    for (const auto& source : Source.items_) {
        items_.push_back(std::make_unique<TSliceItem>(*this));
        items_.back()->Assign(*source);
    }
    if (owner_)
        owner_->Repaint();
}

int TSliceCollection::IndexOf(const TSliceItem* Item) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == Item)
            return static_cast<int>(i);
    return -1;
}
