#include "analysis/CutCollection.h"

TCutItem& TCutCollection::AddCut(int32_t State, double CutIn, double CutOut)
{
    return items_.emplace_back(State, CutIn, CutOut);
}

const TCutItem* TCutCollection::GetCut(int Index) const
{
    return Index >= 0 && Index < Count() ? &items_[static_cast<size_t>(Index)] : nullptr;
}

TCutItem* TCutCollection::GetCut(int Index)
{
    return Index >= 0 && Index < Count() ? &items_[static_cast<size_t>(Index)] : nullptr;
}
