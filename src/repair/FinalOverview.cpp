/*
 * Turns a finished fix or check run into the ready-made texts, rows and totals that a result
 * window shows. The Fill that takes a run first calls the Fill that takes a state, which empties
 * Rows and writes one row per output stream, and then appends rows for errors outside the streams.
 * The static functions keep no state: they map counts to panel colours and sizes or minutes to the
 * geometry of two stacked gauges. SizeShare and CommercialShare sort out the cases without a
 * share, so that Stack can divide without testing its whole.
 */
#include "repair/FinalOverview.h"

#include "analysis/RecordingState.h"
#include "platform/SystemHelpers.h"
#include "repair/FixCheckRun.h"
#include "shell/LanguageStringDB.h"
#include "shell/StepStatus.h"
#include "toolkit/HexText.h"

#include <cmath>

void TFinalOverview::Fill(const TFixCheckRun& Run, bool English, TLanguageStringDB& LDB)
{
    const TRemuxLoop& loop = Run.RemuxLoop;
    Fill(loop.State(), Run.RunMode() == rm_Check, loop.TotalErrorCount(), loop.TotalWarningCount(), loop.Run.OutputSize,
         Run.LogFileName(), English, LDB);
    // The errors outside the streams are in the total too: each PID with its own row (the tables, PAT, SDT,
    // EIT, above all), the rest (packets without sync, a failed write) in one, so that the rows add up.
    const TRecordingState& state = loop.State();
    // Sum of the errors that get a row by PID. Whatever OtherErrors holds beyond it goes into the
    // last row: with 7 other errors, 5 of them by PID, that row shows 2.
    int64_t withPid = 0;
    for (const auto& [pid, errors] : loop.Run.OtherPidErrors) {
        withPid += errors;
        const int found = state.FoundPidIndex(pid);
        // The fixed table name wins over the type name found by the scan; a PID known to neither
        // keeps an empty name, but still gets its row.
        QString name = TableName(pid);
        if (name.isEmpty() && found >= 0)
            name = state.FoundPids[found].TypeName.Text();
        Rows.push_back({QString::fromStdString(HexText(pid, {.Width = 4, .Negative = THexNegative::MinusSign})), name, QStringLiteral("0"),
                        QString::number(errors)});
    }
    if (loop.Run.OtherErrors > withPid)
        Rows.push_back({QString(), English ? QStringLiteral("Other") : LDB.Translate(QStringLiteral("Sonstige")), QStringLiteral("0"),
                        QString::number(loop.Run.OtherErrors - withPid)});
}

void TFinalOverview::Fill(const TRecordingState& State, bool IsCheckRun, int64_t Errors, int64_t Warnings,
                          int64_t OutputSize, const QString& LogFile, bool English, TLanguageStringDB& LDB)
{
    // The German text doubles as the lookup key for LDB, so changing its wording here also changes
    // what is looked up.
    const auto text = [English, &LDB](const char* EnglishText, const char* GermanText) {
        return English ? QString::fromUtf8(EnglishText) : LDB.Translate(QString::fromUtf8(GermanText));
    };
    Caption = text("Result of the process", "Ergebnis der Bearbeitung");
    WarningTitle = text("Warnings", "Warnungen");
    ErrorTitle = text("Errors", "Fehler");
    ProblemsTitle = text("Problems", "Probleme");
    GridHeader = QStringList{QStringLiteral("PID"), text("Stream", "Stream"), WarningTitle, ErrorTitle};
    DeletedLabel = text("deleted", "gelöscht");
    StatisticsTitle = text("Statistics", "Statistik");
    SizeBeforeTitle = text("Filesize\rbefore", "Dateigröße\rvorher");
    SizeAfterTitle = text("Filesize\rafter", "Dateigröße\rnachher");
    CommercialsTitle = text("Commercials\rdeleted", "Werbung\rgelöscht");
    MinuteUnit = text("min.", "Min.");
    LogfileCaption = text("Logfile", "Logdatei");

    // Emptied before filling, so that a second Fill doesn't add to the rows of the first. The
    // other Fill must therefore append its own rows after this call.
    Rows.clear();
    for (const TPidStatistics& s : State.PidStatistics) {
        // A stream switched off before the run was not written: its row would only show zeros.
        if (!State.StreamTimings.IsStreamPid(s.Pid))
            continue;
        const int found = State.FoundPidIndex(s.Pid);
        QString name = found >= 0 ? State.FoundPids[found].TypeName.Text() : QString();
        if (name.isEmpty())
            name = TextStreamName(State, s.Pid, English, LDB);
        Rows.push_back({QString::fromStdString(HexText(s.Pid, {.Width = 4, .Negative = THexNegative::MinusSign})), name,
                        QString::number(s.Warnings), QString::number(s.Errors)});
    }

    TotalErrors = Errors;
    TotalWarnings = Warnings;
    SizeBefore = State.RecordingSize;
    SizeAfter = OutputSize;
    SizeBeforeText = FormatByteSize(SizeBefore);
    SizeAfterText = FormatByteSize(SizeAfter);
    SizeRemovedText = FormatByteSize(SizeBefore - SizeAfter);
    FilmMinutes = State.FilmMinutes;
    CommercialMinutes = State.CommercialMinutes;
    // MinuteUnit must already hold the text of the chosen language here, just as GridHeader needs
    // both titles set before it.
    FilmMinutesText = QString::number(FilmMinutes) + QLatin1Char(' ') + MinuteUnit;
    CommercialMinutesText = QString::number(CommercialMinutes) + QLatin1Char(' ') + MinuteUnit;
    CheckRun = IsCheckRun;
    LogFileName = LogFile;
}

