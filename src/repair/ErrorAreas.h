#pragma once

#include "analysis/RecordingRecords.h"
#include "shell/EngineHost.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TRecordingState;

// The serious stream errors of one run (invalid PES packets, AC-3 CRC errors, H.264 errors) and the
// stretches they form: records within two seconds of each other merge into an error area. The areas go
// to the error-area window, to the problem report beside the file ("<name>_problem.txt") and, on
// request, to the registry as the cut list with which the recording is opened again.
//
// Clock values are 27 MHz ticks. The records belong to the run that made them: the run clears them
// at its start, so a check run never shows the areas of an earlier fix run.
class TErrorAreas {
public:
    explicit TErrorAreas(TRecordingState& State);

    static constexpr int64_t AreaGap = 54'000'000;       // 2 s
    static constexpr int64_t CutMargin = 27'000'000;     // 1 s on both sides of a cut-out area

    void ClearErrorList();
    // Appends a copy; a record beyond the 100th is dropped silently.
    void AddErrorRecord(const TErrorRecord& Rec);
    void ClearErrorAreas();
    static int64_t ClockDistance(int64_t A, int64_t B);
    // Merges the records into areas; false takes each record's output clock (positions in the written
    // file), true its time from the start (positions in the source). Returns the number of areas.
    int BuildErrorAreas(bool UseTimeFromStart);

    // One row per area: "<begin> ; <duration> ; <errors>".
    QStringList ProblemReportLines() const;
    static QString ProblemReportName(const QString& FileName);
    // The report as Windows-1252 text with CR LF; false (and a log line) when it cannot be written.
    bool WriteProblemReport(const QString& FileName);

    // Writes the problem report and shows the window; true when the user asked to cut the areas out and the
    // cut list was stored. Nothing when FileName does not exist.
    bool ShowErrorAreas(const QString& FileName);
    // Stores the current areas, widened by a second on both sides, as the cut list of FileName.
    void SaveErrorAreas(const QString& FileName);
    // The end of a run: a fix run shows the areas of the written file, a check run those of the source.
    bool ShowRunErrorAreas(bool CheckMode, const QString& RecordingName, const QString& OutputName);

    // The error-area window: gets the file and the rows, returns its modal result (mrYes: cut them out).
    std::function<TModalResult(TErrorAreas& Sender, const QString& FileName, const QStringList& Rows)> OnShowErrorAreaWindow;

private:
    TRecordingState& state_;
};
