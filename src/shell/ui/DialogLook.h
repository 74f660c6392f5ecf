#pragma once

class QWidget;

// The look of a light dialog that opens over the main window: the window's own style sheet paints labels
// and group titles light for its dark panels, which would leave them nearly invisible here.
class TDialogLook {
public:
    static void Apply(QWidget& Dialog);
};
