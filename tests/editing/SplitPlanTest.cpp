#include "editing/FileSeparateGrid.h"
#include "editing/SplitPlanFitting.h"

#include "analysis/RecordingRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TFile {
    int First, Last;
    const char* Name;
};

TFileSeparateEntry Plan(int Areas, const std::vector<TFile>& Files)
{
    TFileSeparateEntry p;
    p.CutAreaCount = Areas;
    for (const TFile& f : Files)
        p.AddFile({f.First, f.Last, QString::fromLatin1(f.Name), 0, 0});
    return p;
}

std::string Text(const TFileSeparateEntry& p)
{
    std::string s = std::to_string(p.CutAreaCount) + ":";
    for (int i = 0; i < p.FileCount; ++i) {
        const TAreaFile& f = p.Files[static_cast<size_t>(i)];
        s += " (" + std::to_string(f.FirstCutArea) + "-" + std::to_string(f.LastCutArea) + " " + f.FileName.toStdString() + ")";
    }
    return s;
}

// Each file row as its marks, "X" marked, "." empty: "XXX..|...XX".
std::string Marks(const TFileSeparateGrid& g)
{
    std::string s;
    for (int r = 1; r < g.RowCount(); ++r) {
        if (r > 1)
            s += "|";
        for (int c = 1; c < g.ColCount(); ++c)
            s += g.Marked(c, r) ? "X" : ".";
    }
    return s;
}

} // namespace

// ---- Fitting the plan to the slices -------------------------------------------------------------------------

TEST(SplitPlanFittingTest, PlanFollowsAddedAndRemovedSlices)
{
    struct Case {
        TFileSeparateEntry Before;
        int Slices;
        std::string After;
    };
    const std::vector<Case> cases{
        // Two files, one slice removed: the second file keeps the one area left to it.
        {Plan(5, {{0, 2, "a.ts"}, {3, 4, "b.ts"}}), 4, "4: (0-2 a.ts) (3-3 b.ts)"},
        // Two removed: the second file has no area left and goes.
        {Plan(5, {{0, 2, "a.ts"}, {3, 4, "b.ts"}}), 3, "3: (0-2 a.ts)"},
        // One added: the last file grows to the new last slice.
        {Plan(5, {{0, 2, "a.ts"}, {3, 4, "b.ts"}}), 6, "6: (0-2 a.ts) (3-5 b.ts)"},
        // Three files, the last two emptied.
        {Plan(6, {{0, 1, "a.ts"}, {2, 3, "b.ts"}, {4, 5, "c.ts"}}), 2, "2: (0-1 a.ts)"},
        // No plan: one file over everything, its name still to be given.
        {Plan(0, {}), 5, "5: (0-4 )"},
        // One file keeps its name and covers the new slice list.
        {Plan(3, {{0, 2, "keep.ts"}}), 7, "7: (0-6 keep.ts)"},
        {Plan(5, {{0, 2, "a.ts"}, {3, 4, "b.ts"}}), 5, "5: (0-2 a.ts) (3-4 b.ts)"},
    };
    for (const Case& c : cases) {
        TFileSeparateEntry p = c.Before;
        TSplitPlanFitting::FitAreaFilesToSlices(p, c.Slices);
        EXPECT_EQ(c.After, Text(p)) << Text(c.Before) << " -> " << c.Slices;
    }
}

TEST(SplitPlanFittingTest, DroppedFilesLoseTheirNamesAndAForeignCountIsKeptInTheTable)
{
    TFileSeparateEntry p = Plan(5, {{0, 2, "a.ts"}, {3, 4, "b.ts"}});
    TSplitPlanFitting::FitAreaFilesToSlices(p, 3);
    EXPECT_TRUE(p.Files[1].FileName.isEmpty());
    TFileSeparateEntry bad = Plan(5, {{0, 4, "a.ts"}});
    bad.FileCount = 100'000;
    TSplitPlanFitting::FitAreaFilesToSlices(bad, 5);
    EXPECT_LE(bad.FileCount, MaxAreaFiles);
}

// ---- The split dialog's grid --------------------------------------------------------------------------------

TEST(FileSeparateGridTest, FiveSlicesWithoutPlanShowOneFileWithEveryArea)
{
    TFileSeparateEntry p;
    TSplitPlanFitting::FitAreaFilesToSlices(p, 5);
    TFileSeparateGrid g;
    g.SetTexts(TFileSeparateTexts::English());
    g.Load(p);
    EXPECT_EQ(6, g.ColCount());
    EXPECT_EQ(2, g.RowCount());
    EXPECT_EQ(QStringLiteral("File_1.ts"), g.Cell(0, 1));
    EXPECT_EQ(QStringLiteral("File_1.ts"), p.Files[0].FileName);
    EXPECT_EQ(QStringLiteral("Filename"), g.Cell(0, 0));
    EXPECT_EQ(QStringLiteral("Area 3"), g.Cell(3, 0));
    EXPECT_EQ(QStringLiteral("XXX"), g.Cell(5, 1));
    EXPECT_EQ("XXXXX", Marks(g));
    EXPECT_TRUE(g.OkEnabled());
    EXPECT_TRUE(g.AddEnabled());
    EXPECT_FALSE(g.DeleteEnabled());
}

