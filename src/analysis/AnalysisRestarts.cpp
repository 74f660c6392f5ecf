#include "analysis/AnalysisRestarts.h"

#include "analysis/MultiFileList.h"
#include "analysis/RecordingState.h"
#include "platform/NativeFileName.h"
#include "platform/SettingsCatalogue.h"
#include "shell/EngineHost.h"

#include <QFile>

#include <vector>

namespace {

const QString MultiFileRestartTimer = QStringLiteral("MultiFileRestartTimer");
const QString SingleFileRestartTimer = QStringLiteral("SingleFileRestartTimer");
const QString ErrorAreaCuttingTimer = QStringLiteral("ErrorAreaCuttingTimer");

} // namespace

TAnalysisRestarts::~TAnalysisRestarts() = default;

std::function<void()> TAnalysisRestarts::Step(std::function<void()> Action)
{
    // A step that falls due after this object went (with its window) does nothing.
    return [alive = std::weak_ptr<int>(alive_), Action = std::move(Action)] {
        if (alive.lock())
            Action();
    };
}

bool TAnalysisRestarts::VirtualCut(const QString& FileName, int64_t StartByte, int64_t EndByte)
{
    TMultiFileList list(state_);
    const bool written = state_.MultiFileMode ? list.CutJoinedStream(StartByte, EndByte)
                                              : list.WriteMultiFileEntry(FileName, StartByte, EndByte);
    if (!written)
        state_.Log(QStringLiteral("Virtual cut not possible"));
    return written;
}

bool TAnalysisRestarts::VirtualCutAndRestart(const QString& FileName, int64_t StartByte, int64_t EndByte,
                                             const TUnattendedRun& Job)
{
    if (!VirtualCut(FileName, StartByte, EndByte))
        return false;
    StartMultiFileRestart(Job);
    return true;
}

bool TAnalysisRestarts::PrepareMultiFileRestart()
{
    if (!RestartReset())
        return false;
    TMultiFileList list(state_);
    return list.ReadMultiFileList(state_.MultiFileListName) > 0;
}

void TAnalysisRestarts::StartMultiFileRestart(const TUnattendedRun& Job)
{
    // The job travels with the step, not in the state: a restart that never comes leaves nothing behind.
    state_.Host().StartOneShot(MultiFileRestartTimer, RestartDelayMs, Step([this, Job] { MultiFileRestartTimerTimer(Job); }));
}

void TAnalysisRestarts::StartSingleFileRestart()
{
    state_.Host().StartOneShot(SingleFileRestartTimer, RestartDelayMs, Step([this] { SingleFileRestartTimerTimer(); }));
}

void TAnalysisRestarts::StartErrorAreaCutting()
{
    state_.Host().StartOneShot(ErrorAreaCuttingTimer, RestartDelayMs, Step([this] { ErrorAreaCuttingTimerTimer(); }));
}

bool TAnalysisRestarts::RestartReset()
{
    if (state_.AnalysisRestartCount >= MaxRestarts) {
        state_.Log(QStringLiteral("The analysis was restarted %1 times, it is not restarted again").arg(MaxRestarts));
        return false;
    }
    const int restarts = state_.AnalysisRestartCount + 1;
    const std::vector<TMultiFile> files(state_.MultiFiles.begin(), state_.MultiFiles.end());
    const QString outputName = state_.MultiFileOutputName;
    const bool batchJobRunning = state_.BatchJobRunning;
    const bool batchJobOption = state_.BatchJobOption;
    state_.ResetRecordingState();
    for (const TMultiFile& f : files)
        state_.MultiFiles.Add(f);
    state_.MultiFileOutputName = outputName;
    state_.BatchJobRunning = batchJobRunning;
    state_.BatchJobOption = batchJobOption;
    state_.AnalysisRestartCount = restarts;
    return true;
}

void TAnalysisRestarts::MultiFileRestartTimerTimer(const TUnattendedRun& Job)
{
    state_.Host().CancelOneShot(MultiFileRestartTimer);
    if (PrepareMultiFileRestart())
        RunAnalysis(1, Job);
}

void TAnalysisRestarts::SingleFileRestartTimerTimer()
{
    state_.Host().CancelOneShot(SingleFileRestartTimer);
    state_.MultiFiles.Clear();
    if (!RestartReset())
        return;
    RunAnalysis(0);
}

void TAnalysisRestarts::ErrorAreaCuttingTimerTimer()
{
    state_.Host().CancelOneShot(ErrorAreaCuttingTimer);
    const TSettingLookup& settings = state_.Settings();
    QString fileName = settings.ReadString(LastKey, Last::Last_ErrorAreasFilename);
    if (!NativeExists(fileName)) {
        settings.Delete(LastKey, Last::Last_ErrorAreasFilename);
        settings.Delete(LastKey, Last::Last_ErrorAreasCuttingList);
        fileName.clear();
    }
    state_.MultiFiles.Clear();
    if (!RestartReset())
        return;
    state_.OpenDialogFileName = fileName;
    state_.ErrorAreaCuttingRequested = true;
    RunAnalysis(0);
}

void TAnalysisRestarts::RunAnalysis(int Mode, const TUnattendedRun& Job)
{
    if (OnRunAnalysis)
        OnRunAnalysis(*this, Mode, Job);
    else
        state_.Log(QStringLiteral("Analysis of %1 requested").arg(Mode == 1 ? state_.MultiFileListName : state_.OpenDialogFileName));
}
