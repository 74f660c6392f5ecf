#include "shell/UpdateCheck.h"

#include "platform/SettingsCatalogue.h"
#include "platform/SystemHelpers.h"
#include "shell/CheckUpdateThread.h"
#include "shell/ProgramVersion.h"

#include <QHostAddress>
#include <QUrl>

#include <cmath>

namespace {

// The maker's update server.
const char* const DefaultUpdateServer = "https://update.quorvin.de";

} // namespace

QString TUpdateCheck::LeadingVersionText(const QString& Text)
{
    qsizetype n = 0;
    while (n < Text.size() && ((Text[n] >= QLatin1Char('0') && Text[n] <= QLatin1Char('9')) || Text[n] == QLatin1Char('.')))
        ++n;
    return Text.left(n);
}

double TUpdateCheck::VersionTextToNumber(const QString& Text)
{
    double result = 0;
    double divisor = 1;
    double part = 0;
    for (const QChar c : Text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            part = part * 10 + (c.unicode() - '0');
        } else if (c == QLatin1Char('.')) {
            result += part / divisor;
            divisor *= 1000;
            part = 0;
        }
    }
    return result + part / divisor;
}

bool TUpdateCheck::Representable(double Version)
{
    // Its millionths must fit a 64-bit integer, with room for the rounding.
    return std::isfinite(Version) && std::fabs(Version) * 1000000 < 9.0e18;
}

QString TUpdateCheck::VersionToText(double Version)
{
    if (!Representable(Version))
        Version = 0;
    const auto major = static_cast<int64_t>(std::trunc(Version));
    const auto minor = static_cast<int64_t>(std::trunc(Version * 1000 + 0.0001)) % 1000;
    const auto release = static_cast<int64_t>(std::llround(Version * 1000000)) % 1000;
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(release);
}

int64_t TUpdateCheck::Millionths(double Version)
{
    if (!Representable(Version))
        return 0;
    return std::llround(Version * 1000000);
}

double TUpdateCheck::RunningVersion()
{
    return VersionTextToNumber(ProgramVersionText());
}

QString TUpdateCheck::ServerAddress(const TSettingLookup& Settings)
{
    QString address = Settings.String(Setting::UpdateServer, QString()).trimmed();
    if (address.isEmpty())
        address = QLatin1String(DefaultUpdateServer);
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

bool TUpdateCheck::AddressAllowed(const QUrl& Url)
{
    if (!Url.isValid() || Url.host().isEmpty())
        return false;
    if (Url.scheme() == QLatin1String("https"))
        return true;
    // A name such as "localhost" can be pointed elsewhere; only an address is taken as loopback.
    return Url.scheme() == QLatin1String("http") && QHostAddress(Url.host()).isLoopback();
}

QString TUpdateCheck::ReleaseUrl(bool English, const TSettingLookup& Settings)
{
    return ServerAddress(Settings) + (English ? QStringLiteral("/Tevaro_Release_eng.txt") : QStringLiteral("/Tevaro_Release_ger.txt"));
}

QString TUpdateCheck::BetaUrl(bool English, const TSettingLookup& Settings)
{
    return ServerAddress(Settings) + (English ? QStringLiteral("/Tevaro_Beta_eng.txt") : QStringLiteral("/Tevaro_Beta_ger.txt"));
}

double TUpdateCheck::VersionFileNumber(const QStringList& Lines)
{
    if (Lines.join(QString()).isEmpty())
        return 0;
    const QString first = Lines.isEmpty() ? QString() : Lines.first().trimmed();
    const double number = VersionTextToNumber(LeadingVersionText(first));
    // A number no version can be ("99999999999999999999.1") offers nothing.
    return Representable(number) ? number : 0;
}

double TUpdateCheck::GetOfferedVersion(const TCheckUpdateThread* Thread)
{
    betaOffered_ = false;
    if (!Thread)
        return 0;
    const double release = VersionFileNumber(Thread->ReleaseLines());
    const double beta = VersionFileNumber(Thread->BetaLines());
    if (beta > release) {
        betaOffered_ = true;
        return beta;
    }
    return release;
}

bool TUpdateCheck::ShouldAnnounce(double Offered, bool OnDemand, double StoredVersion, double StoredDate, double Now)
{
    return OnDemand || Millionths(StoredVersion) != Millionths(Offered) || Now - StoredDate >= 7;
}

bool TUpdateCheck::ShouldAnnounce(double Offered, bool OnDemand, const TSettingLookup& Settings)
{
    return ShouldAnnounce(Offered, OnDemand, Settings.ReadFloat(SettingsKey, Setting::LastUpdateMessage_Version),
                          Settings.ReadFloat(SettingsKey, Setting::LastUpdateMessage_Date), NowAsDays());
}

void TUpdateCheck::RememberAnnouncement(double Offered, const TSettingLookup& Settings)
{
    Settings.WriteFloat(SettingsKey, Setting::LastUpdateMessage_Version, Offered);
    Settings.WriteFloat(SettingsKey, Setting::LastUpdateMessage_Date, NowAsDays());
}

TUpdateCheck::TOffer TUpdateCheck::OfferFor(bool English, bool Beta)
{
    if (!English)
        return Beta ? TOffer{QStringLiteral("Ignorieren"), QStringLiteral("Beta Update verfügbar"),
                             QStringLiteral("/tevaro_beta.html"), QStringLiteral("Tevaro_Beta_Ger.exe")}
                    : TOffer{QStringLiteral("Ignorieren"), QStringLiteral("Update verfügbar"), QStringLiteral("/tevaro.html"),
                             QStringLiteral("Tevaro_Ger.exe")};
    return Beta ? TOffer{QStringLiteral("Ignore"), QStringLiteral("Updated Beta available"),
                         QStringLiteral("/tevaro_beta_e.html"), QStringLiteral("Tevaro_Beta_Eng.exe")}
                : TOffer{QStringLiteral("Ignore"), QStringLiteral("Update available"), QStringLiteral("/tevaro_e.html"),
                         QStringLiteral("Tevaro_Eng.exe")};
}
