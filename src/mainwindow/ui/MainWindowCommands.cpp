/*
 * Installs every command group into one set of hooks, handing groups installed earlier to those
 * that depend on them.
 */
#include "mainwindow/ui/MainWindowCommands.h"

void TMainWindowCommands::Install(TMainWindowHooks& Hooks)
{
    Open.Install(Hooks);
    Analysis.Install(Hooks, Open);
    Streams.Install(Hooks, Analysis);
    Patch.Install(Hooks, Analysis);
    Batch.Install(Hooks, Analysis);
    Detection.Install(Hooks, Analysis);
    Tools.Install(Hooks, Open, Analysis);
    Merger.Install(Hooks, Open);
    Inspect.Install(Hooks, Open);
    Media.Install(Hooks, Analysis);
    Cutting.Install(Hooks, Analysis, Media);
    Demux.Install(Hooks, Analysis, Media.Muxers);
    Converter.Install(Hooks, Media.Muxers);
    Preferences.Install(Hooks, Media);
    RecordingDetails.Install(Hooks);
    Update.Install(Hooks);
    // A demux, remux or conversion run reads its recording as much as an analysis does.
    Hooks.IsReading = [this, analysis = Hooks.IsReading](TForm1& Form) {
        // The capture copies the predicate set so far before the assignment replaces it; calling
        // Hooks.IsReading here instead would recurse without end. An unset one counts as not
        // reading.
        return (analysis && analysis(Form)) || Demux.Running() || Converter.Running();
    };
}
