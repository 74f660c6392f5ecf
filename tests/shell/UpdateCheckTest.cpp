#include "shell/CheckUpdateThread.h"
#include "shell/RegistrySettingLookup.h"
#include "shell/InstallerDownload.h"
#include "shell/UpdateCheck.h"

#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "shell/OwnRegistryFixture.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace {

TEST(UpdateVersion, VersionTextsAndNumbers)
{
    struct TCase {
        const char* Line;
        const char* Leading;
        double Number;
    };
    const TCase cases[] = {
        {"1.2.60 from 1 December", "1.2.60", 1.002060},
        {"1.10.5", "1.10.5", 1.010005},
        {"1.9.999", "1.9.999", 1.009999},
        {"2..7", "2..7", 2.000007},
        {"0.1.0", "0.1.0", 0.001},
        {"3", "3", 3},
        {"Version 1.2", "", 0},
        {"", "", 0},
    };
    for (const TCase& c : cases) {
        const QString leading = TUpdateCheck::LeadingVersionText(QString::fromUtf8(c.Line));
        EXPECT_EQ(leading, QString::fromUtf8(c.Leading)) << c.Line;
        EXPECT_NEAR(TUpdateCheck::VersionTextToNumber(leading), c.Number, 1e-9) << c.Line;
    }
    EXPECT_GT(TUpdateCheck::Millionths(1.010005), TUpdateCheck::Millionths(1.009999));
    // A number too large for its millionths is none (and no undefined conversion).
    const double huge = TUpdateCheck::VersionTextToNumber(QStringLiteral("99999999999999999999.1.1"));
    EXPECT_FALSE(TUpdateCheck::Representable(huge));
    EXPECT_EQ(TUpdateCheck::Millionths(huge), 0);
    EXPECT_EQ(TUpdateCheck::VersionToText(huge), QStringLiteral("0.0.0"));
}

TEST(UpdateVersion, NumbersBackToText)
{
    const std::pair<double, const char*> cases[] = {
        {1.002052, "1.2.52"}, {1.010005, "1.10.5"}, {0.001, "0.1.0"}, {2.0, "2.0.0"}, {1.999999, "1.999.999"}};
    for (const auto& [number, text] : cases)
        EXPECT_EQ(TUpdateCheck::VersionToText(number), QString::fromLatin1(text)) << text;
    // The window's title and the update check agree on the running version.
    EXPECT_EQ(TUpdateCheck::VersionToText(TUpdateCheck::RunningVersion()), QStringLiteral("0.1.0"));
}

TEST(UpdateServer, OnlySecureAddressesOrLoopbackGoOut)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://update.quorvin.de/Tevaro_Release_ger.txt", true},
        {"http://127.0.0.1:8080/Tevaro_Release_ger.txt", true},
        {"http://127.3.4.5/x", true},
        {"http://[::1]:99/x", true},
        {"http://update.quorvin.de/Tevaro_Release_ger.txt", false},
        {"http://localhost/x", false},
        {"http://10.0.0.1/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ(TUpdateCheck::AddressAllowed(QUrl(QString::fromLatin1(address))), allowed) << address;
}

TEST(UpdateReminder, SameVersionWaitsSevenDaysUnlessAsked)
{
    struct TCase {
        double Stored;
        double StoredDate;
        double Now;
        bool OnDemand;
        bool Shown;
    };
    const TCase cases[] = {
        {1.002060, 46000, 46003, false, false},  // announced three days ago
        {1.002060, 46000, 46003, true, true},    // the menu command always shows it
        {1.002060, 46000, 46007, false, true},   // a week later
        {1.002059, 46000, 46000.5, false, true}, // another version
        {0, 0, 46000, false, true},              // never announced
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TUpdateCheck::ShouldAnnounce(1.002060, c.OnDemand, c.Stored, c.StoredDate, c.Now), c.Shown)
            << c.Stored << " " << c.Now << " " << c.OnDemand;
}

