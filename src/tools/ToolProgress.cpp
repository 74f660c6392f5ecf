/*
 * Turns the host's stop requests into one lasting decision per pass. A tool calls Begin, then Show
 * and Breathe in its loop, then End; once Breathe has returned true, Aborted stays true past End
 * until a Begin opens a new display.
 */
#include "tools/ToolProgress.h"

#include "shell/EngineHost.h"
#include "shell/ProgressPanel.h"

TToolProgress::TToolProgress(TEngineHost& Host, QString AbortQuestion) : host_(Host), question_(std::move(AbortQuestion)) {}

void TToolProgress::Begin(const QString& Title, bool WithCancel)
{
    // A Begin inside an open display keeps the flags, so an abort in one step also holds for the
    // next.
    if (!host_.ProgressActive()) {
        host_.SetAbortRequested(false);
        host_.SetCancelRequested(false);
        aborted_ = false;
    }
    host_.BeginProgress(Title);
    if (TProgressPanel* panel = WithCancel ? host_.ProgressPanel() : nullptr)
        panel->ShowCancelButton(true);
}

void TToolProgress::Show(int64_t Position, int64_t Max)
{
    host_.SetProgress(Position, Max);
}

bool TToolProgress::Breathe()
{
    if (aborted_)
        return true;
    host_.ProcessMessages();
    if (!host_.StopRequested())
        return false;
    if (host_.Unattended() || host_.StyledMessageDlg(question_, false) == TModalResult::mrYes) {
        aborted_ = true;
        return true;
    }
    // After No the requests are cleared; otherwise the next Breathe would ask again.
    host_.SetAbortRequested(false);
    host_.SetCancelRequested(false);
    return false;
}

void TToolProgress::End()
{
    host_.EndProgress();
}
