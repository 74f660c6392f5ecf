#pragma once

#include "toolkit/Failure.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// One track of tsMuxeR's listing of a transport stream.
struct TTsMuxerTrack {
    enum class TKind : uint8_t { Other, Audio, Video };

    int TrackID = 0;
    int AudioIndex = -1;
    int Delay = 0;                 // ms
    QString FrameRate;
    QString StreamID;
    QString Language;              // three letters, empty when the listing names none
    TKind Kind = TKind::Other;
};

// What Tevaro writes for and reads from tsMuxeR, the outside muxer of transport streams, M2TS files and
// Blu-ray and AVCHD folders: the meta file (an option line and one line per track), the listing of a
// transport stream's tracks and the progress lines of a run. The meta file is a comma- and line-separated
// text, so nothing taken from outside may carry a quote or a line end into it.
class TTsMuxer {
public:
    // Modes of the meta file: 6 M2TS, 9 TS, 7 Blu-ray folder, 8 AVCHD folder.
    static constexpr int ModeM2TS = 6;
    static constexpr int ModeBluRay = 7;
    static constexpr int ModeAvchd = 8;
    static constexpr int ModeTS = 9;

    // The "MUXOPT" line of a mode; empty for any other mode.
    static QString OptionLine(int Mode);
    // The frame rate as tsMuxeR reads it: "23.976", "29.97", "59.94", else the whole frames per second.
    static QString FrameRateText(double Fps);
    // A file name that can stand between the quotes of a track line (no quote, no line end, not empty).
    static bool IsSafeFileName(const QString& FileName);
    // ", lang=" and the language in lower case for three ASCII letters other than "und"; empty otherwise.
    static QString LanguagePart(const QString& Language);

    // Writes the lines, each ended by CR LF, as UTF-8 (file names on Linux are bytes, most often UTF-8) in
    // place of an existing file. Nothing is written for no lines; false when the file cannot be written.
    static bool WriteMetaFile(const QString& FileName, const QStringList& Lines);

    // A "% complete" line: its leading digits (at most three; 0 when none) as Percent; false for other lines.
    static bool ProgressOfLine(const QString& Line, int& Percent);

    // The tracks of the listing lines; a failure whose text is the line when a number of it cannot be read.
    // Lines before the first "Track ID:" line fill no track.
    static TOutcome<std::vector<TTsMuxerTrack>> ParseTsMuxerListing(const QStringList& Lines);
    // The meta lines of a conversion of SourceFile (a mode with an option line) from its listed tracks: the first video
    // track, then the audio tracks with the one whose track ID is ChosenAudioPid first (-1: listing order).
    // Empty when the mode has no option line or the source name cannot be quoted.
    static QStringList ConverterMetaLines(int Mode, std::vector<TTsMuxerTrack>& Tracks, const QString& SourceFile,
                                          int ChosenAudioPid);
};
