#pragma once

#include "mainwindow/ui/MainWindowHooks.h"

#include <functional>

class TForm1;
class TRecDetailsForm;

// The button of the recording details box: the dialog that corrects the channel, title, description,
// start and end of the programme chosen in the box.
class TRecordingDetailsCommands {
public:
    // Sets sBitBtn10Click; the object must outlive the window.
    void Install(TMainWindowHooks& Hooks);

    void sBitBtn10Click(TForm1& Form);
    // The dialog's captions in the interface language.
    static void SetCaptions(TForm1& Form, TRecDetailsForm& Dialog);

    // Called with the dialog once it is filled, before it is shown (tests drive it here).
    std::function<void(TRecDetailsForm& Dialog)> OnDialogReady;
};