int ThreadsOfThisProcess()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// QThread::wait() returns before the system thread has freed its thread-local state, OpenSSL's among it.
// A process that ends in that moment shows the leak checker a leak that is none.
void WaitForThreadsToEnd(int Remaining)
{
    QElapsedTimer clock;
    clock.start();
    while (ThreadsOfThisProcess() > Remaining && clock.elapsed() < 5000)
        QThread::msleep(5);
}

class UpdateServerFixture : public OwnRegistryFixture {
protected:
    // Runs the thread against the server to its end.
    void RunThread(TCheckUpdateThread& Thread, bool Beta, const QString& Address)
    {
        Thread.ReleaseUrl = Address + QStringLiteral("/Tevaro_Release_eng.txt");
        Thread.BetaUrl = Address + QStringLiteral("/Tevaro_Beta_eng.txt");
        Thread.CheckBeta = Beta;
        Thread.RetryPauseMs = 1;
        Thread.Busy = true;
        QEventLoop loop;
        QObject::connect(&Thread, &QThread::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        Thread.start();
        loop.exec();
        ASSERT_TRUE(Thread.wait(1000));
        EXPECT_FALSE(Thread.Busy);
    }

    TLocalHttpServer server_;
};

TEST_F(UpdateServerFixture, ThreadFetchesTheFilesAndTheBetaWinsOnlyWhenHigher)
{
    struct TCase {
        const char* Release;
        const char* Beta;
        bool CheckBeta;
        double Offered;
        bool BetaOffered;
    };
    const TCase cases[] = {
        {"1.2.60 from 1 December\r\n- fewer errors\r\n", "1.2.61\nbeta history", true, 1.002061, true},
        {"1.2.60 from 1 December\r\n- fewer errors\r\n", "1.2.61\nbeta history", false, 1.002060, false},
        {"1.2.60\n", "1.2.60\n", true, 1.002060, false},
        {"no version here", nullptr, true, 0, false},
        {"99999999999999999999.1.1\n", nullptr, true, 0, false},
    };
    for (const TCase& c : cases) {
        server_.Set("/Tevaro_Release_eng.txt", {200, c.Release});
        server_.Set("/Tevaro_Beta_eng.txt", c.Beta ? TLocalHttpServer::TAnswer{200, c.Beta} : TLocalHttpServer::TAnswer{404, "gone"});
        TCheckUpdateThread thread;
        RunThread(thread, c.CheckBeta, server_.Address());
        EXPECT_EQ(thread.ReleaseLines().value(0), QString::fromUtf8(c.Release).section(QLatin1Char('\n'), 0, 0).trimmed());
        EXPECT_EQ(thread.BetaLines().isEmpty(), !c.CheckBeta || !c.Beta);
        TUpdateCheck check;
        EXPECT_NEAR(check.GetOfferedVersion(&thread), c.Offered, 1e-9) << c.Release;
        EXPECT_EQ(check.BetaOffered(), c.BetaOffered) << c.Release;
    }
    EXPECT_EQ(TUpdateCheck().GetOfferedVersion(nullptr), 0);
}

TEST_F(UpdateServerFixture, MissingFilesAndClosedPortsOfferNothing)
{
    // A 404 page with a body is no version file.
    TCheckUpdateThread missing;
    RunThread(missing, true, server_.Address());
    EXPECT_TRUE(missing.ReleaseLines().isEmpty());
    EXPECT_TRUE(missing.BetaLines().isEmpty());
    EXPECT_EQ(server_.Requests().count("HEAD /Tevaro_Release_eng.txt"), 5);
    EXPECT_EQ(server_.Requests().count("GET /Tevaro_Release_eng.txt"), 0);

    // A port nobody listens on fails at once, long before the time-out.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    TCheckUpdateThread refused;
    QElapsedTimer clock;
    clock.start();
    RunThread(refused, true, address);
    EXPECT_LT(clock.elapsed(), refused.TimeoutMs);
    EXPECT_TRUE(refused.ReleaseLines().isEmpty());

    // Plain HTTP to another host is not even tried.
    TCheckUpdateThread insecure;
    RunThread(insecure, false, QStringLiteral("http://192.0.2.1"));
    EXPECT_TRUE(insecure.ReleaseLines().isEmpty());
}

TEST_F(UpdateServerFixture, AServerWhoseCertificateIsNotTrustedIsNotBelieved)
{
    // A self-signed certificate for 127.0.0.1, made now.
    const QString key = Path("key.pem");
    const QString certificate = Path("cert.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate, QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0 || !QSslSocket::supportsSsl())
        GTEST_SKIP() << "no openssl to make a certificate with";
    QFile keyFile(key);
    QFile certificateFile(certificate);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certificateFile.open(QIODevice::ReadOnly));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    configuration.setLocalCertificate(QSslCertificate(certificateFile.readAll()));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);

