#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TFixCheckRun;
class TLanguageStringDB;
class TRecordingState;

// What the result window of a fix or check run shows: its texts in the interface language, one row per
// output stream, the error and warning totals with the colours of their panels, the sizes before and after
// and the film and commercial minutes. The window only shows these values.
class TFinalOverview {
public:
    // One output stream: PID as four hexadecimal digits, its stream type name, warnings, errors.
    struct TRow {
        QString Pid;
        QString Stream;
        QString Warnings;
        QString Errors;
    };
    // Two stacked gauges showing a part of a whole: the upper one the part, the lower one the rest, in a
    // column of 150 pixels whose top (the upper gauge's top) stays. Without a part to show the lower gauge
    // fills the column alone (the deleted size) or the column is left out (the commercials).
    struct TShare {
        bool UpperShown = false;
        QString Hint;       // the part's share, "12.5%"
        int LowerTop = 0;
        int LowerHeight = 0;
        int UpperHeight = 0;
    };

    static constexpr int GaugeColumnHeight = 150;
    static constexpr int GaugeMinimumHeight = 15;
    // The upper cylinder reaches this far down, so that its bottom sits on the lower one's cap.
    static constexpr int GaugeOverlap = 14;

    // Reads the finished run: its mode, totals, output size and log file, the state's output streams,
    // found PIDs, source size and cut minutes. English texts when English is set, otherwise the German
    // ones through LDB.
    void Fill(const TFixCheckRun& Run, bool English, TLanguageStringDB& LDB);
    // The same from the state with the run's values given.
    void Fill(const TRecordingState& State, bool CheckRun, int64_t TotalErrors, int64_t TotalWarnings,
              int64_t OutputSize, const QString& LogFileName, bool English, TLanguageStringDB& LDB);

    // Texts.
    QString Caption;
    QString WarningTitle;
    QString ErrorTitle;
    QString ProblemsTitle;
    QStringList GridHeader;   // PID, stream, warnings, errors
    QString DeletedLabel;
    QString StatisticsTitle;
    QString SizeBeforeTitle;
    QString SizeAfterTitle;
    QString CommercialsTitle;
    QString MinuteUnit;
    QString LogfileCaption;

    std::vector<TRow> Rows;
    int64_t TotalErrors = 0;
    int64_t TotalWarnings = 0;
    int64_t SizeBefore = 0;
    int64_t SizeAfter = 0;
    QString SizeBeforeText;
    QString SizeAfterText;
    QString SizeRemovedText;
    int32_t FilmMinutes = 0;
    int32_t CommercialMinutes = 0;
    QString FilmMinutesText;
    QString CommercialMinutesText;
    bool CheckRun = false;
    QString LogFileName;

    // Panel colours in the notation of the status colours (0x00BBGGRR, shell/StepStatus.h).
    uint32_t ErrorColour() const { return ErrorPanelColour(TotalErrors); }
    uint32_t WarningColour() const { return WarningPanelColour(TotalWarnings); }

    // 0 lime, 1 or 2 yellow, 3 and more red.
    static uint32_t ErrorPanelColour(int64_t Errors);
    // Below 10 lime, below 100 yellow, else red.
    static uint32_t WarningPanelColour(int64_t Warnings);

    // The deleted part of the file: shown only when at least 100,000 bytes went and something is left.
    static TShare SizeShare(int64_t SizeAfter, int64_t SizeBefore, int UpperTop);
    // The commercials beside the film; not shown when there were none.
    static TShare CommercialShare(int32_t FilmMinutes, int32_t CommercialMinutes, int UpperTop);

private:
    // The name of a text stream (subtitles or teletext) from its slot; empty for any other PID.
    static QString TextStreamName(const TRecordingState& State, int32_t Pid, bool English, TLanguageStringDB& LDB);
    // The name of a service-information table by its fixed PID; empty for any other PID.
    static QString TableName(int32_t Pid);
    static TShare Stack(double Rest, double Whole, double Part, int UpperTop);
};
