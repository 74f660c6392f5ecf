/*
 * Checks the result window's figures: the colours of its totals, its rows and texts in two
 * languages, the geometry of its gauges, and finally the whole overview filled from a real fix
 * run. Most tests build a recording state by hand through TRunFixture and AddStream and pass it to
 * Fill with the totals. The last one lets the run raise its own event and fills the overview from
 * inside it.
 */
#include "repair/FinalOverview.h"

#include "RunFixture.h"
#include "platform/SystemHelpers.h"
#include "shell/LanguageStringDB.h"
#include "shell/StepStatus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Builds a stream as a run would leave it. Without Written it has statistics but no timing entry,
// which is how a stream left out of the output looks; without TypeName it has no FoundPids entry.
// A failing ASSERT leaves only this helper, and the calling test goes on.
void AddStream(TRecordingState& State, int Pid, int64_t Warnings, int64_t Errors, const char* TypeName,
               bool Written = true)
{
    if (Written)
        State.StreamTimings.AddStreamPid(Pid, false);
    TPidStatistics* s = State.PidStatistics.Add();
    ASSERT_NE(s, nullptr);
    s->Pid = Pid;
    s->Warnings = Warnings;
    s->Errors = Errors;
    if (TypeName) {
        TFoundPid* found = State.FoundPids.Add();
        ASSERT_NE(found, nullptr);
        found->Pid = Pid;
        found->SetTypeName(QString::fromLatin1(TypeName));
    }
}

} // namespace

TEST(FinalOverview, PanelColoursFollowTheTotals)
{
    struct Case {
        int64_t Count;
        uint32_t ErrorColour;
        uint32_t WarningColour;
    };
    // Errors turn to StepRunning at 1 and to StepFailed at 3. Warnings are allowed more: they
    // change at 10 and at 100. The counts sit on both sides of each limit.
    const Case cases[] = {
        {0, StepDone, StepDone},       {1, StepRunning, StepDone},    {2, StepRunning, StepDone},
        {3, StepFailed, StepDone},     {9, StepFailed, StepDone},     {10, StepFailed, StepRunning},
        {99, StepFailed, StepRunning}, {100, StepFailed, StepFailed}, {150, StepFailed, StepFailed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TFinalOverview::ErrorPanelColour(c.Count), c.ErrorColour) << c.Count;
        EXPECT_EQ(TFinalOverview::WarningPanelColour(c.Count), c.WarningColour) << c.Count;
    }
    // The looks of those colours: 0 errors and 9 warnings both green.
    EXPECT_STREQ(StepStatusLook(TFinalOverview::WarningPanelColour(9)).SkinSection, "BARPANEL_BLACK_GREEN");
}