TEST(FileSeparateGridTest, ClickOnArea3OfTheFirstFileSplitsAfterItAndOkStoresTheFiles)
{
    TFileSeparateEntry p;
    TSplitPlanFitting::FitAreaFilesToSlices(p, 5);
    TFileSeparateGrid g;
    g.Load(p);
    const QString name = g.ProposedFileName();
    EXPECT_EQ(QStringLiteral("File_2.ts"), name);
    g.SetSuppressSelect(true);
    g.AddFile(&name);
    // The new row takes areas 2..5 from the click on (area 2, file 2).
    EXPECT_EQ("X....|.XXXX", Marks(g));
    g.SelectCell(3, 1);
    EXPECT_EQ("XXX..|...XX", Marks(g));
    EXPECT_TRUE(g.OkEnabled());
    g.Store(p);
    EXPECT_EQ("5: (0-2 File_1.ts) (3-4 File_2.ts)", Text(p));
}

TEST(FileSeparateGridTest, SelectionRulesKeepTheFilesInOrder)
{
    TFileSeparateEntry p = Plan(5, {{0, 1, "a.ts"}, {2, 3, "b.ts"}, {4, 4, "c.ts"}});
    TFileSeparateGrid g;
    g.Load(p);
    EXPECT_EQ("XX...|..XX.|....X", Marks(g));
    // A click that would start a file before the end of the file above is ignored.
    g.SelectCell(2, 3);
    EXPECT_EQ("XX...|..XX.|....X", Marks(g));
    // An empty cell right of a run of the file above takes the rest of that file's areas.
    g.SelectCell(4, 3);
    EXPECT_EQ("XX...|..X..|...XX", Marks(g));
    // File 1 shrinks: the freed areas go to file 2.
    g.SelectCell(1, 1);
    EXPECT_EQ("X....|.XX..|...XX", Marks(g));
    EXPECT_TRUE(g.OkEnabled());
    // File 1 grows over the others: they lose those areas; the emptied file is left out on OK.
    g.SelectCell(4, 1);
    EXPECT_EQ("XXXX.|.....|....X", Marks(g));
    EXPECT_TRUE(g.OkEnabled());
    g.Store(p);
    EXPECT_EQ("5: (0-3 a.ts) (4-4 c.ts)", Text(p));
    // An empty cell below the inside of a run takes the rest of that file's areas, twice assigned now.
    g.SelectCell(3, 2);
    EXPECT_EQ("XX...|..XXX|....X", Marks(g));
    EXPECT_FALSE(g.OkEnabled());
    g.SetSuppressSelect(true);
    g.SelectCell(1, 1);
    EXPECT_EQ("XX...|..XXX|....X", Marks(g));
}

TEST(FileSeparateGridTest, AddAndDeleteStopAtTheirLimits)
{
    TFileSeparateEntry p = Plan(2, {{0, 1, "a.ts"}});
    TFileSeparateGrid g;
    g.Load(p);
    EXPECT_TRUE(g.AddEnabled());
    EXPECT_FALSE(g.DeleteEnabled());
    const QString answer = QStringLiteral("second");
    g.AddFile(&answer);
    EXPECT_EQ(QStringLiteral("second.ts"), g.FileName(2));
    EXPECT_EQ("X.|.X", Marks(g));
    EXPECT_FALSE(g.AddEnabled());
    EXPECT_TRUE(g.DeleteEnabled());
    g.AddFile(&answer);
    EXPECT_EQ(3, g.RowCount());
    g.DeleteFile();
    EXPECT_EQ(2, g.RowCount());
    EXPECT_FALSE(g.OkEnabled());
    g.DeleteFile();
    EXPECT_EQ(2, g.RowCount());
    // A cancelled query adds nothing.
    g.AddFile(nullptr);
    EXPECT_EQ(2, g.RowCount());
}

TEST(FileSeparateGridTest, RenamedFilesGetTsWhenTheyHaveNoExtension)
{
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("movie"), QStringLiteral("movie.ts")},   {QStringLiteral("movie."), QStringLiteral("movie.ts")},
        {QStringLiteral("movie.mpg"), QStringLiteral("movie.mpg")}, {QString(), QStringLiteral(".ts")},
        {QStringLiteral("a.b/movie"), QStringLiteral("a.b/movie.ts")},
    };
    for (const auto& [answer, name] : cases)
        EXPECT_EQ(name, TFileSeparateGrid::RenamedFileName(answer)) << answer.toStdString();
}

TEST(FileSeparateGridTest, ColumnWidthsAndCellLooks)
{
    TFileSeparateEntry p = Plan(4, {{0, 1, "a.ts"}, {2, 3, "b.ts"}});
    TFileSeparateGrid g;
    g.Load(p);
    EXPECT_EQ(90, g.ShownAreaColumnWidth());
    // 560 pixels: (560 - 144 - 2) / 4 = 103 per area, titled; the name column takes the rest.
    TFileSeparateGrid::TColumnLayout wide = g.ResizedColumns(560);
    EXPECT_EQ(103, wide.AreaWidth);
    EXPECT_EQ(560 - 4 * 103 - 24, wide.NameWidth);
    EXPECT_EQ(QStringLiteral("Area 2"), wide.AreaTitles[1]);
    TFileSeparateGrid::TColumnLayout narrow = g.ResizedColumns(300);
    EXPECT_LT(narrow.AreaWidth, 64);
    EXPECT_EQ(QStringLiteral("2"), narrow.AreaTitles[1]);

    const TFileSeparateCellLook first = g.CellLook(1, 1), second = g.CellLook(2, 1), empty = g.CellLook(4, 1);
    EXPECT_TRUE(first.Marked && first.LineLeft && first.RightInFill && !first.LineRight && first.LineTop);
    EXPECT_TRUE(second.Marked && !second.LineLeft && second.LineRight);
    EXPECT_FALSE(empty.Marked);
    EXPECT_TRUE(empty.LineRight);
    EXPECT_FALSE(empty.LineBottom);
    EXPECT_TRUE(g.CellLook(1, 2).LineBottom);
}
