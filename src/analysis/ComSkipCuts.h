#pragma once

#include "toolkit/Failure.h"

#include <QString>

class TComSkip;
class TsTimeLine;
class TTSPacketReader;

// Connects comskip's cuts with a time line: the stretches between the cuts become its slices, and its
// slices can be written as an ".edl" list of the stretches that the cut removes.
class TComSkipCuts {
public:
    // Replaces the time line's slices by the stretches between ComSkip's cuts. Always true.
    static bool ImportComSkipCuts(const TComSkip& ComSkip, TsTimeLine& TimeLine);
    // Writes the stretches outside the slices to FileName (replacing it); false without slices or when
    // the file cannot be written, with the failure telling which.
    static TOutcome<> ExportEdlCutList(const TsTimeLine& TimeLine, const QString& FileName);
    // The file comskip is to read for what the packet reader reads: its file, or the one file of a
    // multi-file list; empty for a list of several files, which comskip cannot read as one.
    static QString ComSkipRecordingFile(const TTSPacketReader& Reader);
};