TEST(FinalOverview, RowsTotalsAndSizesInEnglishOrThroughTheLanguageDatabase)
{
    TRunFixture f;
    f.State.RecordingSize = 1'000'000'000;
    f.State.FilmMinutes = 90;
    f.State.CommercialMinutes = 12;
    AddStream(f.State, 0x1FF, 3, 2, "MPEG2 Video");
    AddStream(f.State, 0x28c, 150, 0, nullptr);
    // Switched off before the run: not written, so not shown.
    AddStream(f.State, 0x83, 0, 0, "E-AC3 Audio", false);

    TLanguageStringDB ldb;
    TFinalOverview english;
    // The totals are handed in, not added up by this Fill: 2 and 153 match the sums of the two
    // streams, so the panels and the rows agree.
    english.Fill(f.State, false, 2, 153, 400'000'000, QStringLiteral("/tmp/x.log"), true, ldb);
    EXPECT_EQ(english.Caption, QStringLiteral("Result of the process"));
    EXPECT_EQ(english.GridHeader, (QStringList{"PID", "Stream", "Warnings", "Errors"}));
    EXPECT_EQ(english.SizeBeforeTitle, QStringLiteral("Filesize\rbefore"));
    ASSERT_EQ(english.Rows.size(), 2u);
    // PIDs are shown as four upper-case hex digits, padded with zeros, so 0x1FF becomes 01FF.
    EXPECT_EQ(english.Rows[0].Pid, QStringLiteral("01FF"));
    EXPECT_EQ(english.Rows[0].Stream, QStringLiteral("MPEG2 Video"));
    EXPECT_EQ(english.Rows[0].Warnings, QStringLiteral("3"));
    EXPECT_EQ(english.Rows[0].Errors, QStringLiteral("2"));
    EXPECT_EQ(english.Rows[1].Pid, QStringLiteral("028C"));
    EXPECT_EQ(english.Rows[1].Stream, QString());
    EXPECT_EQ(english.ErrorColour(), StepRunning);
    EXPECT_EQ(english.WarningColour(), StepFailed);
    EXPECT_EQ(english.SizeBeforeText, FormatByteSize(1'000'000'000));
    EXPECT_EQ(english.SizeAfterText, FormatByteSize(400'000'000));
    EXPECT_EQ(english.SizeRemovedText, FormatByteSize(600'000'000));
    EXPECT_EQ(english.FilmMinutesText, QStringLiteral("90 min."));
    EXPECT_EQ(english.CommercialMinutesText, QStringLiteral("12 min."));
    EXPECT_FALSE(english.CheckRun);
    EXPECT_EQ(english.LogFileName, QStringLiteral("/tmp/x.log"));

    // The German text is the key to the database, and only the caption gets an entry. The other
    // titles are expected in German, which shows that a text without an entry is used as it
    // stands.
    ldb.SetActive(true);
    ldb.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Ergebnis der Bearbeitung")), QStringLiteral("Resultat")});
    TFinalOverview german;
    german.Fill(f.State, true, 0, 0, 0, QString(), false, ldb);
    EXPECT_EQ(german.Caption, QStringLiteral("Resultat"));
    EXPECT_EQ(german.ErrorTitle, QStringLiteral("Fehler"));
    EXPECT_EQ(german.GridHeader, (QStringList{"PID", "Stream", "Warnungen", "Fehler"}));
    EXPECT_EQ(german.SizeAfterTitle, QStringLiteral("Dateigröße\rnachher"));
    EXPECT_EQ(german.FilmMinutesText, QStringLiteral("90 Min."));
    EXPECT_TRUE(german.CheckRun);
}

// The PID scan leaves a subtitle stream unnamed when it meets none of its PES starts; its text slot knows it.
TEST(FinalOverview, TextStreamsWithoutATypeNameAreNamedByTheirSlot)
{
    TRunFixture f;
    AddStream(f.State, 0x8C, 0, 0, nullptr);
    AddStream(f.State, 0x42C, 0, 0, nullptr);
    // Both streams were added without a type name, so the slot's Kind is the only source for what
    // the rows call them.
    f.State.StreamSlots.TextStreamCount = 2;
    f.State.StreamSlots.TextStreams[0] = {.Pid = 0x8C, .Kind = tk_Subtitles, .Language = QStringLiteral("fra"), .Enabled = true};
    f.State.StreamSlots.TextStreams[1] = {.Pid = 0x42C, .Kind = tk_Teletext, .Language = QStringLiteral("fra"), .Enabled = true};

    TLanguageStringDB ldb;
    TFinalOverview english;
    english.Fill(f.State, true, 0, 0, 0, QString(), true, ldb);
    ASSERT_EQ(english.Rows.size(), 2u);
    EXPECT_EQ(english.Rows[0].Stream, QStringLiteral("Subtitles"));
    EXPECT_EQ(english.Rows[1].Stream, QStringLiteral("Teletext"));
    TFinalOverview german;
    german.Fill(f.State, true, 0, 0, 0, QString(), false, ldb);
    // The database is not active here, so the German word comes out untranslated.
    EXPECT_EQ(german.Rows[0].Stream, QStringLiteral("Untertitel"));
}

TEST(FinalOverview, SharesStackTwoGaugesInA150PixelColumn)
{
    struct Case {
        const char* Name;
        TFinalOverview::TShare Share;
        bool Shown;
        const char* Hint;
        int LowerTop, LowerHeight, UpperHeight;
    };
    // The column runs from 40 to 190, so LowerTop and LowerHeight add up to 190 in each row.
    constexpr int top = 40;
    // Half removed leaves a lower gauge of 75 pixels starting at 115. The upper one is 14 pixels
    // longer than the rest of the column, 75 + 14 = 89, and so reaches into the lower. A tiny
    // remainder is held at 15 pixels: 0.1% of 150 would be invisible. A quarter of commercials is
    // 30 of 120 minutes.
    const Case cases[] = {
        // Under 100,000 bytes removed: the size after fills the column on its own.
        {"50,000 removed", TFinalOverview::SizeShare(999'950'000, 1'000'000'000, top), false, "", 40, 150, 0},
        {"larger after", TFinalOverview::SizeShare(1'000'100'000, 1'000'000'000, top), false, "", 40, 150, 0},
        {"nothing written", TFinalOverview::SizeShare(0, 1'000'000'000, top), false, "", 40, 150, 0},
        {"nothing read", TFinalOverview::SizeShare(0, 0, top), false, "", 40, 150, 0},
        {"half removed", TFinalOverview::SizeShare(500'000'000, 1'000'000'000, top), true, "50.0%", 115, 75, 89},
        {"little left", TFinalOverview::SizeShare(1'000'000, 1'000'000'000, top), true, "99.9%", 175, 15, 149},
        {"no commercials", TFinalOverview::CommercialShare(90, 0, top), false, "", 40, 150, 0},
        {"no minutes", TFinalOverview::CommercialShare(0, 0, top), false, "", 40, 150, 0},
        // 112.5 rounds to the even 112.
        {"a quarter", TFinalOverview::CommercialShare(90, 30, top), true, "25.0%", 78, 112, 52},
        {"only commercials", TFinalOverview::CommercialShare(0, 30, top), true, "100.0%", 175, 15, 149},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Share.UpperShown, c.Shown) << c.Name;
        EXPECT_EQ(c.Share.Hint, QString::fromLatin1(c.Hint)) << c.Name;
        EXPECT_EQ(c.Share.LowerTop, c.LowerTop) << c.Name;
        EXPECT_EQ(c.Share.LowerHeight, c.LowerHeight) << c.Name;
        // The upper height means nothing while that gauge is hidden; the zeros in those rows are
        // only fillers.
        if (c.Shown) {
            EXPECT_EQ(c.Share.UpperHeight, c.UpperHeight) << c.Name;
        }
    }
}

// The run raises the result window's event at its end; the overview then reads the run's own figures.
TEST(FinalOverview, FilledFromAFinishedFixRunOfADamagedCapture)
{
    testsupport::TempDir dir;
    const fs::path source = dir / "damaged.ts";
    fs::copy_file(testsupport::CorpusFile("dvbt-damaged-mp2-eit.ts"), source);
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(source));
    TLanguageStringDB ldb;
    TFinalOverview overview;
    int shown = 0;
    // The overview is filled while the run is still in its event, and the counter shows that the
    // event came exactly once.
    f.Run->OnShowFinalOverview = [&](TFixCheckRun& Sender) {
        ++shown;
        overview.Fill(Sender, true, ldb);
    };
    // An empty handler keeps the test silent.
    f.Run->OnPlaySound = [](TFixCheckRun&, const QString&) {};
    f.Run->CommandLineRun = false;  // a command-line run shows no result window
    ASSERT_TRUE(f.Fix(dir / "out.ts"));
    ASSERT_EQ(shown, 1);

    // Without at least one error the comparisons below could hold as zero against zero.
    EXPECT_GT(overview.TotalErrors, 0);
    EXPECT_EQ(overview.TotalErrors, f.Run->RemuxLoop.TotalErrorCount());
    EXPECT_EQ(overview.TotalWarnings, f.Run->RemuxLoop.TotalWarningCount());
    // Every error of the total is in a row: the streams' and those of the tables beside them.
    int64_t listed = 0;
    QStringList names;
    for (const TFinalOverview::TRow& row : overview.Rows) {
        // Rows hold display text, so the counts are turned back into numbers before they are
        // added.
        listed += row.Errors.toLongLong();
        names << row.Stream;
    }
    EXPECT_EQ(listed, overview.TotalErrors) << qPrintable(names.join(QLatin1Char(',')));
    // The statistics cover the streams only; the rows for tables such as PAT and EIT come on top,
    // so there must be more rows than entries.
    EXPECT_GT(static_cast<int>(overview.Rows.size()), f.State.PidStatistics.Count());
    for (const char* table : {"PAT", "SDT", "EIT"})
        EXPECT_TRUE(names.contains(QLatin1String(table))) << table << " " << qPrintable(names.join(QLatin1Char(',')));
    EXPECT_EQ(overview.SizeBefore, f.State.RecordingSize);
    EXPECT_EQ(overview.SizeAfter, static_cast<int64_t>(fs::file_size(dir / "out.ts")));
    EXPECT_FALSE(overview.CheckRun);
    // The log lies beside the output under its name: out.ts gives out.log.
    EXPECT_EQ(overview.LogFileName, QString::fromStdString((dir / "out.log").string()));
}
