#include "repair/BatchRunner.h"

#include "analysis/RecordingState.h"
#include "shell/EngineHost.h"

#include <QFileInfo>

TBatchRunner::TBatchRunner(TRecordingState& State, QString BatchFileName) : List(std::move(BatchFileName)), state_(State) {}

bool TBatchRunner::LoadBatchList(bool* VersionError)
{
    if (VersionError)
        *VersionError = false;
    Rows.clear();
    EndAction = EndNothing;
    if (!List.Load() || List.Lines.isEmpty() || !List.Lines[0].toUpper().startsWith(QLatin1String("QVTR_BATCH_V")))
        return false;
    if (!List.HasValidHeader()) {
        if (VersionError)
            *VersionError = true;
        state_.Host().StyledMessageDlg(QStringLiteral("Wrong file version!"), true);
        return false;
    }
    const std::vector<TBatchEntry> jobs = TBatchList::ReadJobs(List.Lines);
    for (size_t i = 0; i < jobs.size(); ++i)
        Rows.push_back({static_cast<int>(i + 1), jobs[i].OutputFileName, jobs[i].SourceSize, {}, {}, QStringLiteral("Waiting")});
    return !Rows.empty();
}

void TBatchRunner::SetStatus(int Row, const QString& Status)
{
    Rows[static_cast<size_t>(Row)].Status = Status;
    if (OnRowChanged)
        OnRowChanged(*this, Row);
}

TRunOutcome TBatchRunner::RunBatchJobs()
{
    TRunOutcome total;
    TEngineHost& host = state_.Host();
    std::vector<int> done;
    state_.BatchJobRunning = true;
    bool aborted = false;
    for (int i = 0; i < JobCount(); ++i) {
        LastBatchJob = i == JobCount() - 1;
        if (OnProgress)
            OnProgress(*this, i, JobCount());
        CurrentBatchEntry.InputLineCount = 0;
        CurrentBatchEntry.CutCount = 0;
        if (!List.ParseBatchJob(i, CurrentBatchEntry)) {
            SetStatus(i, QStringLiteral("Failed"));
            total.Failed = true;
            continue;
        }
        state_.ResetRecordingState();
        host.ProcessMessages();
        host.Pause(500);
        host.ProcessMessages();
        host.Pause(500);
        host.ProcessMessages();
        state_.BatchJobRunning = true;
        BatchOutputFileName = TBatchList::PathFromLine(CurrentBatchEntry.OutputFileName);

        const TBatchEntry& job = CurrentBatchEntry;
        QString fileName;
        if (job.IsMultiFileJob()) {
            state_.MultiFiles.Clear();
            bool readable = true;
            for (int k = 0; k < job.InputLineCount; ++k) {
                TMultiFile part;
                if (!TBatchList::ParseMultiFileLine(job.InputLines[static_cast<size_t>(k)], part.FileName, part.StartByte, part.EndByte)) {
                    readable = false;
                    break;
                }
                state_.MultiFiles.Add(part);
            }
            if (!readable) {
                state_.MultiFiles.Clear();
                SetStatus(i, QStringLiteral("Failed"));
                total.Failed = true;
                continue;
            }
            state_.MultiFileMode = true;
        } else {
            fileName = TBatchList::PathFromLine(job.InputLines[0]);
            if (!QFileInfo(fileName).isFile()) {
                // The job stays waiting in the list for a later batch.
                state_.Log(QStringLiteral("Batch job %1: source file not found: %2").arg(i + 1).arg(fileName));
                total.BadInput = true;
                continue;
            }
        }

        SetStatus(i, QStringLiteral("Running"));
        const TRunOutcome outcome = OnRunJob ? OnRunJob(*this, job, fileName) : TRunOutcome{};
        if (OnWindowClosed && OnWindowClosed(*this)) {
            state_.BatchJobRunning = false;
            total.Add(outcome);
            total.Aborted = true;
            aborted = true;
            break;
        }
        TBatchJobRow& row = Rows[static_cast<size_t>(i)];
        row.Warnings = QString::number(outcome.Warnings);
        row.Errors = QString::number(outcome.Errors);
        total.Add(outcome);
        if (!outcome.Ran) {
            // Opened or analysed without reaching a run: this job failed, the others may still go.
            SetStatus(i, QStringLiteral("Failed"));
            total.Failed = true;
            continue;
        }
        if (outcome.Failed || outcome.Aborted) {
            SetStatus(i, QStringLiteral("Aborted"));
            aborted = true;
            break;
        }
        SetStatus(i, QStringLiteral("Done"));
        done.push_back(i);
    }
    state_.BatchJobRunning = false;
    if (!done.empty())
        List.RemoveJobs(done);
    state_.ResetRecordingState();
    if (!aborted) {
        if (OnProgress)
            OnProgress(*this, JobCount(), JobCount());
        if (OnFinished)
            OnFinished(*this, EndAction);
    }
    return total;
}
