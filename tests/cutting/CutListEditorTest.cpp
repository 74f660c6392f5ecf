/*
 * Runs the cut list editor's commands over a real time line and checks the slices, captions,
 * marks, messages, stored list and pictures they leave behind. The fixture hands the editor
 * question and message callbacks that record the text, so a test sets the answer beforehand and
 * looks at what was asked afterwards. Most tests load slices with the editor's slice events
 * suppressed, choose an entry or set marks, run a command and read the ranges back from the time
 * line. Entry numbers are one-based in the editor, while the time line's slice indexes start at
 * zero.
 */
#include "cutting/CutListEditor.h"

#include "platform/RegistryHelpers.h"
#include "shell/RegistrySettingLookup.h"
#include "platform/SettingsCatalogue.h"
#include "timeline/sTimeLine.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <optional>

#include <utility>
#include <vector>

namespace {

// Positions count ticks of the 27 MHz clock. The type has to be 64 bits wide: Second * 119 in a
// table below is 3,213,000,000 before it is halved, which no longer fits a signed 32-bit integer.
constexpr int64_t Second = 27'000'000;
constexpr int64_t Frame = 1'080'000;  // 40 ms at 25 frames per second

using TRanges = std::vector<std::pair<int64_t, int64_t>>;

// An editor over a time line of 60 s at 25 frames per second, its window shown; the person answers
// every question with Answer and the questions and messages are kept.
class CutListEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        timeLine.SetMaxPCR(60 * Second);
        // The expected questions and messages are compared word for word with the English texts.
        editor.EnglishTexts = true;
        editor.MovieFramePerSecond = 25;
        editor.WindowReady = true;
        // Answer is read when the question comes, not when the callback is set, so a test can
        // refuse first and agree later with the same editor.
        editor.Ask = [this](const QString& Text) {
            Questions << Text;
            return Answer;
        };
        editor.Tell = [this](const QString& Text) { Messages << Text; };
        // The stored list lives in the registry and outlasts the fixture; without this a test
        // could read what an earlier one had stored.
        DeleteRegValue(LastKey, QString::fromLatin1(Last::Last_CuttingList));
    }
    // Replaces the whole list as test data rather than as an edit. The events are suppressed while
    // the slices change, so the editor has to be brought up to date by hand with RefreshGrid at
    // the end. Captions count up from 1, as the editor numbers them.
    void Slices(const TRanges& Ranges)
    {
        editor.SuppressSliceEvents = true;
        timeLine.ClearSlices();
        for (const auto& [in, out] : Ranges)
            timeLine.Slices().AddSlice(QString::number(timeLine.Slices().Count() + 1), in, out);
        editor.SuppressSliceEvents = false;
        editor.RefreshGrid();
    }
    // Reads the time line rather than the editor's rows, so the comparisons are exact to the tick
    // and not rounded to the milliseconds of the texts.
    TRanges Ranges() const
    {
        TRanges r;
        for (int i = 0; i < timeLine.Slices().Count(); ++i)
            r.emplace_back(timeLine.Slices().GetSlice(i)->Slice_In_PCR(), timeLine.Slices().GetSlice(i)->Slice_Out_PCR());
        return r;
    }
    QStringList Captions() const
    {
        QStringList c;
        for (int i = 0; i < timeLine.Slices().Count(); ++i)
            c << timeLine.Slices().GetSlice(i)->Caption();
        return c;
    }
    // Sets marks the way a person does, by moving the position and marking there. Old marks have
    // to go first: with two already set, a further mark would move one of them instead of starting
    // a new pair. An absent value sets no mark, so Marks(x) leaves exactly one.
    void Marks(std::optional<int64_t> First, std::optional<int64_t> Other = std::nullopt)
    {
        editor.RemoveMarks();
        for (const std::optional<int64_t>& p : {First, Other}) {
            if (!p)
                continue;
            timeLine.SetPosition(*p);
            editor.SetMark();
        }
    }
    static QByteArray Stored()
    {
        QByteArray bytes;
        ReadRegBinary(LastKey, QString::fromLatin1(Last::Last_CuttingList), bytes);
        return bytes;
    }
    // Writes the current slices in the time line's own stream format, so that comparing with
    // Stored() byte for byte shows whether the registry holds the present list.
    QByteArray ListBytes() const
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        timeLine.SaveSlicesToStream(buffer);
        return bytes;
    }

    // Has to be declared before the editor, which is constructed with it: members are built in
    // this order and destroyed in reverse.
    TsTimeLine timeLine;
    TCutListEditor editor{timeLine, RegistrySettingLookup()};
    bool Answer = true;
    QStringList Questions;
    QStringList Messages;
};

