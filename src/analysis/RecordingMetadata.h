#pragma once

#include "analysis/ADSTool.h"

#include <QString>

class TRecordingState;

// The recording details that recording software keeps beside a recording: the DVBViewer metadata in the
// file's property sets (into RecordingInfo), the companion files of Technisat receiver recordings, and
// the copy of the named streams to a repaired recording.
class TRecordingMetadata {
public:
    explicit TRecordingMetadata(TRecordingState& State);

    TADSTool& ADSTool1() { return adsTool_; }

    // Reads the property sets of FileName when the setting ADS_SupportForNTFS is on; a recording whose
    // author is "DVB Viewer" (any case) fills RecordingInfo.
    void ReadDvbViewerMetadata(const QString& FileName);
    void LogDvbViewerMetadata();
    // A recording without a PAT that has the ".ts4" or ".ts", ".rec" and ".mks" companions of a
    // Technisat receiver, the ".rec" starting with "rec day".
    bool DetectTechnisatRecording(const QString& FileName) const;
    // Copies the named streams of the source to the output; failures are logged, never fatal.
    bool CopyRecordingStreams(const QString& SourceFile, const QString& TargetFile);

private:
    TRecordingState& state_;
    TADSTool adsTool_;
};
