#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class TRecordingState;
class TsTimeLine;

// The memory of the last recording under the key Last: whether the recording now opened is the same one
// (name and size), and the cut lists kept for it, loaded into a time line.
class TLastSession {
public:
    explicit TLastSession(TRecordingState& State) : state_(State) {}

    // True when FileName and FileSize are those stored; otherwise they are stored with the time and the
    // last cut list is deleted. Names are compared exactly: on this system "Rec.ts" and "rec.ts" are two
    // files.
    bool CheckLastSession(const QString& FileName, int64_t FileSize);
    // The stored size: Last_FileSize x 2^31 + Last_FileSize2 (0 without Last_FileSize2).
    int64_t StoredFileSize() const;

    // Loads the slices of the binary value into MainTimeLine; false (and one slice "1" over the whole
    // MainTimeLine in TimeLine) when the value is missing or empty.
    bool LoadLastCuttingList(TsTimeLine& TimeLine, TsTimeLine& MainTimeLine, const QString& ValueName);
    // Cuts the stored areas out of the slices of TimeLine; false when the value is missing, empty or
    // shorter than its count says.
    bool AddErrorAreasToTimeline(TsTimeLine& TimeLine, const QString& ValueName);
    // The batch job's cut areas as slices "1", "2", ...; false when a slice was refused.
    bool LoadJobCutList(TsTimeLine& TimeLine, const std::vector<std::pair<int64_t, int64_t>>& CutAreas);

private:
    TRecordingState& state_;
};
