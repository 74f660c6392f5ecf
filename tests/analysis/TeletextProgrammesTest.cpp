#include "analysis/TeletextProgrammes.h"

#include "AnalysisFixture.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QStringList>

#include <map>

namespace {

using analysistest::TStateFixture;

double Day(int Y, int M, int D)
{
    return QDate(1899, 12, 30).daysTo(QDate(Y, M, D));
}
double Time(int h, int m)
{
    return (h * 60 + m) / 1440.0;
}

// A page of 24 lines: the header, then the given rows from line 1.
QString Page(const QString& Header, const QStringList& Rows)
{
    QString text = Header + QStringLiteral("\r\n");
    for (int i = 1; i < 24; ++i)
        text += (i - 1 < Rows.size() ? Rows[i - 1] : QStringLiteral("?")) + QStringLiteral("\r\n");
    return text;
}

// A channel whose programme page 300 lists "hh.mm title ...... nnn" from line 2.
TTeleTextIDDB Channel(uint8_t TitleEnd = 34)
{
    TTeleTextIDDB db;
    InitTeleTextIDDB(db);
    db.Count = 1;
    TTeleTextID& id = db.Ids[0];
    id.ChannelName = QStringLiteral("Das Erste");
    id.ProviderText = QStringLiteral("ARD Text");
    id.TimeLayout = QStringLiteral("HH.MM");
    id.CountryCode = QStringLiteral(" deu");
    id.ProviderColumn = 5;
    id.ProviderLength = 8;
    id.DateLayout = 0;
    id.ProgrammePage = 300;
    id.FirstRow = 2;
    id.FurtherRows = 1;
    id.TitleEndColumn = TitleEnd;
    return db;
}

struct TProgrammeFixture : TStateFixture {
    TTeleTextIDDB db = Channel();
    std::map<int, QString> pages;   // page number -> text, the same at every position
    int reads = 0;
    TTeletextProgrammes programmes{*state, db, [this](int page, int64_t& next, int64_t position) {
                                       ++reads;
                                       next = position + 1000;
                                       const auto it = pages.find(page);
                                       return it == pages.end() ? Page(QStringLiteral("?"), {}) : it->second;
                                   }};

