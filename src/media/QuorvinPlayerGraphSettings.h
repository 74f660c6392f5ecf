#pragma once

#include <QString>

// The elements a preview pipeline is built from, by factory name; empty: no such element is named (the
// player then lets GStreamer choose by rank). AudioRenderer is carried but not used by the graph builder.
struct TQuorvinPlayerGraphSettings {
    QString FileSource;
    QString Demuxer;
    QString VideoFilter;
    QString AudioFilter;
    QString VideoRenderer;
    QString AudioRenderer;

    void Assign(const TQuorvinPlayerGraphSettings& Source) { *this = Source; }
    void Clear() { *this = TQuorvinPlayerGraphSettings(); }
};

// What the graph configuration sets on a player: its graph settings and the two switches.
struct TPlayerGraphOptions {
    TQuorvinPlayerGraphSettings GraphSettings;
    // Build the pipeline on tevarofilesrc.
    bool UseTevaroFileSource = false;
    // Grab decoded frames (the grabber behind the video decoder).
    bool ActivateBitmapSampling = false;
};
