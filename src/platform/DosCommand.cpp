#include "platform/DosCommand.h"

#include <QProcess>
#include <QStandardPaths>

TDosCommand::TDosCommand() = default;

TDosCommand::~TDosCommand()
{
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(2000);
    }
}

QString TDosCommand::CommandLine() const
{
    QStringList parts;
    for (const QString& part : QStringList{program_} + arguments_)
        parts << (part.contains(QLatin1Char(' ')) || part.isEmpty() ? QLatin1Char('"') + part + QLatin1Char('"') : part);
    return parts.join(QLatin1Char(' '));
}

bool TDosCommand::Execute()
{
    if (process_ && process_->state() != QProcess::NotRunning)
        return false;
    exitCode_ = -1;
    partial_.clear();
    process_ = std::make_unique<QProcess>();
    process_->setProgram(program_);
    process_->setArguments(arguments_);
    if (!workingFolder_.isEmpty())
        process_->setWorkingDirectory(workingFolder_);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(QIODevice::ReadOnly);
    if (!process_->waitForStarted(-1)) {
        process_.reset();
        return false;
    }
    return true;
}

void TDosCommand::Stop()
{
    if (!process_ || process_->state() == QProcess::NotRunning)
        return;
    process_->terminate();
    if (!process_->waitForFinished(700)) {
        process_->kill();
        process_->waitForFinished(2000);
    }
    Finish();
}

bool TDosCommand::IsRunning()
{
    return ProcessOutput(0);
}

bool TDosCommand::ProcessOutput(int timeoutMs)
{
    if (!process_)
        return false;
    if (process_->state() != QProcess::NotRunning) {
        // waitForFinished reads the output that has arrived on the way and sees the end at once.
        process_->waitForFinished(timeoutMs);
        Deliver(false);
    }
    if (process_->state() == QProcess::NotRunning) {
        Finish();
        return false;
    }
    return true;
}

void TDosCommand::Deliver(bool flushPartial)
{
    partial_ += process_->readAll();
    qsizetype start = 0;
    for (;;) {
        // A line ends at LF, CR LF or a lone CR: progress lines are rewritten in place with CR alone.
        qsizetype end = start;
        while (end < partial_.size() && partial_[end] != '\n' && partial_[end] != '\r')
            ++end;
        if (end >= partial_.size())
            break;
        qsizetype next = end + 1;
        if (partial_[end] == '\r') {
            // The LF of a CR LF may still be on its way.
            if (next >= partial_.size() && !flushPartial)
                break;
            if (next < partial_.size() && partial_[next] == '\n')
                ++next;
        }
        const QByteArray line = partial_.mid(start, end - start);
        start = next;
        if (OnNewLine)
            OnNewLine(this, QString::fromLocal8Bit(line));
    }
    partial_.remove(0, start);
    if (flushPartial && !partial_.isEmpty()) {
        const QString rest = QString::fromLocal8Bit(partial_);
        partial_.clear();
        if (OnNewLine)
            OnNewLine(this, rest);
    }
}

void TDosCommand::Finish()
{
    if (!process_)
        return;
    Deliver(true);
    exitCode_ = process_->exitStatus() == QProcess::NormalExit && process_->error() != QProcess::FailedToStart
                    ? process_->exitCode()
                    : -1;
    process_.reset();
    if (OnTerminated)
        OnTerminated(this);
}

int TDosCommand::TrailingPercent(const QString& Line, QChar Separator)
{
    const QString s = Line.trimmed();
    if (!s.endsWith(QLatin1Char('%')))
        return 0;
    const qsizetype at = s.lastIndexOf(Separator);
    if (at < 0)
        return 0;
    bool ok = false;
    const int value = s.mid(at + 1, s.size() - at - 2).trimmed().toInt(&ok);
    return ok ? value : 0;
}
