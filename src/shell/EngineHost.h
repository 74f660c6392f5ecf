#pragma once

#include "shell/LogLines.h"
#include "toolkit/Failure.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// Modal results as the message dialogs return them.
enum class TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Whole-number percentage of a progress: 0 when Max is 0 (or negative), otherwise Position x 100 / Max
// truncated and kept within 0 .. 100. Exact for every 64-bit position (no overflow of the product).
int ProgressPercent(int64_t Position, int64_t Max);

// Everything through which the engine talks to a person: progress, messages and questions, the step
// status of the analysis panel, the log lines, the abort flags, message pumping and deferred one-shot
// steps. The main window implements it for interactive use, THeadlessHost for command-line runs and
// tests. The engine never touches a widget; it calls these members on the thread that runs it.
class TProgressPanel;

class TEngineHost {
public:
    TEngineHost();
    virtual ~TEngineHost();
    TEngineHost(const TEngineHost&) = delete;
    TEngineHost& operator=(const TEngineHost&) = delete;

    // Progress. A display lives from BeginProgress to EndProgress; a BeginProgress while one is open only
    // changes its title. A new display clears CancelRequested. SetProgress may be called per packet: the
    // display changes only when the percentage does, and only for Max > 0.
    void BeginProgress(const QString& Title);
    void SetProgress(int64_t Position, int64_t Max);
    void EndProgress();
    bool ProgressActive() const { return progressActive_; }
    const QString& ProgressTitle() const { return progressTitle_; }
    int ProgressValue() const { return progressValue_; }
    // The bitrate panel and time position of the open display, when it has them (nullptr otherwise).
    virtual TProgressPanel* ProgressPanel() { return nullptr; }
    // Shows or hides the Cancel of whichever progress display is open (Escape goes with it); a pass that
    // offers it polls StopRequested.
    virtual void ShowProgressCancel(bool Show);

    // The message dialog: with IsError an error box with OK, otherwise a warning question with Yes and
    // No, No being the default. Questions that have a decision value go through TDecisionPolicy instead.
    virtual TModalResult StyledMessageDlg(const QString& Text, bool IsError) = 0;
    // A failure the engine passed up to its caller: an error box (a warning notice for a warning) with the
    // failure's text. The engine's parts gather their failures; only the caller that started the work shows
    // them, here.
    virtual void ShowFailure(const TFailure& Failure);
    // A notice with the single button OK.
    virtual void WarningDlg(const QString& Text) { StyledMessageDlg(Text, false); }
    // A notice of something that went well, with the single button OK.
    virtual void InformationDlg(const QString& Text) { WarningDlg(Text); }
    // A confirmation question with Yes and No, Yes being the default.
    virtual TModalResult ConfirmationDlg(const QString& Text) { return StyledMessageDlg(Text, false); }
    // True when nobody can be asked; the decision policy then takes each question's unattended answer.
    virtual bool Unattended() const = 0;
    // What an unattended host answered in the person's place: said to the person running the job, never
    // written into the run's log, which holds what the run did. The interactive host asks instead.
    virtual void Notice(const QString&) {}
    // A short tone for a problem that the work reports and goes on after (a cut point that could not be
    // aligned). Without a display nothing sounds.
    virtual void Beep(int FrequencyHz, int DurationMs);

    // Step status of the analysis panel: Label is the objectName of a step or result label, Colour a
    // status colour of StepStatus.h. ResetStepStatus makes every label neutral and empties every result.
    virtual void SetStepStatus(const QString& Label, uint32_t Colour) = 0;
    virtual void SetStepText(const QString& Label, const QString& Text) = 0;
    virtual void ResetStepStatus() = 0;

    // The run's log lines. ShowText hands the current text to the display once (lines added later show
    // only with the next ShowText).
    void AddLine(const QString& Line) { log_.AddLine(Line); }
    void ClearLog() { log_.ClearLog(); }
    void ShowText() { LogTextShown(log_.Text()); }
    TLogLines& Log() { return log_; }
    const TLogLines& Log() const { return log_; }

    // The Cancel button of the main window sets AbortRequested, the progress window's cancel button
    // CancelRequested; long passes poll both through StopRequested. Safe to set from any thread.
    // A termination (a signal) is an abort that no pass clears: AbortRequested stays true until the end.
    bool AbortRequested() const { return abortRequested_.load(); }
    void SetAbortRequested(bool Value)
    {
        abortRequested_.store(Value);
        // Looked at after the store: a termination that comes meanwhile is never cleared.
        if (!Value && terminationRequested_.load())
            abortRequested_.store(true);
    }
    bool TerminationRequested() const { return terminationRequested_.load(); }
    // Async-signal-safe: lock-free atomic stores.
    void RequestTermination()
    {
        terminationRequested_.store(true);
        abortRequested_.store(true);
    }
    bool CancelRequested() const { return cancelRequested_.load(); }
    void SetCancelRequested(bool Value) { cancelRequested_.store(Value); }
    bool StopRequested() const { return AbortRequested() || CancelRequested(); }

    // Lets the display breathe inside a long loop; also runs the one-shot steps that are due.
    virtual void ProcessMessages();
    // Waits the given time (the interactive host keeps the display alive meanwhile).
    virtual void Pause(int Milliseconds);

    // Deferred one-shot steps, each under a name as the program's one-shot timers have one: the step runs
    // once, DelayMs after it was started, from ProcessMessages (or the host's event loop); starting a
    // name that is pending restarts it with the new step. A step is removed before it runs, so it may
    // start itself again.
    virtual void StartOneShot(const QString& Name, int DelayMs, std::function<void()> Step);
    virtual void CancelOneShot(const QString& Name);
    virtual bool OneShotPending(const QString& Name) const;
    // Runs the due steps; true when one ran.
    bool RunDueOneShots();
    // Milliseconds until the earliest pending step is due (0 when overdue), -1 when none is pending.
    int64_t NextOneShotDelay() const;

    // Told once per reset of the per-recording state, after its tables are emptied: the window switches
    // its panels off, resets the timeline and shows the intro panel and, with ShowLogWindow, the log.
    virtual void RecordingStateReset(bool ShowLogWindow);

protected:
    // Progress display hooks: FirstShow is true when a display opens, false when only the title changes.
    virtual void ShowProgress(const QString& Title, bool FirstShow) = 0;
    virtual void ShowProgressValue(int Percent) = 0;
    virtual void HideProgress() = 0;
    virtual void LogTextShown(const QString& Text) = 0;
    // Every SetProgress, also when the percentage stays: an interactive host keeps the window answering
    // here, so that Cancel is seen even in a pass that processes messages seldom.
    virtual void ProgressTick() {}

private:
    struct TOneShot {
        QString Name;
        int64_t DueMs;
        std::function<void()> Step;
    };

    TLogLines log_;
    std::atomic<bool> abortRequested_{false};
    std::atomic<bool> terminationRequested_{false};
    std::atomic<bool> cancelRequested_{false};
    bool progressActive_ = false;
    QString progressTitle_;
    int progressValue_ = 0;
    QElapsedTimer clock_;
    std::vector<TOneShot> oneShots_;
};