    // It would answer every request with a version file, were it believed.
    QSslServer tls;
    tls.setSslConfiguration(configuration);
    int connections = 0;
    int requests = 0;
    QObject::connect(&tls, &QSslServer::startedEncryptionHandshake, &tls, [&](QSslSocket*) { ++connections; });
    QObject::connect(&tls, &QSslServer::pendingConnectionAvailable, &tls, [&] {
        while (QTcpSocket* socket = tls.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&requests, socket] {
                ++requests;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\n9.9.999");
                socket->disconnectFromHost();
            });
        }
    });
    ASSERT_TRUE(tls.listen(QHostAddress::LocalHost));
    const int threadsBefore = ThreadsOfThisProcess();
    TCheckUpdateThread thread;
    // A handshake that a loaded machine makes slow must still end in the refusal, not in the time-out.
    thread.TimeoutMs = 15000;
    RunThread(thread, true, QStringLiteral("https://127.0.0.1:%1").arg(tls.serverPort()));
    EXPECT_GE(connections, 1);
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(thread.ReleaseLines().isEmpty());
    EXPECT_TRUE(thread.BetaLines().isEmpty());
    WaitForThreadsToEnd(threadsBefore);
}

TEST_F(UpdateServerFixture, ServerAddressComesFromTheSetting)
{
    EXPECT_EQ(TUpdateCheck::ReleaseUrl(false, RegistrySettingLookup()), QStringLiteral("https://update.quorvin.de/Tevaro_Release_ger.txt"));
    WriteRegString(SettingsKey, QLatin1String(Setting::UpdateServer), server_.Address() + QStringLiteral("/"));
    EXPECT_EQ(TUpdateCheck::ReleaseUrl(true, RegistrySettingLookup()), server_.Address() + QStringLiteral("/Tevaro_Release_eng.txt"));
    EXPECT_EQ(TUpdateCheck::BetaUrl(false, RegistrySettingLookup()), server_.Address() + QStringLiteral("/Tevaro_Beta_ger.txt"));
}

// An ELF header followed by filler, as the installer begins.
QByteArray ProgramBody(int Size)
{
    QByteArray body("\x7f" "ELF", 4);
    body.append(QByteArray(Size - 4, 'x'));
    return body;
}

