#pragma once

#include "shell/EngineHost.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <utility>
#include <vector>

// The host of command-line runs and tests: nobody is asked anything. Progress goes to the terminal
// stream, and only when that stream is a terminal; messages are written there as well and recorded;
// a question put to StyledMessageDlg directly gets its default button (No). Nothing waits for a person.
class THeadlessHost : public TEngineHost {
public:
    // Terminal defaults to stderr; whether it is a terminal is asked of the stream once.
    explicit THeadlessHost(std::FILE* Terminal = stderr);
    // For tests: a stream and whether to treat it as a terminal.
    void SetTerminal(std::FILE* Terminal, bool IsTerminal);

    TModalResult StyledMessageDlg(const QString& Text, bool IsError) override;
    // While held, error messages are kept for the caller instead of being written on the terminal at once:
    // a job that ends on one says it in the one line of its end. Each kept text is one line.
    void HoldErrors(bool Hold) { holdErrors_ = Hold; }
    QStringList TakeHeldErrors() { return std::exchange(heldErrors_, {}); }
    bool Unattended() const override { return true; }
    // Written on the terminal stream and kept.
    void Notice(const QString& Text) override;
    // Counted, not sounded.
    void Beep(int FrequencyHz, int DurationMs) override;
    int BeepCount() const { return beepCount_; }

    void SetStepStatus(const QString& Label, uint32_t Colour) override;
    void SetStepText(const QString& Label, const QString& Text) override;
    void ResetStepStatus() override;
    // The last status colour and text of a label (neutral and empty when never set).
    uint32_t StepStatus(const QString& Label) const;
    QString StepText(const QString& Label) const;

    // Nothing to keep alive without a display.
    void Pause(int Milliseconds) override;

    // Runs the pending one-shot steps in the order they fall due, waiting for each, until none is left.
    void RunUntilIdle();

    void RecordingStateReset(bool ShowLogWindow) override;
    int RecordingStateResetCount() const { return resetCount_; }

    // Every message shown (text, IsError) in order.
    const std::vector<std::pair<QString, bool>>& Messages() const { return messages_; }
    // Every notice, in order.
    const QStringList& Notices() const { return notices_; }
    // The last text handed to the log display by ShowText.
    const QString& ShownLogText() const { return shownLogText_; }

protected:
    void ShowProgress(const QString& Title, bool FirstShow) override;
    void ShowProgressValue(int Percent) override;
    void HideProgress() override;
    void LogTextShown(const QString& Text) override { shownLogText_ = Text; }

private:
    void WriteProgressLine();

    std::FILE* terminal_;
    bool isTerminal_;
    QHash<QString, uint32_t> stepColours_;
    QHash<QString, QString> stepTexts_;
    std::vector<std::pair<QString, bool>> messages_;
    QStringList notices_;
    QString shownLogText_;
    bool holdErrors_ = false;
    QStringList heldErrors_;
    int resetCount_ = 0;
    int beepCount_ = 0;
};
