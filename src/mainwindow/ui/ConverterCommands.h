#pragma once

#include "mainwindow/ui/MainWindowHooks.h"

#include <QString>

class TForm1;
struct TOutsideMuxers;

// Tools > TS Format Converter: the open dialog for the source, its scan, and the converter dialog.
class TConverterCommands {
public:
    // Sets TSFormatConverter1Click; Muxers are the outside muxers the window found. The object must outlive
    // the window.
    void Install(TMainWindowHooks& Hooks, const TOutsideMuxers& Muxers);
    void FormatConverter1Click(TForm1& Form);
    bool Running() const { return running_; }

private:
    const TOutsideMuxers* muxers_ = nullptr;
    // The destination folder of the previous conversion since the program started.
    QString lastDestinationFolder_;
    bool running_ = false;
};