QByteArray ReadFileBytes(const QString& Name)
{
    QFile file(Name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

class InstallerDownloadFixture : public UpdateServerFixture {
protected:
    // Downloads Path into the test's folder; the end's result and error.
    std::pair<bool, QString> Download(const QByteArray& Path)
    {
        std::pair<bool, QString> result{false, QStringLiteral("no end")};
        QEventLoop loop;
        download_.OnDone = [&](bool Ok, const QString& Error) {
            result = {Ok, Error};
            loop.quit();
        };
        download_.OnWork = [this](int64_t Received, int64_t Total) { work_.emplace_back(Received, Total); };
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        download_.Start(server_.Address() + QString::fromLatin1(Path), Target());
        loop.exec();
        return result;
    }
    QString Target() const { return Path("Tevaro_Eng.exe"); }

    TInstallerDownload download_;
    std::vector<std::pair<int64_t, int64_t>> work_;
};

TEST_F(InstallerDownloadFixture, AProgramOfTheAnnouncedLengthArrivesRunnable)
{
    const QByteArray body = ProgramBody(300000);
    server_.Set("/download.php?f=Tevaro_Eng.exe", {200, body});
    // An installer of that name from before is replaced by the complete one.
    QFile old(Target());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const auto [ok, error] = Download("/download.php?f=Tevaro_Eng.exe");
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(download_.ContentLength(), body.size());
    QFile file(Target());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
    EXPECT_TRUE(QFileInfo(Target()).isExecutable());
    ASSERT_FALSE(work_.empty());
    EXPECT_EQ(work_.back().first, body.size());
    EXPECT_EQ(work_.back().second, body.size());
    EXPECT_EQ(server_.LastHeader("user-agent"), "Quorvin Updater 1.0");
    EXPECT_EQ(server_.LastHeader("accept"), "text/html, */*");
}

TEST_F(InstallerDownloadFixture, AnythingButTheAnnouncedProgramLeavesTheFolderAsItWas)
{
    struct TCase {
        const char* Name;
        TLocalHttpServer::TAnswer Answer;
    };
    const TCase cases[] = {
        {"missing, with a page", {404, ProgramBody(500)}},
        {"an error page with 200", {200, QByteArray(500, '<')}},
        {"too small", {200, ProgramBody(100)}},
        {"head announces another length", {200, ProgramBody(5000), std::nullopt, 6000}},
        {"too large", {200, ProgramBody(5000), std::nullopt, TInstallerDownload::MaxSize + 1}},
        {"redirect", {302, ProgramBody(500)}},
        {"no length anywhere", {200, ProgramBody(5000), std::nullopt, std::nullopt, true}},
    };
    for (const TCase& c : cases) {
        // The installer of the name from before stays as it was, whatever happens: a failed download must
        // not cost the one that works.
        QFile old(Target());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        server_.Set("/d", c.Answer);
        const auto [ok, error] = Download("/d");
        EXPECT_FALSE(ok) << c.Name;
        EXPECT_FALSE(error.isEmpty()) << c.Name;
        EXPECT_EQ(ReadFileBytes(Target()), QByteArrayLiteral("old")) << c.Name;
        EXPECT_EQ(QDir(Path("")).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("Tevaro")),
                  QStringList{QStringLiteral("Tevaro_Eng.exe")}) << c.Name;
    }
    // No divide by zero anywhere when the server announces an empty file.
    server_.Set("/empty", {200, QByteArray(), 0});
    EXPECT_FALSE(Download("/empty").first);
}

TEST_F(InstallerDownloadFixture, WithoutALengthFromHeadTheBodyMustMatchItsOwn)
{
    const QByteArray body = ProgramBody(5000);
    server_.Set("/d", {200, body, std::nullopt, 0});
    const auto [ok, error] = Download("/d");
    EXPECT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(download_.ContentLength(), 0);
    EXPECT_EQ(QFileInfo(Target()).size(), body.size());
}

TEST_F(InstallerDownloadFixture, PlainHttpToAnotherHostIsRefused)
{
    std::pair<bool, QString> result{true, QString()};
    QEventLoop loop;
    download_.OnDone = [&](bool Ok, const QString& Error) {
        result = {Ok, Error};
        loop.quit();
    };
    download_.Start(QStringLiteral("http://192.0.2.1/download.php?f=Tevaro_Eng.exe"), Target());
    loop.exec();
    EXPECT_FALSE(result.first);
    EXPECT_FALSE(QFileInfo::exists(Target()));
}

} // namespace
