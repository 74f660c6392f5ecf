#include "shell/EngineHost.h"

#include "platform/FailureText.h"
#include "shell/ProgressPanel.h"

#include <QThread>

#include <algorithm>

int ProgressPercent(int64_t Position, int64_t Max)
{
    if (Max <= 0 || Position <= 0)
        return 0;
    if (Position >= Max)
        return 100;
    // Position < Max here, so the product fits into 128 bits and the quotient lies in 0 .. 99.
    return static_cast<int>(static_cast<__int128>(Position) * 100 / Max);
}

TEngineHost::TEngineHost()
{
    clock_.start();
}

TEngineHost::~TEngineHost() = default;

void TEngineHost::ShowFailure(const TFailure& Failure)
{
    if (Failure.Severity == TSeverity::Warning)
        WarningDlg(FailureText(Failure));
    else
        StyledMessageDlg(FailureText(Failure), true);
}

void TEngineHost::BeginProgress(const QString& Title)
{
    progressTitle_ = Title;
    if (progressActive_) {
        ShowProgress(Title, false);
        return;
    }
    progressActive_ = true;
    progressValue_ = 0;
    SetCancelRequested(false);
    ShowProgress(Title, true);
}

void TEngineHost::SetProgress(int64_t Position, int64_t Max)
{
    ProgressTick();
    const int percent = ProgressPercent(Position, Max);
    if (!progressActive_ || Max <= 0 || percent == progressValue_)
        return;
    progressValue_ = percent;
    ShowProgressValue(percent);
}

void TEngineHost::EndProgress()
{
    if (!progressActive_)
        return;
    progressActive_ = false;
    HideProgress();
}

void TEngineHost::ShowProgressCancel(bool Show)
{
    if (TProgressPanel* panel = ProgressPanel())
        panel->ShowCancelButton(Show);
}

void TEngineHost::ProcessMessages()
{
    RunDueOneShots();
}

void TEngineHost::Pause(int Milliseconds)
{
    if (Milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(Milliseconds));
}

void TEngineHost::StartOneShot(const QString& Name, int DelayMs, std::function<void()> Step)
{
    CancelOneShot(Name);
    oneShots_.push_back({Name, clock_.elapsed() + std::max(0, DelayMs), std::move(Step)});
}

void TEngineHost::CancelOneShot(const QString& Name)
{
    oneShots_.erase(std::remove_if(oneShots_.begin(), oneShots_.end(),
                                   [&](const TOneShot& s) { return s.Name == Name; }),
                    oneShots_.end());
}

bool TEngineHost::OneShotPending(const QString& Name) const
{
    return std::any_of(oneShots_.begin(), oneShots_.end(), [&](const TOneShot& s) { return s.Name == Name; });
}

bool TEngineHost::RunDueOneShots()
{
    bool ran = false;
    for (;;) {
        const int64_t now = clock_.elapsed();
        auto due = std::min_element(oneShots_.begin(), oneShots_.end(),
                                    [](const TOneShot& a, const TOneShot& b) { return a.DueMs < b.DueMs; });
        if (due == oneShots_.end() || due->DueMs > now)
            return ran;
        std::function<void()> step = std::move(due->Step);
        oneShots_.erase(due);
        if (step)
            step();
        ran = true;
    }
}

int64_t TEngineHost::NextOneShotDelay() const
{
    if (oneShots_.empty())
        return -1;
    int64_t due = oneShots_.front().DueMs;
    for (const TOneShot& s : oneShots_)
        due = std::min(due, s.DueMs);
    return std::max<int64_t>(0, due - clock_.elapsed());
}

void TEngineHost::RecordingStateReset(bool) {}

void TEngineHost::Beep(int, int) {}
