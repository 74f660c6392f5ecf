/*
 * Turns a track list into mkvmerge arguments, stores them in an option file and runs mkvmerge on
 * it. Run drives everything: it resets the state, has the files written, starts the process and
 * feeds its output lines to HandleOutputLine until it ends or the host asks for a stop. Whether
 * the tracks are placed by frame times or by delays is decided for all of them together, and the
 * argument list and the timestamp files both follow that one decision.
 */
#include "media/MkvToolNix.h"

#include "platform/DosCommand.h"
#include "platform/OutputDevice.h"
#include "shell/EngineHost.h"
#include "shell/PixelRounding.h"
#include "toolkit/TimeHelpers.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>

namespace {

constexpr int MkvmergeWarningStatus = 1;

const char* TrackSelector(TTrackType Type)
{
    switch (Type) {
    case trtAudio: return "-a";
    case trtVideo: return "-d";
    case trtSubtitle: return "-s";
    case trtButton: return "-b";
    case trtAttachment: return "-m";
    }
    return "-a";
}

QString TrackArgument(const QString& Value)
{
    return QStringLiteral("0:") + Value;
}

} // namespace

QStringList TMkvToolNix::OptionArguments() const
{
    QStringList a{QStringLiteral("--output-charset"), QStringLiteral("UTF-8"), QStringLiteral("-o"), OutputFileName,
                  QStringLiteral("--ui-language"), UiLanguage};
    QStringList order;
    const bool timed = UsesFrameTimes();
    // A lace of frames has one time stamp: one across a gap would spread its frames over the gap.
    if (timed)
        a << QStringLiteral("--disable-lacing");
    // The subtitle files count from the video start; the frame times from the earliest frame.
    const int subtitleShift = timed && SubtitleStart >= 0 ? int(RoundDivHalfEven(SubtitleStart - FrameTimesOrigin(), 90)) : 0;
    for (size_t n = 0; n < Tracks.size(); ++n) {
        const TTrackItem& t = Tracks[n];
        a << QStringLiteral("--language") << TrackArgument(t.Language);
        a << QStringLiteral("--track-name") << TrackArgument(t.Trackname);
        // The shift is in milliseconds: with SubtitleStart 270000 and the earliest frame at 90000
        // it is 180000 / 90 = 2000, added to the track's own delay.
        const int delay = t.Delay + (t.TrackType == trtSubtitle ? subtitleShift : 0);
        // A track gets either its timestamp file or a sync value, not both. A video track's delay
        // is not passed on at all.
        if (timed && !t.FrameTimes.empty())
            a << QStringLiteral("--timestamps") << TrackArgument(TimestampFileName(n));
        else if (t.TrackType != trtVideo && delay != 0)
            a << QStringLiteral("--sync") << TrackArgument(QString::number(delay));
        a << QStringLiteral("--default-track") << TrackArgument(t.isDefault ? QStringLiteral("yes") : QStringLiteral("no"));
        a << QStringLiteral("--forced-track") << TrackArgument(t.isForced ? QStringLiteral("yes") : QStringLiteral("no"));
        a << QStringLiteral("--compression") << TrackArgument(QStringLiteral("none"));
        a << QString::fromLatin1(TrackSelector(t.TrackType)) << QStringLiteral("0");
        if (t.TrackType == trtAudio)
            a << QStringLiteral("-D") << QStringLiteral("-S") << QStringLiteral("-T");
        if (t.TrackType == trtVideo) {
            if (!t.DisplayDimensions.isEmpty())
                a << QStringLiteral("--display-dimensions") << TrackArgument(t.DisplayDimensions);
            // A rate of 1 or less counts as unknown and leaves the frame duration to mkvmerge;
            // 29.97 gives "0:30000/1001fps".
            if (t.FramesPerSecond > 1)
                a << QStringLiteral("--default-duration") << TrackArgument(FpsText(t.FramesPerSecond) + QStringLiteral("fps"));
            a << QStringLiteral("-A") << QStringLiteral("-S") << QStringLiteral("-T");
        }
        // mkvmerge applies these options to the next file name, so the name has to close the
        // track's group.
        a << QStringLiteral("--no-global-tags") << QStringLiteral("--no-chapters") << t.Filename;
        // Each entry is file number and track number; three files give "0:0,1:0,2:0", which keeps
        // the order of the list.
        order << QStringLiteral("%1:0").arg(n);
    }
    a << QStringLiteral("--track-order") << order.join(QLatin1Char(','));
    return a;
}

