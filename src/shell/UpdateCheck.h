#pragma once

#include "shell/SettingLookup.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class QUrl;
class TCheckUpdateThread;

// What the maker's update server offers and when an offer is announced: the version numbers of the
// version files, the addresses on the server, and the 7-day reminder.
class TUpdateCheck {
public:
    // A version text a.b.c is held as a + b/1000 + c/1000000 (each further part divides by another 1000).
    // The digits and points at the start of Text ("1.2.60 from 1 December" gives "1.2.60").
    static QString LeadingVersionText(const QString& Text);
    // Digits collect into a part, each "." adds the part at the current divisor; other characters are
    // skipped. An empty text gives 0.
    static double VersionTextToNumber(const QString& Text);
    // "1.2.52" for 1.002052.
    static QString VersionToText(double Version);
    // Versions are compared as their millionths rounded to 64-bit integers; 0 for a number whose
    // millionths do not fit (Representable false).
    static int64_t Millionths(double Version);
    static bool Representable(double Version);
    // The running program's version number.
    static double RunningVersion();

    // The server's address without a trailing "/": the setting UpdateServer, or the maker's server.
    static QString ServerAddress(const TSettingLookup& Settings);
    // Only HTTPS goes out to a server; plain HTTP is allowed to a loopback address alone (a local test
    // server), as anything else could be changed on its way.
    static bool AddressAllowed(const QUrl& Url);
    static QString ReleaseUrl(bool English, const TSettingLookup& Settings);
    static QString BetaUrl(bool English, const TSettingLookup& Settings);

    // The version a version file's lines offer: the leading version text of its first line; 0 for a file
    // without text and for a number no version can be.
    static double VersionFileNumber(const QStringList& Lines);
    // The version the thread's files offer; 0 without a thread or when both texts are empty. The beta
    // wins only when it is strictly higher than the release (BetaOffered then says so).
    double GetOfferedVersion(const TCheckUpdateThread* Thread);
    bool BetaOffered() const { return betaOffered_; }

    // Whether the update window is shown for Offered: always on demand, else when the version last
    // announced (in millionths) differs or the announcement is at least 7 days old. Dates are day counts.
    static bool ShouldAnnounce(double Offered, bool OnDemand, double StoredVersion, double StoredDate, double Now);
    // The same with the stored values of LastUpdateMessage_Version and LastUpdateMessage_Date and now.
    static bool ShouldAnnounce(double Offered, bool OnDemand, const TSettingLookup& Settings);
    // Stores Offered and now as the last announcement.
    static void RememberAnnouncement(double Offered, const TSettingLookup& Settings);

    // The update window's texts and files for a language and kind of offer.
    struct TOffer {
        QString IgnoreCaption;
        QString Headline;
        QString WebPage;        // path on the server
        QString SetupFileName;  // installer file
    };
    static TOffer OfferFor(bool English, bool Beta);

private:
    bool betaOffered_ = false;
};
