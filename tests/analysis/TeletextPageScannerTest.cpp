#include "analysis/TeletextPageGrabber.h"
#include "analysis/TeletextPageScanner.h"
#include "toolkit/TSPacketReader.h"

#include "AnalysisFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

namespace {

using analysistest::TStateFixture;

constexpr int TeletextPid = 0x42C;

// The words of the reference subtitles, in order, as the scan collects them.
QString ReferenceWords()
{
    QFile file(QString::fromStdString(testsupport::CorpusFile("teletext-fr.reference.srt").string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList words;
    int state = 0;   // 0 number, 1 timing, 2 text
    for (QString line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty()) {
            state = 0;
            continue;
        }
        if (state < 2) {
            ++state;
            continue;
        }
        words << TTeletextPageScanner::NormaliseTeletextText(line);
    }
    return words.join(u' ').simplified();
}

struct TCorpusScan : TStateFixture {
    TTSPacketReader reader;
    TCorpusScan()
    {
        reader.SetFileName(testsupport::CorpusFile("teletext-fr.ts").string());
        reader.SetActive(true);
    }
};

// The capture announces pages 152 (German), 888 and 889 (French) as subtitle pages; only 889 carries rows.
TEST(TeletextPageScanner, SubtitlePagesOfARealCapture)
{
    TCorpusScan f;
    ASSERT_TRUE(f.reader.Active());
    TTeletextPageScanner scanner(*f.state, f.reader);
    scanner.ScanTeletextSubtitles(TeletextPid, 1, TRecordingState::TeletextScanDepth);

    const TTeleTextInfo& info = f.state->TeletextScanPages;
    ASSERT_EQ(info.Count, 3);
    EXPECT_EQ(info.Pages[0].Number, 152);
    EXPECT_EQ(info.Pages[0].Language, ebul_German);
    EXPECT_EQ(info.Pages[1].Number, 888);
    EXPECT_EQ(info.Pages[1].Language, ebul_French);
    EXPECT_EQ(info.Pages[1].RowCount, 0);
    EXPECT_EQ(info.Pages[2].Number, 889);
    EXPECT_EQ(info.Pages[2].Language, ebul_French);
    // Three windows over a recording shorter than one: each packet is read once, each row counted once.
    EXPECT_EQ(info.Pages[2].RowCount, 18);
    EXPECT_EQ(info.Pages[2].Text.simplified(), ReferenceWords());
    EXPECT_EQ(info.FirstHeaderTime, 3856734233);
    EXPECT_EQ(scanner.CountTeletextPages(), 1);
    EXPECT_FALSE(scanner.TSPesReader_Scan().Active());
    EXPECT_FALSE(scanner.TSTeletextReader_Scan().Active());
}

TEST(TeletextPageScanner, FirstAndLastHeaderOfARealCapture)
{
    TCorpusScan f;
    TTeletextPageScanner scanner(*f.state, f.reader);
    scanner.ScanTeletextPages(TeletextPid, 1, TRecordingState::TeletextScanDepth);
    const TTeleTextHeaderInfo& h = f.state->TeletextHeaders;
    EXPECT_EQ(h.First.Text, QStringLiteral("565 ARTE-TNT Lun 23/09  21 32:41"));
    EXPECT_EQ(h.First.Pts, 3856615433);
    EXPECT_EQ(h.Last.Text, QStringLiteral("100 ARTE-TNT Lun 23/09  21:33:18"));
    EXPECT_EQ(h.Last.Pts, 3859884233);
}

TEST(TeletextPageScanner, HeaderValidity)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"100 ARD Text Mo 12.03.12 20:15:07", true},
        {"100 ARD Text Mo 12.03.12 20:15:07   ", true},
        {"100 ARD Text Mo 12.03.12 20:15:07 xx", true},   // non-digits after the clock are left out
        {"565 ARTE-TNT Lun 23/09  21 32:41", true},
        {"ARD Text Mo 12.03.12 20:15:07", false},         // 29 characters
        {"100 ARD Text Montag 12.03.2012 2015", false},   // no clock at the end
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TTeletextPageScanner::IsTeletextHeaderValid(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(TeletextPageScanner, NormalisedText)
{
    EXPECT_EQ(TTeletextPageScanner::NormaliseTeletextText(QStringLiteral("  - Mais si, (\"vraiment\")! ")),
              QStringLiteral("mais si    vraiment"));
    EXPECT_EQ(TTeletextPageScanner::NormaliseTeletextText(QStringLiteral(" ?.!+ ")), QString());
}

TEST(TeletextPageScanner, SubtitleWindowCount)
{
    constexpr int64_t Minute = 60 * 90'000;
    EXPECT_EQ(TTeletextPageScanner::SubtitleWindowCount(50 * Minute, std::nullopt), 5);
    EXPECT_EQ(TTeletextPageScanner::SubtitleWindowCount(180 * Minute, std::nullopt), 12);
    EXPECT_EQ(TTeletextPageScanner::SubtitleWindowCount(10 * Minute, std::nullopt), 3);
    EXPECT_EQ(TTeletextPageScanner::SubtitleWindowCount(0, std::nullopt), 3);
    EXPECT_EQ(TTeletextPageScanner::SubtitleWindowCount(50 * Minute, 7), 7);
    EXPECT_EQ(TTeletextPageScanner::SubtitleWindowCount(50 * Minute, 500), 99);
}

// Pushes subtitle headers straight into the handlers: the table keeps 100 pages.
TEST(TeletextPageScanner, TheHundredAndFirstPageIsNotListed)
{
    TCorpusScan f;
    TTeletextPageScanner scanner(*f.state, f.reader);
    for (int page = 100; page < 201; ++page)
        scanner.TSTeletextReader_ScanSubtitlePageHeaderEvent(scanner.TSTeletextReader_Scan(), page, 1000 + page,
                                                             nullptr, "", 0, ebul_German);
    scanner.TSTeletextReader_ScanSubtitlePageHeaderEvent(scanner.TSTeletextReader_Scan(), 150, 5, nullptr, "", 2,
                                                         ebul_French);
    scanner.TSTeletextReader_ScanSubtitlePageEvent(scanner.TSTeletextReader_Scan(), 2, 200, 20, 0, nullptr, "lost",
                                                   0);
    scanner.TSTeletextReader_ScanSubtitlePageEvent(scanner.TSTeletextReader_Scan(), 1, 150, 20, 0, nullptr,
                                                   "two errors", 2);
    const TTeleTextInfo& info = f.state->TeletextScanPages;
    EXPECT_EQ(info.Count, 100);
    EXPECT_EQ(info.Pages[99].Number, 199);
    EXPECT_EQ(info.FirstHeaderTime, 1100);
    EXPECT_EQ(info.Pages[50].RowCount, 0);
    EXPECT_EQ(scanner.CountTeletextPages(), 0);
}

// The page viewer's reads: page 502 is the programme page of the capture.
TEST(TeletextPageGrabber, ReadsAPageOfARealCapture)
{
    TCorpusScan f;
    f.state->TeletextScanPages.Pid = TeletextPid;
    TTeletextPageScanner scanner(*f.state, f.reader);
    int64_t next = -1;
    const QStringList lines = scanner.ReadTeletextPageAt(502, next, 0).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 25);   // 24 rows, each ending in CR LF
    EXPECT_EQ(lines[0], QStringLiteral("502 ARTE-TNT Lun 23/09  21:32:42"));
    EXPECT_EQ(lines[5], QStringLiteral(" 10.30 DANS TES YEUX (HD) .......... 515"));
    EXPECT_GT(next, 0);
    EXPECT_LT(next, f.reader.PacketCount());

    TTeletextPageGrabber grabber(f.reader, TeletextPid);
    QString text;
    grabber.ScanTeletextPage(502, text, 0, 100'000);
    EXPECT_TRUE(grabber.PageComplete());
    EXPECT_EQ(grabber.ShowPage().at(5), lines[5]);

    // A page that is never sent, and a read that stops after a few packets.
    grabber.ScanTeletextPage(777, text, 0, 100'000);
    EXPECT_FALSE(grabber.PageComplete());
    EXPECT_EQ(grabber.ShowPage().size(), 12);
    EXPECT_EQ(grabber.ShowPage().last(), QString::fromLatin1(TTeletextPageGrabber::PageNotFoundText));
    grabber.ScanTeletextPage(502, text, 0, 10);
    EXPECT_EQ(f.reader.PacketIndex(), 10);
    EXPECT_EQ(text, QStringLiteral("?\r\n").repeated(24));
}

// The subtitle page through the viewer. A subtitle has no rows 23 to 25, so the read goes on to its
// limit and the rows show the last subtitle sent.
TEST(TeletextPageGrabber, ReadsSubtitlePagesWhenAsked)
{
    TCorpusScan f;
    TTeletextPageGrabber grabber(f.reader, TeletextPid);
    QString text;
    grabber.SetSubtitles(true);
    grabber.ScanTeletextPage(889, text, 0, 100'000);
    EXPECT_TRUE(grabber.Row(0).startsWith(QStringLiteral("889 ARTE-TNT")));
    EXPECT_FALSE(grabber.PageComplete());
    EXPECT_TRUE(f.reader.Eof());
    EXPECT_EQ(grabber.Row(20).trimmed(), QStringLiteral("- Vous croyez ?"));
    grabber.SetSubtitles(false);
    grabber.ScanTeletextPage(889, text, 0, 100'000);
    EXPECT_EQ(grabber.Row(0), QStringLiteral("?"));
}

} // namespace
