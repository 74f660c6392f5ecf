#include "repair/SRTWriter.h"

#include "analysis/SubtitleLanguage.h"
#include "support/TestSupport.h"
#include "toolkit/TimeHelpers.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace testsupport;

namespace {

QByteArray ReadAll(const std::filesystem::path& p)
{
    QFile f(QString::fromStdString(p.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(SRTWriter, SrtTimeText)
{
    const struct {
        int64_t pts;
        const char* text;
    } cases[] = {
        {0, "00:00:00,000"},
        {90, "00:00:00,001"},
        {134, "00:00:00,001"},             // 1.49 ms
        {136, "00:00:00,002"},             // 1.51 ms
        {90'000 * 3'723 + 4'500, "01:02:03,050"},
        {-90'000, "-00:00:01,000"},
        {int64_t(90'000) * 3'600 * 120, "99:00:00,000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSRTWriter::PtsToSrtTime(c.pts), QString::fromLatin1(c.text)) << c.pts;
}

TEST(SRTWriter, EntriesFromRowsAndHeaders)
{
    TempDir dir;
    TSRTWriter w;
    w.SetFirstPTS(1'000'000);
    TPageItem* item = w.Pages().Add();
    item->SetPageNumber(150);
    item->SetSrtFilename(QString::fromStdString((dir / "a.srt").string()));
    EXPECT_EQ(item->DisplayName(), QStringLiteral("PageItem"));

    w.EndSubtitle(150, 1'000'000, 0);                    // nothing pending: nothing written
    w.AddText(150, QStringLiteral("  first row  "), 1'180'000, 0);
    w.AddText(150, QStringLiteral("second row"), 1'181'000, 0);
    w.AddText(777, QStringLiteral("other page"), 1'181'000, 0);   // no item: ignored
    w.EndSubtitle(150, 1'360'000, 0);
    // An end before its start lasts one second.
    w.AddText(150, QStringLiteral("late"), 1'450'000, 0);
    w.EndSubtitle(150, 1'400'000, 0);
    // The last subtitle has no header after it and is still written.
    w.AddText(150, QStringLiteral("last"), 1'900'000, 0);
    w.AddText(150, QStringLiteral("row"), 1'990'000, 0);
    ASSERT_TRUE(w.SaveAll());
    EXPECT_EQ(ReadAll(dir / "a.srt"), QByteArray("1\r\n00:00:02,000 --> 00:00:04,000\r\nfirst row\r\nsecond row\r\n\r\n"
                                                 "2\r\n00:00:05,000 --> 00:00:06,000\r\nlate\r\n\r\n"
                                                 "3\r\n00:00:10,000 --> 00:00:11,000\r\nlast\r\nrow\r\n\r\n"));
}

TEST(SRTWriter, TimeOffsetDelayAndWrap)
{
    TSRTWriter w;
    w.SetFirstPTS(PtsModulus - 90'000);   // one second before the wrap
    w.SetTimeOffset(500 * 90);
    w.SetPTSDelay(90);
    TPageItem* item = w.Pages().Add();
    item->SetPageNumber(100);
    w.AddText(100, QStringLiteral("x"), 90'000 - 90, 0);   // two seconds after the first PTS, across the wrap
    w.EndSubtitle(100, 180'000 - 90, 0);
    ASSERT_EQ(item->Lines().size(), 4);
    EXPECT_EQ(item->Lines()[1], QStringLiteral("00:00:02,500 --> 00:00:03,500"));
}

TEST(SRTWriter, FindPageByWindow)
{
    TSRTWriter w;
    TPageItem* open = w.Pages().Add();
    open->SetPageNumber(200);
    TPageItem* a = w.Pages().Add();
    a->SetPageNumber(100);
    a->WindowStart = 1'000;
    a->WindowEnd = 2'000;
    TPageItem* wrap = w.Pages().Add();
    wrap->SetPageNumber(100);
    wrap->WindowStart = PtsModulus - 1'000;
    wrap->WindowEnd = 500;
    EXPECT_EQ(w.FindPage(200, 123), open);
    EXPECT_EQ(w.FindPage(100, 1'000), a);
    EXPECT_EQ(w.FindPage(100, 2'000), a);
    EXPECT_EQ(w.FindPage(100, PtsModulus - 10), wrap);
    EXPECT_EQ(w.FindPage(100, 500), wrap);
    EXPECT_EQ(w.FindPage(100, 700), nullptr);
    EXPECT_EQ(w.FindPage(300, 1'500), nullptr);
    a->SetSrtFilename(QStringLiteral("Film.ger.srt"));
    wrap->SetSrtFilename(QStringLiteral("film.GER.srt"));
    EXPECT_EQ(w.CountPagesWithFileName(QStringLiteral("FILM.ger.srt")), 2);
    w.Clear();
    EXPECT_EQ(w.Pages().Count(), 0);
}

TEST(SRTWriter, Encodings)
{
    const QString text = QStringLiteral("é€\r\n");
    EXPECT_EQ(TSRTWriter::EncodeText(text, teAnsi), QByteArray("\xE9\x80\r\n"));
    EXPECT_EQ(TSRTWriter::EncodeText(QStringLiteral("Ω"), teAnsi), QByteArray("?"));
    EXPECT_EQ(TSRTWriter::EncodeText(text, teUTF8), QByteArray("\xEF\xBB\xBF\xC3\xA9\xE2\x82\xAC\r\n"));
    EXPECT_EQ(TSRTWriter::EncodeText(text, teUnicode), QByteArray("\xFF\xFE\xE9\x00\xAC\x20\r\x00\n\x00", 10));
}

TEST(SubtitleLanguage, PhraseScores)
{
    const struct {
        int hits;
        int score;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {16, 8}, {40, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(CountPhraseScore(QStringLiteral(" die ").repeated(c.hits),
                                   QStringLiteral(" die ")),
                  c.score)
            << c.hits;
    // Occurrences do not overlap: the blank between two phrases serves one of them.
    EXPECT_EQ(CountPhraseScore(QStringLiteral(" a la  a la  a la  a la "), QStringLiteral(" a la ")), 2);
    EXPECT_EQ(CountPhraseScore(QStringLiteral(" The the "), QStringLiteral(" the ")), 0);
}

TEST(SubtitleLanguage, Guesses)
{
    QString code;
    GuessSubtitleLanguage(QStringLiteral("Das ist eine Frage, die ist das, was die aber eine ist."), code);
    EXPECT_EQ(code, QStringLiteral("ger"));
    GuessSubtitleLanguage(QStringLiteral("c'est la vie, c'est vous et vous "), code);
    EXPECT_EQ(code, QStringLiteral("fre"));
    // The Dutch " ik doe " counts twice.
    GuessSubtitleLanguage(QStringLiteral(" ik doe  ik doe "), code);
    EXPECT_EQ(code, QStringLiteral("dut"));
    GuessSubtitleLanguage(QStringLiteral(" går  går "), code);
    EXPECT_EQ(code, QStringLiteral("swe"));
    GuessSubtitleLanguage(QStringLiteral("nothing to see"), code);
    EXPECT_EQ(code, QStringLiteral("und"));
    // A tie goes to the earlier language.
    GuessSubtitleLanguage(QStringLiteral(" die  die  the  the "), code);
    EXPECT_EQ(code, QStringLiteral("ger"));
}
