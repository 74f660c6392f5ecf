#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class TOutputDevice;

// Downloads an installer from the update server: a HEAD request announces its length, a GET brings it
// into a part file beside the target. The target appears (or replaces one of that name) only when the
// answer was 200, its length matches the announced one, it stays under MaxSize and begins as an executable
// does; anything else leaves the folder as it was. Runs on the calling thread's event loop, so the window stays responsive.
class TInstallerDownload {
public:
    TInstallerDownload();
    ~TInstallerDownload();

    static constexpr int64_t MaxSize = int64_t{512} << 20;
    // A smaller body is an error page, not an installer.
    static constexpr int64_t MinSize = 101;
    // What the answer may hold in memory on its way to the part file.
    static constexpr int64_t ReadBufferSize = int64_t{1} << 20;

    // Received bytes and the announced length (0 while none is known).
    std::function<void(int64_t Received, int64_t Total)> OnWork;
    // The end of the download: Ok and the file, or the reason it failed.
    std::function<void(bool Ok, const QString& Error)> OnDone;
    // The failure texts in the interface language (English and the German source text in, the text out);
    // English when not set.
    std::function<QString(const char* English, const char* German)> Texts;

    // An existing Target is replaced only by a complete and checked download. OnDone follows later, never
    // from inside Start.
    void Start(const QString& Url, const QString& Target);
    void Abort();
    bool Running() const;
    // The length the HEAD request announced (0 when none).
    int64_t ContentLength() const { return contentLength_; }
    int TimeoutMs = 30000;

    // True when Head begins as an ELF executable.
    static bool LooksExecutable(const QByteArray& Head);

private:
    QString Text(const char* English, const char* German) const;
    void HeadFinished();
    void ReadBody();
    void BodyFinished();
    void Fail(const QString& Error);
    void Finish(bool Ok, const QString& Error);

    std::unique_ptr<QNetworkAccessManager> client_;
    QNetworkReply* reply_ = nullptr;
    std::unique_ptr<TOutputDevice> part_;
    QString url_;
    QString target_;
    int64_t contentLength_ = 0;
    int64_t received_ = 0;
    QByteArray head_;
    bool failed_ = false;
    QString failure_;
};
