#pragma once

#include "mainwindow/ui/MainWindowHooks.h"

class TAnalysisCommands;
struct TOutsideMuxers;
class TForm1;

// Tools > Experts > Demultiplexer and Remultiplexer: the demux and remux run over the window's state, with
// the open dialog for the source and the demuxer dialog for the choice of streams, target and names.
class TDemuxCommands {
public:
    // Sets Demultiplexer1Click and Remultiplexer1Click; install it after the analysis commands, whose fix run
    // checks the targets. Muxers are the outside muxers the window found. The object must outlive the window.
    void Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis, const TOutsideMuxers& Muxers);

    // Demux true: elementary files into a folder; false: remux into another container.
    void RunDemuxer(TForm1& Form, bool Demux);
    // True while a run reads with the window open: closing the window then would pull the recording's state
    // from under the run (for the window's close check, IsReading).
    bool Running() const { return running_; }

private:
    TAnalysisCommands* analysis_ = nullptr;
    const TOutsideMuxers* muxers_ = nullptr;
    bool running_ = false;
};
