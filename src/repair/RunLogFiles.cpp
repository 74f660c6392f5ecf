#include "repair/RunLogFiles.h"

#include "analysis/RecordingState.h"
#include "platform/FailureText.h"
#include "platform/NativeFileName.h"
#include "platform/OutputDevice.h"
#include "platform/SystemHelpers.h"
#include "shell/EngineHost.h"
#include "shell/LanguageStringDB.h"
#include "toolkit/RawPacketBuffer.h"
#include "toolkit/SectionHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cmath>

namespace {

// hh:nn of a day count since 1899-12-30 with the time of day as its fraction.
QString ClockText(double Days)
{
    double day = 0;
    const double fraction = std::modf(Days, &day);
    const int minutes = static_cast<int>(std::lround(std::fabs(fraction) * 24 * 60)) % (24 * 60);
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TRunLogFiles::TRunLogFiles(TRecordingState& State) : state_(State) {}

bool TRunLogFiles::SettingOnOrMissing(const char* Name) const
{
    const std::optional<int> value = state_.Settings().Integer(Name);
    return !value || *value != 0;
}

bool TRunLogFiles::IsProtected(const QString& FileName) const
{
    for (const QString& p : protected_)
        if (TOutputDevice::SameFile(p, FileName))
            return true;
    return false;
}

bool TRunLogFiles::LogFileWanted(const QString& LogFileName) const
{
    return !LogFileName.isEmpty() && SettingOnOrMissing(Setting::CreateLogfile);
}

bool TRunLogFiles::SaveLogFile(const QString& LogFileName)
{
    if (!LogFileWanted(LogFileName))
        return false;
    // The whole file is written under a temporary name and renamed: an existing log is replaced in one step.
    const TOutcome<> saved = IsProtected(LogFileName)
                                 ? TOutcome<>(QtFailure(LogFileName, QStringLiteral("it is one of the files the run reads")))
                                 : state_.Host().Log().SaveToFile(LogFileName);
    if (!saved.Ok()) {
        state_.Host().StyledMessageDlg(QStringLiteral("Error while saving log file!\r") + LogFileName + QStringLiteral(": ") +
                                           FailureText(saved.Failure()),
                                       true);
        return false;
    }
    return true;
}

QStringList TRunLogFiles::InfoTextLines(int EntryIndex) const
{
    const TTeletextMovieList& movies = state_.TeletextMovies;
    if (EntryIndex < 0 || EntryIndex >= movies.Count || EntryIndex >= MaxTeletextMovies)
        return {};
    const TTeletextMovieInfos& m = movies.Movies[static_cast<size_t>(EntryIndex)];
    return {QStringLiteral("Channel : ") + movies.Channel,
            QStringLiteral("Recording : %1-%2 %3").arg(ClockText(m.Start), ClockText(m.End), m.Title),
            QStringLiteral("Description : ") + m.Description};
}

bool TRunLogFiles::SaveInfoTextFile(int EntryIndex, const QString& FileName)
{
    if (FileName.isEmpty() || !SettingOnOrMissing(Setting::CreateTxtfile) || state_.TeletextMovies.Count < 1)
        return false;
    const QStringList lines = InfoTextLines(EntryIndex);
    if (lines.isEmpty())
        return false;
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += EncodeWindows1252(l) + "\r\n";
    if (IsProtected(FileName) || !TOutputDevice::SaveBytes(FileName, bytes).Ok()) {
        state_.Host().StyledMessageDlg(QStringLiteral("Error while saving info file!"), true);
        return false;
    }
    return true;
}

void TRunLogFiles::LogPidStreamSizes()
{
    state_.Log(QStringLiteral("PID stream sizes"));
    for (const TPidStatistics& s : state_.PidStatistics) {
        if (!state_.StreamTimings.IsStreamPid(s.Pid))
            continue;
        state_.Log(QStringLiteral("$%1: %2")
                       .arg(QString::fromStdString(HexText(static_cast<uint64_t>(s.Pid), 4)),
                            PacketsToSizeText(s.Packets, TSPacketSize)));
    }
}