TEST_F(CutListEditorTest, AddMakesRoomBehindTheLastEntryOrSaysThereIsNone)
{
    // A new entry starts one second behind the last one and runs to the end of the time line:
    // after 10 s comes 11 s to 60 s. When that does not fit, a long enough last entry is halved:
    // 49.5 to 59.5 s becomes 49.5 to 54.5 s, and the new entry runs from 55.5 to 60 s. The 3 s
    // entry is too short for this, so the list stays as it is and a message appears.
    const struct {
        const char* Name;
        TRanges Before;
        TRanges After;
        int Messages;
    } cases[] = {
        {"empty list", {}, {{0, 60 * Second}}, 0},
        {"room behind", {{0, 10 * Second}}, {{0, 10 * Second}, {11 * Second, 60 * Second}}, 0},
        // 0.5 s before the end: the last entry of 10 s gives up its second half.
        {"10 s entry at the end", {{Second * 99 / 2, Second * 119 / 2}},
         {{Second * 99 / 2, Second * 109 / 2}, {Second * 111 / 2, 60 * Second}}, 0},
        {"3 s entry at the end", {{Second * 119 / 2 - 3 * Second, Second * 119 / 2}}, {{Second * 113 / 2, Second * 119 / 2}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Messages.clear();
        Slices(c.Before);
        editor.AddEntry();
        EXPECT_EQ(Ranges(), c.After);
        // Ends the test on a wrong count, because Messages[0] is read next and must exist.
        ASSERT_EQ(Messages.size(), c.Messages);
        if (c.Messages)
            EXPECT_EQ(Messages[0], QStringLiteral("Additional cutting area not possible!"));
        else
            EXPECT_EQ(editor.CurrentEntry(), timeLine.Slices().Count());
    }
}

TEST_F(CutListEditorTest, RemoveAsksAndKeepsTheLastEntry)
{
    // A single entry is refused silently: not even the question is asked.
    Slices({{0, Second}});
    editor.RemoveEntry();
    EXPECT_TRUE(Questions.isEmpty());
    EXPECT_EQ(timeLine.Slices().Count(), 1);

    Slices({{0, Second}, {2 * Second, 3 * Second}, {4 * Second, 5 * Second}});
    editor.LoadEntry(3);
    // A refusal must leave the list alone; the same command is then repeated with consent.
    Answer = false;
    editor.RemoveEntry();
    EXPECT_EQ(timeLine.Slices().Count(), 3);
    Answer = true;
    editor.RemoveEntry();
    EXPECT_EQ(Questions.last(), QStringLiteral("Remove selected entry 3 ?"));
    EXPECT_EQ(Ranges(), (TRanges{{0, Second}, {2 * Second, 3 * Second}}));
    // The removed entry was the last: the first one is current now.
    EXPECT_EQ(editor.CurrentEntry(), 1);
}

TEST_F(CutListEditorTest, StartAndEndStayBetweenTheNeighbours)
{
    // Entry 2 runs from 10 to 20 s between neighbours that end at 5 s and start at 30 s. The
    // limits themselves are excluded: a start of 5 s or 20 s is refused, and so is an end of 10 s
    // or 30 s. Text that is no time is refused as well.
    const struct {
        const char* Text;
        bool Start;
        bool Taken;
    } cases[] = {
        {"00:00:12.000", true, true},   {"00:00:20.000", true, false}, {"00:00:25.000", true, false},
        {"00:00:05.000", true, false},  {"00:00:04.000", true, false}, {"00:00:19.000", false, true},
        {"00:00:10.000", false, false}, {"00:00:09.000", false, false}, {"00:00:30.000", false, false},
        {"00:00:3x.000", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Reloaded for each case, since an accepted edge would shift the limits for the next one.
        Slices({{0, 5 * Second}, {10 * Second, 20 * Second}, {30 * Second, 40 * Second}});
        editor.LoadEntry(2);
        const TRanges before = Ranges();
        EXPECT_EQ(c.Start ? editor.SetStart(QString::fromLatin1(c.Text)) : editor.SetEnd(QString::fromLatin1(c.Text)), c.Taken);
        if (!c.Taken) {
            EXPECT_EQ(Ranges(), before);
            continue;
        }
        // Index 1 is the entry loaded as number 2.
        const TSliceItem* entry = timeLine.Slices().GetSlice(1);
        EXPECT_EQ(c.Start ? entry->Slice_In() : entry->Slice_Out(), QString::fromLatin1(c.Text));
        EXPECT_EQ(c.Start ? editor.CutInText() : editor.CutOutText(), QString::fromLatin1(c.Text));
        // A typed edge is stored at once as the last cutting list.
        EXPECT_EQ(Stored(), ListBytes());
    }
}

TEST_F(CutListEditorTest, DivideAtOneMarker)
{
    // With one mark the slice is split so that the second part starts at the mark, snapped to the
    // frame grid, and the first ends one frame earlier. For 15 s plus 1000 ticks the second part
    // starts at 405,000,000 and the first ends at 403,920,000. A mark one frame behind the start
    // leaves a first part whose in and out points are equal.
    const int64_t in = 10 * Second;
    const int64_t out = 20 * Second;
    const struct {
        const char* Name;
        int64_t Marker;
        double Fps;
        TRanges After;
    } cases[] = {
        {"one frame after the start", in + Frame, 25, {{in, in}, {in + Frame, out}}},
        {"in the middle, snapped to the frame grid", 15 * Second + 1000, 25, {{in, 15 * Second - Frame}, {15 * Second, out}}},
        // The first part would have to end before the slice starts.
        {"on the in point", in, 25, {{in, out}}},
        {"outside every slice", 25 * Second, 25, {{in, out}}},
        {"frame rate not known", 15 * Second, 0, {{in, out}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        editor.MovieFramePerSecond = c.Fps;
        Slices({{in, out}});
        Marks(c.Marker);
        // The command is offered for any single mark, even where it then changes nothing, such as
        // outside the slices or without a frame rate. CutBetweenMarks itself has to decide whether
        // a split is possible.
        EXPECT_TRUE(editor.MarkerCommands().Divide);
        editor.CutBetweenMarks();
        EXPECT_EQ(Ranges(), c.After);
        EXPECT_EQ(Captions().size(), static_cast<qsizetype>(c.After.size()));
        if (c.After.size() == 2) {
            EXPECT_EQ(Captions(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
            // A change of the list ends with the marks removed.
            EXPECT_FALSE(timeLine.Marker1().Visible() || timeLine.Marker2().Visible());
        }
    }
}

TEST_F(CutListEditorTest, CutAndAddBetweenTwoMarks)
{
    const TRanges three = {{10 * Second, 20 * Second}, {30 * Second, 40 * Second}, {50 * Second, 55 * Second}};
    // A cut between two marks uses the marks as they are, without the one-frame step of a
    // division: cutting 12 to 14 s out of 10 to 20 s leaves 10 to 12 and 14 to 20. Adding extends
    // or merges the slices that a mark falls into, so 15 to 52 s joins all three into 10 to 55.
    // Only the add within a single gap makes a new slice, and only it asks. An add whose marks lie
    // in different gaps, or both in one slice, changes nothing.
    const struct {
        const char* Name;
        bool Cut;
        int64_t A, B;
        TRanges After;
        int Questions;
    } cases[] = {
        {"cut inside one slice", true, 12 * Second, 14 * Second,
         {{10 * Second, 12 * Second}, {14 * Second, 20 * Second}, {30 * Second, 40 * Second}, {50 * Second, 55 * Second}}, 0},
        {"cut over neighbouring slices", true, 15 * Second, 52 * Second, {{10 * Second, 15 * Second}, {52 * Second, 55 * Second}}, 0},
        {"cut from a gap into a slice", true, 25 * Second, 35 * Second,
         {{10 * Second, 20 * Second}, {35 * Second, 40 * Second}, {50 * Second, 55 * Second}}, 0},
        {"cut from gap to gap", true, 25 * Second, 45 * Second, {{10 * Second, 20 * Second}, {50 * Second, 55 * Second}}, 0},
        {"add in one gap", false, 22 * Second, 28 * Second,
         {{10 * Second, 20 * Second}, {22 * Second, 28 * Second}, {30 * Second, 40 * Second}, {50 * Second, 55 * Second}}, 1},
        {"add over a slice between gaps", false, 25 * Second, 45 * Second, three, 0},
        {"add inside one slice", false, 12 * Second, 14 * Second, three, 0},
        {"add merges slices", false, 15 * Second, 52 * Second, {{10 * Second, 55 * Second}}, 0},
        {"add from a gap into a slice", false, 25 * Second, 35 * Second,
         {{10 * Second, 20 * Second}, {25 * Second, 40 * Second}, {50 * Second, 55 * Second}}, 0},
        {"add from a slice into a gap", false, 35 * Second, 45 * Second,
         {{10 * Second, 20 * Second}, {30 * Second, 45 * Second}, {50 * Second, 55 * Second}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Questions.clear();
        Slices(three);
        // The marks are given in the wrong order: the earlier one counts as the start.
        Marks(c.B, c.A);
        if (c.Cut)
            editor.CutBetweenMarks();
        else
            editor.AddBetweenMarks();
        EXPECT_EQ(Ranges(), c.After);
        EXPECT_EQ(Questions.size(), c.Questions);
        QStringList captions;
        // Entries are numbered in time order after the command, so a slice inserted in the middle
        // shifts the numbers behind it.
        for (size_t i = 1; i <= c.After.size(); ++i)
            captions << QString::number(i);
        EXPECT_EQ(Captions(), captions);
    }
}

TEST_F(CutListEditorTest, TheMarkerCommandsFollowWhereTheMarksAre)
{
    // Loaded once, because the cases move only the marks and run no command.
    Slices({{10 * Second, 20 * Second}, {30 * Second, 40 * Second}});
    // Cutting needs some slice material at or between the marks, adding needs two marks that lie
    // in the same gap or in different slices, and dividing needs exactly one mark. Marks in two
    // different slices allow both cutting and adding: the gap between them can be filled, or the
    // material between them removed.
    const struct {
        const char* Name;
        std::optional<int64_t> A, B;
        bool Cut, Add, Divide;
    } cases[] = {
        {"none", std::nullopt, std::nullopt, false, false, false},
        {"one in a slice", 15 * Second, std::nullopt, true, false, true},
        {"one in a gap", 25 * Second, std::nullopt, false, false, true},
        {"both in one slice", 12 * Second, 14 * Second, true, false, false},
        {"both in one gap", 22 * Second, 24 * Second, false, true, false},
        {"gaps around a slice", 25 * Second, 45 * Second, true, false, false},
        {"two slices", 15 * Second, 35 * Second, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Marks(c.A, c.B);
        const TMarkerCommands& m = editor.MarkerCommands();
        EXPECT_EQ(m.Cut, c.Cut);
        EXPECT_EQ(m.Add, c.Add);
        EXPECT_EQ(m.Divide, c.Divide);
        // A lone mark inside a slice allows Cut but not DeleteBetween, which needs the second mark
        // too.
        EXPECT_EQ(m.DeleteBetween, c.B && c.Cut);
        EXPECT_EQ(m.AddBetween, c.Add);
    }
}

TEST_F(CutListEditorTest, ThirdMarkMovesTheNearerMarker)
{
    Slices({{0, 60 * Second}});
    Marks(10 * Second, 40 * Second);
    // From 30 s the markers at 10 and 40 s are 20 and 10 s away, so the second one moves. From 15
    // s the distances to 10 and 30 s are 5 and 15 s, so then the first one moves.
    timeLine.SetPosition(30 * Second);
    editor.SetMark();
    EXPECT_EQ(timeLine.Marker1().Position(), 10 * Second);
    EXPECT_EQ(timeLine.Marker2().Position(), 30 * Second);
    timeLine.SetPosition(15 * Second);
    editor.SetMark();
    EXPECT_EQ(timeLine.Marker1().Position(), 15 * Second);
}

// The stored list follows the editor's list, whether the editor ends with OK or with Cancel: a drag is
// stored once it ends, an invert at once.
TEST_F(CutListEditorTest, ADragIsStoredWhenItEndsAndAnInvertAtOnce)
{
    Slices({{10 * Second, 20 * Second}});
    // Slices() loads with the events suppressed, so the list is stored here explicitly to give the
    // drag something to be compared with.
    editor.SaveLastCuttingList();
    const QByteArray before = Stored();

    // While the time line is in this state, changes to a slice count as steps of a drag and must
    // not reach the registry.
    timeLine.SetControlState(TTimeLineState::tls_ChangingSlice);
    for (int step = 1; step <= 3; ++step) {
        timeLine.Slices().GetSlice(0)->SetSlice_Out_PCR((20 + step) * Second);
        EXPECT_EQ(Stored(), before) << step;
    }
    // The editor's text follows the drag at once, even though the stored list still has the old
    // end of 20 s.
    EXPECT_EQ(editor.CutOutText(), QStringLiteral("00:00:23.000"));
    // The state has to be back to ready before the change is reported, as at the end of a real
    // drag; the report is what stores the list.
    timeLine.SetControlState(TTimeLineState::tls_ready);
    editor.TimeLineAfterChange();
    EXPECT_EQ(Stored(), ListBytes());
    EXPECT_NE(Stored(), before);

    editor.Invert();
    EXPECT_EQ(Ranges(), (TRanges{{0, 10 * Second}, {23 * Second, 60 * Second}}));
    EXPECT_EQ(Stored(), ListBytes());
}

// A run cuts by 100 areas at most: every command that would make the 101st slice says so and changes
// nothing; the same command on 99 slices makes the 100th.
TEST_F(CutListEditorTest, EveryCommandStopsAtAHundredAreas)
{
    enum class TOp { AddEntry, Draw, AddBetween, CutInside, Divide, Invert };
    const struct {
        const char* Name;
        TOp Op;
    } cases[] = {
        {"add an entry", TOp::AddEntry}, {"draw a slice", TOp::Draw},   {"add between the marks", TOp::AddBetween},
        {"cut inside a slice", TOp::CutInside}, {"divide at a mark", TOp::Divide}, {"invert", TOp::Invert},
    };
    // Count slices of 0.2 s, 0.5 s apart, from 0.5 s on: room before, between and behind them.
    const auto slices = [&](int Count) {
        // Slice i starts at 0.5 + i / 2 seconds. The hundredth runs from 50 to 50.2 s, so 55 to 58
        // s is free for the drawn and the added slice with either count.
        TRanges r;
        for (int i = 0; i < Count; ++i)
            r.emplace_back((10 * i + 10) * Second / 20, (10 * i + 14) * Second / 20);
        Slices(r);
    };
    for (const int before : {99, 100}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " on " + std::to_string(before));
            // Inverting 99 slices gives 100 gaps; 100 slices would give 101.
            slices(before);
            // Cleared after loading, so that only messages of the command itself are counted.
            Messages.clear();
            // The first slice runs from 0.5 to 0.7 s and this is 0.55 s; a cut from here to one
            // frame later, 0.59 s, leaves a piece on both sides.
            const int64_t inside = 10 * Second / 20 + Second / 20;  // within the first slice
            switch (c.Op) {
            case TOp::AddEntry: editor.AddEntry(); break;
            // Goes to the time line directly, as drawing does, so the limit must also hold for a
            // slice that no editor command made.
            case TOp::Draw: timeLine.NewSlice(QStringLiteral("x"), 55 * Second, 58 * Second); break;
            // Both marks lie in the free space behind the last slice, so this asks first; Answer
            // is still true here.
            case TOp::AddBetween: Marks(55 * Second, 58 * Second); editor.AddBetweenMarks(); break;
            case TOp::CutInside: Marks(inside, inside + Frame); editor.CutBetweenMarks(); break;
            // 0.59 s lies between the frames at 0.56 and 0.60 s. Whichever it snaps to, the first
            // part ends no earlier than 0.52 s, behind the slice's start, so a division is
            // possible.
            case TOp::Divide: Marks(inside + Frame); editor.CutBetweenMarks(); break;
            case TOp::Invert: editor.Invert(); break;
            }
            EXPECT_EQ(timeLine.Slices().Count(), 100);
            // Comparing the whole list also catches a message that is shown twice.
            if (before == 100)
                EXPECT_EQ(Messages, QStringList{QStringLiteral("Additional cutting area not possible!")});
            else
                EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();
        }
    }
}

TEST_F(CutListEditorTest, ClearAndInvertRenumberTheEntries)
{
    Slices({{10 * Second, 20 * Second}, {30 * Second, 40 * Second}});
    editor.Invert();
    EXPECT_EQ(Ranges(), (TRanges{{0, 10 * Second}, {20 * Second, 30 * Second}, {40 * Second, 60 * Second}}));
    EXPECT_EQ(editor.RowTexts().size(), 3);
    Answer = false;
    editor.ClearList();
    EXPECT_EQ(timeLine.Slices().Count(), 3);
    Answer = true;
    editor.ClearList();
    EXPECT_EQ(Questions.last(), QStringLiteral("Clear cutting list?"));
    // Clearing does not leave an empty list but one entry over the whole time line, so there is
    // still a current entry.
    EXPECT_EQ(Ranges(), (TRanges{{0, 60 * Second}}));
    EXPECT_EQ(Captions(), QStringList{QStringLiteral("1")});
    EXPECT_EQ(editor.CurrentEntry(), 1);
    EXPECT_EQ(editor.RowTexts(), QStringList{QStringLiteral("00:00:00.000 - 00:01:00.000")});
}

} // namespace

// Each picture carries its place in the list before the command as its colour (placeholders stay black):
// after the command the list shows which pair went where, and which pictures are to be taken again.
TEST_F(CutListEditorTest, PicturePairsFollowTheSlices)
{
    const TRanges three = {{10 * Second, 20 * Second}, {30 * Second, 40 * Second}, {50 * Second, 55 * Second}};
    enum class TOp { Cut, Add, Divide, Remove, Clear, Invert, AddEntry, SetStart };
    // The picture list holds two pictures per slice, in point first, so entry n of the old list
    // carries the colours 2n - 1 and 2n. A cut from 15 to 52 s removes the second slice, and the
    // colours 1, 2, 5, 6 show that its pair 3, 4 went with it.
    const struct {
        const char* Name;
        TOp Op;
        TRanges Before;
        // Marks for the cut, add and divide commands; the others ignore them. A division reads
        // only A, so its B of -1 is never set as a mark.
        int64_t A, B;
        bool Pictures, Auto;
        std::vector<int> Tags;
        // Zero-based slice indexes in the order they were reported; a slice reported twice is
        // listed twice.
        std::vector<int> Retaken;
        // Indexes into the picture list, not slices: 0 and 1 are the in and out pictures of the
        // first entry.
        std::vector<int> TakenNow;
    } cases[] = {
        {"cut inside one slice", TOp::Cut, three, 12 * Second, 14 * Second, true, true, {0, 0, 1, 2, 3, 4, 5, 6}, {0, 1}, {}},
        {"cut over neighbouring slices", TOp::Cut, three, 15 * Second, 52 * Second, true, true, {1, 2, 5, 6}, {0, 1}, {}},
        {"cut from a gap into a slice", TOp::Cut, three, 25 * Second, 35 * Second, true, true, {1, 2, 3, 4, 5, 6}, {1}, {}},
        {"cut from gap to gap", TOp::Cut, three, 25 * Second, 45 * Second, true, true, {1, 2, 5, 6}, {}, {}},
        // The inserted slice gets its pictures once for the insertion and once for the command.
        {"add in one gap", TOp::Add, three, 22 * Second, 28 * Second, true, true, {1, 2, 0, 0, 3, 4, 5, 6}, {1, 1}, {}},
        {"add merges slices", TOp::Add, three, 15 * Second, 52 * Second, true, true, {1, 2}, {0}, {1}},
        {"add from a gap into a slice", TOp::Add, three, 25 * Second, 35 * Second, true, true, {1, 2, 3, 4, 5, 6}, {1}, {}},
        {"divide at one marker", TOp::Divide, three, 15 * Second, -1, true, true, {0, 0, 1, 2, 3, 4, 5, 6}, {0, 1}, {}},
        {"remove the second entry", TOp::Remove, three, 0, 0, true, true, {1, 2, 5, 6}, {}, {}},
        {"clear", TOp::Clear, three, 0, 0, true, true, {0, 0}, {0}, {}},
        {"invert to fewer slices", TOp::Invert, {{0, 10 * Second}, {20 * Second, 30 * Second}, {40 * Second, 60 * Second}}, 0, 0,
         true, true, {1, 2, 3, 4}, {}, {0, 1}},
        // The rewritten current entry takes its pictures as any changed entry does; the added gap gets a pair.
        {"invert to more slices keeps the pairs", TOp::Invert, three, 0, 0, true, true, {1, 2, 3, 4, 5, 6, 0, 0}, {3}, {0, 1}},
        {"add an entry behind the last", TOp::AddEntry, three, 0, 0, true, true, {1, 2, 3, 4, 5, 6, 0, 0}, {3}, {}},
        {"a typed start takes the current frame", TOp::SetStart, three, 0, 0, true, true, {1, 2, 3, 4, 5, 6}, {}, {0}},
        {"without auto screenshots the typed start takes none", TOp::SetStart, three, 0, 0, true, false, {1, 2, 3, 4, 5, 6}, {}, {}},
        {"pictures off: the list stays", TOp::Remove, three, 0, 0, false, true, {1, 2, 3, 4, 5, 6}, {}, {}},
        {"pictures off: no pair for a new slice", TOp::Add, three, 22 * Second, 28 * Second, false, true, {1, 2, 3, 4, 5, 6}, {}, {}},
    };
    std::vector<int> retaken, takenNow;
    editor.OnRetakePictures = [&](TCutListEditor&, int Slice) { retaken.push_back(Slice); };
    editor.OnTakeCurrentPicture = [&](TCutListEditor&, int Index) { takenNow.push_back(Index); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Slices(c.Before);
        // The current entry must be the same at the start of every case: a typed start and an
        // invert take their pictures for it, which is why the table expects 0 and 1 there.
        editor.LoadEntry(1);
        editor.ScreenshotsEnabled = c.Pictures;
        editor.AutoScreenshot = c.Auto;
        TCuttingImageList& pictures = editor.Pictures();
        pictures.Clear();
        // Two tagged pictures for each slice of the list before the command, numbered from 1
        // because 0 is the black of a placeholder.
        for (int k = 1; k <= 2 * static_cast<int>(c.Before.size()); ++k) {
            QImage tagged(TCuttingImageList::Width, TCuttingImageList::Height, QImage::Format_RGB888);
            tagged.fill(QColor(k, 0, 0));
            pictures.Append(tagged);
        }
        // Forgets whatever loading the case may have reported, so that only the command's own
        // requests are compared.
        retaken.clear();
        takenNow.clear();
        switch (c.Op) {
        case TOp::Cut: Marks(c.B, c.A); editor.CutBetweenMarks(); break;
        case TOp::Add: Marks(c.B, c.A); editor.AddBetweenMarks(); break;
        case TOp::Divide: Marks(c.A); editor.CutBetweenMarks(); break;
        // Entry 2 owns the colours 3 and 4, which must be missing afterwards unless pictures are
        // switched off.
        case TOp::Remove: editor.LoadEntry(2); editor.RemoveEntry(); break;
        case TOp::Clear: editor.ClearList(); break;
        case TOp::Invert: editor.Invert(); break;
        case TOp::AddEntry: editor.AddEntry(); break;
        // 11 s lies inside the first entry of 10 to 20 s, so the text is accepted and only the in
        // picture is affected.
        case TOp::SetStart: editor.SetStart(QStringLiteral("00:00:11.000")); break;
        }
        std::vector<int> tags;
        // Each picture was filled with a single colour, so the red value of one pixel identifies
        // it.
        for (int k = 0; k < pictures.Count(); ++k)
            tags.push_back(qRed(pictures.Picture(k).pixel(0, 0)));
        EXPECT_EQ(tags, c.Tags);
        EXPECT_EQ(retaken, c.Retaken);
        EXPECT_EQ(takenNow, c.TakenNow);
    }
}
