/*
 * Checks how the edit dialog's values travel between a programme list and a TProgrammeEdit.
 * ProgrammeIndex turns a list choice into an index, Read copies that programme into an edit, and
 * Apply writes the edit back into the same list. The tests share one evening of three programmes
 * around midnight, because an edit carries bare times of day while the list holds full date-times.
 * Unedited parts are compared with a copy of the list taken before Apply.
 */
#include "analysis/RecordingDetailsEdit.h"

#include "shell/LanguageStringDB.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

double At(int year, int month, int day, int hour, int minute)
{
    return TLanguageStringDB::DateTimeFromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute)));
}

TTeletextMovieList ThreeProgrammes()
{
    TTeletextMovieList movies;
    movies.Channel = QStringLiteral("Das Erste");
    movies.RecordingStart = At(2024, 3, 9, 23, 40);
    // The last programme runs past midnight: its end lies on the next day.
    movies.AddMovie({QStringLiteral("Tagesthemen"), 0, QStringLiteral("News"), At(2024, 3, 9, 23, 45), At(2024, 3, 10, 0, 15)});
    movies.AddMovie({QStringLiteral("Tatort"), 0, QStringLiteral("Krimi"), At(2024, 3, 10, 0, 15), At(2024, 3, 10, 1, 45)});
    movies.AddMovie({QStringLiteral("Wetter"), 0, QString(), At(2024, 3, 10, 1, 45), At(2024, 3, 10, 1, 50)});
    return movies;
}

} // namespace

TEST(RecordingDetailsEdit, ProgrammeIndexFollowsTheChoiceOnlyWithSeveralProgrammes)
{
    struct TCase {
        int Count;
        int Choice;
        int Index;
    };
    // A choice counts only when there are several programmes and it lies inside the list: count 3
    // with choice 1 gives 1, while choices -1 and 3 fall back to 0. A count above
    // MaxTeletextMovies must not let a choice past the array through.
    const TCase cases[] = {{0, 2, 0}, {1, 1, 0}, {3, 1, 1}, {3, -1, 0}, {3, 3, 0}, {3, 1000, 0},
                           {MaxTeletextMovies + 5, MaxTeletextMovies + 2, 0}, {-4, 2, 0}};
    for (const TCase& c : cases) {
        TTeletextMovieList movies;
        // Count is set directly, without AddMovie, so that negative and oversized counts can be
        // tried.
        movies.Count = c.Count;
        EXPECT_EQ(TRecordingDetailsEdit::ProgrammeIndex(movies, c.Choice), c.Index) << c.Count << " " << c.Choice;
    }
}

// The time pickers change the time of day only: the programme keeps its dates, also across midnight.
TEST(RecordingDetailsEdit, ApplyChangesOnlyTheChosenProgrammeAndKeepsItsDates)
{
    TTeletextMovieList movies = ThreeProgrammes();
    const TTeletextMovieList before = movies;
    TProgrammeEdit edit = TRecordingDetailsEdit::Read(movies, 1);
    EXPECT_EQ(edit.Title, QStringLiteral("Tatort"));
    // The date read is 9 March, that of the recording start at 23:40, although this programme
    // itself starts on 10 March.
    EXPECT_EQ(edit.Date, QDate(2024, 3, 9));
    EXPECT_EQ(edit.Start, QTime(0, 15));
    edit.Title = QStringLiteral("Tatort: Der Fall");
    edit.Channel = QStringLiteral("ARD");
    edit.Date = QDate(2030, 1, 1);  // shown only
    edit.Start = QTime(0, 20);
    edit.End = QTime(1, 40, 30);
    ASSERT_TRUE(TRecordingDetailsEdit::Apply(movies, 1, edit));

    EXPECT_EQ(movies.Channel, QStringLiteral("ARD"));
    EXPECT_EQ(movies.RecordingStart, before.RecordingStart);
    const TTeletextMovieInfos& m = movies.Movies[1];
    EXPECT_EQ(m.Title, QStringLiteral("Tatort: Der Fall"));
    EXPECT_EQ(m.Description, QStringLiteral("Krimi"));
    EXPECT_EQ(TLanguageStringDB::QDateTimeFromDateTime(m.Start), QDateTime(QDate(2024, 3, 10), QTime(0, 20)));
    EXPECT_EQ(TLanguageStringDB::QDateTimeFromDateTime(m.End), QDateTime(QDate(2024, 3, 10), QTime(1, 40, 30)));
    // The neighbours are not adjusted: programme 2 still starts at 01:45 although programme 1 now
    // ends at 01:40:30.
    for (int i : {0, 2}) {
        EXPECT_EQ(movies.Movies[i].Title, before.Movies[i].Title);
        EXPECT_EQ(movies.Movies[i].Start, before.Movies[i].Start);
        EXPECT_EQ(movies.Movies[i].End, before.Movies[i].End);
    }

    // Times left alone keep their exact values.
    TTeletextMovieList again = ThreeProgrammes();
    // Read followed by Apply with no edit must give back identical doubles; a rounding error from
    // converting to QTime and back would fail the exact comparison.
    ASSERT_TRUE(TRecordingDetailsEdit::Apply(again, 0, TRecordingDetailsEdit::Read(again, 0)));
    EXPECT_EQ(again.Movies[0].Start, before.Movies[0].Start);
    EXPECT_EQ(again.Movies[0].End, before.Movies[0].End);
}

TEST(RecordingDetailsEdit, IndexOutsideTheListChangesNothing)
{
    TTeletextMovieList movies = ThreeProgrammes();
    TProgrammeEdit edit = TRecordingDetailsEdit::Read(movies, 0);
    edit.Title = QStringLiteral("x");
    // Index 3 is the first one behind the three programmes, MaxTeletextMovies the first one behind
    // the array.
    for (int index : {-1, 3, MaxTeletextMovies, 100000})
        EXPECT_FALSE(TRecordingDetailsEdit::Apply(movies, index, edit)) << index;
    EXPECT_EQ(movies.Movies[0].Title, QStringLiteral("Tagesthemen"));
    EXPECT_EQ(movies.Channel, QStringLiteral("Das Erste"));
    EXPECT_TRUE(TRecordingDetailsEdit::Read(movies, -1).Title.isEmpty());

    // Programme 0 of a recording whose metadata filled it without a count.
    TTeletextMovieList single;
    edit.Title = QStringLiteral("From metadata");
    // Count is still 0 here, yet index 0 is accepted, which fits ProgrammeIndex returning 0 for an
    // empty list.
    EXPECT_TRUE(TRecordingDetailsEdit::Apply(single, 0, edit));
    EXPECT_EQ(single.Movies[0].Title, QStringLiteral("From metadata"));
}
