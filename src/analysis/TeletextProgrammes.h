#pragma once

#include "analysis/RecordingRecords.h"
#include "analysis/TeleTextIDDB.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TRecordingState;

// What the group "Aufnahme-Details" shows.
struct TRecordingDetailTexts {
    bool Visible = false;
    QString Channel;            // "Sender"
    QString Date;               // "Datum"
    QStringList Programmes;     // "Sendung": one entry per programme
};

// The recording details from teletext: channel, recording start and end from the page headers, and the
// programmes read from the channel's programme page at several positions of the recording (into
// TeletextMovies). Pages are read through the page reader it is given (the analysis page grabber).
class TTeletextProgrammes {
public:
    // Reads page Page at packet Position; NextPacket gets the packet where the read stopped. The result
    // is the page text of 24 lines, "?" for rows that did not arrive.
    using TPageReader = std::function<QString(int Page, int64_t& NextPacket, int64_t Position)>;

    TTeletextProgrammes(TRecordingState& State, const TTeleTextIDDB& TeletextIds, TPageReader ReadTeletextPageAt);

    // Fills channel, country, recording start, end and length, packets per minute and total packets from
    // channel record Index and the first and last header, and logs them. True when the programmes can be
    // analysed: the record has a programme page and the headers give a recording length above 0.
    bool FillTeletextMovies(int Index, int64_t PacketCount);
    // Finds the programmes around a probe in the middle of the recording; does nothing for a recording
    // without length.
    void AnalyseTeletextProgrammes(int Index, int64_t StartPacket, int64_t EndPacket);
    // The programme that the programme page of record Index shows at packet Position.
    void ReadProgrammeAt(int Index, TTeletextMovieInfos& Info, int64_t Position);
    void SetProgrammeEntry(const TTeletextMovieInfos& Info, int I);
    // The details of a DVBViewer recording's metadata.
    void MoviesFromRecordingInfo();
    // The texts of the details group (its visibility decided by the setting TeletextAnalysing).
    TRecordingDetailTexts RecordingDetailTexts() const;
    static TRecordingDetailTexts RecordingDetailTexts(const TRecordingState& State);

    // The first time of Layout ("HH:MM", "hh.mm", ...) in Line as a time of day; Column gets its column
    // (from 1). -1 when there is none or it is not a valid time.
    static double ParseTeletextTime(const QString& Line, const QString& Layout, int& Column);
    static QString DigitsOnly(const QString& Text);
    static QString TrimTrailingDots(const QString& Text);

    static constexpr int MaxProbes = 150;
    // The current programme of the analysis.
    TTeletextMovieInfos CurrentMovie;

private:
    QString ReadDescription(const TTeleTextID& Id, int Page, int64_t Position);
    int64_t MinutesSinceStart(double DateTime) const;

    TRecordingState& state_;
    const TTeleTextIDDB& ids_;
    TPageReader readPage_;
};
