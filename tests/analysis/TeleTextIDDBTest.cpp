#include "analysis/TeleTextIDDB.h"

#include "TTIDFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QFile>

namespace {

using namespace analysistest;

TChannelRecord Arte()
{
    TChannelRecord r;
    r.Channel = "ARTE \xC9" "dition";   // Windows-1252 E acute
    r.Provider = "ARTE-TNT";
    r.TimeLayout = "HH.MM";
    r.Country = "fra";
    r.Column = 5;
    r.Length = 8;
    r.DateLayout = 2;
    r.ProgrammePage = 502;
    r.FirstRow = 5;
    r.FurtherRows = 1;
    r.TitleEndColumn = 37;
    return r;
}

double DateTime(int Y, int M, int D, int h, int m, int s)
{
    return QDate(1899, 12, 30).daysTo(QDate(Y, M, D)) + (h * 3600 + m * 60 + s) / 86400.0;
}

TEST(TeleTextIDDB, LoadsEveryFieldOfAFileMadeWithBzip2)
{
    TChannelRecord other;
    other.Channel = "Das Erste";
    other.Provider = "ARD Text";
    other.TimeLayout = "hh:mm";
    other.Country = "deu";
    other.Column = 9;
    other.Length = 8;
    other.DateLayout = 0;
    testsupport::TempDir dir;
    const QString file = QString::fromStdString((dir / "TTID.db").string());
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(DatabaseBytes(RecordBytes(other) + RecordBytes(Arte())));
    }
    TOutcome<TTeleTextIDDB> loaded = LoadTeleTextIDDB(file);
    ASSERT_TRUE(loaded.Ok()) << loaded.Failure().Why;
    const TTeleTextIDDB& db = loaded.Value();
    ASSERT_EQ(db.Count, 2);
    EXPECT_EQ(db.Reserved, 0);
    EXPECT_GE(db.Ids.size(), 100u);
    const TTeleTextID& a = db[1];
    EXPECT_EQ(a.ChannelName, QStringLiteral("ARTE \u00C9dition"));
    EXPECT_EQ(a.ProviderText, QStringLiteral("ARTE-TNT"));
    EXPECT_EQ(a.TimeLayout, QStringLiteral("HH.MM"));
    EXPECT_EQ(a.CountryCode, QStringLiteral("fra"));
    EXPECT_EQ(a.ProviderColumn, 5);
    EXPECT_EQ(a.ProviderLength, 8);
    EXPECT_EQ(a.DateLayout, 2);
    EXPECT_EQ(a.ProgrammePage, 502);
    EXPECT_EQ(a.FirstRow, 5);
    EXPECT_EQ(a.FurtherRows, 1);
    EXPECT_EQ(a.TitleEndColumn, 37);
    EXPECT_EQ(db[0].ChannelName, QStringLiteral("Das Erste"));
    EXPECT_EQ(db[0].DateLayout, 0);

    // The first header of the French capture names the channel, and its clock gives the date.
    const QString header = QStringLiteral("565 ARTE-TNT Lun 23/09  21 32:41");
    EXPECT_EQ(FindTeleTextID(db, header), 1);
    EXPECT_EQ(FindTeleTextID(db, QStringLiteral("100 ZDFtext  Mo 12.03.12 20:15:07")), -1);
    EXPECT_EQ(FindTeleTextID(db, QString()), -1);
    EXPECT_DOUBLE_EQ(TeletextHeaderDateTime(db, header, 1), DateTime(QDate::currentDate().year(), 9, 23, 21, 32, 41));
}

