#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// The parameters of an unattended run: the source (a recording, a pattern with "*" in its file name, the
// batch list or the word "AUTOBATCH") and the words behind it, compared in upper case, later ones
// overriding earlier ones. The crop size is 64-bit: "CROP=<n>" is n MiB for any n that fits.
//
// Two parameters are taken more strictly than the design's table takes them, so that a typo never changes
// what the run does to the recording without a word: a "CROP=" whose number is no whole number of 0 or
// more is refused (BadCrop) instead of cropping 10 MiB at both ends, and a file name without a folder
// ("out.ts", one with an extension) names an output in the current folder instead of being dropped. An
// existing folder named without its trailing slash is the output folder, as it is with the slash.
class TCommandLineOptions {
public:
    static constexpr int64_t MiB = 1'048'576;

    // Parameters without the program name; empty gives an empty set.
    void Parse(const QStringList& Parameters);

    QString Source;
    bool AutoFix = false;
    bool AutoCheck = false;
    bool AutoBatch = false;
    bool AutoDemux = false;
    bool AutoEdl = false;
    bool CloseAfterRun = false;
    bool Log = false;
    int64_t CropSize = 0;
    QString OutputFileName;
    // Parameters that are no word and whose folder does not exist, in order.
    QStringList UnknownParameters;
    // The last "CROP=" parameter when its number is malformed; empty otherwise.
    QString BadCrop;

    bool Empty() const { return Source.isEmpty() && parameterCount_ == 0; }
    // A job that runs and ends without a person: a word that fixes, checks, exports, demultiplexes or runs
    // the batch list (also one that stands where the source belongs, to be refused by name).
    bool IsUnattendedJob() const;
    // A word of a job that needs a recording stands first, where the source belongs ("tevaro AUTOFIX").
    bool SourceIsJobWord() const;
    // The source names the batch run ("AUTOBATCH" in any case as its file name).
    bool SourceIsAutoBatch() const;
    bool SourceIsPattern() const;

    // n MiB of "CROP=<n>"; -1 when n is no whole number of 0 or more; the largest 64-bit value when n MiB
    // does not fit (no file is that large, so the size check refuses it).
    static int64_t CropSizeFromText(const QString& Number);
    // A parameter without a folder part that names a file in the current folder: a name with an extension.
    static bool IsBareFileName(const QString& Parameter);
    // The folder part of a path: up to and with the last "/" (empty when there is none).
    static QString FolderPart(const QString& Path);

private:
    int parameterCount_ = 0;
};
