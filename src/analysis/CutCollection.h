#pragma once

#include "analysis/CutItem.h"

#include <vector>

// The cuts of comskip's last run or of the last ".edl" file read, in the order of the file.
class TCutCollection {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TCutItem& AddCut(int32_t State, double CutIn, double CutOut);
    // nullptr for an index outside the list.
    const TCutItem* GetCut(int Index) const;
    TCutItem* GetCut(int Index);
    void Clear() { items_.clear(); }
    void Assign(const TCutCollection& Source) { items_ = Source.items_; }

    const TCutItem* begin() const { return items_.data(); }
    const TCutItem* end() const { return items_.data() + items_.size(); }

private:
    std::vector<TCutItem> items_;
};
