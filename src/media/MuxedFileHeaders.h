#pragma once

#include "toolkit/Failure.h"

#include <cstdint>
#include <string>
#include <vector>

class TOutputFile;

// Header fields of a written Matroska or MP4 file that its muxer does not set as the program wants them,
// changed in place while the file is still the output's temporary.
class TMuxedFileHeaders {
public:
    // Sets the segment duration of a Matroska file (in seconds); fails when the file has no duration field
    // where a muxer writes it.
    static TOutcome<> SetMatroskaDuration(TOutputFile& File, double Seconds);
    // Rewrites the strings of a Matroska file's tags that its muxer wrote serialised ("\"PID\\ 256\"")
    // as the plain text they hold; the element keeps its size, padded with zero bytes as Matroska allows.
    // The number of strings rewritten; fails when the tags cannot be read.
    static TOutcome<int> UnquoteMatroskaTagStrings(TOutputFile& File);
    // The number of clusters (blocks of pictures and sound) in a Matroska file's segment; -1 when its
    // elements cannot be followed.
    static int MatroskaClusterCount(TOutputFile& File);
    // Sets or clears the enabled flag of each track of an MP4 file, in the order of its tracks; players
    // take an enabled track as one to play. Fails when the file's boxes cannot be read.
    static TOutcome<> SetMp4TracksEnabled(TOutputFile& File, const std::vector<bool>& Enabled);
};