// A damaged database says why (it goes to the event log); a foreign file is no database and no fault.
TEST(TeleTextIDDB, DamagedOrForeignFilesAreRejected)
{
    const QByteArray good = RecordBytes(Arte());
    QByteArray longString = good;
    longString[107] = 4;   // a country code of 4 in a field of 3
    QByteArray longChannel = good;
    longChannel[0] = char(49);
    QByteArray foreign = DatabaseBytes(good);
    foreign[0] = 0;
    QByteArray broken = DatabaseBytes(good);
    broken.chop(10);
    const struct {
        const char* what;
        QByteArray bytes;
        bool reason;
    } cases[] = {
        {"more records than bytes", DatabaseBytes(good + good, 3), true},
        {"a huge count", DatabaseBytes(good, 0xFFFFFFFF), true},
        {"a string past its field", DatabaseBytes(longString), true},
        {"a channel name of 49", DatabaseBytes(longChannel), true},
        {"another magic", foreign, false},
        {"a cut bzip2 stream", broken, true},
        {"no bzip2 stream", DatabaseBytes(good).left(8) + good, true},
        {"no count", QByteArray("\x9F\xCA\x55\xFA", 4), false},
        {"empty", QByteArray(), false},
    };
    ASSERT_TRUE(LoadTeleTextIDDBBytes(DatabaseBytes(good)).Ok());
    for (const auto& c : cases) {
        const TOutcome<TTeleTextIDDB> loaded = LoadTeleTextIDDBBytes(c.bytes);
        EXPECT_FALSE(loaded.Ok()) << c.what;
        EXPECT_EQ(loaded.Failure().Failed(), c.reason) << c.what;
    }
    const TOutcome<TTeleTextIDDB> missing = LoadTeleTextIDDB(QStringLiteral("/nonexistent/TTID.db"));
    EXPECT_FALSE(missing.Ok());
    EXPECT_FALSE(missing.Failure().Failed());
    const TTeleTextIDDB none;
    EXPECT_EQ(FindTeleTextID(none, QStringLiteral("565 ARTE-TNT Lun 23/09  21 32:41")), -1);
}

TEST(TeleTextIDDB, HeaderDateTimeByLayout)
{
    TTeleTextIDDB db;
    InitTeleTextIDDB(db);
    db.Count = 3;
    db.Ids[0].DateLayout = 0;
    db.Ids[1].DateLayout = 1;
    db.Ids[2].DateLayout = 2;
    const int year = QDate::currentDate().year();
    const struct {
        const char* header;
        int layout;
        double expected;
    } cases[] = {
        {"100 ARD Text Mo 12.03.12 20:15:07", 0, DateTime(2012, 3, 12, 20, 15, 7)},
        {"100 ARD Text Mo 12. M\xC3\x84R 20:15:07", 1, DateTime(year, 3, 12, 20, 15, 7)},
        {"100 ARD Text Mo 12.MAR 20:15:07", 1, DateTime(year, 3, 12, 20, 15, 7)},
        {"100 ARD Text Mo 2. okt 20:15:07", 1, DateTime(year, 10, 2, 20, 15, 7)},
        {"100 BBC Text Mo 12. MAY 20:15:07", 1, 0},   // not a German month name
        {"100 BBC Text Mo 12. DEC 20:15:07", 1, 0},
        {"565 ARTE-TNT Lun 23/09  21 32:41", 2, DateTime(year, 9, 23, 21, 32, 41)},
        {"100 ARD Text Mo 12.03.12 25:15:07", 0, 0},  // no valid time
        {"100 ARD Text Mo 31.02.12 20:15:07", 0, 0},  // no valid date
        {"20:15:07", 0, DateTime(year, 1, 1, 20, 15, 7)},   // no date before the clock: 1 January
        {"", 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TeletextHeaderDateTime(db, QString::fromUtf8(c.header), c.layout), c.expected) << c.header;
    EXPECT_EQ(TeletextHeaderNumber(db, QStringLiteral("ab 12x"), 3, 3), 12);
    EXPECT_EQ(TeletextHeaderNumber(db, QStringLiteral("ab 12x"), 4, 3), -1);
    EXPECT_EQ(TeletextHeaderNumber(db, QStringLiteral("ab 12"), 5, 3), -1);
    EXPECT_EQ(TeletextMonthNumber(db, QStringLiteral("1. Dez"), 3, 3), 12);
    EXPECT_EQ(TeletextMonthNumber(db, QStringLiteral("1. Mai"), 3, 3), 5);
    EXPECT_EQ(TeletextMonthNumber(db, QStringLiteral("1. M"), 3, 3), 255);
}

} // namespace
