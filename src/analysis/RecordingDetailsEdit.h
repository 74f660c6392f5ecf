#pragma once

#include "analysis/RecordingRecords.h"

#include <QDate>
#include <QString>
#include <QTime>

// What the recording details dialog shows and takes back of one programme of the recording details.
struct TProgrammeEdit {
    QString Channel;
    QString Title;
    QString Description;
    QDate Date;    // of the recording start, shown only
    QTime Start;   // times of day
    QTime End;
};

// The user's corrections of one programme of TeletextMovies.
class TRecordingDetailsEdit {
public:
    // The programme the dialog edits: the one chosen in the main window's programme list when there are
    // two or more and ChoiceIndex names one of them, else the first.
    static int ProgrammeIndex(const TTeletextMovieList& Movies, int ChoiceIndex);
    static TProgrammeEdit Read(const TTeletextMovieList& Movies, int Index);
    // Title, description and channel become the edit's; start and end take its times of day and keep
    // their dates (a time the user left as it was keeps its value exactly). False, with nothing changed,
    // for an index outside the list.
    static bool Apply(TTeletextMovieList& Movies, int Index, const TProgrammeEdit& Edit);

    // The parts of a date-time (day counts since 1899-12-30 with the time of day as fraction).
    static QDate DateOf(double DateTime);
    static QTime TimeOf(double DateTime);  // to the second
    static double WithTimeOfDay(double DateTime, const QTime& Time);
};
