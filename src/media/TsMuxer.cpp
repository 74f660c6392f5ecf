/*
 * Handles the texts exchanged with tsMuxeR: the track listing and progress lines it prints, and
 * the meta file it is given. ParseTsMuxerListing turns a listing into track records,
 * ConverterMetaLines turns those into option and track lines, and WriteMetaFile saves them. An
 * empty string or list stands for "nothing to write" and is passed along these steps.
 */
#include "media/TsMuxer.h"

#include "platform/FailureText.h"
#include "platform/OutputDevice.h"
#include "shell/ISO639.h"
#include "shell/PixelRounding.h"


#include <algorithm>

namespace {

// The text after Marker in an upper-cased line, trimmed; Line keeps its case.
QString TextAfter(const QString& Line, const QString& Upper, const QString& Marker)
{
    // Marker must occur in Upper, which the callers test first; indexOf would otherwise give -1
    // and the cut would fall at a meaningless place.
    return Line.mid(Upper.indexOf(Marker) + Marker.size()).trimmed();
}

} // namespace

QString TTsMuxer::OptionLine(int Mode)
{
    switch (Mode) {
    case ModeM2TS:
    case ModeTS: return QStringLiteral("MUXOPT --no-pcr-on-video-pid --new-audio-pes --vbr  --vbv-len=500");
    case ModeBluRay:
        return QStringLiteral("MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr  --auto-chapters=5 --vbv-len=500");
    case ModeAvchd:
        return QStringLiteral("MUXOPT --no-pcr-on-video-pid --new-audio-pes --avchd --vbr  --auto-chapters=5 "
                              "--split-size=4000MiB --vbv-len=500");
    // An unknown mode gives an empty string, which makes ConverterMetaLines return no lines.
    default: return QString();
    }
}

QString TTsMuxer::FrameRateText(double Fps)
{
    // tsMuxeR reads a decimal point; "23,98" would be no frame rate at all.
    const int r = RoundEven(Fps * 100);
    // Rates are compared in rounded hundredths, so 23.976 (2397.6) and 23.98 both arrive as 2398.
    // A rate of 25 becomes 2500 and is written as "25".
    switch (r) {
    case 2398: return QStringLiteral("23.976");
    case 2997: return QStringLiteral("29.97");
    case 5994: return QStringLiteral("59.94");
    default: return QString::number(r / 100);
    }
}

bool TTsMuxer::IsSafeFileName(const QString& FileName)
{
    // The name is put between quotes on a single line of the meta file, so a quote or line break
    // in it would end the entry early.
    return !FileName.isEmpty() && !FileName.contains(QLatin1Char('"')) && !FileName.contains(QLatin1Char('\r')) &&
           !FileName.contains(QLatin1Char('\n'));
}

QString TTsMuxer::LanguagePart(const QString& Language)
{
    // "und" is the code for an undetermined language; it says nothing, so no lang part is written.
    if (!IsThreeLetterLanguage(Language) || Language.compare(QLatin1String("und"), Qt::CaseInsensitive) == 0)
        return QString();
    return QStringLiteral(", lang=") + Language.toLower();
}

bool TTsMuxer::WriteMetaFile(const QString& FileName, const QStringList& Lines)
{
    // No lines is not an error: nothing is written, and a file already there stays as it is.
    if (Lines.isEmpty())
        return true;
    QByteArray bytes;
    for (const QString& line : Lines)
        bytes += line.toUtf8() + "\r\n";
    return TOutputDevice::SaveBytes(FileName, bytes).Ok();
}

bool TTsMuxer::ProgressOfLine(const QString& Line, int& Percent)
{
    if (!Line.toLower().contains(QLatin1String("% complete")))
        return false;
    int digits = 0;
    // isDigit also accepts digits of other scripts, hence the limit to ASCII. "47.3% complete"
    // gives 47; a line that does not begin with a digit gives 0.
    while (digits < Line.size() && digits < 3 && Line[digits].isDigit() && Line[digits].unicode() < 128)
        ++digits;
    Percent = digits > 0 ? Line.left(digits).toInt() : 0;
    return true;
}