    void Headers(const char* First, const char* Last)
    {
        state->TeletextHeaders.First.Text = QString::fromLatin1(First);
        state->TeletextHeaders.Last.Text = QString::fromLatin1(Last);
    }
};

TEST(TeletextProgrammes, ReadsTheProgrammeAndItsDescriptionPages)
{
    TProgrammeFixture f;
    f.Headers("300 ARD Text Mo 12.03.12 20:15:07", "300 ARD Text Mo 12.03.12 22:05:00");
    ASSERT_TRUE(f.programmes.FillTeletextMovies(0, 110'000));
    f.pages[300] = Page(QStringLiteral("300 ARD Text Mo 12.03.12 20:15:07"),
                        {QStringLiteral(" Heute im Ersten"), QStringLiteral(" 20.15 Tatort: Der Fall ........ 301"),
                         QStringLiteral("       Krimi mit Folgen ....     "), QStringLiteral(" 21.45 Hart aber fair")});
    f.pages[301] = Page(QStringLiteral("301 ARD Text Mo 12.03.12 20:15:09"),
                        {QStringLiteral(" Tatort                       2/3"), QStringLiteral(" Zweiter Teil.")});
    TTeletextMovieInfos info;
    f.programmes.ReadProgrammeAt(0, info, 5000);
    EXPECT_EQ(info.Title, QStringLiteral("Tatort: Der Fall Krimi mit Folgen"));
    EXPECT_EQ(info.DescriptionPage, 301);
    EXPECT_DOUBLE_EQ(info.Start, Day(2012, 3, 12) + Time(20, 15));
    EXPECT_DOUBLE_EQ(info.End, Day(2012, 3, 12) + Time(21, 45));
    // Only the second of three sub-pages is ever sent: the description holds it alone after 12 reads.
    EXPECT_EQ(info.Description, QStringLiteral("Zweiter Teil.\r\n"));

    const TTeletextMovieList& movies = f.state->TeletextMovies;
    EXPECT_EQ(movies.Channel, QStringLiteral("Das Erste"));
    EXPECT_EQ(movies.Country.Text(), QStringLiteral("DEU"));
    EXPECT_NEAR(movies.RecordingLength, Time(22, 5) - Time(20, 15) - 7 / 86400.0, 1e-9);
    EXPECT_NEAR(movies.PacketsPerMinute, 110'000 / (movies.RecordingLength * 1440), 1e-6);
}

TEST(TeletextProgrammes, AProgrammeOverMidnightGetsTheRightDays)
{
    const struct {
        const char* header;
        double start;
        double end;
    } cases[] = {
        {"300 ARD Text Mo 12.03.12 23:50:00", Day(2012, 3, 12) + Time(23, 30), Day(2012, 3, 13) + Time(0, 45)},
        {"300 ARD Text Di 13.03.12 00:10:00", Day(2012, 3, 12) + Time(23, 30), Day(2012, 3, 13) + Time(0, 45)},
    };
    for (const auto& c : cases) {
        TProgrammeFixture f;
        f.pages[300] = Page(QString::fromLatin1(c.header),
                            {QString(), QStringLiteral(" 23.30 Nachtmagazin ........."), QStringLiteral(" 00.45 Film")});
        TTeletextMovieInfos info;
        f.programmes.ReadProgrammeAt(0, info, 0);
        EXPECT_EQ(info.Title, QStringLiteral("Nachtmagazin")) << c.header;
        EXPECT_DOUBLE_EQ(info.Start, c.start) << c.header;
        EXPECT_DOUBLE_EQ(info.End, c.end) << c.header;
    }
}

TEST(TeletextProgrammes, NoTitleColumnMeansNoProgramme)
{
    TProgrammeFixture f;
    f.db = Channel(0);
    f.Headers("300 ARD Text Mo 12.03.12 20:15:07", "300 ARD Text Mo 12.03.12 22:05:00");
    f.pages[300] = Page(QStringLiteral("300 ARD Text Mo 12.03.12 20:15:07"),
                        {QString(), QStringLiteral(" 20.15 Tatort ...... 301")});
    ASSERT_TRUE(f.programmes.FillTeletextMovies(0, 110'000));
    f.programmes.AnalyseTeletextProgrammes(0, 0, 110'000);
    EXPECT_EQ(f.state->TeletextMovies.Count, 0);
}

// Headers without a readable clock give a recording of no length: nothing is divided by it and no page
// is read.
TEST(TeletextProgrammes, ARecordingWithoutLengthIsNotAnalysed)
{
    TProgrammeFixture f;
    f.Headers("300 ARD Text Mo 12.03.12 20:15:07", "300 ARD Text Mo 12.03.12 20:15:07");
    f.pages[300] = Page(QStringLiteral("300 ARD Text Mo 12.03.12 20:15:07"),
                        {QString(), QStringLiteral(" 20.15 Tatort ...................... 301")});
    EXPECT_FALSE(f.programmes.FillTeletextMovies(0, 110'000));
    EXPECT_EQ(f.state->TeletextMovies.PacketsPerMinute, 0);
    f.programmes.AnalyseTeletextProgrammes(0, 0, 110'000);
    EXPECT_EQ(f.reads, 0);
    EXPECT_EQ(f.state->TeletextMovies.Count, 0);
}

// A page that shows the same programme wherever it is read ends the search at 150 probes; the programme
// is listed once.
TEST(TeletextProgrammes, TheSameProgrammeEverywhereEndsAfter150Probes)
{
    TProgrammeFixture f;
    f.Headers("300 ARD Text Mo 12.03.12 18:00:00", "300 ARD Text Mo 12.03.12 23:00:00");
    f.pages[300] = Page(QStringLiteral("300 ARD Text Mo 12.03.12 20:15:07"),
                        {QString(), QStringLiteral(" 20.15 Tatort"), QStringLiteral(" 21.45 Hart aber fair")});
    ASSERT_TRUE(f.programmes.FillTeletextMovies(0, 300'000));
    f.programmes.AnalyseTeletextProgrammes(0, 0, 300'000);
    const TTeletextMovieList& movies = f.state->TeletextMovies;
    ASSERT_EQ(movies.Count, 1);
    EXPECT_EQ(movies.Movies[0].Title, QStringLiteral("Tatort"));
    const QString log = f.host.Log().Text();
    EXPECT_TRUE(log.contains(QStringLiteral("Teletextscan aborted [deadlock]!")));
    EXPECT_TRUE(log.contains(QStringLiteral("  Show/Movie      : 20:15 - 21:45 Tatort")));
}

TEST(TeletextProgrammes, TimesTitlesAndRecordingInfo)
{
    int column = 0;
    EXPECT_DOUBLE_EQ(TTeletextProgrammes::ParseTeletextTime(QStringLiteral(" 20.15 Tatort"), QStringLiteral("HH.MM"), column),
                     Time(20, 15));
    EXPECT_EQ(column, 2);
    EXPECT_EQ(TTeletextProgrammes::ParseTeletextTime(QStringLiteral("Heute 20.15"), QStringLiteral("hh.mm"), column),
              Time(20, 15));   // a time may end the line
    EXPECT_EQ(TTeletextProgrammes::ParseTeletextTime(QStringLiteral(" 20.150"), QStringLiteral("HH.MM"), column), -1);
    EXPECT_EQ(TTeletextProgrammes::ParseTeletextTime(QStringLiteral(" 25.15 x"), QStringLiteral("HH.MM"), column), -1);
    EXPECT_EQ(TTeletextProgrammes::ParseTeletextTime(QStringLiteral(" 20:15 x"), QStringLiteral("HH.MM"), column), -1);
    EXPECT_EQ(TTeletextProgrammes::DigitsOnly(QStringLiteral(" 3a01")), QStringLiteral("301"));
    EXPECT_EQ(TTeletextProgrammes::TrimTrailingDots(QStringLiteral(" Tatort ..... ")), QStringLiteral("Tatort"));

    TStateFixture f;
    TTeleTextIDDB db;
    TTeletextProgrammes programmes(*f.state, db, {});
    f.state->RecordingInfo.Channel = QStringLiteral("Das Erste HD (AC3,deu) (deu)");
    f.state->RecordingInfo.Title = QStringLiteral("Tatort");
    f.state->RecordingInfo.Comments = QStringLiteral("Krimi");
    f.state->RecordingInfo.RecordingDate = Day(2012, 3, 12) + Time(20, 15);
    f.state->VideoDuration = 90 * 60 * 90'000;
    programmes.MoviesFromRecordingInfo();
    const TTeletextMovieList& movies = f.state->TeletextMovies;
    EXPECT_EQ(movies.Channel, QStringLiteral("Das Erste HD"));
    ASSERT_EQ(movies.Count, 1);
    EXPECT_EQ(movies.Movies[0].Description, QStringLiteral("Krimi"));
    EXPECT_DOUBLE_EQ(movies.Movies[0].End, Day(2012, 3, 12) + Time(21, 45));
    const TRecordingDetailTexts details = programmes.RecordingDetailTexts();
    EXPECT_TRUE(details.Visible);
    EXPECT_EQ(details.Date, QStringLiteral("12.03.2012   20:15 - 21:45"));
    EXPECT_EQ(details.Programmes, QStringList{QStringLiteral("20:15-21:45 Tatort")});
}

} // namespace
