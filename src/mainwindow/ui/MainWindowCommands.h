#pragma once

#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/BatchCommands.h"
#include "mainwindow/ui/ConverterCommands.h"
#include "mainwindow/ui/CuttingCommands.h"
#include "mainwindow/ui/DemuxCommands.h"
#include "mainwindow/ui/DetectionCommands.h"
#include "mainwindow/ui/InspectCommands.h"
#include "mainwindow/ui/MainWindowHooks.h"
#include "mainwindow/ui/MediaCommands.h"
#include "mainwindow/ui/MergerCommands.h"
#include "mainwindow/ui/OpenCommands.h"
#include "mainwindow/ui/PatchCommands.h"
#include "mainwindow/ui/PreferencesCommands.h"
#include "mainwindow/ui/RecordingDetailsCommands.h"
#include "mainwindow/ui/StreamCommands.h"
#include "mainwindow/ui/ToolCommands.h"
#include "mainwindow/ui/UpdateCommands.h"

// Every command group of the main window, installed in the order in which they build on each other: what
// the program gives its window. The object must outlive the window.
class TMainWindowCommands {
public:
    void Install(TMainWindowHooks& Hooks);

    // Goes before the analysis: its restarts refer to the window's state.
    TOpenCommands Open;
    TAnalysisCommands Analysis;
    TStreamCommands Streams;
    TPatchCommands Patch;
    TBatchCommands Batch;
    TDetectionCommands Detection;
    TToolCommands Tools;
    TMergerCommands Merger;
    TInspectCommands Inspect;
    TMediaCommands Media;
    TCuttingCommands Cutting;
    TDemuxCommands Demux;
    TConverterCommands Converter;
    TPreferencesCommands Preferences;
    TRecordingDetailsCommands RecordingDetails;
    TUpdateCommands Update;
};
