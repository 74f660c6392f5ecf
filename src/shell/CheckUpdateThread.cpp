#include "shell/CheckUpdateThread.h"

#include "shell/UpdateCheck.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// Version files are written by hand: UTF-8 where they are valid UTF-8, else Windows' Latin-1 kind.
QString DecodeVersionFile(const QByteArray& Bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(Bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(Bytes);
}

int HttpStatus(const QNetworkReply& Reply)
{
    return Reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

TCheckUpdateThread::TCheckUpdateThread()
{
    setObjectName(QStringLiteral("CheckUpdateThread"));
}

TCheckUpdateThread::~TCheckUpdateThread()
{
    Terminate();
    wait();
}

void TCheckUpdateThread::run()
{
    releaseLines_.clear();
    betaLines_.clear();
    serverReached_ = false;
    if (!ReleaseUrl.isEmpty() || !BetaUrl.isEmpty()) {
        QNetworkAccessManager client;
        bool failed = false;
        if (!isInterruptionRequested()) {
            const TProbe probe = ProbeUrl(client, ReleaseUrl);
            failed = probe == TProbe::Failed;
            serverReached_ = !failed && !isInterruptionRequested();
            if (probe == TProbe::Found && !isInterruptionRequested())
                releaseLines_ = VersionFileLines(FetchBody(client, ReleaseUrl));
        }
        if (CheckBeta && !failed && !isInterruptionRequested() &&
            ProbeUrl(client, BetaUrl) == TProbe::Found && !isInterruptionRequested())
            betaLines_ = VersionFileLines(FetchBody(client, BetaUrl));
    }
    Busy = false;
}

TCheckUpdateThread::TProbe TCheckUpdateThread::ProbeUrl(QNetworkAccessManager& Client, const QString& Url)
{
    if (!TUpdateCheck::AddressAllowed(QUrl(Url)))
        return TProbe::Failed;
    for (int attempt = 0; attempt < 5 && !isInterruptionRequested(); ++attempt) {
        const std::unique_ptr<QNetworkReply> reply(Client.head(Request(Url)));
        if (!WaitForReply(*reply))
            return TProbe::Failed;
        const int status = HttpStatus(*reply);
        // No status at all: no connection, a refused certificate, a broken answer.
        if (status == 0)
            return TProbe::Failed;
        PauseAfterProbe();
        if (status == 200)
            return TProbe::Found;
    }
    return TProbe::NotFound;
}

QStringList TCheckUpdateThread::VersionFileLines(const QByteArray& Body)
{
    QStringList lines = DecodeVersionFile(Body).split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    if (lines.join(QString()).isEmpty())
        lines.clear();
    return lines;
}

QByteArray TCheckUpdateThread::FetchBody(QNetworkAccessManager& Client, const QString& Url)
{
    const std::unique_ptr<QNetworkReply> reply(Client.get(Request(Url)));
    reply->setReadBufferSize(MaxTextSize + 1);
    bool tooLarge = false;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64 Received, qint64) {
        if (Received > MaxTextSize && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    if (!WaitForReply(*reply) || tooLarge || HttpStatus(*reply) != 200 || reply->error() != QNetworkReply::NoError)
        return {};
    QByteArray body = reply->read(MaxTextSize + 1);
    if (body.size() > MaxTextSize)
        return {};
    return body;
}

bool TCheckUpdateThread::WaitForReply(QNetworkReply& Reply)
{
    if (!Reply.isFinished()) {
        QEventLoop loop;
        QObject::connect(&Reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QDeadlineTimer deadline(TimeoutMs);
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (isInterruptionRequested() || deadline.hasExpired())
                loop.quit();
        });
        watch.start();
        loop.exec();
    }
    if (Reply.isFinished())
        return true;
    Reply.abort();
    return false;
}

QNetworkRequest TCheckUpdateThread::Request(const QString& Url) const
{
    QNetworkRequest request{QUrl(Url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(TimeoutMs);
    return request;
}

void TCheckUpdateThread::PauseAfterProbe()
{
    QDeadlineTimer pause(RetryPauseMs);
    while (!pause.hasExpired() && !isInterruptionRequested())
        msleep(static_cast<unsigned long>(std::min<qint64>(20, std::max<qint64>(1, pause.remainingTime()))));
}
