#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <cstdint>

class QFrame;
class QLabel;

// The one look of the program, for every window it opens: a dark palette and one style sheet, both from
// the skin's values (its black bar panels, its blue button section, the window-text and inactive-caption
// colours), set on the application so that dialogs, message boxes and Qt's own dialogs share it whatever
// the desktop's theme. Without the skin (the setting DisableFormSkin) the desktop's own look stays; the
// bar panels of the status displays keep their dark look in both, as their status colours need it.
class TProgramStyle {
public:
    // Colours of the skin.
    static constexpr const char* WindowColour = "#1b2330";
    static constexpr const char* TextColour = "#dfe7f2";
    static constexpr const char* InactiveColour = "#6c7787";   // the inactive-caption colour: switched off
    static constexpr const char* NewMarkColour = "#ffd34d";    // the "NEW" marks of the analysis rows

    // A colour in the BGR notation of the layouts ($00BBGGRR).
    static QColor FromBgr(uint32_t Bgr);

    static QPalette Palette();
    static QString StyleSheet();

    // With Skin the program's look for the whole application; without it the look the application had
    // before the first call (the desktop's).
    static void Apply(bool Skin);

    // The style sheet of a bar panel (a step row, a result panel) named Name: dark, tinted by the skin
    // section of its status ("BARPANEL_BLACK_RED", ...).
    static QString BarStyle(const QString& Name, const char* SkinSection);
    // A status colour (StepStatus.h) on Label, its shadow, and on the bar panel Bar (may be null).
    static void ShowStatus(QLabel* Label, QFrame* Bar, uint32_t Colour);
};
