#pragma once

#include <QString>

class QWidget;

// Puts one interface text into the controls of a window by its target: "<window>.Caption" is the
// window's title; "X.Caption" the text of control X (button, label, group box, or the tab of page X);
// "X.Hint" its tool tip; "X.BoundLabel.Caption" the label "XLabel" beside it; "X.Items.n" item n of combo
// box X or the radio button "X_n" of radio group X. Targets without a dot (texts of messages) and names
// the window lacks are left alone. Line breaks may be CR LF or CR.
class TWidgetTexts {
public:
    static void Apply(QWidget& Window, const QString& Target, const QString& Text);
};
