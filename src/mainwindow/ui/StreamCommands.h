#pragma once

#include "mainwindow/ui/MainWindowHooks.h"

class TAnalysisCommands;
class TForm1;
class TStreamLngEditForm;
class TStreamSelection;
enum class TSlotKind;

// The stream panels of the main window: the on/off buttons of the audio and text streams, their
// properties buttons and the text panels' language popup, each over the stream selection of the window's
// last analysis. Before the first analysis the buttons do nothing.
class TStreamCommands {
public:
    // Sets the stream panel hooks; the object must outlive the window.
    void Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis);

    // The on/off buttons; the last audio stream that is on stays on.
    void AudioStreamClick(TForm1& Form, int Slot);
    void TextStreamClick(TForm1& Form, int Slot);
    // The properties dialog of a stream: on/off state, order among the audio streams, language.
    void EditStreamProperties(TForm1& Form, TSlotKind Kind, int Slot);
    // The dialog's texts in the interface language.
    static void PrepareStreamPropertiesForm(TForm1& Form, TStreamLngEditForm& Dialog);

private:
    // The selection of the last analysis with its events bound to the window; null before one.
    TStreamSelection* Selection(TForm1& Form);

    TAnalysisCommands* analysis_ = nullptr;
};
