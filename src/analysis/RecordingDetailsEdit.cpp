#include "analysis/RecordingDetailsEdit.h"

#include "shell/LanguageStringDB.h"

#include <QDateTime>

#include <algorithm>

namespace {

int ProgrammeCount(const TTeletextMovieList& Movies)
{
    return std::clamp(Movies.Count, 0, MaxTeletextMovies);
}

} // namespace

int TRecordingDetailsEdit::ProgrammeIndex(const TTeletextMovieList& Movies, int ChoiceIndex)
{
    return ProgrammeCount(Movies) >= 2 && ChoiceIndex >= 0 && ChoiceIndex < ProgrammeCount(Movies) ? ChoiceIndex : 0;
}

TProgrammeEdit TRecordingDetailsEdit::Read(const TTeletextMovieList& Movies, int Index)
{
    TProgrammeEdit edit;
    edit.Channel = Movies.Channel;
    edit.Date = DateOf(Movies.RecordingStart);
    if (Index < 0 || Index >= MaxTeletextMovies)
        return edit;
    const TTeletextMovieInfos& m = Movies.Movies[static_cast<size_t>(Index)];
    edit.Title = m.Title;
    edit.Description = m.Description;
    edit.Start = TimeOf(m.Start);
    edit.End = TimeOf(m.End);
    return edit;
}

bool TRecordingDetailsEdit::Apply(TTeletextMovieList& Movies, int Index, const TProgrammeEdit& Edit)
{
    // The first programme is edited also while the list counts none (a recording's metadata fills it).
    if (Index < 0 || Index >= MaxTeletextMovies || (Index > 0 && Index >= ProgrammeCount(Movies)))
        return false;
    TTeletextMovieInfos& m = Movies.Movies[static_cast<size_t>(Index)];
    m.Title = Edit.Title;
    m.Description = Edit.Description;
    Movies.Channel = Edit.Channel;
    if (Edit.Start != TimeOf(m.Start))
        m.Start = WithTimeOfDay(m.Start, Edit.Start);
    if (Edit.End != TimeOf(m.End))
        m.End = WithTimeOfDay(m.End, Edit.End);
    return true;
}

QDate TRecordingDetailsEdit::DateOf(double DateTime)
{
    return TLanguageStringDB::QDateTimeFromDateTime(DateTime).date();
}

QTime TRecordingDetailsEdit::TimeOf(double DateTime)
{
    // To the second, as the time pickers show it.
    const QTime t = TLanguageStringDB::QDateTimeFromDateTime(DateTime).time();
    return QTime(t.hour(), t.minute(), t.second());
}

double TRecordingDetailsEdit::WithTimeOfDay(double DateTime, const QTime& Time)
{
    return TLanguageStringDB::DateTimeFromQDateTime(QDateTime(DateOf(DateTime), Time.isValid() ? Time : QTime(0, 0)));
}
