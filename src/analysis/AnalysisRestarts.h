#pragma once

#include "analysis/UnattendedRun.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TRecordingState;

// The one-shot steps that start the analysis again from a clean call stack: after a virtual cut of the
// recording (MultiFileRestartTimer), after the PCR rebuilder (SingleFileRestartTimer) and after the fix
// run's error-area window (ErrorAreaCuttingTimer). Each restart starts from a full reset that keeps only
// the multi-file table, the output name and the batch flags; the restart after a virtual cut goes on with
// the unattended job of the analysis it replaces. After MaxRestarts restarts without a new open by the
// person no further restart is made, so that no recording can make the analysis loop.
class TAnalysisRestarts {
public:
    static constexpr int MaxRestarts = 3;
    static constexpr int RestartDelayMs = 500;

    explicit TAnalysisRestarts(TRecordingState& State) : state_(State) {}
    TAnalysisRestarts(const TAnalysisRestarts&) = delete;
    TAnalysisRestarts& operator=(const TAnalysisRestarts&) = delete;
    ~TAnalysisRestarts();

    // The analysis pipeline; Mode 0 single file, 1 multi-file; the job it is to hand over to.
    std::function<void(TAnalysisRestarts& Sender, int Mode, const TUnattendedRun& Job)> OnRunAnalysis;

    // A virtual cut of the recording into the list: in multi-file mode the offsets are those of the joined
    // stream, otherwise of FileName. False (logged) when the list was not written.
    bool VirtualCut(const QString& FileName, int64_t StartByte, int64_t EndByte);
    // The cut followed by a restart on the list, for the same job; no restart when the list was not written.
    bool VirtualCutAndRestart(const QString& FileName, int64_t StartByte, int64_t EndByte, const TUnattendedRun& Job = {});
    // The reset of a restart and the list read back into the table: what the restart step does before it
    // analyses again. False when no analysis is to follow (restart limit, no list).
    bool PrepareMultiFileRestart();
    // Enable the one-shot steps.
    void StartMultiFileRestart(const TUnattendedRun& Job = {});
    void StartSingleFileRestart();
    void StartErrorAreaCutting();

    // The steps themselves.
    void MultiFileRestartTimerTimer(const TUnattendedRun& Job = {});
    void SingleFileRestartTimerTimer();
    void ErrorAreaCuttingTimerTimer();

    // The full reset of a restart (see the class comment); false when the restart limit is reached.
    bool RestartReset();

private:
    void RunAnalysis(int Mode, const TUnattendedRun& Job = {});
    std::function<void()> Step(std::function<void()> Action);

    TRecordingState& state_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
