#pragma once

#include <QString>

// What a job without a person asks of the analysis it starts, passed from the starter (the command line,
// the file merger's autostart) to the analysis, its restarts and the run it hands over to. It lives as long
// as that call: nothing of a job stays behind in the shared state for the next recording the person opens.
enum class TUnattendedJob {
    None,   // the person decides: the analysis ends with the recording shown
    Fix,    // fixed without a save dialog into OutputName (empty: the proposed name beside the recording)
    Check,  // checked; its log and information file are named after OutputName (empty: after the recording)
    Edl,    // the cut list exported as an EDL file to OutputName
};

struct TUnattendedRun {
    TUnattendedJob Job = TUnattendedJob::None;
    QString OutputName;

    // A job runs: the analysis takes the repairs it would otherwise ask about.
    bool Unattended() const { return Job != TUnattendedJob::None; }
};
