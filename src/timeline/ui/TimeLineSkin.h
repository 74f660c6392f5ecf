#pragma once

#include <QString>

class QPainter;
class QRect;

// The skin sections a time line control is drawn with, as built-in looks: the control backgrounds
// "GAUGE" and "PANEL_LOW_LIGHT", the slice bar "TIMELINEBBG" (and "PROGRESSH"), a slice "TIMELINEB", a slice
// being changed "TIMELINEBC", a marker handle "TIMELINEMARKER" and the position handle "TIMELINETRACKBAR".
// Any other name is a section the skin does not have, and nothing is drawn for it.
class TTimeLineSkin {
public:
    // States of a section: 0 disabled (greyed), 1 normal, 3 pressed.
    static constexpr int StateDisabled = 0;
    static constexpr int StateNormal = 1;
    static constexpr int StatePressed = 3;

    static bool HasSection(const QString& Section);
    // False (and nothing drawn) for a section the skin does not have or an empty rectangle.
    static bool DrawSection(QPainter& Painter, const QString& Section, const QRect& Rect, int State);
};
