#include "shell/HeadlessHost.h"

#include "shell/StepStatus.h"

#include <QThread>

#include <unistd.h>

THeadlessHost::THeadlessHost(std::FILE* Terminal)
    : terminal_(Terminal), isTerminal_(Terminal != nullptr && isatty(fileno(Terminal)) == 1)
{
}

void THeadlessHost::SetTerminal(std::FILE* Terminal, bool IsTerminal)
{
    terminal_ = Terminal;
    isTerminal_ = Terminal != nullptr && IsTerminal;
}

TModalResult THeadlessHost::StyledMessageDlg(const QString& Text, bool IsError)
{
    messages_.emplace_back(Text, IsError);
    QString line = Text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QChar('\r'), QChar(' '))
        .replace(QChar('\n'), QChar(' '));
    if (IsError && holdErrors_) {
        heldErrors_ << line;
    } else if (terminal_) {
        std::fprintf(terminal_, "%s%s: %s\n", isTerminal_ && ProgressActive() ? "\n" : "",
                     IsError ? "Error" : "Question", line.toLocal8Bit().constData());
        std::fflush(terminal_);
    }
    return IsError ? TModalResult::mrOk : TModalResult::mrNo;
}

void THeadlessHost::Notice(const QString& Text)
{
    notices_ << Text;
    if (terminal_) {
        std::fprintf(terminal_, "%s%s\n", isTerminal_ && ProgressActive() ? "\n" : "", Text.toLocal8Bit().constData());
        std::fflush(terminal_);
    }
}

void THeadlessHost::Beep(int, int)
{
    ++beepCount_;
}

void THeadlessHost::SetStepStatus(const QString& Label, uint32_t Colour)
{
    stepColours_.insert(Label, Colour);
}

void THeadlessHost::SetStepText(const QString& Label, const QString& Text)
{
    stepTexts_.insert(Label, Text);
}

void THeadlessHost::ResetStepStatus()
{
    stepColours_.clear();
    stepTexts_.clear();
}

uint32_t THeadlessHost::StepStatus(const QString& Label) const
{
    return stepColours_.value(Label, StepNeutral);
}

QString THeadlessHost::StepText(const QString& Label) const
{
    return stepTexts_.value(Label);
}

void THeadlessHost::Pause(int) {}

void THeadlessHost::RunUntilIdle()
{
    for (int64_t wait = NextOneShotDelay(); wait >= 0; wait = NextOneShotDelay()) {
        if (wait > 0)
            QThread::msleep(static_cast<unsigned long>(wait));
        RunDueOneShots();
    }
}

void THeadlessHost::RecordingStateReset(bool)
{
    ++resetCount_;
}

void THeadlessHost::ShowProgress(const QString&, bool)
{
    WriteProgressLine();
}

void THeadlessHost::ShowProgressValue(int)
{
    WriteProgressLine();
}

void THeadlessHost::HideProgress()
{
    if (terminal_ && isTerminal_) {
        std::fputc('\n', terminal_);
        std::fflush(terminal_);
    }
}

void THeadlessHost::WriteProgressLine()
{
    if (!terminal_ || !isTerminal_)
        return;
    // "\r" and the erase-line sequence keep one line that is rewritten in place.
    std::fprintf(terminal_, "\r\x1b[2K%s %3d %%", ProgressTitle().toLocal8Bit().constData(), ProgressValue());
    std::fflush(terminal_);
}
