// The batch list "Batch.tsb" as AUTOBATCH reads it: its text in any of the encodings it may have, every job
// that can be read, the cut list of each job laid on a time line, the lines of multi-file jobs. A job removed,
// as a finished job is, must leave the others to be read back as they were.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "analysis/RecordingState.h"
#include "repair/BatchList.h"
#include "shell/HeadlessHost.h"
#include "timeline/sTimeLine.h"

#include <cstdio>

namespace fuzz_batch_list {

namespace {

bool SameJob(const TBatchEntry& A, const TBatchEntry& B)
{
    if (A.InputLineCount != B.InputLineCount || A.OutputFileName != B.OutputFileName || A.StreamPidLine != B.StreamPidLine ||
        A.SourceSize != B.SourceSize || A.VideoPid != B.VideoPid || A.CutCount != B.CutCount)
        return false;
    for (int i = 0; i < A.InputLineCount; ++i)
        if (A.InputLines[static_cast<size_t>(i)] != B.InputLines[static_cast<size_t>(i)])
            return false;
    for (int i = 0; i < A.CutCount; ++i)
        if (A.CutStarts[static_cast<size_t>(i)] != B.CutStarts[static_cast<size_t>(i)] ||
            A.CutEnds[static_cast<size_t>(i)] != B.CutEnds[static_cast<size_t>(i)])
            return false;
    return true;
}

} // namespace

int Run(const uint8_t* Data, size_t Size)
{
    const auto folder = fuzzsupport::FreshFolder();
    const QString file = QString::fromStdString((folder / "Batch.tsb").string());
    fuzzsupport::WriteFile(folder / "Batch.tsb", {reinterpret_cast<const char*>(Data), Size});

    TBatchList list(file);
    if (!list.Load())
        return 0;
    TBatchList::IsBatchFile(file);
    list.HasValidHeader();
    if (!list.Lines.isEmpty())
        TBatchList::BatchFileVersion(list.Lines.first());
    std::vector<TBatchJobSpan> spans;
    const std::vector<TBatchEntry> jobs = TBatchList::ReadJobs(list.Lines, &spans);

    static std::FILE* const quiet = std::fopen("/dev/null", "w");
    THeadlessHost host(quiet);
    TRecordingState state(host, [](const QString&) -> std::optional<int> { return std::nullopt; });
    for (const TBatchEntry& job : jobs) {
        TsTimeLine timeLine;
        timeLine.SetMaxPCR(int64_t{4} * 3600 * 27'000'000);
        TBatchList::LoadJobCutList(state, timeLine, &job);
        if (job.IsMultiFileJob())
            for (int i = 0; i < job.InputLineCount; ++i) {
                QString name;
                int64_t start = 0, end = 0;
                TBatchList::ParseMultiFileLine(job.InputLines[static_cast<size_t>(i)], name, start, end);
            }
        TBatchList::PathFromLine(job.OutputFileName);
    }
    list.IsOutputInBatchList(QStringLiteral("/rec/x_fixed.ts"));

    if (jobs.empty())
        return 0;
    const int64_t lines = list.Lines.size();
    if (!list.RemoveJobs({0}))
        fuzzsupport::Broken("the first job that was read cannot be removed");
    if (list.Lines.size() != lines - spans.front().LineCount)
        fuzzsupport::Broken("a removed job took other lines with it");
    TBatchList after(file);
    after.Load();
    const std::vector<TBatchEntry> left = TBatchList::ReadJobs(after.Lines);
    if (left.size() != jobs.size() - 1)
        fuzzsupport::Broken("removing a job changed how many of the others can be read");
    for (size_t i = 0; i < left.size(); ++i)
        if (!SameJob(left[i], jobs[i + 1]))
            fuzzsupport::Broken("removing a job changed another one");
    return 0;
}

} // namespace fuzz_batch_list
