#pragma once

#include <cstdint>

class TsTimeLine;

// One of the two markers of a time line: a position on its clock that can be shown.
class TTimeLineMarker {
public:
    explicit TTimeLineMarker(TsTimeLine& TimeLine) : timeLine_(TimeLine) {}

    bool Visible() const { return visible_; }
    // Stores it and repaints; fires no event.
    void SetVisible(bool Value);
    int64_t Position() const { return position_; }
    // Stores it, lets the painter place both markers again and repaints; fires no event.
    void SetPosition(int64_t Value);
    TsTimeLine& TimeLine() const { return timeLine_; }

private:
    TsTimeLine& timeLine_;
    bool visible_ = false;
    int64_t position_ = 0;
};