TOutcome<std::vector<TTsMuxerTrack>> TTsMuxer::ParseTsMuxerListing(const QStringList& Lines)
{
    std::vector<TTsMuxerTrack> tracks;
    for (const QString& line : Lines) {
        const QString upper = line.toUpper();
        bool ok = true;
        // This line opens a new record, and the lines after it fill the latest one. Anything
        // before the first track is skipped.
        if (upper.contains(QLatin1String("TRACK ID:"))) {
            TTsMuxerTrack track;
            track.TrackID = line.mid(upper.indexOf(QLatin1Char(':')) + 1).trimmed().toInt(&ok);
            if (ok)
                tracks.push_back(track);
        } else if (tracks.empty()) {
            continue;
        } else if (upper.contains(QLatin1String("STREAM ID:"))) {
            TTsMuxerTrack& t = tracks.back();
            t.StreamID = TextAfter(line, upper, QStringLiteral("STREAM ID:"));
            const QString id = t.StreamID.toUpper();
            // The kind comes from the prefix alone, tested in upper case, while StreamID keeps the
            // spelling that is written back to the meta file.
            t.Kind = id.startsWith(QLatin1String("V_"))   ? TTsMuxerTrack::TKind::Video
                     : id.startsWith(QLatin1String("A_")) ? TTsMuxerTrack::TKind::Audio
                                                          : TTsMuxerTrack::TKind::Other;
        } else if (upper.contains(QLatin1String("STREAM INFO:"))) {
            const QString info = upper.mid(upper.indexOf(QLatin1String("STREAM INFO:")) + 12);
            const int at = info.indexOf(QLatin1String("FRAME RATE:"));
            if (at >= 0)
                tracks.back().FrameRate = info.mid(at + 12).trimmed();
        } else if (upper.contains(QLatin1String("STREAM DELAY:"))) {
            tracks.back().Delay = line.mid(upper.indexOf(QLatin1Char(':')) + 1).trimmed().toInt(&ok);
        } else if (upper.contains(QLatin1String("STREAM LANG:"))) {
            const QString language = TextAfter(line, upper, QStringLiteral("STREAM LANG:"));
            tracks.back().Language = IsThreeLetterLanguage(language) ? language.toLower() : QString();
        }
        // Set by a track id or delay that is no number: the whole listing then fails, with the
        // offending line as its text.
        if (!ok)
            return QtFailure(line);
    }
    return tracks;
}

QStringList TTsMuxer::ConverterMetaLines(int Mode, std::vector<TTsMuxerTrack>& Tracks, const QString& SourceFile,
                                         int ChosenAudioPid)
{
    const QString option = OptionLine(Mode);
    if (option.isEmpty() || !IsSafeFileName(SourceFile))
        return {};
    QStringList lines{option};
    const QString quoted = QLatin1Char('"') + SourceFile + QLatin1Char('"');
    for (const TTsMuxerTrack& t : Tracks) {
        if (t.Kind != TTsMuxerTrack::TKind::Video)
            continue;
        const QString track = t.StreamID.contains(QLatin1String("AVC")) ? QStringLiteral(", insertSEI, contSPS, track=")
                                                                         : QStringLiteral(", track=");
        lines << t.StreamID + QStringLiteral(", ") + quoted + QStringLiteral(", fps=") + t.FrameRate + track +
                     QString::number(t.TrackID);
        // Only the first video track is taken.
        break;
    }
    // The chosen PID counts only if it is an audio track of this listing; otherwise no place is
    // held for it.
    const bool chosenListed = std::any_of(Tracks.begin(), Tracks.end(), [&](const TTsMuxerTrack& t) {
        return t.Kind == TTsMuxerTrack::TKind::Audio && t.TrackID == ChosenAudioPid;
    });
    // Index 0 is held for the chosen track and the others follow in listing order. With audio
    // tracks 101, 102 and 103 and 102 chosen, they get 1, 0 and 2; with none chosen, 0, 1 and 2.
    int next = chosenListed ? 1 : 0;
    int audioCount = 0;
    for (TTsMuxerTrack& t : Tracks) {
        // Written into the caller's records, so that the caller can see each track's place in the
        // output; -1 marks a track that is not audio.
        t.AudioIndex = -1;
        if (t.Kind != TTsMuxerTrack::TKind::Audio)
            continue;
        ++audioCount;
        t.AudioIndex = chosenListed && t.TrackID == ChosenAudioPid ? 0 : next++;
    }
    // Goes by index rather than by listing order, which puts the chosen track first without
    // reordering Tracks.
    for (int index = 0; index < audioCount; ++index)
        for (const TTsMuxerTrack& t : Tracks)
            if (t.Kind == TTsMuxerTrack::TKind::Audio && t.AudioIndex == index)
                lines << t.StreamID + QStringLiteral(", ") + quoted + QStringLiteral(", timeshift=") +
                             QString::number(t.Delay) + QStringLiteral("ms, track=") + QString::number(t.TrackID) +
                             LanguagePart(t.Language);
    return lines;
}
