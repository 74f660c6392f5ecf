#pragma once

#include "mainwindow/ui/MainWindowHooks.h"

class TAnalysisCommands;
class TCommercialDetection;
class TForm1;

// The Edit menu's detections on the open recording ("Detect commercials" by AC-3 mode, by aspect ratio,
// with comskip, and "Search for scrambled areas"), each over the window's last analysis, and the set-up
// of comskip when the window is shown. The Cancel button stops a running comskip. Without an analysed
// recording the entries do nothing.
class TDetectionCommands {
public:
    // Sets the detection hooks, SetupComSkip and CancelComSkip; the object must outlive the window.
    void Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis);

    void SetupComSkip(TForm1& Form);

private:
    // Runs Detect over the last analysis with the short-information window bound; nothing before one.
    void Detect(TForm1& Form, bool (TCommercialDetection::*Detect)());

    TAnalysisCommands* analysis_ = nullptr;
};
