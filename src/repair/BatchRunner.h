#pragma once

#include "repair/BatchEntry.h"
#include "repair/BatchList.h"
#include "repair/RunOutcome.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TRecordingState;

// One row of the batch window: the job's number, output name, source size, the run's warnings and
// errors, and its status ("Waiting", "Running", "Done", "Aborted", "Failed").
struct TBatchJobRow {
    int Number = 0;
    QString OutputFileName;
    int64_t SourceSize = 0;
    QString Warnings;
    QString Errors;
    QString Status;
};

// The batch list's jobs run one after another without questions: each is opened and analysed with the
// streams and cut list of its job and fixed into its output name. The job itself (open, analysis, fix
// run) is OnRunJob's; the runner keeps the rows, the per-job state and the list file.
//
// Jobs that did not finish stay in the list: after the batch only the jobs that are done are removed
// from the file, which is deleted when none is left. A job that cannot be read is "Failed".
class TBatchRunner {
public:
    enum TEndAction { EndNothing = 0, EndCloseApplication = 1, EndPowerDown = 2 };

    TBatchRunner(TRecordingState& State, QString BatchFileName);

    TBatchList List;
    std::vector<TBatchJobRow> Rows;
    TBatchEntry CurrentBatchEntry;
    bool LastBatchJob = false;          // the run plays its completion sound only after the last job
    QString BatchOutputFileName;        // the preset output name of the job that runs
    int EndAction = EndNothing;

    // Runs one job: the state holds the multi-file table of a multi-file job, FileName is the input file
    // of a single-file job (empty for a multi-file one). Called with the batch run active.
    std::function<TRunOutcome(TBatchRunner& Sender, const TBatchEntry& Job, const QString& FileName)> OnRunJob;
    // A row changed (index into Rows).
    std::function<void(TBatchRunner& Sender, int Row)> OnRowChanged;
    // Progress: jobs started so far of the job count.
    std::function<void(TBatchRunner& Sender, int Done, int Count)> OnProgress;
    // True when the batch window was closed while a job ran: the batch stops.
    std::function<bool(TBatchRunner& Sender)> OnWindowClosed;
    // After a batch that was not aborted, with the chosen end action.
    std::function<void(TBatchRunner& Sender, int EndAction)> OnFinished;

    // Reads the list into the rows ("Waiting"); false when it is empty or has no batch header, and with
    // "Wrong file version!" in VersionError for a header older than 1.1.0.
    bool LoadBatchList(bool* VersionError = nullptr);
    int JobCount() const { return static_cast<int>(Rows.size()); }
    // Runs the jobs; the outcome of them all (Ran is false when no job could start).
    TRunOutcome RunBatchJobs();

private:
    void SetStatus(int Row, const QString& Status);

    TRecordingState& state_;
};