bool TMkvToolNix::UsesFrameTimes() const
{
    bool any = false;
    for (const TTrackItem& t : Tracks) {
        if (t.TrackType != trtVideo && t.TrackType != trtAudio)
            continue;
        // One track without times would start at its own beginning while the others sit on the
        // common time line, so it turns frame times off for all.
        if (t.FrameTimes.empty())
            return false;
        any = true;
    }
    return any;
}

int64_t TMkvToolNix::FrameTimesOrigin() const
{
    int64_t origin = -1;
    for (const TTrackItem& t : Tracks)
        for (const int64_t time : t.FrameTimes)
            if (origin < 0 || time < origin)
                origin = time;
    return origin;
}

// For "/tmp/film.opt" and track 1 this is "/tmp/film_track1.timestamps.txt". OptionArguments and
// WriteOptionFile both take the name from here, so they agree.
QString TMkvToolNix::TimestampFileName(size_t N) const
{
    const QFileInfo options(MkvOptionFile);
    return options.path() + QLatin1Char('/') + options.completeBaseName() + QStringLiteral("_track%1.timestamps.txt").arg(N);
}

bool TMkvToolNix::WriteOptionFile()
{
    if (OutputFileName.isEmpty() || MkvOptionFile.isEmpty())
        return false;
    // The timestamp files come first, so that the option file is not replaced when one of them
    // fails.
    if (UsesFrameTimes()) {
        const int64_t origin = FrameTimesOrigin();
        for (size_t n = 0; n < Tracks.size(); ++n) {
            const std::vector<int64_t>& times = Tracks[n].FrameTimes;
            if (times.empty())
                continue;
            // One line per frame, in milliseconds: a frame 3600 ticks after the origin becomes
            // 40.0000. A tick is about 0.0111 ms, so four decimals keep neighbouring ticks apart.
            QByteArray text("# timestamp format v2\n");
            text.reserve(int(times.size()) * 12 + 32);
            char line[32];
            for (const int64_t t : times)
                text.append(line, std::snprintf(line, sizeof line, "%.4f\n", double(t - origin) / 90.0));
            if (!TOutputDevice::SaveBytes(TimestampFileName(n), text).Ok())
                return false;
        }
    }
    // JSON keeps every name as it is: quotes, backslashes and line ends cannot split an argument.
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(OptionArguments())).toJson(QJsonDocument::Indented);
    return TOutputDevice::SaveBytes(MkvOptionFile, QByteArray("\xEF\xBB\xBF", 3) + json).Ok();
}

bool TMkvToolNix::Run()
{
    // Cleared before the first possible return, so that a failed start leaves -1 and not the
    // result of an earlier run.
    exitCode_ = -1;
    stopped_ = false;
    highestProgress_ = 0;
    if (!WriteOptionFile())
        return false;
    TDosCommand runner;
    runner.OnNewLine = [this](TDosCommand*, const QString& Line) { HandleOutputLine(Line); };
    QString program = MkvmergeApplication;
    // A bare name is searched for in the PATH; a name with a slash is used as it stands.
    if (!program.contains(QLatin1Char('/')))
        program = QStandardPaths::findExecutable(program);
    if (program.isEmpty())
        return false;
    runner.SetProgram(program);
    runner.SetArguments({QStringLiteral("@") + MkvOptionFile});
    if (!runner.Execute())
        return false;
    // Without a host the loop only drains the output, and no stop request is looked at.
    while (runner.ProcessOutput(10)) {
        if (Host) {
            Host->ProcessMessages();
            if (Host->StopRequested()) {
                stopped_ = true;
                runner.Stop();
                break;
            }
        }
    }
    exitCode_ = runner.ExitCode();
    return !stopped_ && exitCode_ >= 0 && exitCode_ <= MkvmergeWarningStatus;
}

QString TMkvToolNix::FpsText(double Fps)
{
    // Comparing hundredths absorbs inexact rates: 23.976 * 100 = 2397.6 rounds to 2398, while 25
    // gives 2500 and falls through to "25".
    switch (RoundEven(Fps * 100)) {
    case 2398: return QStringLiteral("24000/1001");
    case 2997: return QStringLiteral("30000/1001");
    case 5994: return QStringLiteral("60000/1001");
    default: return QString::number(RoundEven(Fps));
    }
}

int TMkvToolNix::ParseProgressLine(const QString& Line)
{
    return TDosCommand::TrailingPercent(Line, QLatin1Char(':'));
}

void TMkvToolNix::HandleOutputLine(const QString& Line)
{
    if (OnMessage)
        OnMessage(*this, Line);
    const int p = ParseProgressLine(Line);
    // Lines without a percentage and repeated values end here, so the reported progress strictly
    // rises within a run; 0 itself is not reported.
    if (p > highestProgress_) {
        highestProgress_ = p;
        if (OnProgress)
            OnProgress(*this, p);
    }
}
