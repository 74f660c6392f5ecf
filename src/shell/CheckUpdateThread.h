#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Fetches the update server's version files on a thread of its own, so that a slow or absent server never
// holds up the window. Set the addresses and CheckBeta, then start it; the lists may be read once Busy is
// clear (or finished() has been raised). A failed request, a time-out or another status than 200 leaves a
// list empty.
class TCheckUpdateThread : public QThread {
public:
    TCheckUpdateThread();
    // Tells the thread to end and waits for it.
    ~TCheckUpdateThread() override;

    QString ReleaseUrl;
    QString BetaUrl;
    bool CheckBeta = false;
    // Set before the thread starts, cleared when its work ends.
    std::atomic<bool> Busy{false};
    // Time-out of every request, and the pause after each probe.
    int TimeoutMs = 2000;
    int RetryPauseMs = 500;

    // The lines of the version files; empty until fetched, and for a file that could not be fetched.
    const QStringList& ReleaseLines() const { return releaseLines_; }
    const QStringList& BetaLines() const { return betaLines_; }
    // False when the server gave no answer at all (no network, refused, timed out); read once Busy is clear.
    bool ServerReached() const { return serverReached_; }

    // Ends the work at the next step: requests in flight are abandoned.
    void Terminate() { requestInterruption(); }

    // The lines of a version file's text as the server answered it (UTF-8, else Latin-1), without their
    // CR; empty for a text without any.
    static QStringList VersionFileLines(const QByteArray& Body);

    // A version file larger than this is not one.
    static constexpr qint64 MaxTextSize = 1 << 20;

protected:
    // Execute.
    void run() override;

private:
    enum class TProbe { Found, NotFound, Failed };
    // HEAD requests until one answers 200 (at most 5); Failed when a request fails outright.
    TProbe ProbeUrl(QNetworkAccessManager& Client, const QString& Url);
    // The body of a GET answered with 200, else empty.
    QByteArray FetchBody(QNetworkAccessManager& Client, const QString& Url);
    // Waits for Reply within the time-out; false (the reply aborted) when the time ran out or the thread
    // was told to end.
    bool WaitForReply(QNetworkReply& Reply);
    QNetworkRequest Request(const QString& Url) const;
    void PauseAfterProbe();

    QStringList releaseLines_;
    QStringList betaLines_;
    bool serverReached_ = false;
};
