#pragma once

#include <QString>

#include <cstdint>

class TEngineHost;

// One pass of a tool over a file as the person sees it: the progress display with its Cancel button,
// and the question before the pass stops. A stop asked for (the progress window's Cancel, the main
// window's Cancel) is confirmed with AbortQuestion; No lets the pass go on. Without a person to ask, a
// stop request stops at once.
class TToolProgress {
public:
    TToolProgress(TEngineHost& Host, QString AbortQuestion);

    // Opens the display (clearing earlier stop requests) or, while one is open, changes its title; with
    // WithCancel the display shows its cancel button.
    void Begin(const QString& Title, bool WithCancel = false);
    void Show(int64_t Position, int64_t Max);
    // Lets the display breathe and looks at the stop requests; true once the pass is to stop.
    bool Breathe();
    bool Aborted() const { return aborted_; }
    void End();

private:
    TEngineHost& host_;
    QString question_;
    bool aborted_ = false;
};
