#include "platform/ToolVersionProbe.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

namespace {

// A version banner is a few lines; anything beyond is not read.
constexpr qsizetype MaxProbeOutput = 64 * 1024;

} // namespace

TToolVersionProbe::TToolVersionProbe(int TimeLimitMs)
    : timeLimitMs_(TimeLimitMs)
{
}

TToolVersionProbe::~TToolVersionProbe()
{
    OnFinished = nullptr;
    Stop();
}

bool TToolVersionProbe::Start(const QString& Program, const QStringList& Arguments)
{
    Stop();
    output_.clear();
    if (Program.isEmpty()) {
        Finish();
        return false;
    }
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process_.get(), &QProcess::readyRead, [this] {
        const QByteArray more = process_->readAll();
        if (output_.size() < MaxProbeOutput)
            output_ += more.left(MaxProbeOutput - output_.size());
    });
    // Finished once, later, from the event loop: the probe may be started again from OnFinished.
    QProcess* process = process_.get();
    auto finishLater = [this, process] {
        QMetaObject::invokeMethod(process, [this, process] {
            if (process_.get() == process)
                Finish();
        }, Qt::QueuedConnection);
    };
    QObject::connect(process, &QProcess::finished, [this, finishLater] {
        output_ += process_->readAll().left(std::max<qsizetype>(0, MaxProbeOutput - output_.size()));
        finishLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, [finishLater](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finishLater();
    });
    limit_ = std::make_unique<QTimer>();
    limit_->setSingleShot(true);
    QObject::connect(limit_.get(), &QTimer::timeout, [this] {
        if (process_)
            process_->kill();
    });
    limit_->start(timeLimitMs_);
    process_->start(Program, Arguments, QIODevice::ReadOnly);
    return true;
}

bool TToolVersionProbe::Running() const
{
    return process_ != nullptr;
}

void TToolVersionProbe::Finish()
{
    // The process object goes after its own signal has returned.
    if (process_) {
        process_->disconnect();
        process_.release()->deleteLater();
    }
    limit_.reset();
    const QString text = QString::fromLocal8Bit(output_);
    output_.clear();
    if (OnFinished)
        OnFinished(*this, text);
}

void TToolVersionProbe::Stop()
{
    limit_.reset();
    if (!process_)
        return;
    process_->disconnect();
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(1000);
    }
    process_.reset();
}

QString TToolVersionProbe::ParseTsMuxerVersion(const QString& Output)
{
    const QStringList lines = Output.split(QRegularExpression(QStringLiteral("[\r\n]+")));
    for (const QString& line : lines) {
        const int at = line.indexOf(QLatin1String("version"), 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        QString rest = line.mid(at + 8);
        for (const char* address : {"http", "github.com"}) {
            const int cut = rest.indexOf(QLatin1String(address), 0, Qt::CaseInsensitive);
            if (cut >= 0)
                rest = rest.left(cut);
        }
        rest = rest.trimmed();
        if (rest.endsWith(QLatin1Char('.')))
            rest.chop(1);
        return rest.trimmed();
    }
    return Output.trimmed();
}

QString TToolVersionProbe::ParseMkvMergeVersion(const QString& Output)
{
    static const QRegularExpression version(QStringLiteral("^mkvmerge v(\\S+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = version.match(Output.trimmed());
    return match.hasMatch() ? match.captured(1) : QString();
}
