#pragma once

#include "mainwindow/ui/MainWindowHooks.h"
#include "shell/UpdateCheck.h"

#include <functional>
#include <memory>

class TCheckUpdateThread;
class TForm1;
class TUpdateForm;

// The update check: the thread started with the window, the timed look at its result 6 s later, Help >
// Check for Updates and the update window. An evaluation that finds the thread still at work goes on when
// the thread ends, so the window is never held up by the server.
class TUpdateCommands {
public:
    TUpdateCommands();
    ~TUpdateCommands();

    // Sets StartUpdateCheck, ThreadedTimer1Timer, CheckforUpdates1Click and FormClosing. The object must
    // outlive the window.
    void Install(TMainWindowHooks& Hooks);

    void StartUpdateCheck(TForm1& Form);
    void ThreadedTimer1Timer(TForm1& Form);
    void CheckforUpdates1Click(TForm1& Form);
    // Ends and frees the thread.
    void FormClosing(TForm1& Form);

    TCheckUpdateThread* Thread() const { return thread_.get(); }
    bool UpdateCheckRunning() const { return updateCheckRunning_; }
    bool BetaOffered() const { return check_.BetaOffered(); }

    // Called with the update window once it is prepared, before it is shown (tests drive it here).
    std::function<void(TUpdateForm& Window)> OnUpdateFormReady;
    // Called with the result of every evaluation once it is complete.
    std::function<void(bool Offered)> OnEvaluated;
    // Time-out and pause of the thread's requests.
    int TimeoutMs = 2000;
    int RetryPauseMs = 500;

private:
    // Done gets whether a newer version is offered, once it is known.
    void EvaluateUpdateCheck(TForm1& Form, bool OnDemand, std::function<void(bool)> Done);
    bool ShowOffer(TForm1& Form, bool OnDemand);
    void Evaluated(bool Offered);

    std::unique_ptr<TCheckUpdateThread> thread_;
    TUpdateCheck check_;
    bool updateCheckRunning_ = false;
    bool closing_ = false;
    // The evaluation waiting for the thread to end.
    std::function<void()> pending_;
};
