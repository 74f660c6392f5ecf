/*
 * Fetches an installer in two requests and lets it reach its target only after all checks. Start
 * sends a HEAD, HeadFinished judges the answer, opens the part file and sends the GET, ReadBody
 * moves the bytes across, and BodyFinished compares lengths and commits. reply_ is the request
 * under way and null between requests; part_ exists from just before the GET until the end. A
 * failure during a transfer goes through Fail and abort(), whose finished signal leads to Finish,
 * the one place that calls OnDone.
 */
#include "shell/InstallerDownload.h"

#include "platform/FailureText.h"
#include "platform/OutputDevice.h"
#include "shell/UpdateCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

// Shared by the HEAD and the GET. Redirects are not followed: a 301 arrives as a status other than
// 200 and ends the download, so the bytes come only from the address Start checked. The timeout
// counts time without any transfer, not the length of the whole download.
QNetworkRequest DownloadRequest(const QString& Url, int TimeoutMs)
{
    QNetworkRequest request{QUrl(Url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quorvin Updater 1.0"));
    request.setRawHeader("Referer", "https://www.quorvin.de/");
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/html; charset=ISO-8859-1"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(TimeoutMs);
    return request;
}

int DownloadStatus(const QNetworkReply& Reply)
{
    return Reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The Content-Length of an answer; 0 when it has none.
int64_t AnnouncedLength(const QNetworkReply& Reply)
{
    bool ok = false;
    const qlonglong length = Reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok && length > 0 ? length : 0;
}

} // namespace

TInstallerDownload::TInstallerDownload() : client_(std::make_unique<QNetworkAccessManager>()) {}

TInstallerDownload::~TInstallerDownload()
{
    // abort() leads through the finished handler to Finish; with the callbacks cleared first, the
    // owner is not called while this object is being destroyed, yet the part file is still
    // discarded.
    OnDone = nullptr;
    OnWork = nullptr;
    Abort();
}

bool TInstallerDownload::LooksExecutable(const QByteArray& Head)
{
    // The literal is in two pieces because E is a hex digit and would otherwise be taken into the
    // \x7f escape.
    return Head.startsWith("\x7f" "ELF");
}

bool TInstallerDownload::Running() const
{
    return reply_ != nullptr;
}

void TInstallerDownload::Start(const QString& Url, const QString& Target)
{
    url_ = Url;
    target_ = Target;
    contentLength_ = 0;
    received_ = 0;
    head_.clear();
    failed_ = false;
    failure_.clear();
    // An installer of that name from before stays until the new one is complete and checked: a failed
    // download must not cost the one that works.
    if (!TUpdateCheck::AddressAllowed(QUrl(Url))) {
        // Reported from the event loop, as every other end is.
        QTimer::singleShot(0, client_.get(), [this] { Finish(false, Text("The address is not a secure one.", "Die Adresse ist keine sichere Adresse.")); });
        return;
    }
    reply_ = client_->head(DownloadRequest(Url, TimeoutMs));
    QObject::connect(reply_, &QNetworkReply::finished, client_.get(), [this] { HeadFinished(); });
}

void TInstallerDownload::Abort()
{
    if (!reply_)
        return;
    // The reason is recorded before abort(), since the finished handler that follows from it
    // reports failure_.
    Fail(Text("The download was cancelled.", "Der Download wurde abgebrochen."));
    reply_->abort();
}

void TInstallerDownload::HeadFinished()
{
    QNetworkReply* head = reply_;
    // Cleared before any Finish, so OnDone sees Running() as false and may call Start again. The
    // reply itself lives on until the event loop deletes it, so head can still be read below.
    reply_ = nullptr;
    head->deleteLater();
    if (failed_)
        return Finish(false, failure_);
    const int status = DownloadStatus(*head);
    if (status == 0)
        return Finish(false, Text("The server cannot be reached: ", "Der Server ist nicht erreichbar: ") + head->errorString());
    if (status != 200)
        return Finish(false, Text("The server has no such installer (status %1).", "Der Server hat diesen Installer nicht (Status %1).").arg(status));
    contentLength_ = AnnouncedLength(*head);
    if (contentLength_ > MaxSize)
        return Finish(false, Text("The installer is too large.", "Der Installer ist zu groß."));
    if (!QFileInfo(QFileInfo(target_).absolutePath()).isDir())
        return Finish(false, Text("The download folder does not exist.", "Das Download-Verzeichnis existiert nicht."));
    part_ = std::make_unique<TOutputDevice>(target_);
    if (!part_->Create())
        return Finish(false, Text("The installer cannot be written: ", "Der Installer kann nicht geschrieben werden: ") + FailureText(part_->Failure()));
    reply_ = client_->get(DownloadRequest(url_, TimeoutMs));
    // Unbounded, the network thread reads the answer as fast as it comes and queues it in memory (hundreds
    // of megabytes for a large one); bounded, it reads on only as the part file takes the bytes.
    reply_->setReadBufferSize(ReadBufferSize);
    QObject::connect(reply_, &QNetworkReply::readyRead, client_.get(), [this] { ReadBody(); });
    QObject::connect(reply_, &QNetworkReply::finished, client_.get(), [this] { BodyFinished(); });
}

void TInstallerDownload::ReadBody()
{
    if (!reply_ || failed_)
        return;
    const int status = DownloadStatus(*reply_);
    if (status != 200) {
        Fail(Text("The server has no such installer (status %1).", "Der Server hat diesen Installer nicht (Status %1).").arg(status));
        reply_->abort();
        // abort() may already have run BodyFinished, which clears reply_ and part_, so nothing
        // below may use them.
        return;
    }
    const QByteArray chunk = reply_->readAll();
    received_ += chunk.size();
    const int64_t expected = contentLength_ > 0 ? contentLength_ : AnnouncedLength(*reply_);
    // Checked before the write, so a body running past the announced length never puts the excess
    // into the part file.
    if (received_ > MaxSize || (expected > 0 && received_ > expected)) {
        Fail(Text("The installer is larger than announced.", "Der Installer ist größer als angekündigt."));
        reply_->abort();
        return;
    }
    // Collects the first four bytes across chunks: a first chunk of 3 bytes is topped up with 1
    // from the next.
    if (head_.size() < 4)
        head_.append(chunk.left(4 - head_.size()));
    if (!part_->Write(chunk.constData(), chunk.size())) {
        Fail(Text("The installer cannot be written: ", "Der Installer kann nicht geschrieben werden: ") + FailureText(part_->Failure()));
        reply_->abort();
        return;
    }
    // Last, because the callback may call Abort(), which discards part_.
    if (OnWork)
        OnWork(received_, expected);
}

void TInstallerDownload::BodyFinished()
{
    // Takes the bytes that arrived since the last readyRead; without it the length comparison
    // below would find the body short.
    ReadBody();
    QNetworkReply* body = reply_;
    reply_ = nullptr;
    body->deleteLater();
    if (failed_)
        return Finish(false, failure_);
    if (body->error() != QNetworkReply::NoError || DownloadStatus(*body) != 200)
        return Finish(false, Text("The download failed: ", "Der Download ist fehlgeschlagen: ") + body->errorString());
    const int64_t bodyLength = AnnouncedLength(*body);
    if (contentLength_ == 0 && bodyLength == 0)
        return Finish(false, Text("The server did not say how large the installer is.", "Der Server hat die Größe des Installers nicht genannt."));
    // Each length that is known must match: with 5000 from the HEAD and none from the GET, exactly
    // 5000 received bytes pass.
    if ((contentLength_ > 0 && received_ != contentLength_) || (bodyLength > 0 && received_ != bodyLength))
        return Finish(false, Text("The installer arrived incomplete.", "Der Installer kam unvollständig an."));
    if (received_ < MinSize)
        return Finish(false, Text("The server sent no installer.", "Der Server hat keinen Installer gesendet."));
    if (!LooksExecutable(head_))
        return Finish(false, Text("The server sent no program.", "Der Server hat kein Programm gesendet."));
    if (!part_->Commit())
        return Finish(false, Text("The installer cannot be written: ", "Der Installer kann nicht geschrieben werden: ") + FailureText(part_->Failure()));
    part_.reset();
    QFile::setPermissions(target_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Finish(true, QString());
}

void TInstallerDownload::Fail(const QString& Error)
{
    // The first reason wins, so a later error that abort() brings about does not replace it.
    if (failed_)
        return;
    failed_ = true;
    failure_ = Error;
}

void TInstallerDownload::Finish(bool Ok, const QString& Error)
{
    if (!Ok && part_) {
        part_->Discard();
        part_.reset();
    }
    if (OnDone)
        OnDone(Ok, Error);
}

QString TInstallerDownload::Text(const char* English, const char* German) const
{
    return Texts ? Texts(English, German) : QString::fromUtf8(English);
}
