#pragma once

class QWidget;

// The look of a light dialog that opens over the main window: the window's own style sheet paints labels
// and group titles light, and the groups of its stream panels dark, which would leave them nearly
// invisible here.
class TDialogLook {
public:
    static void Apply(QWidget& Dialog);
    // The width the window manager needs for the window's title as Qt hands it over (with the program's name
    // after it), in bold beside the window's icon and buttons.
    static int TitleBarWidth(const QWidget& Window);
    // Keeps the dialog at least as wide as its title needs, whenever it is shown or lays itself out again:
    // a box sized for its text alone (a message box, an input box) is narrower than its title with the
    // program's name after it, which the window manager then shortens.
    static void KeepTitleWhole(QWidget& Dialog);
    // Widens Window to TitleBarWidth now, on both sides when it is shown, so that it stays centred.
    static void FitTitle(QWidget& Window);
};