QString TFinalOverview::TableName(int32_t Pid)
{
    switch (Pid) {
    case 0x00: return QStringLiteral("PAT");
    case 0x01: return QStringLiteral("CAT");
    case 0x10: return QStringLiteral("NIT");
    case 0x11: return QStringLiteral("SDT");
    case 0x12: return QStringLiteral("EIT");
    case 0x14: return QStringLiteral("TDT/TOT");
    default: return QString();
    }
}

QString TFinalOverview::TextStreamName(const TRecordingState& State, int32_t Pid, bool English, TLanguageStringDB& LDB)
{
    // The PID scan names a subtitle stream only when it meets one of its PES starts; the PMT always knows it.
    const TStreamSlots& streams = State.StreamSlots;
    // Bounded by the slot count as well as by the stream count, so a larger count can't index past
    // the array. The first slot with the PID decides.
    for (int i = 0; i < streams.TextStreamCount && i < StreamSlotCount; ++i) {
        const TTextInfo& t = streams.TextStreams[static_cast<size_t>(i)];
        if (t.Pid != Pid)
            continue;
        if (t.Kind == tk_Subtitles)
            return English ? QStringLiteral("Subtitles") : LDB.Translate(QStringLiteral("Untertitel"));
        return QStringLiteral("Teletext");
    }
    return QString();
}

uint32_t TFinalOverview::ErrorPanelColour(int64_t Errors)
{
    // A count below zero is treated like none.
    if (Errors <= 0)
        return StepDone;
    return Errors < 3 ? StepRunning : StepFailed;
}

uint32_t TFinalOverview::WarningPanelColour(int64_t Warnings)
{
    if (Warnings < 10)
        return StepDone;
    return Warnings < 100 ? StepRunning : StepFailed;
}

TFinalOverview::TShare TFinalOverview::SizeShare(int64_t SizeAfter, int64_t SizeBefore, int UpperTop)
{
    // Also catches an output as large as the source or larger, where the difference is zero or
    // negative. Beyond this test SizeBefore is above 100,000, so Stack never divides by zero. A
    // file cut from 5,000,000 to 4,900,001 bytes lost 99,999 and still gets the single full
    // column.
    if (SizeBefore - SizeAfter < 100'000 || SizeAfter <= 0) {
        TShare whole;
        whole.LowerTop = UpperTop;
        whole.LowerHeight = GaugeColumnHeight;
        return whole;
    }
    return Stack(static_cast<double>(SizeAfter), static_cast<double>(SizeBefore),
                 static_cast<double>(SizeBefore - SizeAfter), UpperTop);
}

TFinalOverview::TShare TFinalOverview::CommercialShare(int32_t FilmMinutes, int32_t CommercialMinutes, int UpperTop)
{
    // Without commercials there is no share to show, and with no minutes at all not even a whole.
    if (CommercialMinutes <= 0 || FilmMinutes < 0) {
        TShare none;
        none.LowerTop = UpperTop;
        none.LowerHeight = GaugeColumnHeight;
        return none;
    }
    const double film = FilmMinutes;
    // Above zero here, since at least one commercial minute is added to a film length that isn't
    // negative. 80 film and 20 commercial minutes give a whole of 100 and the hint "20.0%".
    const double whole = film + CommercialMinutes;
    return Stack(film, whole, CommercialMinutes, UpperTop);
}

// Rest and Part are expected to add up to Whole, which must not be zero. Only Rest sets the
// heights; Part serves the hint alone.
TFinalOverview::TShare TFinalOverview::Stack(double Rest, double Whole, double Part, int UpperTop)
{
    TShare share;
    share.UpperShown = true;
    share.Hint = QString::number(Part * 100.0 / Whole, 'f', 1) + QLatin1Char('%');
    const int lower = static_cast<int>(std::nearbyint(Rest / Whole * GaugeColumnHeight));
    // A tiny rest is raised to the minimum so that its gauge stays visible, while the hint keeps
    // the true share: a rest of 5% would be 8 pixels and becomes 15.
    share.LowerHeight = lower < GaugeMinimumHeight ? GaugeMinimumHeight : lower;
    // Puts the lower gauge's bottom at the bottom of the column. With a rest of 80% it is 120 high
    // and starts 30 below UpperTop; the upper gauge is then 30 + 14 = 44 high.
    share.LowerTop = UpperTop - share.LowerHeight + GaugeColumnHeight;
    share.UpperHeight = share.LowerTop - UpperTop + GaugeOverlap;
    return share;
}
